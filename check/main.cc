// tallyman-check: shows what tallyman would count in a FrontDoor log, and why
// it would not count a request, without changing a single file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "check/findlist.h"
#include "check/logcheck.h"
#include "check/showtext.h"
#include "dosfs/beneath.h"
#include "dosfs/dospath.h"
#include "dosfs/dostext.h"
#include "dosfs/fileops_try.h"
#include "dosfs/openfiles.h"
#include "driver/tail.h"
#include "fail/companion.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "probe/exist.h"

namespace {

// The exit codes, as Run picks them at its end. Three requests that count and one that does not
// give 1; add a stop and the same log gives 2.
constexpr int kAllCount = 0;
constexpr int kSomeNotCounted = 1;
constexpr int kRunStops = 2;  // and every failure of the check itself

constexpr const char* kUsage =
    "usage: tallyman-check [--tsv] LOGFILE\n"
    "       tallyman-check --help | --version\n"
    "Shows, for every request of the FrontDoor log, whether tallyman would count it and why\n"
    "not, without changing any file. LOGFILE is a DOS path (drives mapped by TALLYMAN_DRIVE_X)\n"
    "or a host path, as tallyman takes it.\n";

constexpr std::string_view kProgram = "tallyman-check";

// Run hands this result straight back, so a failure is one return statement and its message is
// never printed twice.
int Fail(const std::string& message) { return CompanionFailure(kProgram, message, kRunStops); }

// The usage text goes to standard error here, which keeps it out of rows redirected from standard
// output. An empty message leaves the usage text alone.
int Usage(const std::string& message) {
  if (!message.empty()) Fail(message);
  std::fputs(kUsage, stderr);
  return kRunStops;
}

// The link on the way to the log on a drive that tallyman does not follow, in words.
std::string LinkOutToLog(std::string_view logName, const HostEntry& where, const std::string& link,
                         bool utf8) {
  // The first two characters of the log name stand for the drive in the words: C: for C:\FD.LOG.
  // The link is read relative to the drive's root.
  return LinkOutReason(link, LinkText({where.root, link}), logName.substr(0, 2), utf8);
}

// Takes the obstacles in turn: options, log name, search, open, scan. The first one that fails
// returns at once, so each later step may rely on those before it.
int Run(int argc, char** argv) {
  CheckOutput output;
  std::string_view logArgument;
  bool haveLog = false;
  bool optionsEnded = false;
  // Options may stand before or after the log. A lone "-" is taken as a log name, since an option
  // needs a second character, and after "--" even "-x.log" is one.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!optionsEnded && arg == "--tsv") {
      output.tsv = true;
    } else if (!optionsEnded && (arg == "-h" || arg == "--help")) {
      return ShowHelp(kProgram, kUsage, kRunStops);
    } else if (!optionsEnded && arg == "--version") {
      return ShowVersion(kProgram, kRunStops);
    } else if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + std::string(arg));
    } else if (haveLog) {
      return Usage("one log only");
    } else {
      logArgument = arg;
      haveLog = true;
    }
  }
  if (!haveLog) return Usage("no log named");
  if (logArgument.size() > kMaxText) return Fail("the log path is longer than 32,767 characters");

  // The log name as tallyman forms it from its command tail.
  const std::string logName = LogNameFromTail(std::string(logArgument));
  // An argument can be there and still give no name, so haveLog alone is not enough.
  if (logName.empty()) return Usage("no log named");
  output.utf8 = LocaleIsUtf8();
  const std::string shownName = ShowDos(logName, output.utf8);
  // Cleared first, so that the reason read below belongs to this search and not to an earlier
  // call.
  ClearHostError();
  const int16_t search = SearchForEntry(logName);
  // A nonzero search has two meanings. SearchFailure gives an error number for a refused look,
  // which is reported here; its 0 leaves a plain "not found" to the next test.
  if (int failure = search != 0 ? SearchFailure(search) : 0) {
    const std::string_view words = NotedHostReason();
    return Fail("logfile " + shownName + ": the look for it is refused (" + ErrorMessage(failure) +
                (words.empty() ? "" : ", " + std::string(words)) +
                "): tallyman would stop with this report");
  }
  if (search != 0) {
    // Looked up for the message alone: a link that leads out of the drive also ends as "not
    // found", and the user should learn which link it was.
    const HostEntry where = FindDosDirectory(logName, true);
    return Fail("logfile " + shownName + " not found" +
                (where.linkOut.empty()
                     ? ""
                     : ": " + LinkOutToLog(logName, where, where.linkOut, output.utf8)) +
                ": tallyman would show its usage screen");
  }
  const HostEntry logEntry = FindDosPath(logName);
  if (logEntry.error != 0) {
    return Fail("logfile " + shownName + ": " + ErrorMessage(logEntry.error) +
                ": tallyman would stop with this report");
  }
  const std::string logPath = logEntry.Path();
  FileHandle log = -1;
  if (int error = TryOpenForReading({logEntry.root, logPath}, log)) {
    // The search can find an entry that the open, held to the drive's root, will not follow. That
    // case is worded as "not found", unlike other open errors.
    if (LeadsOutOfDrive({logEntry.root, logPath})) {
      return Fail("logfile " + shownName +
                  " not found: " + LinkOutToLog(logName, logEntry, logPath, output.utf8) +
                  ": tallyman would show its usage screen");
    }
    return Fail("logfile " + ShowHost(logPath, output.utf8) +
                " cannot be opened: " + ErrorMessage(error));
  }
  RunState run;
  run.utf8 = output.utf8;
  // Device and inode let CheckRequest know the log under any name, a hard link included. Without
  // an entry for the handle both stay 0.
  if (const OpenFile* open = FileOf(log)) {
    run.logDevice = open->dev;
    run.logInode = open->ino;
  }

  Totals totals;
  const int readError = CheckLog(log, run, output, totals);
  // Closed before the result is looked at, so the failure path does not leave the log open.
  TryCloseFile(log);
  if (readError != 0) {
    return Fail("a read of the logfile " + ShowHost(logEntry.Path(), output.utf8) +
                " failed: " + ErrorMessage(readError));
  }
  const std::string summary = output.tsv ? SummaryTsv(totals) : SummaryText(totals);
  std::fputs(summary.c_str(), stdout);
  // The rows may still sit in the buffer, so a full disk can show up only here. Without this test
  // lost output could end with exit code 0.
  if (std::fflush(stdout) != 0)
    return Fail(std::string("standard output: ") + std::strerror(errno));
  if (totals.stops) return kRunStops;
  // Text warnings count too: a log whose requests would all count still gives 1 when it has one.
  return totals.notCounted > 0 || totals.textWarnings > 0 ? kSomeNotCounted : kAllCount;
}

}  // namespace

int main(int argc, char** argv) { return RunCompanion(kProgram, kRunStops, Run, argc, argv); }
