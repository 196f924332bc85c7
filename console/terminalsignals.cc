#include "console/terminalsignals.h"

#include <errno.h>

#include "console/console.h"
#include "console/keyprompt.h"

namespace {

constexpr int kTerminalSignals[] = {SIGTERM, SIGHUP, SIGTSTP};

void TerminalSignalSet(sigset_t& set) {
  sigemptyset(&set);
  for (int signal : kTerminalSignals) sigaddset(&set, signal);
}

void Catch(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  TerminalSignalSet(action.sa_mask);  // one handler at a time
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

void PutBack() {
  PutKeyModeBack();
  PutTerminalBack();
}

// Lets the signal in that is pending now with its default action: here the
// run ends or stops.
void TakeDefaultAction(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void OnEnd(int signal) {
  PutBack();
  TakeDefaultAction(signal);
}

void OnStop(int signal) {
  const int savedErrno = errno;
  PutBack();
  TakeDefaultAction(signal);
  // Continued (SIGCONT): the run goes on where it was, on a terminal prepared again.
  Catch(signal, OnStop);
  SetTerminalUpAgain();
  SetKeyModeAgain();
  errno = savedErrno;
}

}  // namespace

void CatchTerminalSignals() {
  for (int signal : kTerminalSignals) {
    struct sigaction inherited;
    if (sigaction(signal, nullptr, &inherited) != 0 || inherited.sa_handler == SIG_IGN) continue;
    Catch(signal, signal == SIGTSTP ? OnStop : OnEnd);
  }
}

void BlockTerminalSignals(sigset_t& saved) {
  sigset_t set;
  TerminalSignalSet(set);
  sigprocmask(SIG_BLOCK, &set, &saved);
}

void RestoreSignalMask(const sigset_t& saved) { sigprocmask(SIG_SETMASK, &saved, nullptr); }
