// The board under the real emulator, DOSBox, run headless: the [autoexec]
// recipe and the host loop exactly as the manual page prints them, with the
// mailer's session played by a batch file, FD.BAT, of DOS commands that
// append request lines to its log; the after-mail-session script the page
// runs counts each session;
// then a DOS program reads the rewritten lists back by their DOS names and
// must see the new counts, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/log_lines.h"
#include "tests/support/man_page.h"
#include "tests/support/run_program.h"
#include "tests/support/run_tool.h"

namespace {

const std::string kUtil = "A.ZIP        [1] first\r\nB.ZIP        second\r\n";
const std::string kGames = "DOOM.ZIP     [8] the game\r\n";

// One mail session: the log lines the mailer writes, both layouts, and the
// DOS commands that write them in its place.
const std::vector<std::string> kSessionLines = {SentLine("C:\\FILES\\UTIL\\A.ZIP", LogLayout::k199),
                                                SentLine("C:\\FILES\\GAMES\\DOOM.ZIP"),
                                                SentLine("C:\\FILES\\UTIL\\B.ZIP")};

std::string SessionLog() {
  std::string log;
  for (const std::string& line : kSessionLines) log += line + "\r\n";
  return log;
}

// The mailer's batch file, which writes the session's lines in its place.
std::string SessionBatch() {
  std::string commands = "@echo off\r\n";
  for (const std::string& line : kSessionLines) {
    commands += "echo " + line + ">> C:\\FD\\FD.LOG\r\n";
  }
  return commands;
}

// What DOSBox needs to run with no screen, no sound and no MIDI; the
// [autoexec] section follows.
const std::string kHeadless =
    "[sdl]\noutput=surface\nfullscreen=false\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[dos]\nkeyboardlayout=none\n";

std::string DosboxPath() {
  for (const char* path : {"/usr/bin/dosbox", "/usr/games/dosbox", "/usr/local/bin/dosbox"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// The page's display of `section` that begins with `start`.
std::string PageDisplay(const std::string& section, const std::string& start) {
  for (const ManDisplay& display : ManDisplays(section)) {
    if (display.text.starts_with(start)) return display.text;
  }
  ADD_FAILURE() << "the manual page has no display beginning with \"" << start << "\" in "
                << section;
  return "";
}

// A board in a temporary directory, and beside it the emulator's home and
// the programs the loop finds first on its PATH.
struct EmulatedBoard {
  Board board;
  TempDir home, bin;

  EmulatedBoard() {
    board.PutList("FILES/UTIL", kUtil);
    board.Put("FILES/GAMES/files.bbs", kGames);
    std::filesystem::create_directories(board.Host("FD"));
  }

  // A command line or configuration of the page for a board in /srv/bbs,
  // made to fit this one.
  std::string Here(const std::string& text) const {
    return Replace(Replace(text, "/srv/bbs", board.root.path()), "/usr/libexec/tallyman/tally.sh",
                   std::string(TALLYMAN_SOURCE_DIR) + "/examples/tally.sh");
  }

  ProgramRun Run(const std::vector<std::string>& argv, int timeoutSeconds) const {
    ProgramOptions options;
    options.argv = argv;
    options.env = {{"PATH", bin.path() + ":" + ToolDirectory() + ":/usr/bin:/bin:/usr/games"},
                   {"HOME", home.path()},
                   {"SDL_VIDEODRIVER", "dummy"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"TALLY_BOARD", board.root.path()},
                   {"TALLY_OUTPUT", home / "tallyman.log"},
                   {"TALLYMAN_DEFAULTS", home / "no-settings"}};
    options.timeoutSeconds = timeoutSeconds;
    return RunProgram(options);
  }

  // DOSBox on its own with `autoexec` as its [autoexec] section.
  ProgramRun Dosbox(const std::string& dosbox, const std::string& autoexec) const {
    WriteFileBytes(home / "once.conf", kHeadless + autoexec);
    return Run({dosbox, "-conf", home / "once.conf", "-exit"}, 30);
  }
};

TEST(Dosbox, TheDocumentedLoopCountsEverySessionAndDosSeesTheNewCounts) {
  const std::string dosbox = DosboxPath();
  if (dosbox.empty()) GTEST_SKIP() << "DOSBox is not installed (Debian package dosbox)";
  EmulatedBoard b;
  ProgramRun probe = b.Dosbox(dosbox, "[autoexec]\nexit\n");
  if (probe.timedOut || probe.status != 0) {
    GTEST_SKIP() << "DOSBox cannot start here (status " << probe.status
                 << (probe.timedOut ? ", did not end" : "") << "): " << probe.err;
  }

  // The board's configuration: the page's [autoexec], which calls the
  // mailer's batch file; a session's batch file in the place of the mailer.
  const std::string autoexec = b.Here(PageDisplay("DOS DRIVES", "[autoexec]\n"));
  ASSERT_NE(autoexec.find("\ncall fd\n"), std::string::npos) << autoexec;
  b.board.Put("dosbox.conf", kHeadless + autoexec);
  b.board.Put("FD/FD.BAT", SessionBatch());

  // Two mail sessions, then the emulator does not start again, which ends the loop.
  WriteFileBytes(b.bin / "dosbox",
                 "#!/bin/sh\n"
                 "sessions=$(cat \"$0.sessions\" 2>/dev/null || echo 0)\n"
                 "[ \"$sessions\" -lt 2 ] || exit 1\n"
                 "echo $((sessions + 1)) >\"$0.sessions\"\n"
                 "exec " +
                     dosbox + " \"$@\"\n");
  ASSERT_EQ(chmod((b.bin / "dosbox").c_str(), 0755), 0);
  const std::string loop = b.Here(PageDisplay("EXAMPLES", "while dosbox "));
  ProgramRun run = b.Run({"/bin/sh", "-c", loop}, 30);
  ASSERT_FALSE(run.timedOut) << "the loop did not end: DOSBox stayed after its [autoexec]\n"
                             << loop;
  EXPECT_EQ(run.status, 0) << loop << run.err;
  EXPECT_EQ(ReadFileBytes(b.bin / "dosbox.sessions"), "2\n");

  // Each session's log was counted once and kept in the history.
  EXPECT_FALSE(b.board.Has("FD/FD.LOG"));
  EXPECT_FALSE(b.board.Has("FD/FD.TLY"));
  EXPECT_FALSE(b.board.Has("FD/FD.CTD"));
  EXPECT_EQ(b.board.Get("FD/FD.HIS"), SessionLog() + SessionLog());

  // DOS reads the lists back by their DOS names.
  ProgramRun back = b.Dosbox(dosbox, "[autoexec]\nmount c " + b.board.root.path() +
                                         "\n"
                                         "type C:\\FILES\\UTIL\\FILES.BBS > C:\\OUT.TXT\n"
                                         "type C:\\FILES\\GAMES\\FILES.BBS > C:\\GAMES.TXT\n"
                                         "exit\n");
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(b.board.Get("OUT.TXT"), "A.ZIP        [3] first\r\nB.ZIP        [2] second\r\n");
  EXPECT_EQ(b.board.Get("GAMES.TXT"), "DOOM.ZIP     [10] the game\r\n");
}

}  // namespace
