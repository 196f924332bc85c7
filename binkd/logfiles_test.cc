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

// What a run reads of the log: its lines, each with its number in its file,
// and the place the next run goes on from.
struct Reading {
  std::string text;
  std::vector<uint64_t> numbers;
  LogPlace place;
  std::string error;
};

// The reading of what no run read after `place`, or with `from` of that
// file of the log and every newer one.
Reading ReadUnread(const std::string& log, const LogPlace& place, const std::string& from = "") {
  Reading reading;
  UnreadLog unread;
  if (!(from.empty() ? OpenUnreadLog(log, place, unread) : OpenLogFrom(log, from, unread))) {
    reading.error = unread.error;
    return reading;
  }
  std::string_view line;
  uint64_t number = 0;
  while (NextLogLine(unread, line, number)) {
    reading.text += std::string(line) + "\n";
    reading.numbers.push_back(number);
  }
  reading.error = unread.error;
  if (reading.error.empty() && !PlaceReached(unread, reading.place)) reading.error = unread.error;
  CloseUnreadLog(unread);
  return reading;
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
  const Reading first = ReadUnread(log, LogPlace());
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.text, Lines(1, 300)) << "the line binkd has not ended waits";
  EXPECT_EQ(first.place.lines, 300u);

  // binkd ends the line and writes more; the log is rotated twice, the last
  // file is gone and a new one begun, before the next run.
  WriteFileBytes(log, Lines(1, 300) + "+ 25 Dec 19:18:03 [9] half a line\n" + Lines(301, 400));
  Rotate(dir);
  WriteFileBytes(log, Lines(401, 500));
  Rotate(dir);
  const Reading second = ReadUnread(log, first.place);
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(second.text, "+ 25 Dec 19:18:03 [9] half a line\n" + Lines(301, 500));
  ASSERT_EQ(second.numbers.size(), 201u);
  EXPECT_EQ(second.numbers[0], 301u) << "numbered in LOG.2.gz, where it began";
  EXPECT_EQ(second.numbers[101], 1u) << "then LOG.1 from its first line";

  WriteFileBytes(log, Lines(501, 510));
  const Reading third = ReadUnread(log, second.place);
  ASSERT_EQ(third.error, "");
  EXPECT_EQ(third.text, Lines(501, 510));
  EXPECT_EQ(ReadUnread(log, third.place).text, "");
}

// A line across the blocks the files are read in, and one longer than binkd
// ever writes, which is passed over but keeps its number.
TEST(BinkdLogFiles, LinesAcrossBlocksAndAnOverlongLine) {
  TempDir dir;
  const std::string log = dir / "binkd";
  std::string text(300000, 'x');
  for (size_t at = 99; at < text.size(); at += 100) text[at] = '\n';
  const std::string overlong = std::string(70000, 'y') + "\n";
  WriteFileBytes(log, text + overlong + Line(1));
  for (const bool gzipped : {false, true}) {
    if (gzipped) {
      ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
      Gzip(log + ".1");
      ASSERT_EQ(rename((log + ".1.gz").c_str(), log.c_str()), 0);
    }
    const Reading reading = ReadUnread(log, LogPlace());
    ASSERT_EQ(reading.error, "") << gzipped;
    EXPECT_TRUE(reading.text == text + Line(1)) << gzipped;
    ASSERT_EQ(reading.numbers.size(), 3001u) << gzipped;
    EXPECT_EQ(reading.numbers.back(), 3002u) << gzipped;
  }
}

// A new log that holds no more than the empty line binkd writes first does
// not tell itself from the next new log: the place stays in the file before,
// and what binkd writes after that line is read once the log is rotated.
TEST(BinkdLogFiles, ANewLogOfOneEmptyLineIsNeverTakenForAnother) {
  TempDir dir;
  const std::string log = dir / "binkd";
  WriteFileBytes(log, Lines(1, 10));
  const Reading first = ReadUnread(log, LogPlace());
  Rotate(dir);
  WriteFileBytes(log, "\n");
  const Reading second = ReadUnread(log, first.place);
  ASSERT_EQ(second.error, "");
  EXPECT_EQ(second.text, "\n");
  WriteFileBytes(log, "\n" + Lines(11, 20));
  Rotate(dir);
  WriteFileBytes(log, "\n");
  const Reading third = ReadUnread(log, second.place);
  ASSERT_EQ(third.error, "");
  EXPECT_EQ(third.text, "\n" + Lines(11, 20) + "\n");
}

TEST(BinkdLogFiles, ALogCutShortOrReplacedStopsTheRun) {
  TempDir dir;
  const std::string log = dir / "binkd";
  WriteFileBytes(log, Lines(1, 200));
  const LogPlace place = ReadUnread(log, LogPlace()).place;
  WriteFileBytes(log, Lines(1, 150));
  EXPECT_NE(ReadUnread(log, place).error.find("it was cut short"), std::string::npos);
  WriteFileBytes(log, Lines(2, 200));
  EXPECT_NE(ReadUnread(log, place).error.find("is none of"), std::string::npos);
  // Rotated and renamed away, with a new log begun: the same.
  ASSERT_EQ(rename(log.c_str(), (dir / "elsewhere").c_str()), 0);
  WriteFileBytes(log, Lines(1, 200) + Lines(1, 5));
  EXPECT_EQ(ReadUnread(log, place).error, "") << "the same bytes are the same log";
  const std::string noLog = dir / "none";
  EXPECT_NE(ReadUnread(noLog, LogPlace()).error.find("cannot be read"), std::string::npos);
  WriteFileBytes(dir / "bad", "");
  WriteFileBytes(dir / "bad.1", "\x1f\x8b not really");
  EXPECT_NE(ReadUnread(dir / "bad", place).error.find("cannot be inflated"), std::string::npos);
}

// The way on from a place that is lost: a file of the log named, it and
// every newer one read from their starts, whatever their names and forms.
TEST(BinkdLogFiles, AReadingFromAFileOfTheLogTakesItAndEveryNewerOne) {
  TempDir dir;
  const std::string log = dir / "binkd";
  WriteFileBytes(log, Lines(1, 10));
  Rotate(dir);
  WriteFileBytes(log, Lines(11, 20));
  Rotate(dir);
  WriteFileBytes(log, Lines(21, 30));
  EXPECT_EQ(ReadUnread(log, LogPlace(), log + ".2.gz").text, Lines(1, 30));
  const Reading fromFirst = ReadUnread(log, LogPlace(), log + ".1");
  EXPECT_EQ(fromFirst.text, Lines(11, 30));
  EXPECT_EQ(fromFirst.numbers.back(), 10u);
  EXPECT_EQ(ReadUnread(log, LogPlace(), log).text, Lines(21, 30));
  WriteFileBytes(dir / "other", Lines(1, 10));
  EXPECT_NE(
      ReadUnread(log, LogPlace(), dir / "other").error.find("is none of the files of the log"),
      std::string::npos);
  EXPECT_NE(ReadUnread(log, LogPlace(), dir / "none").error.find("cannot be read"),
            std::string::npos);
  // The next run goes on from where it stopped.
  WriteFileBytes(log, Lines(21, 35));
  EXPECT_EQ(ReadUnread(log, fromFirst.place).text, Lines(31, 35));
}

// The real rotation: one binkd whose third session began in the file that
// was rotated away and ended in the new one. A run while binkd.1 was still
// the current log, and one after: the same events as one reading of both.
TEST(BinkdLogFiles, TheRealRotationReadsAsOneStream) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  const std::string older = DataFile("binkd/logs/s18-rotate-hup-ll2.binkd.1");
  const std::string newer = DataFile("binkd/logs/s18-rotate-hup-ll2.binkd");
  auto read = [](LogState& state, const Reading& reading, std::vector<LogEvent>& events) {
    size_t at = 0;
    for (const uint64_t number : reading.numbers) {
      const size_t end = reading.text.find('\n', at);
      ReadLogLine(state, std::string_view(reading.text).substr(at, end - at), number, events);
      at = end + 1;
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
    const Reading first = ReadUnread(log, LogPlace());
    read(state, first, events);
    WriteFileBytes(log, older);
    Rotate(dir);
    WriteFileBytes(log, newer);
    const Reading second = ReadUnread(log, first.place);
    ASSERT_EQ(second.error, "");
    read(state, second, events);
    ASSERT_EQ(events.size(), expected.size()) << cut;
    for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i].kind, expected[i].kind);
    EXPECT_TRUE(state.open.empty());
  }
}

}  // namespace
