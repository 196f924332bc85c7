#include "binkd/logfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "binkd/sessions.h"
#include "tests/support/launch.h"
#include "tests/support/shared_data.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Line(int n) {
  return "+ 25 Dec 19:18:03 [" + std::to_string(1000 + n) + "] line " + std::to_string(n) + "\n";
}

std::string Lines(int from, int to) {
  std::string text;
  for (int n = from; n <= to; ++n) text += Line(n);
  return text;
}

// What the pieces hold, one after another, and where each begins.
std::string Joined(const LogReading& reading) {
  std::string text;
  for (const LogPiece& piece : reading.pieces) text += piece.text;
  return text;
}

void Gzip(const std::string& path) {
  ChildSetup setup;
  ASSERT_EQ(WaitFor(Launch(setup, {"gzip", "-n", path})), 0);
}

// Debian's rotation of binkd's log: LOG.1 becomes LOG.2.gz (delaycompress),
// LOG becomes LOG.1, and binkd makes a new LOG at its next line (nocreate).
void Rotate(const TempDir& dir) {
  const std::string log = dir / "binkd";
  if (PathExists(log + ".1")) {
    ASSERT_EQ(rename((log + ".1").c_str(), (log + ".2").c_str()), 0);
    Gzip(log + ".2");
  }
  ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
}

TEST(BinkdLogFiles, EachRunReadsOnlyWhatNoRunReadBeforeAcrossRotations) {
  TempDir dir;
  const std::string log = dir / "binkd";
  WriteFileBytes(log, Lines(1, 300) + "+ 25 Dec 19:18:03 [9] half a li");
  LogReading first = ReadUnreadLog(log, LogPlace());
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(Joined(first), Lines(1, 300)) << "the line binkd has not ended waits";
  EXPECT_EQ(first.place.lines, 300u);

  // binkd ends the line and writes more; the log is rotated twice, the last
  // file is gone and a new one begun, before the next run.
  WriteFileBytes(log, Lines(1, 300) + "+ 25 Dec 19:18:03 [9] half a line\n" + Lines(301, 400));
  Rotate(dir);
  WriteFileBytes(log, Lines(401, 500));
  Rotate(dir);
  LogReading second = ReadUnreadLog(log, first.place);
  ASSERT_EQ(second.error, "");
  ASSERT_EQ(second.pieces.size(), 2u) << "binkd has not written to a new log yet";
  EXPECT_EQ(second.pieces[0].path, log + ".2.gz");
  EXPECT_EQ(second.pieces[0].firstLine, 301u);
  EXPECT_EQ(second.pieces[1].path, log + ".1");
  EXPECT_EQ(Joined(second), "+ 25 Dec 19:18:03 [9] half a line\n" + Lines(301, 500));

  WriteFileBytes(log, Lines(501, 510));
  LogReading third = ReadUnreadLog(log, second.place);
  ASSERT_EQ(third.error, "");
  EXPECT_EQ(Joined(third), Lines(501, 510));
  LogReading fourth = ReadUnreadLog(log, third.place);
  EXPECT_EQ(Joined(fourth), "");
  EXPECT_EQ(fourth.pieces.size(), 1u);
}

TEST(BinkdLogFiles, ALogCutShortOrReplacedStopsTheRun) {
  TempDir dir;
  const std::string log = dir / "binkd";
  WriteFileBytes(log, Lines(1, 200));
  const LogPlace place = ReadUnreadLog(log, LogPlace()).place;
  WriteFileBytes(log, Lines(1, 150));
  EXPECT_NE(ReadUnreadLog(log, place).error.find("it was cut short"), std::string::npos);
  WriteFileBytes(log, Lines(2, 200));
  EXPECT_NE(ReadUnreadLog(log, place).error.find("in none of"), std::string::npos);
  // Rotated and renamed away, with a new log begun: the same.
  ASSERT_EQ(rename(log.c_str(), (dir / "elsewhere").c_str()), 0);
  WriteFileBytes(log, Lines(1, 200) + Lines(1, 5));
  EXPECT_EQ(ReadUnreadLog(log, place).error, "") << "the same bytes are the same log";
  const std::string noLog = dir / "none";
  EXPECT_NE(ReadUnreadLog(noLog, LogPlace()).error.find("cannot be read"), std::string::npos);
  WriteFileBytes(dir / "bad", "");
  WriteFileBytes(dir / "bad.1", "\x1f\x8b not really");
  EXPECT_NE(ReadUnreadLog(dir / "bad", place).error.find("cannot be inflated"), std::string::npos);
}

// The real rotation: one binkd whose third session began in the file that
// was rotated away and ended in the new one. A run while binkd.1 was still
// the current log, and one after: the same events as one reading of both.
TEST(BinkdLogFiles, TheRealRotationReadsAsOneStream) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::string older = DataFile("binkd/logs/s18-rotate-hup-ll2.binkd.1");
  const std::string newer = DataFile("binkd/logs/s18-rotate-hup-ll2.binkd");
  auto read = [](LogState& state, const LogReading& reading, std::vector<LogEvent>& events) {
    for (const LogPiece& piece : reading.pieces) {
      uint64_t number = piece.firstLine;
      for (size_t at = 0; at < piece.text.size();) {
        const size_t end = piece.text.find('\n', at);
        ReadLogLine(state, std::string_view(piece.text).substr(at, end - at), number++, events);
        at = end + 1;
      }
    }
  };
  LogState whole;
  std::vector<LogEvent> expected;
  uint64_t number = 0;
  for (const std::string& text : {older, newer}) {
    for (size_t at = 0; at < text.size();) {
      const size_t end = text.find('\n', at);
      ReadLogLine(whole, std::string_view(text).substr(at, end - at), ++number, expected);
      at = end + 1;
    }
  }
  for (size_t cut = older.find('\n'); cut != std::string::npos; cut = older.find('\n', cut + 997)) {
    TempDir dir;
    const std::string log = dir / "binkd";
    WriteFileBytes(log, older.substr(0, cut + 1));
    LogState state;
    std::vector<LogEvent> events;
    const LogReading first = ReadUnreadLog(log, LogPlace());
    read(state, first, events);
    WriteFileBytes(log, older);
    Rotate(dir);
    WriteFileBytes(log, newer);
    const LogReading second = ReadUnreadLog(log, first.place);
    ASSERT_EQ(second.error, "");
    read(state, second, events);
    ASSERT_EQ(events.size(), expected.size()) << cut;
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].kind, expected[i].kind);
    EXPECT_TRUE(state.open.empty());
  }
}

}  // namespace
