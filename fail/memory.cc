#include "fail/memory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keyprompt.h"
#include "dosfs/dirlock.h"
#include "dosfs/fileops.h"
#include "dosfs/fileops_try.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "fail/fatal.h"

namespace {

// Enough for the report's texts and whatever the report's closing asks for.
constexpr size_t kReserveSize = size_t{64} * 1024;
void* reserve = nullptr;

// Where the report of memory that runs out is made: the main module, or
// the probe while it looks.
Site memorySite = kSiteOutOfMemory;
Module memoryModule = kModuleTallyman;

// The report's texts, made while memory is there, for the last resort.
constexpr size_t kLineRoom = 128;
char mainOutOfMemoryLine[kLineRoom];
char probeOutOfMemoryLine[kLineRoom];
char closeLocation[kLineRoom];

void CopyText(char (&to)[kLineRoom], std::string_view text) {
  const size_t length = std::min(text.size(), kLineRoom - 1);
  std::memcpy(to, text.data(), length);
  to[length] = '\0';
}

// The report of a failed close, put together in static storage.
std::string_view CloseReportLine(ErrorNumber error) {
  static char line[2 * kLineRoom];
  const std::string_view message = ErrorMessage(error);
  const std::string_view location = closeLocation;
  std::memcpy(line, message.data(), message.size());
  std::memcpy(line + message.size(), location.data(), location.size());
  return {line, message.size() + location.size()};
}

// The line on standard error of a report; it needs no memory.
void SayOnStandardError(ErrorNumber error, Site site) {
  const SiteAction action = ActionOf(site);
  WriteErrorLine(action.operation, action.subject, ErrorMessage(error));
}

// The rest of the report without asking for memory: the console's output
// needs none once started, nor do the line on standard error, closing files
// and the key wait.
[[noreturn]] void FinishWithoutMemory() {
  ReleaseDirectoryLocks();
  if (CurrentReportProgress() != ReportProgress::kLineWritten) {
    PrintLine("");
    PrintLine(memoryModule == kModuleExist ? probeOutOfMemoryLine : mainOutOfMemoryLine);
    ClearHostError();
    SayOnStandardError(kOutOfMemory, memorySite);
  }
  for (FileHandle file = 0; file < kMaxOpenFiles; ++file) {
    if (!IsOpen(file)) continue;
    ClearHostError();
    const ErrorNumber closeError = CloseForReport(file);
    if (closeError != 0) {
      PrintLine("");
      PrintLine(CloseReportLine(closeError));
      SayOnStandardError(closeError, kSiteReportClose);
    }
  }
  PromptForKeyAfterReport();
  _exit(FinishRun(kExitFatal));
}

// Called when an allocation fails. The first time the reserve goes back and
// the report begins (or, during a report, the allocation is tried again).
// Once the reserve is spent, the last resort.
void OnNoMemory() {
  if (reserve == nullptr) FinishWithoutMemory();
  std::free(reserve);
  reserve = nullptr;
  if (CurrentReportProgress() != ReportProgress::kNone) return;
  // No host error lies behind this one: words noted for an earlier look are not its cause.
  ClearHostError();
  Raise(kOutOfMemory, memorySite, memoryModule);
}

}  // namespace

void KeepMemoryReserve() {
  reserve = std::malloc(kReserveSize);
  if (reserve == nullptr) {
    static const char kNoStart[] = "\r\nOut of memory\r\n";
    (void)!write(STDOUT_FILENO, kNoStart, sizeof kNoStart - 1);
    // The console is not started: a terminal shows the line above, and the
    // one on standard error is for output that goes elsewhere.
    if (isatty(STDOUT_FILENO) != 1 || isatty(STDERR_FILENO) != 1) {
      SayOnStandardError(kOutOfMemory, kSiteOutOfMemory);
    }
    _exit(kExitFatal);
  }
  std::set_new_handler(OnNoMemory);
  CopyText(mainOutOfMemoryLine,
           ErrorMessage(kOutOfMemory) + ReportLocation(kSiteOutOfMemory, kModuleTallyman));
  CopyText(probeOutOfMemoryLine,
           ErrorMessage(kOutOfMemory) + ReportLocation(kSiteProbeMemory, kModuleExist));
  CopyText(closeLocation, ReportLocation(kSiteReportClose, kModuleTallyman));
}

void ReportMemoryInProbe(bool inProbe) {
  memorySite = inProbe ? kSiteProbeMemory : kSiteOutOfMemory;
  memoryModule = inProbe ? kModuleExist : kModuleTallyman;
}
