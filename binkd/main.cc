// tallyman-binkd: counts the files a binkd node sent on request into the
// FILES.BBS lists of its file areas, each download exactly once across runs,
// rotations of the log and crashes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binkd/areas.h"
#include "binkd/logfiles.h"
#include "binkd/options.h"
#include "binkd/report.h"
#include "binkd/sessions.h"
#include "binkd/settings.h"
#include "binkd/state.h"
#include "binkd/tally.h"
#include "check/showtext.h"
#include "dosfs/dirlock.h"
#include "fail/companion.h"

namespace {

constexpr int kAllCounted = 0;
constexpr int kSomeNotCounted = 1;
constexpr int kRunStops = 2;

constexpr std::string_view kProgram = "tallyman-binkd";
constexpr const char* kDefaultLog = "/var/log/binkd/binkd";
constexpr const char* kDefaultsFile = "/etc/default/tallyman";

constexpr const char* kUsage =
    "usage: tallyman-binkd --areas DIR... [--state FILE] [--binkd-dir DIR] [--restart-from FILE]\n"
    "                      [--dry-run] [--tsv] [LOG]\n"
    "Counts every file binkd sent on request, as its log LOG (/var/log/binkd/binkd) tells,\n"
    "into the FILES.BBS list of the file's directory beneath one of the areas DIR, each\n"
    "download once. Settings come from the environment and /etc/default/tallyman\n"
    "(TALLYMAN_BINKD_AREAS, TALLYMAN_BINKD_LOG, TALLYMAN_BINKD_DIR, TALLYMAN_BINKD_STATE);\n"
    "options win over the environment, the environment over the file.\n";

int Fail(const std::string& message) { return CompanionFailure(kProgram, message, kRunStops); }

// One state for the node, whoever runs it: the service as binkd's user, and
// the sysop by hand as that user or as root.
constexpr const char* kDefaultState = "/var/lib/tallyman/binkd.state";

// Do the paths name one file: the same path, or what they lead to?
bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first, second;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A state other than the node's, for a log that the node's state is kept
// for, would count every download of it again: the words that refuse it, or
// "". The node's state is kept for the node's log, or for the log it records.
std::string SecondStateWords(const std::string& state, const std::string& log,
                             const std::string& nodeState, const std::string& nodeLog) {
  struct stat status;
  if (SameFile(state, nodeState) || stat(nodeState.c_str(), &status) != 0) return "";
  bool counted = SameFile(log, nodeLog);
  BinkdState recorded;
  std::string error;
  if (!counted && LoadState(nodeState, recorded, error) && !recorded.logPath.empty()) {
    counted = SameFile(log, recorded.logPath);
  }
  if (!counted) return "";
  return "the log " + log + " is counted with the node's state " + nodeState +
         ": a second state (" + state +
         ") would count its downloads again; leave out --state and TALLYMAN_BINKD_STATE, and "
         "nothing was counted";
}

// Makes the directories of `path` that are missing, as the user's own.
// The errno of the last that could not be made, or 0.
int MakeParents(const std::string& path) {
  int failed = 0;
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) failed = errno;
  }
  return failed;
}

// One run at a time over one state: the state's directory is locked, with
// the bounded wait of every lock (dosfs/dirlock.h). The descriptor, or -1
// with `error` set (errno ENOENT: there is no such directory).
int LockStateDirectory(const std::string& statePath, bool shared, std::string& error) {
  const size_t slash = statePath.rfind('/');
  HeldDirectory dir;
  dir.path = slash == std::string::npos ? "." : slash == 0 ? "/" : statePath.substr(0, slash);
  dir.fd = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir.fd < 0) {
    const int err = errno;
    error = "the state's directory " + dir.path + " cannot be opened: " + std::strerror(err);
    errno = err;
    return -1;
  }
  std::string failure;
  const LockKind kind = shared ? LockKind::kShared : LockKind::kExclusive;
  if (LockForCompanion(dir, kind, kProgram, dir.path, failure) != 0) {
    close(dir.fd);
    error = "lock " + dir.path + ": " + failure + "; nothing was counted";
    errno = EWOULDBLOCK;
    return -1;
  }
  return dir.fd;
}

struct Run {
  BinkdOptions options;
  std::string binkdDirNamed;  // --binkd-dir as named, for the paths shown beneath it
  std::vector<Area> areas;
  bool utf8 = false;
  std::vector<Row> rows;
  Totals totals;
  size_t sysopSide = 0;  // requests not counted for a reason on the node's side
  size_t lowLevelSessions = 0;
  std::string wayOn;  // how to go on from a place that is lost
};

void Print(Run& run, const Row& row) {
  const std::string text =
      run.options.tsv ? RowTsv(row, run.utf8) : RowText(row, run.options.dryRun, run.utf8);
  std::fputs(text.c_str(), stdout);
  if (row.kind == RowKind::kCounted) ++run.totals.counted;
  if (row.kind == RowKind::kOwed) ++run.totals.owed;
  if (row.kind == RowKind::kNotCounted) ++run.totals.notCounted;
  if (row.kind == RowKind::kOwed && !run.options.dryRun) {
    // The line itself, which says what mends the list or that the next run
    // tries again: the count waits for that, not for the next run alone.
    std::string line = RowText(row, false, run.utf8);
    line.pop_back();  // the line end
    CompanionFailure(kProgram, line, 0);
  }
}

// What becomes of a download that waits for its area, list or line.
std::string KeptWords(const OwedCount& owed) {
  if (owed.times == 1) return "; kept: a later run counts it once that is mended";
  const uint64_t more = owed.times - 1;
  return "; kept, with " + std::to_string(more) + " more download" + (more == 1 ? "" : "s") +
         " of it: a later run counts them once that is mended";
}

// A sent file's path (absolute) as the sysop named its area, or binkd's
// directory.
std::string ShownSent(const Run& run, const std::string& path) {
  const std::string shown = ShownPath(run.areas, path);
  return shown != path ? shown : ShownBeneath(run.options.binkdDir, run.binkdDirNamed, path);
}

void PrintTally(Run& run, const OwedCount& owed, const Tally& tally) {
  Row row;
  row.path = ShownSent(run, owed.path);
  row.address = owed.address;
  row.list = tally.list;
  row.reason = tally.reason;
  switch (tally.outcome) {
    case Outcome::kCounted:
      for (const CounterEdit& edit : tally.edits) {
        row.kind = RowKind::kCounted;
        row.line = edit.line;
        row.before = edit.before;
        row.after = edit.after;
        Print(run, row);
      }
      return;
    case Outcome::kCountedThen:
      row.kind = RowKind::kCounted;
      Print(run, row);
      return;
    case Outcome::kOwed:
      row.kind = RowKind::kOwed;
      break;
    case Outcome::kWaiting:
      row.kind = RowKind::kNotCounted;
      row.reason += KeptWords(owed);
      ++run.sysopSide;
      break;
    case Outcome::kNotCounted:
      row.kind = RowKind::kNotCounted;
      ++run.sysopSide;
      break;
  }
  Print(run, row);
}

// The download at `index` waits: with an earlier one of the same path that
// waits, it is kept as one. The index of the next count.
size_t KeepWaiting(std::vector<OwedCount>& owed, size_t index) {
  for (size_t earlier = 0; earlier < index; ++earlier) {
    OwedCount& kept = owed[earlier];
    if (!kept.waiting || kept.path != owed[index].path) continue;
    kept.times += owed[index].times;
    kept.address = owed[index].address;
    kept.why = owed[index].why;
    owed.erase(owed.begin() + static_cast<std::ptrdiff_t>(index));
    return index;
  }
  return index + 1;
}

// Counts `state.owed[index]` and says what became of it: a download kept
// waiting is told by the run that finds it so, and tried again silently by
// the later ones. The index of the next count: the same again while a kept
// path has downloads left to count.
size_t CountOne(Run& run, BinkdState& state, size_t index, const std::vector<Area>& areas,
                std::string& error) {
  const Tally tally = CountOwed(state, index, areas, run.options.state, error);
  if (!error.empty()) return index;
  OwedCount& owed = state.owed[index];
  owed.why = tally.reason;
  switch (tally.outcome) {
    case Outcome::kCounted:
    case Outcome::kCountedThen:
      PrintTally(run, owed, tally);
      owed.stamp = ListStamp();
      if (--owed.times > 0) return index;
      break;
    case Outcome::kOwed:
      owed.waiting = false;
      PrintTally(run, owed, tally);
      return index + 1;
    case Outcome::kWaiting:
      if (!owed.waiting) PrintTally(run, owed, tally);
      owed.waiting = true;
      return KeepWaiting(state.owed, index);
    case Outcome::kNotCounted:
      PrintTally(run, owed, tally);
      break;
  }
  state.owed.erase(state.owed.begin() + static_cast<std::ptrdiff_t>(index));
  return index;
}

// The events of one line of the log: the downloads become owed counts, the
// rest rows, shown once the whole log is read.
void TakeEvents(Run& run, std::vector<LogEvent>& events, BinkdState& state,
                std::vector<OwedCount>& downloads) {
  const std::vector<Area>& areas = run.areas;
  for (LogEvent& event : events) {
    std::string path;
    if (event.kind == EventKind::kSent) {
      path = JoinedPath(state.log.binkdDir, event.path);
      std::string key = FileIdentityKey(areas, path);
      TellSentAgain(state.log, event,
                    key.empty() ? PathKey(state.log.binkdDir, event.path) : std::move(key));
    }
    switch (event.kind) {
      case EventKind::kSent:
        downloads.push_back({path, event.address, {}, ""});
        break;
      case EventKind::kSentAgain:
      case EventKind::kNotSent: {
        Row& row = run.rows.emplace_back();
        row.kind = RowKind::kNotCounted;
        row.path = event.path;  // its own spelling tells which line of the log it is
        row.address = event.address;
        row.reason = event.reason;
        break;
      }
      case EventKind::kLowLogLevel:
        ++run.lowLevelSessions;
        break;
    }
  }
  events.clear();
}

// Is there no process `pid` now? A process of another user is there too.
bool ProcessIsGone(uint64_t pid) {
  if (pid == 0 || pid > static_cast<uint64_t>(std::numeric_limits<pid_t>::max())) return true;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The sessions left open when binkd began anew whose process is gone before
// this run reads the log: every line they wrote is in the log now, and they
// end once it is read. A session of a binkd that still runs beside the new
// one (a poll, a session from inetd) has its process, and goes on.
std::vector<std::pair<uint64_t, uint64_t>> SessionsOfGoneProcesses(const LogState& log) {
  std::vector<std::pair<uint64_t, uint64_t>> gone;
  for (const auto& [pid, session] : log.open) {
    if (session.binkdBegan && ProcessIsGone(pid)) gone.emplace_back(pid, session.serial);
  }
  return gone;
}

// Opens what a run reads of the log: what no run read before, or with
// --restart-from the file named and every newer one, from their starts. A
// restart is for a place that is lost (or for a first run): where the place
// is there, it would count again what a run counted. A lost place is told
// with the way on.
bool OpenLog(const BinkdOptions& options, const LogPlace& place, UnreadLog& log,
             std::string& wayOn) {
  const std::string& from = options.restartFrom;
  if (from.empty()) {
    if (OpenUnreadLog(options.log, place, log)) return true;
    if (log.cutShort) {
      wayOn = "; to go on, --restart-from " + options.log +
              " counts every download it holds now, those a run counted before the cut among "
              "them";
    } else if (log.placeLost) {
      wayOn =
          "; to go on, --restart-from FILE counts from the oldest file of the log that no "
          "run has read (" +
          options.log + " itself where it was replaced or emptied)";
    }
    return false;
  }
  if (!place.known) return OpenLogFrom(options.log, from, log);
  if (OpenUnreadLog(options.log, place, log)) {
    CloseUnreadLog(log);
    log.error =
        "the place where the last run stopped is in the log: --restart-from is for a "
        "log whose place is lost, and would count again what a run counted";
    return false;
  }
  return log.placeLost && OpenLogFrom(options.log, from, log);
}

// Reads the log from where the last run stopped; "" or why it cannot be read.
std::string ReadLog(Run& run, BinkdState& state, std::vector<OwedCount>& downloads) {
  const std::vector<std::pair<uint64_t, uint64_t>> gone = SessionsOfGoneProcesses(state.log);
  UnreadLog log;
  if (!OpenLog(run.options, state.place, log, run.wayOn)) return log.error;
  std::vector<LogEvent> events;
  std::string_view line;
  uint64_t number = 0;
  while (NextLogLine(log, line, number)) {
    ReadLogLine(state.log, line, number, events);
    if (!events.empty()) TakeEvents(run, events, state, downloads);
  }
  LogPlace reached;
  const bool read = log.error.empty() && PlaceReached(log, reached);
  CloseUnreadLog(log);
  if (!read) return log.error;
  state.place = reached;
  for (const auto& [pid, serial] : gone) EndGoneSession(state.log, pid, serial, number, events);
  TakeEvents(run, events, state, downloads);
  return "";
}

int Finish(Run& run) {
  const std::string summary =
      run.options.tsv ? SummaryTsv(run.totals) : SummaryText(run.totals, run.options.dryRun);
  std::fputs(summary.c_str(), stdout);
  if (run.lowLevelSessions > 0) {
    const bool one = run.lowLevelSessions == 1;
    CompanionFailure(kProgram,
                     std::to_string(run.lowLevelSessions) + " session" + (one ? "" : "s") +
                         " received a file request, but binkd logged no \"parse_response\" lines "
                         "for " +
                         (one ? "it" : "them") + ": what " + (one ? "it" : "they") +
                         " sent cannot be told apart from mail and is not counted; set "
                         "\"loglevel 4\" in binkd's configuration",
                     0);
  }
  if (std::fflush(stdout) != 0)
    return Fail(std::string("standard output: ") + std::strerror(errno));
  if (run.totals.owed > 0 || run.lowLevelSessions > 0 || run.sysopSide > 0) return kSomeNotCounted;
  return kAllCounted;
}

int RunBinkd(int argc, char** argv) {
  Run run;
  BinkdOptions& options = run.options;
  std::string error;
  if (!ParseBinkdOptions(argc, argv, options, error)) {
    Fail(error);
    std::fputs(kUsage, stderr);
    return kRunStops;
  }
  if (options.help) return ShowHelp(kProgram, kUsage, kRunStops);
  if (options.version) return ShowVersion(kProgram, kRunStops);
  const char* defaults = std::getenv("TALLYMAN_DEFAULTS");
  const std::string settingsFile =
      defaults != nullptr && defaults[0] != '\0' ? defaults : kDefaultsFile;
  BinkdOptions environment, fileSettings;
  std::vector<std::string> warnings;
  TakeEnvironment(environment);
  if (!ReadSettingsFile(settingsFile, fileSettings, warnings, error)) return Fail(error);
  for (const std::string& warning : warnings) CompanionFailure(kProgram, warning, 0);
  FillFromSettings(environment, options);
  FillFromSettings(fileSettings, options);
  if (options.areas.empty()) {
    Fail("no file area named (--areas DIR, or TALLYMAN_BINKD_AREAS in the environment or in " +
         settingsFile + ")");
    std::fputs(kUsage, stderr);
    return kRunStops;
  }
  if (options.log.empty()) options.log = kDefaultLog;
  run.binkdDirNamed = options.binkdDir.empty() ? "/" : options.binkdDir;
  options.binkdDir = FromWorkingDirectory(run.binkdDirNamed);
  if (options.state.empty()) options.state = kDefaultState;
  run.utf8 = LocaleIsUtf8();
  const std::string log = FromWorkingDirectory(options.log);
  if (std::string why = SecondStateWords(
          FromWorkingDirectory(options.state), log,
          FromWorkingDirectory(fileSettings.state.empty() ? kDefaultState : fileSettings.state),
          FromWorkingDirectory(fileSettings.log.empty() ? kDefaultLog : fileSettings.log));
      !why.empty()) {
    return Fail(why);
  }

  std::vector<Area>& areas = run.areas;
  if (std::string why = OpenAreas(options.areas, areas); !why.empty()) return Fail(why);
  const int notMade = options.dryRun ? 0 : MakeParents(options.state);
  // A dry run before the first run finds no state, nor its directory.
  const int lock = LockStateDirectory(options.state, options.dryRun, error);
  if (lock < 0 && errno == ENOENT && notMade != 0) {
    return Fail(error + ", and it cannot be made: " + std::strerror(notMade) +
                "; a run as root makes it, as the service does, or --state names another state");
  }
  if (lock < 0 && !(options.dryRun && errno == ENOENT)) return Fail(error);
  BinkdState state;
  if (!LoadState(options.state, state, error)) {
    return Fail("the state file " + options.state + " cannot be read: " + error);
  }
  state.log.binkdDir = options.binkdDir;
  state.logPath = log;
  std::vector<OwedCount> downloads;
  if (std::string why = ReadLog(run, state, downloads); !why.empty()) {
    return Fail(why + "; nothing was counted" + run.wayOn);
  }
  for (const Row& row : run.rows) Print(run, row);
  state.owed.insert(state.owed.end(), downloads.begin(), downloads.end());

  if (options.dryRun) {
    // Each count is predicted from the lists as the counts before it in the
    // run leave them, and a download kept for several is predicted each time.
    PredictedLists earlier;
    for (size_t i = 0; i < state.owed.size(); ++i) {
      for (uint64_t time = 0; time < state.owed[i].times; ++time) {
        const Tally tally = PredictOwed(state, i, areas, earlier);
        PrintTally(run, state.owed[i], tally);
        if (tally.outcome != Outcome::kCounted) break;
      }
    }
    return Finish(run);
  }
  // The log read and every download owed, before any list is touched.
  if (!SaveState(options.state, state, error)) return Fail(error + "; nothing was counted");
  const bool anyOwed = !state.owed.empty();
  for (size_t i = 0; i < state.owed.size();) {
    i = CountOne(run, state, i, areas, error);
    if (!error.empty()) return Fail(error + "; the counts not made yet stay owed");
  }
  // With nothing owed, the state saved above is the state of the run's end.
  if (anyOwed && !SaveState(options.state, state, error)) return Fail(error);
  if (lock >= 0) close(lock);
  return Finish(run);
}

}  // namespace

int main(int argc, char** argv) { return RunCompanion(kProgram, kRunStops, RunBinkd, argc, argv); }
