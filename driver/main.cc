// tallyman: raises the download counter in FILES.BBS of every file that the
// FrontDoor mailer's log shows sent on request.
#include <csignal>
#include <string>

#include "console/console.h"
#include "dosfs/dosfile.h"
#include "dosfs/dospath.h"
#include "driver/screens.h"
#include "driver/tail.h"
#include "fail/fatal.h"
#include "fail/memory.h"
#include "probe/exist.h"
#include "scan/scanlog.h"

namespace {

// The usage screen, the error line when there is a log-name text, and the end.
int UsageEnd(const std::string& logName, FileHandle log = -1) {
  ShowUsageScreen();
  if (!logName.empty()) ShowErrorLine(logName);
  if (log >= 0) CloseFile(log, kSiteLogClose);
  ConsoleEnd();
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // The interrupt keys do not stop a run, and a closed output pipe does not either.
  std::signal(SIGINT, SIG_IGN);
  std::signal(SIGQUIT, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // A write past the file-size limit fails as a full disk does, instead of killing the run.
  std::signal(SIGXFSZ, SIG_IGN);
  KeepMemoryReserve();

  ConsoleStart();
  DrawSignOnBox();

  std::string logName = LogNameFromTail(JoinCommandTail(argc, argv));
  if (logName.empty()) return UsageEnd(logName);
  if (EXIST(logName) != -1) return UsageEnd(logName);

  HostEntry logEntry = FindDosPath(logName);
  if (logEntry.error != 0) Raise(logEntry.error, kSiteLogOpen);
  FileHandle log = OpenForReading(logEntry.Path(), kSiteLogOpen);

  if (!SCANLOG(log)) return UsageEnd("No Valid FrontDoor Logfile", log);
  CloseFile(log, kSiteLogClose);
  ConsoleEnd();
  return kExitNormal;
}
