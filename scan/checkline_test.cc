#include "scan/checkline.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/log_lines.h"
#include "tests/support/tail_key_cases.h"

// How a failed expectation shows a verdict (found by its type, so not in the
// unnamed namespace).
void PrintTo(LineVerdict verdict, std::ostream* out) {
  switch (verdict) {
    case LineVerdict::kSkip:
      *out << "skip";
      return;
    case LineVerdict::kRequest:
      *out << "request";
      return;
    case LineVerdict::kInvalid:
      *out << "invalid";
      return;
  }
  *out << "?";
}

namespace {

struct CheckCase {
  std::string line;
  LineVerdict verdict;
  std::string label;  // for a request
  std::string sentPath;
};

const std::string k199 = "FrontDoor 1.99  ";
const std::string k199b = "FrontDoor 1.99b ";

TEST(CheckLine, JudgesEveryLine) {
  const std::vector<CheckCase> cases = {
      {"", LineVerdict::kSkip, "", ""},
      {"+ 12 Jan 14:03:12  FD  Connect 2400", LineVerdict::kSkip, "", ""},
      // The 1.99 layout: ":" in column 12, "SENT " at column 20, the path from 25.
      {"* 12 Jan 14:03:12  Sent C:\\FILES\\UTIL\\PKZ110.EXE", LineVerdict::kRequest, k199,
       "C:\\FILES\\UTIL\\PKZ110.EXE"},
      {"*  Jan 14:03 Sent c:\\files\\game.arj", LineVerdict::kInvalid, "", ""},
      // The 1.99b layout: a blank in column 12, "SENT " at 13, the path from 18.
      {"* 14:03:12  Sent c:\\files\\game.arj", LineVerdict::kRequest, k199b, "C:\\FILES\\GAME.ARJ"},
      {"* 14:03:12  SENT c:\\files\\game.arj", LineVerdict::kRequest, k199b, "C:\\FILES\\GAME.ARJ"},
      // Only the layout's own keyword column counts.
      {"* 12 Jan 14:SENT C:\\X\\A.ZIP", LineVerdict::kSkip, "", ""},
      {"* 14:03:12 :Sent  C:\\X\\A.ZIP   ", LineVerdict::kSkip, "", ""},
      // Marked lines of 1 and of 11 characters have no layout.
      {"*", LineVerdict::kInvalid, "", ""},
      {"* 12 Jan 14", LineVerdict::kInvalid, "", ""},
      {"* 12 Jan 14x03:12  Sent C:\\A.ZIP", LineVerdict::kInvalid, "", ""},
      // BADREQ.TXT anywhere, in any case.
      {"* 14:03:12  Sent C:\\FD\\BadReq.Txt", LineVerdict::kSkip, "", ""},
      {"* 12 Jan 14:03:12  Sent C:\\badreq.txtX\\A.ZIP", LineVerdict::kSkip, "", ""},
      // Trailing blanks belong to the path (and to the tail key, below).
      {"* 14:03:12  Sent C:\\FILES\\A.ZIP   ", LineVerdict::kRequest, k199b, "C:\\FILES\\A.ZIP   "},
      // A line that ends right after "SENT ": an empty sent path.
      {"* 12 Jan 14:03:12  Sent ", LineVerdict::kRequest, k199, ""},
      {"* 12 Jan 14:03:12  Sent", LineVerdict::kSkip, "", ""},
      // Letters above 127 are left as they are.
      {"* 14:03:12  Sent C:\\FILES\\\x84pfel.zip", LineVerdict::kRequest, k199b,
       "C:\\FILES\\\x84PFEL.ZIP"},
  };
  for (const auto& c : cases) {
    Request request;
    LineVerdict verdict = CHECKLINE(c.line, request);
    EXPECT_EQ(verdict, c.verdict) << c.line;
    if (verdict == LineVerdict::kRequest && c.verdict == LineVerdict::kRequest) {
      EXPECT_EQ(request.label, c.label) << c.line;
      EXPECT_EQ(request.sentPath, c.sentPath) << c.line;
    }
  }
}

// The tail key holds in both layouts: it is read from the line's end.
TEST(CheckLine, ATailKeyLeavesTheLineOut) {
  for (const TailKeyCase& c : kTailKeyCases) {
    for (const LogLayout layout : {LogLayout::k199, LogLayout::k199b}) {
      Request request;
      const LineVerdict verdict = CHECKLINE(SentLine(c.sentPath, layout), request);
      EXPECT_EQ(verdict, c.counted ? LineVerdict::kRequest : LineVerdict::kSkip)
          << c.sentPath << ": " << c.why;
      if (c.counted && verdict == LineVerdict::kRequest) {
        EXPECT_EQ(request.sentPath, c.sentPath);
        EXPECT_EQ(request.label, layout == LogLayout::k199 ? k199 : k199b);
      }
    }
  }
}

TEST(CheckLine, EveryRunOfTheTailKeyTextIsSkipped) {
  const std::string keys = ".RE.PK.MO.TU.WE.TH.FR.SA.SU";
  for (size_t i = 0; i + 3 <= keys.size(); ++i) {
    std::string line = SentLine("C:\\X\\AB" + keys.substr(i, 3) + "Z");
    Request request;
    EXPECT_EQ(CHECKLINE(line, request), LineVerdict::kSkip) << line;
  }
}

TEST(CheckLine, TheTailKeyIsToldExactlyWhateverItsCase) {
  // Letters of both cases, the dot, and characters that differ from one of
  // them in bit 5 or bit 7 only.
  const std::string alphabet = "ERPKMOTUWHFSAerpkmotuwhfsa.\x0E\x8E\xAE\xC5Z1 ";
  const std::string keys = ".RE.PK.MO.TU.WE.TH.FR.SA.SU";
  for (char a : alphabet) {
    for (char b : alphabet) {
      for (char c : alphabet) {
        std::string key{a, b, c};
        std::string upper = key;
        for (char& u : upper) {
          if (u >= 'a' && u <= 'z') u = static_cast<char>(u - 32);
        }
        const bool listed = keys.find(upper) != std::string::npos;
        const std::string line = "* 14:03:12  Sent C:\\FILES\\AB" + key + "Z";
        Request request;
        EXPECT_EQ(CHECKLINE(line, request), listed ? LineVerdict::kSkip : LineVerdict::kRequest)
            << line;
      }
    }
  }
}

// The log scan's reader leaves what follows a line in its buffer, and the
// line test reads on past a short line's end: what stands there, however
// like a layout or a keyword, never changes the verdict.
TEST(CheckLine, AMarkedLineIsJudgedByItsOwnCharactersWhateverFollowsIt) {
  struct Case {
    std::string line;
    std::string after;
  };
  const std::string sent199 = SentLine("C:\\FILES\\A.ZIP", LogLayout::k199);
  const std::string sent199b = SentLine("C:\\FILES\\A.ZIP");
  const std::vector<Case> cases = {
      {"*", sent199},
      {"* 12 Jan 14", ":03:12  Sent C:\\A.ZIP"},  // no column 12: no layout
      {"* 12 Jan 14:03", ":12  Sent C:\\A.ZIP"},  // too short for the keyword
      {"* 14:03:12  Sen", "t C:\\A.ZIP"},
      {"* 14:03:12  Sent", " C:\\A.ZIP"},
      {"* 14:03:12  Sent ", "C:\\A.PKT"},  // a request with an empty path
      {sent199.substr(0, 23), " C:\\A.ZIP"},
      {sent199.substr(0, 24), "A.ZIP"},
      {sent199, "\r\n" + sent199b},
      {SentLine("C:\\FD\\BADREQ.TXT"), "\r\n"},
      {SentLine("C:\\OUT\\0000FFFF.PKT", LogLayout::k199), "\r\n"},
      {"*1234567:90 " + std::string(4, ' '), "SENT C:\\A.ZIP"},
  };
  for (const Case& c : cases) {
    for (const std::string& after : {c.after, std::string(32, ' '), std::string(32, '\0')}) {
      const std::string buffer = c.line + after + std::string(32, 'x');
      Request expected, got;
      EXPECT_EQ(CheckMarkedLine(std::string_view(buffer.data(), c.line.size()), got),
                CHECKLINE(c.line, expected))
          << c.line << " followed by " << after;
      EXPECT_EQ(got.sentPath, expected.sentPath) << c.line;
    }
  }
}

}  // namespace
