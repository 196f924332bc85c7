// tallyman: raises the download counter in FILES.BBS of every file that the
// FrontDoor mailer's log shows sent on request.
#include <csignal>
#include <string>

#include "console/console.h"
#include "dosfs/beneath.h"
#include "dosfs/dospath.h"
#include "dosfs/fileops_raise.h"
#include "dosfs/fileops_try.h"
#include "driver/screens.h"
#include "driver/tail.h"
#include "fail/context.h"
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
  return FinishRun(kExitUsage);
}

// The error line of a log that is not there, once more on standard error,
// with where it was looked for and why it was not found. On the terminal
// that shows the screen the error line says it already.
void SayLogNotFound(const std::string& logName) {
  if (StderrIsConsole()) return;
  ClearHostError();
  HostEntry where = FindDosDirectory(logName, true);
  if (where.error == 0) {
    NoteSubject(Subject::kLog, logName, JoinHostPath(where.dir, where.name));
    NoteHostReason("no such file");
  }
  WriteErrorLine("find", Subject::kLog, "logfile not found");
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
  NoteSubject(Subject::kLog, logName, "");
  if (EXIST(logName) != -1) {
    SayLogNotFound(logName);
    return UsageEnd(logName);
  }

  ClearHostError();
  HostEntry logEntry = FindDosPath(logName);
  const std::string logPath = logEntry.Path();
  NoteSubject(Subject::kLog, logName, logPath);
  if (logEntry.error != 0) Raise(logEntry.error, kSiteLogOpen);
  FileHandle log = -1;
  ClearHostError();
  if (ErrorNumber error = TryOpenForReading({logEntry.root, logPath}, log)) {
    // A log that is a link out of its drive is not there for the run.
    if (LeadsOutOfDrive({logEntry.root, logPath})) {
      NoteHostReason(logPath + " is " + std::string(LinkRefusal()));
      WriteErrorLine("find", Subject::kLog, "logfile not found");
      return UsageEnd(logName);
    }
    Raise(error, kSiteLogOpen);
  }

  if (!SCANLOG(log)) {
    if (!StderrIsConsole()) {
      NoteHostReason("a line marked \"*\" is of neither log layout");
      WriteErrorLine("read", Subject::kLog, "No Valid FrontDoor Logfile");
    }
    return UsageEnd("No Valid FrontDoor Logfile", log);
  }
  CloseFile(log, kSiteLogClose);
  return FinishRun(kExitNormal);
}
