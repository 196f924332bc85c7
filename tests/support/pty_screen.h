// Runs tallyman (or a piece of test code) on a real pseudo-terminal and feeds
// everything it writes there into a real terminal emulator (libvterm), so a
// test can look at the screen the operator would see: the character, the
// colours of every cell, and the cursor.
//
//   PtyOptions options;
//   options.args = {"/no/such.log"};
//   PtyScreen screen = RunOnPty(options);
//   EXPECT_EQ(screen.Row(22), "ERROR: logfile /NO/SUCH.LOG not found! ...");
//   EXPECT_EQ(screen.Foreground(22, 1), 4);  // red, as a PC colour number
//
// Rows and columns are counted from 1, row 1 at the top, as on the PC screen.
// Colours are PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red,
// 5 magenta, 6 brown, 7 light grey, 8-15 their bright forms), whatever SGR
// numbers the program used to get them.
#pragma once

#include <termios.h>
#include <vterm.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Keys typed at the terminal during the run: `bytes` is written to the
// pseudo-terminal once the screen shows `after` (anywhere, "" at once) and a
// further `delayMs` has passed. Keys go out in order, each once. A key with a
// `signal` sends that signal to the terminal's foreground process group
// instead, as the terminal does for Ctrl-Z and as a shell's fg or kill does.
// A key with an `action` runs it in the test first, at that moment, while
// the run waits: another program started beside it, a file changed.
struct PtyKey {
  std::string after;
  std::string bytes;
  int delayMs = 0;
  int signal = 0;
  std::function<void()> action = nullptr;
};

// The terminal at the moment a key went out.
struct PtyMoment {
  size_t rawSize = 0;      // how much of `raw` the run had written by then
  struct termios mode {};  // the terminal's mode (echo, canonical input)
  char jobState = '?';     // the foreground process's state ('T' stopped), as /proc shows it
};

struct PtyOptions {
  std::vector<std::string> args;                         // the arguments after the program name
  std::vector<std::pair<std::string, std::string>> env;  // added to a clean environment
  std::string cwd;  // working directory; empty for the current one
  int rows = 25;
  int columns = 80;
  std::string locale = "C.UTF-8";  // LANG and LC_ALL of the run; "C" for a plain 7-bit locale
  bool terminalUtf8 = true;        // whether the emulator decodes UTF-8, as a modern terminal does
  bool stdinFromNull = false;      // standard input from /dev/null instead of the terminal
  std::vector<PtyKey> keys;
  int timeoutMs = 20000;  // a run still going then is killed, and timedOut is set
  // Runs the program as a shell runs a job: in a process group of its own,
  // the terminal's foreground group, under a session leader that waits for it
  // and exits as it did. Without this the program's group has no parent in
  // its session, and the system discards the stop signals sent to it.
  bool asJob = false;
};

// The emulator's screen after the run, and what the run left behind.
class PtyScreen {
 public:
  PtyScreen(int rows, int columns, bool utf8);

  // Passes more bytes to the emulator, as if written after the run: a test can
  // probe the terminal state the program left (scroll region, auto-wrap, pen).
  void Feed(std::string_view bytes);

  // A new emulator that has been fed the first `rawSize` bytes of the run:
  // the screen as it stood at that moment, to probe in the same way.
  PtyScreen ScreenAt(size_t rawSize) const;

  char32_t CodePoint(int row, int column) const;  // a blank for an empty cell
  std::string Cell(int row, int column) const;    // the cell's character in UTF-8
  std::string Text(int row, int column, int count) const;
  std::string Row(int row) const;  // the whole row, trailing blanks removed
  std::string Screen() const;      // every row by Row(), joined with '\n'
  // Rows `first` to `last` as one line that the terminal wrapped over them:
  // every row but the last whole, the last by Row().
  std::string WrappedRows(int first, int last) const;

  // The cell's colours as PC colour numbers, -1 for the terminal's default.
  int Foreground(int row, int column) const;
  int Background(int row, int column) const;

  int CursorRow() const;
  int CursorColumn() const;

  int rows() const { return rows_; }
  int columns() const { return columns_; }

  std::string raw;                // every byte the run wrote to the terminal
  int status = -1;                // exit status, or 128 + signal number
  int signal = 0;                 // the signal that ended the run; 0 when it exited
  bool timedOut = false;          // the run was killed after options.timeoutMs
  std::vector<PtyMoment> atKeys;  // one for each key that went out, in order
  struct termios modeAfter {};    // the terminal's mode after the run

 private:
  VTermScreenCell CellAt(int row, int column) const;
  int PcColour(VTermColor colour) const;

  int rows_;
  int columns_;
  bool utf8_;
  std::unique_ptr<VTerm, void (*)(VTerm*)> terminal_;
};

// Runs the built tallyman with options.args on a new pseudo-terminal of
// options.rows x options.columns; standard input, output and error are the
// terminal (standard input /dev/null with stdinFromNull).
PtyScreen RunOnPty(const PtyOptions& options);

// The same, but the child process runs `body` instead of tallyman, with the
// same terminal, environment and working directory, then exits with status 0.
// For tests of the console layer itself; `body` should end with ConsoleEnd().
PtyScreen RunOnPty(const PtyOptions& options, const std::function<void()>& body);
