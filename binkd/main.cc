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
    "usage: tallyman-binkd --areas DIR... [--state FILE] [--binkd-dir DIR] [--dry-run] [--tsv]"
    " [LOG]\n"
    "Counts every file binkd sent on request, as its log LOG (/var/log/binkd/binkd) tells,\n"
    "into the FILES.BBS list of the file's directory beneath one of the areas DIR, each\n"
    "download once. Settings come from /etc/default/tallyman (TALLYMAN_BINKD_AREAS,\n"
    "TALLYMAN_BINKD_LOG, TALLYMAN_BINKD_DIR, TALLYMAN_BINKD_STATE); options win.\n";

int Fail(const std::string& message) { return CompanionFailure(kProgram, message, kRunStops); }

std::string ReadWhole(const char* path) {
  std::string text;
  if (std::FILE* file = std::fopen(path, "re")) {
    char block[4096];
    while (size_t got = std::fread(block, 1, sizeof block, file)) text.append(block, got);
    std::fclose(file);
  }
  return text;
}

// root's state lies under /var/lib/tallyman, anyone else's under XDG_STATE_HOME.
std::string DefaultStatePath() {
  if (geteuid() == 0) return "/var/lib/tallyman/binkd.state";
  const char* xdg = std::getenv("XDG_STATE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/tallyman/binkd.state";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/tallyman/binkd.state";
}

// Makes the directories of `path` that are missing, as the user's own.
void MakeParents(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    (void)mkdir(path.substr(0, slash).c_str(), 0755);
  }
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
  bool utf8 = false;
  std::vector<Row> rows;
  Totals totals;
  size_t sysopSide = 0;  // requests not counted for a reason on the node's side
  size_t lowLevelSessions = 0;
};

void Print(Run& run, const Row& row) {
  const std::string text =
      run.options.tsv ? RowTsv(row, run.utf8) : RowText(row, run.options.dryRun, run.utf8);
  std::fputs(text.c_str(), stdout);
  if (row.kind == RowKind::kCounted) ++run.totals.counted;
  if (row.kind == RowKind::kOwed) ++run.totals.owed;
  if (row.kind == RowKind::kNotCounted) ++run.totals.notCounted;
  if (row.kind == RowKind::kOwed && !run.options.dryRun) {
    std::string line = RowText(row, false, run.utf8);
    line.pop_back();  // the line end
    CompanionFailure(kProgram, "owed, counted by the next run: " + line, 0);
  }
}

void PrintTally(Run& run, const OwedCount& owed, const Tally& tally) {
  Row row;
  row.path = owed.path;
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
    case Outcome::kNotCounted:
      row.kind = RowKind::kNotCounted;
      ++run.sysopSide;
      break;
  }
  Print(run, row);
}

// The events of one line of the log: the downloads become owed counts, the
// rest rows, shown once the whole log is read.
void TakeEvents(Run& run, std::vector<LogEvent>& events, BinkdState& state,
                const std::vector<Area>& areas, std::vector<OwedCount>& downloads) {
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
        row.path = event.path;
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

// Reads the log from where the last run stopped; "" or why it cannot be read.
std::string ReadLog(Run& run, BinkdState& state, const std::vector<Area>& areas,
                    std::vector<OwedCount>& downloads) {
  const std::vector<std::pair<uint64_t, uint64_t>> gone = SessionsOfGoneProcesses(state.log);
  UnreadLog log;
  if (!OpenUnreadLog(run.options.log, state.place, log)) return log.error;
  std::vector<LogEvent> events;
  std::string_view line;
  uint64_t number = 0;
  while (NextLogLine(log, line, number)) {
    ReadLogLine(state.log, line, number, events);
    if (!events.empty()) TakeEvents(run, events, state, areas, downloads);
  }
  LogPlace reached;
  const bool read = log.error.empty() && PlaceReached(log, reached);
  CloseUnreadLog(log);
  if (!read) return log.error;
  state.place = reached;
  for (const auto& [pid, serial] : gone) EndGoneSession(state.log, pid, serial, number, events);
  TakeEvents(run, events, state, areas, downloads);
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
  ApplyDefaults(ReadWhole(defaults != nullptr && defaults[0] != '\0' ? defaults : kDefaultsFile),
                options);
  if (options.areas.empty()) {
    Fail("no file area named (--areas DIR, or TALLYMAN_BINKD_AREAS)");
    std::fputs(kUsage, stderr);
    return kRunStops;
  }
  if (options.log.empty()) options.log = kDefaultLog;
  if (options.binkdDir.empty()) options.binkdDir = "/";
  if (options.state.empty()) options.state = DefaultStatePath();
  run.utf8 = LocaleIsUtf8();

  std::vector<Area> areas;
  if (std::string why = OpenAreas(options.areas, areas); !why.empty()) return Fail(why);
  if (!options.dryRun) MakeParents(options.state);
  // A dry run before the first run finds no state, nor its directory.
  const int lock = LockStateDirectory(options.state, options.dryRun, error);
  if (lock < 0 && !(options.dryRun && errno == ENOENT)) return Fail(error);
  BinkdState state;
  if (!LoadState(options.state, state, error)) {
    return Fail("the state file " + options.state + " cannot be read: " + error);
  }
  state.log.binkdDir = options.binkdDir;
  std::vector<OwedCount> downloads;
  if (std::string why = ReadLog(run, state, areas, downloads); !why.empty()) {
    return Fail(why + "; nothing was counted");
  }
  for (const Row& row : run.rows) Print(run, row);
  state.owed.insert(state.owed.end(), downloads.begin(), downloads.end());

  if (options.dryRun) {
    for (const OwedCount& owed : state.owed) PrintTally(run, owed, PredictOwed(owed, areas));
    return Finish(run);
  }
  // The log read and every download owed, before any list is touched.
  if (!SaveState(options.state, state, error)) return Fail(error + "; nothing was counted");
  const bool anyOwed = !state.owed.empty();
  for (size_t i = 0; i < state.owed.size();) {
    const Tally tally = CountOwed(state, i, areas, options.state, error);
    if (!error.empty()) return Fail(error + "; the counts not made yet stay owed");
    PrintTally(run, state.owed[i], tally);
    if (tally.outcome == Outcome::kOwed) {
      state.owed[i].why = tally.reason;
      ++i;
    } else {
      state.owed.erase(state.owed.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  // With nothing owed, the state saved above is the state of the run's end.
  if (anyOwed && !SaveState(options.state, state, error)) return Fail(error);
  if (lock >= 0) close(lock);
  return Finish(run);
}

}  // namespace

int main(int argc, char** argv) { return RunCompanion(kProgram, kRunStops, RunBinkd, argc, argv); }
