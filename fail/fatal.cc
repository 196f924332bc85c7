#include "fail/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/keyprompt.h"
#include "dosfs/dirlock.h"
#include "dosfs/fileops.h"
#include "dosfs/fileops_try.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

ReportProgress progress = ReportProgress::kNone;

// One report: an empty line, then the message with its location on a line of
// its own, and the same error once more on standard error for a log or a mail
// from cron. The line is made before anything is written, so that memory
// running out while it is made leaves nothing of the report half written.
void WriteReport(ErrorNumber error, Site site, Module module) {
  const std::string line = std::string(ErrorMessage(error)) + ReportLocation(site, module);
  PrintLine("");
  PrintLine(line);
  const SiteAction action = ActionOf(site);
  WriteErrorLine(action.operation, action.subject, ErrorMessage(error));
}

}  // namespace

std::string ReportLocation(Site site, Module module) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", static_cast<unsigned>(module) & 0xFFFF,
                static_cast<unsigned>(site) & 0xFFFF);
  // The main module carries line information (every statement is line 0); the probe's does not.
  if (module == kModuleTallyman)
    return std::string(" in line 0 of module TALLYMAN at address ") + address;
  return std::string(" in module EXIST    at address ") + address;
}

ReportProgress CurrentReportProgress() { return progress; }

void PromptForKeyAfterReport() {
  if (!StdinIsConsole() || !StdoutIsConsole()) return;
  PrintLine("");
  Print("Hit any key to return to system");
  ConsoleFlush();
  WaitForKey();
  PrintLine("");
}

int FinishRun(int status) {
  ConsoleEnd();
  WriteHeldErrorLines();
  if (const int err = ConsoleOutputError()) {
    // The output of the whole run was lost, not that of one request.
    NoteLogLine(0);
    NoteHostError(err);
    WriteErrorLine("write standard output", Subject::kNone, "the output was lost");
    WriteHeldErrorLines();
    return kExitFatal;
  }
  return status;
}

void Raise(ErrorNumber error, Site site, Module module) {
  progress = ReportProgress::kBegun;
  // Another run may go on at once, while the key prompt may wait for ever:
  // as long as a new list of this run is open, its old copy stands under
  // FILES.$$$, which stops any other rewrite of that list at the rename.
  ReleaseDirectoryLocks();
  WriteReport(error, site, module);
  progress = ReportProgress::kLineWritten;
  // Close what is still open, its buffered output first; a close that fails
  // gets a report of its own and the closing goes on.
  for (FileHandle file = 0; file < kMaxOpenFiles; ++file) {
    if (!IsOpen(file)) continue;
    ClearHostError();
    const ErrorNumber closeError = CloseForReport(file);
    if (closeError != 0) WriteReport(closeError, kSiteReportClose, kModuleTallyman);
  }
  PromptForKeyAfterReport();
  std::exit(FinishRun(kExitFatal));
}
