// The log scan end to end: what a redirected run prints for a log, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/echo_line_cases.h"
#include "tests/support/log_lines.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"
#include "tests/support/tail_key_cases.h"

namespace {

// The tests hand made-up logs to the real tool and compare what it prints, most of them its exit
// status too. Apart from the BinkleyTerm test they go through ScanLog, which stores the bytes as a
// log file, runs the tool on it and gives back the output without the sign-on box. Expected text
// is joined from the Echo helpers, InvalidEnd and Report in the order of the log lines, so a line
// missing, extra or out of place fails the comparison.
const std::string kCrLf = "\r\n";

struct ScanRun {
  std::string echoed;  // the output after the sign-on box
  // In the tests below 0 is a log read through, 1 a run ended by the usage screen and 2 a fatal
  // report.
  int status;
};

ScanRun ScanLog(const std::string& logBytes) {
  TempDir dir;
  WriteFileBytes(dir / "fd.log", logBytes);
  ToolRun run = RunTool({dir / "fd.log"});
  std::string box = SignOnBox();
  // EXPECT, not ASSERT: an ASSERT returns without a value, which does not compile in a function
  // that returns a ScanRun.
  EXPECT_EQ(run.out.substr(0, box.size()), box);
  // substr throws when its start lies past the end, so output shorter than the box is returned
  // whole and the test fails by comparison instead of by an exception.
  return {run.out.size() >= box.size() ? run.out.substr(box.size()) : run.out, run.status};
}

std::string Echo199(const std::string& path) { return Echo(path, LogLayout::k199); }
// Echo without a layout means 1.99b, which is also what the lines made by LogOf are compared with.
std::string Echo199b(const std::string& path) { return Echo(path); }
std::string InvalidEnd() { return UsageScreen() + NotFoundLine("No Valid FrontDoor Logfile"); }

// Lines of a log as FrontDoor 1.99 and 1.99b write them.
const std::string kLog199 =
    "----------  Mon 12 Jan 1998, FrontDoor 2.12\r\n"
    "* 12 Jan 14:03:12  Sent C:\\FILES\\UTIL\\PKZ110.EXE\r\n"
    "+ 12 Jan 14:03:15  FD  End of session\r\n"
    "* 12 Jan 14:03:16  Sent C:\\OUT\\00010002.PKT\r\n"
    "* 12 Jan 14:03:17  sent c:\\files\\games\\doom.zip\r\n"
    "* 12 Jan 14:03:18  Sent C:\\FD\\BADREQ.TXT\r\n";
// Here "Sent " begins in column 13 and column 12 is a blank; in the 1.99 lines above, the date
// moves it to column 20 and the hour's ":" falls in column 12. The received file must not be
// echoed, and "SENT" counts in any case.
const std::string kLog199b =
    "* 14:03:12  Sent C:\\FILES\\UTIL\\ARJ241.EXE\r\n"
    "* 14:03:12  Received C:\\IN\\0001.MO0\r\n"
    "* 14:03:12  SENT \\UPLOADS\\GAME.ARJ\r\n";

TEST(Scan, EchoesTheRequestsOfBothLayouts) {
  struct Case {
    const char* name;
    std::string log, echoed;
  };
  // The mixed log shows that the layout is chosen line by line, not once for the log. Bytes is
  // needed where a log holds NULs, because a plain literal turned into a string would end at the
  // first one.
  const std::vector<Case> cases = {
      {"1.99", kLog199,
       Echo199("C:\\FILES\\UTIL\\PKZ110.EXE") + Echo199("C:\\FILES\\GAMES\\DOOM.ZIP")},
      {"1.99b", kLog199b,
       Echo199b("C:\\FILES\\UTIL\\ARJ241.EXE") + Echo199b("\\UPLOADS\\GAME.ARJ")},
      {"mixed", kLog199b + kLog199,
       Echo199b("C:\\FILES\\UTIL\\ARJ241.EXE") + Echo199b("\\UPLOADS\\GAME.ARJ") +
           Echo199("C:\\FILES\\UTIL\\PKZ110.EXE") + Echo199("C:\\FILES\\GAMES\\DOOM.ZIP")},
      {"LF-only: one line, its first character decides", "+ x\n* 12 Jan 14:03:12  Sent A.ZIP\n",
       ""},
      {"LF-only marked line runs to the end", "* 14:03:12  Sent C:\\A.ZIP\n+ x\n",
       Echo199b("C:\\A.ZIP\n+ X\n")},
      {"Ctrl-Z in the middle", "* 14:03:12  Sent C:\\A.ZIP\r\n\x1A* 14:03:12  Sent C:\\B.ZIP\r\n",
       Echo199b("C:\\A.ZIP")},
      {"no final line end", "* 14:03:12  Sent C:\\A.ZIP\r\n* 14:03:12  Sent C:\\B.ZIP",
       Echo199b("C:\\A.ZIP") + Echo199b("C:\\B.ZIP")},
      {"NUL bytes take no column", Bytes("*\0 14:03:12 \0 Sent C:\\A\0.ZIP\r\n"),
       Echo199b("C:\\A.ZIP")},
      {"empty log", "", ""},
      {"begins with Ctrl-Z", "\x1A* 14:03:12  Sent C:\\A.ZIP\r\n", ""},
      {"no marked line", "+ one\r\n\r\n- two\r\n", ""},
      {"trailing blanks", "* 14:03:12  Sent C:\\A.ZIP   \r\n", Echo199b("C:\\A.ZIP   ")},
      {"empty sent path", "* 12 Jan 14:03:12  Sent \r\n", Echo199("")},
      {"which sent files are requests (the tail keys have a test of their own)",
       "* 14:03:12  Sent C:\\FD\\bAdReQ.tXt\r\n"     // BADREQ.TXT in any case
       "* 14:03:12  Sent C:\\X\\BADREQ.TXT.ZIP\r\n"  // anywhere in the line
       "* 12 Jan 14:SENT C:\\X\\A.ZIP\r\n"           // 1.99 looks at column 20 only
       "* 14:03:12  Sent C:\\FILES\\README\r\n"
       "* 14:03:12  sent c:\\files\\tool.exe\r\n",  // lower case
       Echo199b("C:\\FILES\\README") + Echo199b("C:\\FILES\\TOOL.EXE")},
  };
  for (const auto& c : cases) {
    ScanRun run = ScanLog(c.log);
    EXPECT_EQ(run.echoed, c.echoed) << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

// Only the lines no tail key leaves out are echoed.
TEST(Scan, ATailKeyLeavesTheLineOut) {
  std::vector<std::string> sent;
  std::string echoed;
  for (const TailKeyCase& c : kTailKeyCases) {
    sent.push_back(c.sentPath);
    if (c.counted) echoed += Echo(c.sentPath);
  }
  // All the paths go into one log, so the run also shows that a line left out does not disturb the
  // ones after it.
  ScanRun run = ScanLog(LogOf(sent));
  EXPECT_EQ(run.echoed, echoed);
  EXPECT_EQ(run.status, 0);
}

// The first such line ends the scan: echoes already printed stay, and requests after it are not
// printed. In the last case the line has "Sent " in column 13, but column 12 holds a "1", neither
// blank nor ":", so it fits no layout.
TEST(Scan, AMarkedLineOfNoLayoutEndsWithTheUsageScreen) {
  struct Case {
    const char* name;
    std::string log, echoed;
  };
  const std::vector<Case> cases = {
      {"one character", "*\r\n* 14:03:12  Sent C:\\A.ZIP\r\n", InvalidEnd()},
      {"eleven characters", "* 12 Jan 14\r\n", InvalidEnd()},
      {"another column 12", "* 12 Jan 14-03:12  Sent C:\\A.ZIP\r\n", InvalidEnd()},
      {"after a request", kLog199b + "*12345678901Sent C:\\B.ZIP\r\n" + kLog199,
       Echo199b("C:\\FILES\\UTIL\\ARJ241.EXE") + Echo199b("\\UPLOADS\\GAME.ARJ") + InvalidEnd()},
  };
  for (const auto& c : cases) {
    ScanRun run = ScanLog(c.log);
    EXPECT_EQ(run.echoed, c.echoed) << c.name;
    EXPECT_EQ(run.status, 1) << c.name;
  }
}

// BinkleyTerm marks its notices with "*" too, and its date and time put a
// ":" in column 12, as FrontDoor 1.99 does; but the program's name stands
// where FrontDoor writes "Sent ", so the log is read through, nothing counts
// and no list is touched. tallyman-check sees no request in it either.
TEST(Scan, ABinkleyTermLogIsReadThroughWithNothingCounted) {
  const std::string list = "A.ZIP        [3] x\r\n";
  Board board;
  board.PutList("FILES", list);
  // In the Sent-Z line columns 20 to 24 read "INK S", so the 1.99 test for "Sent " fails although
  // column 12 is a ":".
  board.Put("FD/FD.LOG",
            "+ 21 Dec 23:10:44 BINK begin, BinkleyTerm Version 2.60\r\n"
            ": 21 Dec 23:10:50 BINK Connect 14400/ARQ/V42bis\r\n"
            "* 21 Dec 23:10:52 BINK Remote uses FrontDoor Version 2.12\r\n"
            "* 21 Dec 23:11:02 BINK Sent-Z C:\\FILES\\A.ZIP\r\n"
            "* 21 Dec 23:11:40 BINK End of connection attempt\r\n");
  ToolRun run = RunTool(board.Options());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, SignOnBox());
  EXPECT_EQ(run.err, "");
  // The count of 3 must survive byte for byte, and no FILES.$$$ may be left beside the list.
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), list);
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
  ToolRun check = RunTool(board.Options(TALLYMAN_CHECK_BIN));
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.out, "0 requests: 0 would count, 0 would not; the whole log would be read\n");
}

TEST(Scan, FitRuleOfTheEchoLine) {
  for (const EchoLineCase& c : EchoLineCases()) {
    std::string echoed;
    // A long echo may take several rows; each expected row gets its own line end.
    for (const std::string& line : c.lines) echoed += line + kCrLf;
    EXPECT_EQ(ScanLog(LogOf({EchoPath(c.pathLength)})).echoed, echoed) << c.pathLength;
  }
}

TEST(Scan, ALogLineOfFortyThousandCharactersIsFatal) {
  // The long line begins with "+", so it would never be a request; its length alone ends the run.
  // The request before it must still be echoed ahead of the report.
  ScanRun run = ScanLog(LogOf({"C:\\A.ZIP"}) + "+" + std::string(40000, 'x') + "\r\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.echoed, Echo199b("C:\\A.ZIP") + Report("Illegal function call", "1A2F:0118"));
}

}  // namespace
