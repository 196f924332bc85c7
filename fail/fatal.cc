#include "fail/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "console/keyprompt.h"
#include "dosfs/dosfile.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

// One report: an empty line, then the message with its location on a line of
// its own,
// and the same error once more on standard error for a log or a mail from cron.
void WriteReport(int error, Site site, Module module) {
  PrintLine("");
  PrintLine(std::string(ErrorMessage(error)) + ReportLocation(site, module));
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

void Raise(int error, Site site, Module module) {
  WriteReport(error, site, module);
  // Close what is still open, its buffered output first; a close that fails
  // gets a report of its own and the closing goes on.
  for (FileHandle file = 0; file < kMaxOpenFiles; ++file) {
    if (!IsOpen(file)) continue;
    ClearHostError();
    int closeError = CloseForReport(file);
    if (closeError != 0) WriteReport(closeError, kSiteReportClose, kModuleTallyman);
  }
  if (StdinIsConsole() && StdoutIsConsole()) {
    PrintLine("");
    Print("Hit any key to return to system");
    ConsoleFlush();
    WaitForKey();
    PrintLine("");
  }
  ConsoleEnd();
  std::exit(kExitFatal);
}
