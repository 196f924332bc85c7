/*
 * Checks the reading of the log by feeding whole texts through ReadLogLine and TellSentAgain one
 * line at a time, and the path functions by a table of spellings. ReadAll drives every test that
 * reads a log; PathsOf and CountOf reduce its events to the form in which Cases() holds the
 * expected results. The LogState a test passes in carries the open sessions from one call to the
 * next, which the line boundary test relies on by reading two halves with one state. Tests that
 * need the shared logs skip themselves when that data is missing.
 */
#include "binkd/sessions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/shared_data.h"

namespace {

// Feeds every line of `text` (LF-ended) to the reading, numbered from 1, each
// file sent told by its path, as where it cannot be looked at.
std::vector<LogEvent> ReadAll(LogState& state, const std::string& text) {
  std::vector<LogEvent> events;
  uint64_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Only the events from here on belong to the line read next; the earlier ones have had their
    // keys told already.
    const size_t before = events.size();
    ReadLogLine(state, std::string_view(text).substr(at, end - at), ++number, events);
    for (size_t i = before; i < events.size(); ++i) {
      // This has to come before the next line is read: TellSentAgain needs the event's session
      // still open, and a later line may end it.
      TellSentAgain(state, events[i], PathKey(state.binkdDir, events[i].path));
    }
    at = end + 1;
  }
  return events;
}

using ByPid = std::map<uint64_t, std::vector<std::string>>;

// Groups by process id and keeps the log's order within each. A process id with no event of this
// kind gets no entry, so an empty map means that none came at all.
ByPid PathsOf(const std::vector<LogEvent>& events, EventKind kind) {
  ByPid paths;
  for (const LogEvent& event : events) {
    if (event.kind == kind) paths[event.pid].push_back(event.path);
  }
  return paths;
}

// The comparison adds 1 for a match and 0 otherwise.
size_t CountOf(const std::vector<LogEvent>& events, EventKind kind) {
  size_t count = 0;
  for (const LogEvent& event : events) count += event.kind == kind;
  return count;
}

constexpr const char* kAreas = "/srv/ftn/areas/";

// Area("DOS/Arj250.exe") is "/srv/ftn/areas/DOS/Arj250.exe"; `rest` takes no leading slash, as
// kAreas ends in one.
std::string Area(const std::string& rest) { return kAreas + rest; }

struct LogCase {
  std::vector<std::string> files;  // read in this order as one stream
  ByPid sent;                      // the downloads of each session
  size_t lowLevelSessions;         // sessions that got a request at a loglevel below 4
};

// The logs of a real node and, for each, what its sessions sent on request
// (the table of the logs' README, before the areas are looked at).
const std::map<std::string, LogCase>& Cases() {
  // Paths stand as the log spells them, not as keys. In s05 the download is
  // "areas/GAMES/Doom19s.zip"; the same file under its absolute path comes as kSentAgain, so it is
  // missing here and is looked for in AFileQueuedAndNotCountedSaysWhy.
  static const std::map<std::string, LogCase> cases = {
      {"s01", {{"s01-main-ll2.log"}, {}, 1}},
      {"s02", {{"s02-main-ll3.log"}, {}, 1}},
      {"s03",
       {{"s03-main-ll4.log"},
        {{27708,
          {Area("DOS/PKZ204G.EXE"), Area("DOS/Readme.1st"), Area("UTIL/Readme.1st"),
           Area("GAMES/Tetris.zip"), Area("GAMES/tetris2.ZIP")}}},
        0}},
      {"s05",
       {{"s05-skip-dup-magic-ll4.log"},
        {{28235,
          {Area("VIDEO/Clip.AVI"), Area("UTIL/binkd11.zip"), "/srv/ftn/magic/ALLFILES.TXT",
           "areas/GAMES/Doom19s.zip"}}},
        0}},
      {"s07", {{"s07-hatch-and-freq-same-file-ll4.log"}, {{28700, {Area("GAMES/Tetris.zip")}}}, 0}},
      {"s08", {{"s08-abort-kill9-B-ll4.log"}, {}, 0}},
      {"s11", {{"s11-resume-after-abort-ll4.log"}, {{29306, {Area("BIG/BigFile.iso")}}}, 0}},
      {"s14",
       {{"s14-concurrent-B-and-C-ll4.log"},
        {{30054,
          {Area("GAMES/Tetris.zip"), Area("GAMES/tetris2.ZIP"), Area("DOS/Readme.1st"),
           Area("UTIL/Readme.1st"), Area("DOS/Arj250.exe")}},
         {30055, {Area("GAMES/Doom19s.zip"), Area("DOS/PKZ204G.EXE"), Area("UTIL/binkd11.zip")}}},
        0}},
      {"s15",
       {{"s15-A-calls-B-ll4.log"},
        {{30478, {Area("DOS/PKZ204G.EXE"), Area("GAMES/Tetris.zip"), Area("GAMES/tetris2.ZIP")}}},
        0}},
      {"s16", {{"s16-nothing-found-ll4.log"}, {}, 0}},
      {"s17", {{"s17-processor-fails-ll4.log"}, {}, 0}},
      {"s18", {{"s18-rotate-hup-ll2.binkd.1", "s18-rotate-hup-ll2.binkd"}, {}, 4}},
      {"s21", {{"s21-path-with-space-ll4.log"}, {}, 0}},
      {"s23", {{"s23-unprotected-send-if-pwd-ll4.log"}, {{1752, {Area("DOS/PKZ204G.EXE")}}}, 0}},
  };
  return cases;
}

// The files are joined with nothing between them, so their order in the case is the order of
// reading: s18 puts "binkd.1" before "binkd", and a session open at the end of the first goes on
// in the second.
std::string LogText(const LogCase& c) {
  std::string text;
  for (const std::string& file : c.files) text += DataFile("binkd/logs/" + file);
  return text;
}

TEST(BinkdSessions, EachRealSessionSendsExactlyTheFilesItsRequestQueued) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  for (const auto& [name, c] : Cases()) {
    LogState state;
    // Set before any line is read, as the keys depend on it: against "/srv/ftn" the relative
    // "areas/GAMES/Doom19s.zip" of s05 gets the same key as its absolute spelling, and against the
    // default "/" it would not.
    state.binkdDir = "/srv/ftn";
    const std::vector<LogEvent> events = ReadAll(state, LogText(c));
    // Whole maps are compared, so a process id too many, a missing file or a changed order each
    // fail the case.
    EXPECT_EQ(PathsOf(events, EventKind::kSent), c.sent) << name;
    EXPECT_EQ(CountOf(events, EventKind::kLowLogLevel), c.lowLevelSessions) << name;
    EXPECT_TRUE(state.open.empty()) << name << ": every session of the log ended";
  }
}

TEST(BinkdSessions, AnyLineBoundaryBetweenTwoRunsGivesTheSameEvents) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  // Two sessions interleaved: a run may end at any line, with both open.
  const std::string text = LogText(Cases().at("s14"));
  // The directory stays "/" in this test; the downloads expected of s14 all have absolute paths,
  // so their keys do not depend on it.
  LogState whole;
  const std::vector<LogEvent> expected = ReadAll(whole, text);
  // Cuts after each LF in turn, the LF staying with the first part. When the text ends in LF, the
  // last cut leaves an empty second part, which must bring no events.
  for (size_t cut = text.find('\n'); cut != std::string::npos; cut = text.find('\n', cut + 1)) {
    LogState state;
    std::vector<LogEvent> events = ReadAll(state, text.substr(0, cut + 1));
    // The same state goes on into the second part, standing for what one run hands to the next.
    // Line numbers start again at 1 here, so the events' `line` differs from the whole reading and
    // is not compared.
    const std::vector<LogEvent> rest = ReadAll(state, text.substr(cut + 1));
    events.insert(events.end(), rest.begin(), rest.end());
    ASSERT_EQ(PathsOf(events, EventKind::kSent), PathsOf(expected, EventKind::kSent))
        << "cut after byte " << cut;
    // The paths cover the downloads alone; the total also catches an event of another kind lost or
    // doubled at the cut.
    ASSERT_EQ(events.size(), expected.size()) << "cut after byte " << cut;
  }
}

// What became of the files queued and not counted, as the real logs tell it.
TEST(BinkdSessions, AFileQueuedAndNotCountedSaysWhy) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  struct Expected {
    const char* log;
    EventKind kind;
    std::string path;
    std::string reason;
  };
  const Expected cases[] = {
      {"s05", EventKind::kNotSent, Area("MUSIC/Song.MP3"), "skipped by the remote"},
      {"s05", EventKind::kSentAgain, Area("UTIL/binkd11.zip"),
       "sent again in the same session: one file counts once a session"},
      {"s05", EventKind::kSentAgain, Area("GAMES/Doom19s.zip"),
       "sent again in the same session: one file counts once a session"},
      {"s07", EventKind::kNotSent, Area("NODEDIFF/NODEDIFF.A52"), "the remote already has it"},
      {"s08", EventKind::kNotSent, Area("BIG/BigFile.iso"), "not sent: the session failed"},
      {"s08", EventKind::kNotSent, Area("GAMES/tetris2.ZIP"), "not sent: the session failed"},
      {"s21", EventKind::kNotSent, "/srv/ftn/spacetest/Tetris",
       "binkd cannot open it: No such file or directory"},
  };
  // Keeps the events of each log, so that the three rows of s05 share one reading.
  std::map<std::string, std::vector<LogEvent>> read;
  for (const Expected& e : cases) {
    if (!read.contains(e.log)) {
      LogState state;
      state.binkdDir = "/srv/ftn";
      read[e.log] = ReadAll(state, LogText(Cases().at(e.log)));
    }
    // Without this flag a row whose event never came would pass, since no check inside the loop
    // would run.
    bool found = false;
    for (const LogEvent& event : read[e.log]) {
      if (event.kind == e.kind && event.path == e.path) {
        found = true;
        EXPECT_EQ(event.reason, e.reason) << e.log << " " << e.path;
        EXPECT_EQ(event.address, "2:5020/2@fidonet") << e.log << " " << e.path;
      }
    }
    EXPECT_TRUE(found) << e.log << " " << e.path;
  }
}

// A session killed without its "done" line: its queue never matches a file
// that a later session of the same process id sends, and the manager's
// "rc(PID)=" ends it as well.
TEST(BinkdSessions, AKilledSessionsQueueDiesWithIt) {
  const std::string text =
      "+ 25 Dec 19:00:00 [10] incoming session with 127.0.0.1\n"
      "+ 25 Dec 19:00:00 [10] rcvd: 1.req (13, 13.00 CPS, 2:1/1@fidonet)\n"
      "  25 Dec 19:00:00 [10] parse_response: add file `/a/A.ZIP' to queue\n"
      "  25 Dec 19:00:00 [10] parse_response: add file `/a/B.ZIP' to queue\n"
      "+ 25 Dec 19:00:01 [10] incoming session with 127.0.0.1\n"
      "+ 25 Dec 19:00:01 [10] sent: /a/A.ZIP (1, 1.00 CPS, 2:1/2@fidonet)\n"
      "  25 Dec 19:00:01 [10] parse_response: add file `/a/B.ZIP' to queue\n"
      "  25 Dec 19:00:01 [9] rc(10)=9\n"
      "+ 25 Dec 19:00:02 [10] sent: /a/B.ZIP (1, 1.00 CPS, 2:1/2@fidonet)\n";
  LogState state;
  const std::vector<LogEvent> events = ReadAll(state, text);
  EXPECT_TRUE(PathsOf(events, EventKind::kSent).empty());
  // An ASSERT, because the lines below index up to events[2] and must not run with fewer events.
  ASSERT_EQ(CountOf(events, EventKind::kNotSent), 3u);
  EXPECT_EQ(events[0].reason, "not sent: the session was cut off (no \"done\" line)");
  EXPECT_EQ(events[0].line, 5u);
  EXPECT_EQ(events[2].line, 8u);
  EXPECT_TRUE(state.open.empty());
}

TEST(BinkdSessions, TwoSpellingsOfOnePathAreOneKey) {
  struct Case {
    const char* dir;
    const char* path;
    const char* joined;
    const char* key;
  };
  // The third row shows how the two differ: JoinedPath keeps "/srv/ftn/../up/x", while in PathKey
  // the ".." takes out "ftn" and gives "/srv/up/x". In the last row the path is absolute, so the
  // directory plays no part, and the second ".." finds nothing left to take out at the root.
  const Case cases[] = {
      {"/srv/ftn", "areas/GAMES/Doom19s.zip", "/srv/ftn/areas/GAMES/Doom19s.zip",
       "/srv/ftn/areas/GAMES/Doom19s.zip"},
      {"/", "srv//ftn/./x", "/srv/ftn/x", "/srv/ftn/x"},
      {"/srv/ftn", "../up/x", "/srv/ftn/../up/x", "/srv/up/x"},
      {"/srv/ftn/", "/a/../../b", "/a/../../b", "/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinedPath(c.dir, c.path), c.joined) << c.path;
    EXPECT_EQ(PathKey(c.dir, c.path), c.key) << c.path;
  }
}

}  // namespace
