// The signals that end or stop a run on the terminal: SIGTERM and SIGHUP end
// it, SIGTSTP (Ctrl-Z) suspends it. Each first puts the terminal back (scroll
// region, auto-wrap, the key wait's mode), then takes its default action, so
// the parent sees the run ended or stopped by that signal; a suspended run is
// set up again when it is continued. The files are left as a kill leaves them.
#pragma once

#include <signal.h>

// Installs the handlers; a signal the run inherited as ignored (nohup) stays ignored.
void CatchTerminalSignals();

// Holds those signals back while the console writes to the terminal, and lets them in again.
void BlockTerminalSignals(sigset_t& saved);
void RestoreSignalMask(const sigset_t& saved);
