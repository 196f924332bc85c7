// The fatal error report: the one way every failure outside the probe ends the run.
#pragma once

#include <string>

#include "fail/errors.h"
#include "fail/sites.h"

// Exit statuses of the program's three ends.
enum ExitStatus : int {
  kExitNormal = 0,  // the whole log was read
  kExitUsage = 1,   // the usage screen was shown
  kExitFatal = 2,   // a fatal error report was shown
};

// Ends the run: gives up the locks of the directories it holds, writes the
// report of `error` with its location, closes every file still open
// (reporting a failed close in a report of its own), shows the key prompt
// when standard input and output are both the console, puts the terminal
// back and exits with kExitFatal.
[[noreturn]] void Raise(ErrorNumber error, Site site, Module module = kModuleTallyman);

// How far the report of Raise has come, for the last resort of memory that
// runs out during it (fail/memory.h).
enum class ReportProgress { kNone, kBegun, kLineWritten };
ReportProgress CurrentReportProgress();

// On the console, after the last report: "Hit any key to return to system"
// and the wait for that key.
void PromptForKeyAfterReport();

// The end of every run: puts the terminal back, writes the lines held for
// standard error, and, when standard output lost text, says so there in a
// line of its own. Gives `status`, or kExitFatal when output was lost. It
// allocates nothing.
int FinishRun(int status);

// The location part of a report: " in line 0 of module TALLYMAN at address 1A2F:0031".
std::string ReportLocation(Site site, Module module);
