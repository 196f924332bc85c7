// The list rewrite end to end: a board on drive C, a log of requests, and the
// lists byte for byte afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/counter_cases.h"
#include "tests/support/first_difference.h"
#include "tests/support/output.h"
#include "tests/support/run_tool.h"

namespace {

// A list line: the name padded to column 13, then the rest.
std::string Entry(const std::string& name, const std::string& rest) {
  // Pads `name` with blanks so that `rest` starts in column 14: "TOOL0.ZIP" has 9 characters and
  // gets 4 blanks. The name must not exceed 13 characters, because the unsigned subtraction would
  // wrap round to a huge blank count.
  return name + std::string(13 - name.size(), ' ') + rest;
}

// Builds the list and its expected result side by side, one line per table entry, then sends all
// requests through a single run. Each entry therefore also shows that edits made for the other
// requests leave its line alone.
TEST(Rewrite, RaisesTheCountersOfTheRequestedLines) {
  Board board;
  std::string before = "Area 1: utilities\r\n", after = before;
  std::vector<std::string> requests;
  for (size_t i = 0; i < std::size(kCounterCases); ++i) {
    // A name of its own for each case keeps a request from raising the counter of another case's
    // line.
    std::string name = "TOOL" + std::to_string(i) + ".ZIP";
    before += Entry(name, kCounterCases[i].before) + "\r\n";
    after += Entry(name, kCounterCases[i].after) + "\r\n";
    requests.push_back("C:\\FILES\\" + name);
  }
  for (const CounterCase& c : kLineCases) {
    before += std::string(c.before) + "\r\n";
    after += std::string(c.after) + "\r\n";
    // These cases bring their own names: the request takes what stands before the first blank or
    // tab. In a line with neither, the search gives npos and the whole line is the name.
    const std::string_view line = c.before;
    requests.push_back("C:\\FILES\\" + std::string(line.substr(0, line.find_first_of(" \t"))));
  }
  board.Put("FILES/FILES.BBS", before);
  ToolRun run = board.Request(requests);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), after);
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
}

TEST(Rewrite, EditsByTheLinesOfTheList) {
  // `name` only labels a failure. `before` and `after` are the whole file, so line ends, NULs and
  // Ctrl-Z count in the comparison.
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string> requests;
    std::string after;
  };
  const std::string a = "C:\\FILES\\A.ZIP";
  // Counters rise by one per request, so [8] requested twice becomes [10]. In the cut case the
  // line has 13 + 4 + 46 = 63 characters, and the result keeps 13 + 5 + 42 = 60. Texts with NULs
  // go through Bytes, since a std::string made from a plain literal ends at the first NUL. The
  // literal that starts with Ctrl-Z is split in two because the A of "A.ZIP" is a hex digit and
  // would otherwise be read as part of the \x escape.
  const std::vector<Case> cases = {
      {"a line of 13 characters, edited twice",
       "A.ZIP        \r\n",
       {a, a},
       "A.ZIP        [2] \r\n"},
      {"a shorter line, edited twice", "A.ZIP\r\n", {a, a}, "A.ZIP        [2] \r\n"},
      {"a line of another file that begins with the name",
       "A.ZIPX  [3] x\r\nA.ZIP [3] x\r\n",
       {a},
       "A.ZIPX  [3] x\r\nA.ZIP [4] x\r\n"},
      {"two lines of the file",
       "A.ZIP        [3] one\r\nB.ZIP\r\nA.ZIP        [5] two\r\n",
       {a},
       "A.ZIP        [4] one\r\nB.ZIP\r\nA.ZIP        [6] two\r\n"},
      {"a name in lower case is left alone",
       "a.zip        [3] x\r\n",
       {a},
       "a.zip        [3] x\r\n"},
      {"a name without extension leaves longer names alone",
       "README       [1] x\r\nREADME.1ST   x\r\n",
       {"C:\\FILES\\README"},
       "README       [2] x\r\nREADME.1ST   x\r\n"},
      {"the same file twice", "A.ZIP        [8] x\r\n", {a, a}, "A.ZIP        [10] x\r\n"},
      {"an empty list", "", {a}, ""},
      {"ends in Ctrl-Z, which is kept",
       "A.ZIP        [1] x\r\n\x1A",
       {a},
       "A.ZIP        [2] x\r\n\x1A"},
      {"every byte after a Ctrl-Z follows unchanged, never edited",
       Bytes("A.ZIP        [1] x\r\n\x1A\r\nA.ZIP        [7] y\0\nB\x1A\r"),
       {a},
       Bytes("A.ZIP        [2] x\r\n\x1A\r\nA.ZIP        [7] y\0\nB\x1A\r")},
      {"a last line before the Ctrl-Z gets its line end",
       "B.ZIP\r\nA.ZIP        [1] x\x1Atail",
       {a},
       "B.ZIP\r\nA.ZIP        [2] x\r\n\x1Atail"},
      {"a Ctrl-Z first: the whole list follows unchanged",
       "\x1A"
       "A.ZIP        [1] x\r\n",
       {a},
       "\x1A"
       "A.ZIP        [1] x\r\n"},
      {"CR-only line ends", "B.ZIP\rA.ZIP        [1] x\r", {a}, "B.ZIP\r\nA.ZIP        [2] x\r\n"},
      {"NULs dropped",
       Bytes("B.Z\0IP\r\nA.ZIP        [1\0] x\r\n"),
       {a},
       "B.ZIP\r\nA.ZIP        [2] x\r\n"},
      {"a last line without line end", "A.ZIP        [1] x", {a}, "A.ZIP        [2] x\r\n"},
      {"the edited line is cut to 60",
       Entry("A.ZIP", "[9] " + std::string(46, 'd')) + "\r\n",
       {a},
       Entry("A.ZIP", "[10] " + std::string(42, 'd')) + "\r\n"},
      {"unedited lines are copied whole",
       std::string(200, 'x') + "\r\n",
       {a},
       std::string(200, 'x') + "\r\n"},
      {"'[' in column 14 and no ']': unchanged",
       "A.ZIP        [12 Fine tool\r\n",
       {a},
       "A.ZIP        [12 Fine tool\r\n"},
      {"a count too large for the counter: unchanged",
       "A.ZIP        [1E39] x\r\n",
       {a},
       "A.ZIP        [1E39] x\r\n"},
      {"a bad % suffix: unchanged",
       "A.ZIP        [40000%] x\r\n",
       {a},
       "A.ZIP        [40000%] x\r\n"},
      {"LF-only list: sub-lines edited, form kept",
       "B.ZIP        [1] b\nA.ZIP        [1] a\nA.ZIP\n",
       {a},
       "B.ZIP        [1] b\nA.ZIP        [2] a\nA.ZIP        [1] \n"},
      {"LF-only list without a final LF",
       "A.ZIP        [1] a\nC.ZIP",
       {a},
       "A.ZIP        [2] a\nC.ZIP"},
      {"a line holding a LF, ended by CR",
       "A.ZIP [1]\nA.ZIP        [4] a\r\nA.ZIP\r\n",
       {a},
       "A.ZIP [2]\nA.ZIP        [5] a\r\nA.ZIP        [1] \r\n"},
  };
  // A fresh board per case keeps one case's list from reaching the next. Status 0 is expected of
  // the "unchanged" cases too: a counter that cannot be raised is no error, and the temporary list
  // must still be gone.
  for (const auto& c : cases) {
    Board board;
    board.Put("FILES/FILES.BBS", c.before);
    ToolRun run = board.Request(c.requests);
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out;
    EXPECT_EQ(board.Get("FILES/FILES.BBS"), c.after) << c.name;
    EXPECT_FALSE(board.Has("FILES/FILES.$$$")) << c.name;
  }
}

TEST(Rewrite, ASubLineTooLongToHoldIsCopiedThrough) {
  Board board;
  // 40005 characters that begin with the requested name but run on without a blank, so this is
  // another file's line and must not be edited.
  const std::string huge = "A.ZIP" + std::string(40000, 'x');
  // The long text appears once between two LFs inside a line and once as a line ended by CR LF.
  // The short entries before and after its first appearance must still be edited, 1 to 2 and 7 to
  // 8, which shows that the copy finds the next sub-line again after it.
  const std::string list =
      "A.ZIP        [1] a\n" + huge + "\nA.ZIP        [7] b\r\n" + huge + "\r\n";
  board.Put("FILES/FILES.BBS", list);
  ToolRun run = board.Request({"C:\\FILES\\A.ZIP"});
  // Only the start of the output is shown, to keep a failure message readable.
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 2000);
  EXPECT_TRUE(SameText(board.Get("FILES/FILES.BBS"),
                       "A.ZIP        [2] a\n" + huge + "\nA.ZIP        [8] b\r\n" + huge + "\r\n"));
}

// A Ctrl-Z deep in a large list, with far more behind it than one read holds:
// the lines before it are edited, and it and all that follows come back whole.
TEST(Rewrite, EverythingAfterACtrlZDeepInALargeListIsKept) {
  Board board;
  std::string head, tail = "\x1A";
  // About 313,000 bytes of other files' lines, so the Ctrl-Z lies far from the start of the list.
  for (int i = 0; i < 12000; ++i) head += "B" + std::to_string(i) + ".ZIP     [3] before\r\n";
  // About 500,000 bytes that would betray any processing after the Ctrl-Z: each line names the
  // requested file, so an edit would turn [5] into [6], and two lines in three hold one or two
  // NULs, which are dropped before a Ctrl-Z but must survive here.
  for (int i = 0; i < 20000; ++i)
    tail += "A.ZIP        [5] after" + std::string(static_cast<size_t>(i % 3), '\0') + "\r\n";
  board.Put("FILES/FILES.BBS", head + "A.ZIP        [1] x\r\n" + tail);
  ToolRun run = board.Request({"C:\\FILES\\A.ZIP"});
  EXPECT_EQ(run.status, 0) << run.out.substr(0, 2000);
  EXPECT_TRUE(SameText(board.Get("FILES/FILES.BBS"), head + "A.ZIP        [2] x\r\n" + tail));
}

TEST(Rewrite, AListWithoutTheFileComesBackByteForByte) {
  Board board;
  // No line names A.ZIP, but several invite damage: an empty line, one that begins with a tab, and
  // one of 70000 characters, which must escape the cut to 60 that applies to edited lines.
  const std::string list =
      "-- Area 3 --\r\n\r\nB.ZIP        [3] x\r\n" + std::string(70000, 'y') + "\r\n\tC.ZIP\r\n";
  board.Put("FILES/FILES.BBS", list);
  ToolRun run = board.Request({"C:\\FILES\\A.ZIP"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(SameText(board.Get("FILES/FILES.BBS"), list));
}

TEST(Rewrite, NoListMeansNothingHappens) {
  Board board;
  board.Put("FILES/A.ZIP", "zip");
  // Three ways to have no list: a directory without one, a directory that does not exist, and a
  // request without a file name. Each is passed over with status 0, and no list may be created on
  // the way.
  ToolRun run = board.Request({"C:\\FILES\\A.ZIP", "C:\\NOWHERE\\B.ZIP", "C:\\FILES\\"});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(board.Has("FILES/FILES.BBS"));
  EXPECT_FALSE(board.Has("FILES/FILES.$$$"));
}

TEST(Rewrite, AnEmptyFileNameChangesNoLine) {
  Board board;
  board.Put("FILES/FILES.BBS", "A.ZIP        [1] x\r\n");
  // The first request does reach a list, but with an empty name. Every line begins with the empty
  // string, so a bare prefix comparison would match them all. The second has neither directory nor
  // name.
  ToolRun run = board.Request({"C:\\FILES\\", "C:"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), "A.ZIP        [1] x\r\n");
}

TEST(Rewrite, ALeftOverTemporaryListStopsTheRun) {
  Board board;
  board.Put("FILES/FILES.BBS", "A.ZIP        [1] x\r\n");
  // The left-over file is in lower case while the list is in upper case: it must be found whatever
  // its case, as on a DOS drive. The run then stops before either file is changed.
  board.Put("FILES/files.$$$", "old\r\n");
  ToolRun run = board.Request({"C:\\FILES\\A.ZIP"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out),
            SignOnBox() + Echo("C:\\FILES\\A.ZIP") + Report("File already exists"));
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), "A.ZIP        [1] x\r\n");
  EXPECT_EQ(board.Get("FILES/files.$$$"), "old\r\n");
}

TEST(Rewrite, ALowerCaseListKeepsItsName) {
  Board board;
  board.Put("files/util/files.bbs", "A.ZIP        [1] x\r\n");
  // The request is in upper case and the host's names are in lower case. The new list must take
  // over the old spelling; on a case-sensitive file system a FILES.BBS could otherwise appear
  // beside files.bbs.
  ToolRun run = board.Request({"C:\\FILES\\UTIL\\A.ZIP"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(board.Get("files/util/files.bbs"), "A.ZIP        [2] x\r\n");
  EXPECT_FALSE(board.Has("files/util/FILES.BBS"));
  EXPECT_FALSE(board.Has("files/util/files.$$$"));
}

TEST(Rewrite, AReadOnlyListIsRewrittenButItsOldCopyStays) {
  Board board;
  board.Put("FILES/FILES.BBS", "A.ZIP        [1] x\r\n");
  // Linux decides a deletion by the directory's permissions, not the file's, so the refusal has to
  // come from tallyman itself. It comes after the new list is complete, which is why the counter
  // already reads 2 in FILES.BBS while the old list, still at 1, remains as FILES.$$$.
  chmod(board.Host("FILES/FILES.BBS").c_str(), 0444);
  ToolRun run = board.Request({"C:\\FILES\\A.ZIP"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(MaskAddresses(run.out),
            SignOnBox() + Echo("C:\\FILES\\A.ZIP") + Report("Path/File access error"));
  EXPECT_EQ(board.Get("FILES/FILES.BBS"), "A.ZIP        [2] x\r\n");
  EXPECT_EQ(board.Get("FILES/FILES.$$$"), "A.ZIP        [1] x\r\n");
}

TEST(Rewrite, TheNewListKeepsOwnerAndPermissions) {
  Board board;
  board.Put("FILES/FILES.BBS", "A.ZIP        [1] x\r\n");
  // Not the 0644 that a newly created file usually gets, so a list made with default permissions
  // would be noticed.
  chmod(board.Host("FILES/FILES.BBS").c_str(), 0640);
  const bool root = geteuid() == 0;
  // Only root may give a file to another user; any other run checks the permission bits alone.
  if (root) {
    ASSERT_EQ(chown(board.Host("FILES/FILES.BBS").c_str(), 65534, 65534), 0);
  }
  ToolRun run = board.Request({"C:\\FILES\\A.ZIP"});
  ASSERT_EQ(run.status, 0) << run.out;
  struct stat st;
  ASSERT_EQ(stat(board.Host("FILES/FILES.BBS").c_str(), &st), 0);
  // The mask removes the file type from st_mode and leaves the permission, setuid, setgid and
  // sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
}

// Real lists from public board archives: only the requested lines change.
TEST(Rewrite, RealListsChangeOnlyTheRequestedLines) {
  if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* file;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"lists/utilities-crlf.bbs", {"ACD305.ZIP"}},
      {"lists/documents-lf.bbs", {"GVISION.DOC", "LINUX.DOC"}},
  };
  for (const auto& c : cases) {
    const std::string original = DataFile(c.file);
    Board board;
    board.Put("AREA/FILES.BBS", original);
    std::vector<std::string> requests;
    for (const auto& name : c.names) requests.push_back("C:\\AREA\\" + name);
    ToolRun run = board.Request(requests);
    ASSERT_EQ(run.status, 0) << c.file << run.out;
    const std::string rewritten = board.Get("AREA/FILES.BBS");
    // Compare sub-line by sub-line: a changed one begins with a requested name
    // and gained "[1] ": at column 14 after a name padded with blanks to
    // column 13, else before the first character after the name's blanks.
    auto split = [](const std::string& text) {
      std::vector<std::string> parts;
      size_t start = 0;
      // The loop goes one step past the end to store the last part, which is empty when the text
      // ends in LF. "a\r\nb" gives "a\r" and "b": a CR stays with its part, so a changed line end
      // shows up as a difference.
      for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
          parts.push_back(text.substr(start, i - start));
          start = i + 1;
        }
      }
      return parts;
    };
    std::vector<std::string> before = split(original), after = split(rewritten);
    // Fatal, because the loop below uses the old list's indexes for both vectors.
    ASSERT_EQ(before.size(), after.size()) << c.file;
    int changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
      if (before[i] == after[i]) continue;
      ++changed;
      std::string requested;
      for (const auto& name : c.names) {
        // The blank after the name keeps a longer name with the same beginning from passing as the
        // requested one.
        if (before[i].starts_with(name + " ")) requested = name;
      }
      EXPECT_NE(requested, "") << c.file << " line " << i << ": " << after[i];
      size_t at = before[i].find_first_not_of(" \t", requested.size());
      // Index 13 is column 14. After "ACD305.ZIP" (10 characters) and five blanks the text starts
      // at 15, so the counter goes in at 13 and two blanks stay behind it; after a single blank it
      // goes in at 11.
      if (requested.size() < 13 && at >= 13) at = 13;
      std::string expected = before[i].substr(0, at) + "[1] " + before[i].substr(at);
      // The CR does not count towards the 60 characters, so it is taken off before the cut and put
      // back afterwards.
      bool endsInCr = !expected.empty() && expected.back() == '\r';
      if (endsInCr) expected.pop_back();
      expected = expected.substr(0, 60);
      if (endsInCr) expected += '\r';
      EXPECT_EQ(after[i], expected) << c.file << " line " << i;
    }
    // Without this, a run that edited nothing would pass the loop. More changes than names are
    // allowed, since a list may hold several lines for one file.
    EXPECT_GE(changed, static_cast<int>(c.names.size())) << c.file;
  }
}

}  // namespace
