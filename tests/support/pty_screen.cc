/*
 * Runs a child on a new pseudo-terminal and mirrors what it writes into a libvterm emulator that
 * tests can query. Run prepares the terminal and environment and launches the child; Collect then
 * reads the master end, feeds the emulator, sends the keys as they fall due, and records the
 * terminal modes and the exit status. The query methods read the emulator, while the raw bytes are
 * kept beside it so that ScreenAt can replay a part of them into a fresh one.
 */
#include "tests/support/pty_screen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "console/cp437.h"
#include "tests/support/launch.h"

namespace {

using Clock = std::chrono::steady_clock;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white)
// to PC order (black, blue, green, cyan, red, magenta, brown, grey).
constexpr int kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Makes the child a job of its own, the terminal's foreground group; the
// session leader stays behind, waits for it and ends as it ended.
void StartAsJob() {
  // Only the forked job returns from this function and goes on to the program; the parent leaves
  // through _exit.
  pid_t job = fork();
  if (job < 0) _exit(kSetupFailed);
  if (job == 0) {
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);  // a group not yet in the foreground may still take it
    tcsetpgrp(STDOUT_FILENO, getpid());
    // An ignored signal stays ignored across exec, so the default is put back before the program
    // starts.
    signal(SIGTTOU, SIG_DFL);
    return;
  }
  int status = 0;
  while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    // The leader dies of the same signal, so that Collect sees a signalled child and not a plain
    // exit status. The default action is needed for the signal to end it.
    signal(WTERMSIG(status), SIG_DFL);
    kill(getpid(), WTERMSIG(status));
    _exit(128 + WTERMSIG(status));
  }
  _exit(WEXITSTATUS(status));
}

// The state letter of a process as /proc shows it ('R', 'S', 'T' stopped, ...).
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name stands in parentheses and may hold blanks or a ')' itself, so the search is
  // for the last one: "12 (a) b) S 1" gives 'S'.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

int Milliseconds(Clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // Never negative, because poll takes a negative timeout as no timeout at all.
  return ms < 0 ? 0 : static_cast<int>(ms);
}

// Reads the terminal until the child has gone (the master then reports EIO),
// typing the keys as their texts appear, and collects the exit status.
void Collect(pid_t child, int master, const PtyOptions& options, PtyScreen& screen) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
  size_t nextKey = 0;
  bool keyDue = false;
  Clock::time_point keyTime;
  char buffer[65536];
  for (;;) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) {
      pid_t group = tcgetpgrp(master);
      // With asJob the program is in a group other than the leader's, and killing the leader alone
      // would leave it running.
      if (group > 0 && group != child) kill(-group, SIGKILL);
      kill(child, SIGKILL);
      screen.timedOut = true;
      break;
    }
    int wait = Milliseconds(deadline - now);
    // Wakes for whichever comes first: a key due in 50 ms cuts a wait of 19000 ms to 50.
    if (keyDue) wait = std::min(wait, Milliseconds(keyTime - now));
    struct pollfd fd = {master, POLLIN, 0};
    int ready = poll(&fd, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      ssize_t got = read(master, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      screen.raw.append(buffer, static_cast<size_t>(got));
      screen.Feed(std::string_view(buffer, static_cast<size_t>(got)));
    }
    // One pass can send several keys, if the screen already shows the text each waits for and
    // their delays are over.
    while (nextKey < options.keys.size()) {
      const PtyKey& key = options.keys[nextKey];
      if (!keyDue) {
        // Looks at the screen as it stands now, so text left from before an earlier key also
        // counts. Once found, the text is not looked for again; only the delay still has to pass.
        if (screen.Screen().find(key.after) == std::string::npos) break;
        keyDue = true;
        keyTime = Clock::now() + std::chrono::milliseconds(key.delayMs);
      }
      if (Clock::now() < keyTime) break;
      PtyMoment moment;
      // Taken before the key's action and bytes, so ScreenAt with this size shows what the key was
      // sent in answer to.
      moment.rawSize = screen.raw.size();
      tcgetattr(master, &moment.mode);
      pid_t group = tcgetpgrp(master);
      moment.jobState = ProcessState(group);
      screen.atKeys.push_back(moment);
      if (key.action) key.action();
      if (key.signal != 0) {
        if (group > 0) kill(-group, key.signal);
      } else if (write(master, key.bytes.data(), key.bytes.size()) < 0) {
        break;
      }
      keyDue = false;
      ++nextKey;
    }
  }
  // The mode has to be read while the master is still open.
  tcgetattr(master, &screen.modeAfter);
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  screen.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  screen.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

PtyScreen Run(const PtyOptions& options, const std::function<void()>* body) {
  PtyScreen screen(options.rows, options.columns, options.terminalUtf8);
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  int master = -1, terminal = -1;
  if (openpty(&master, &terminal, nullptr, nullptr, &size) != 0)
    throw std::runtime_error("openpty");
  // The program gets neither end as a descriptor of its own.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(terminal, F_SETFD, FD_CLOEXEC);
  const int null = options.stdinFromNull ? open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
  if (options.stdinFromNull && null < 0) throw std::runtime_error("cannot open /dev/null");
  ChildSetup setup;
  setup.terminal = terminal;
  setup.in = null;
  setup.cwd = options.cwd;
  setup.env = {{"PATH", "/usr/bin:/bin"},
               {"TERM", "xterm"},
               {"LANG", options.locale},
               {"LC_ALL", options.locale}};
  // Added last, so a test's entry replaces a default of the same name.
  setup.env.insert(setup.env.end(), options.env.begin(), options.env.end());
  std::vector<std::string> argv = {TALLYMAN_BIN};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  const pid_t child = LaunchBody(setup, [&] {
    if (options.asJob) StartAsJob();
    // ExecProgram does not return, so the call below is reached only with a body.
    if (body == nullptr) ExecProgram(argv);
    try {
      (*body)();
    } catch (...) {
      // Differs from kSetupFailed (126) and kExecFailed (127), so a body that threw can be told
      // from a failed start.
      return 125;
    }
    return 0;
  });
  // While the parent held this end open, the master would not report EIO after the child had gone,
  // and Collect would run to its deadline.
  close(terminal);
  if (null >= 0) close(null);
  Collect(child, master, options, screen);
  return screen;
}

}  // namespace

PtyScreen::PtyScreen(int rows, int columns, bool utf8)
    : rows_(rows), columns_(columns), utf8_(utf8), terminal_(vterm_new(rows, columns), vterm_free) {
  vterm_set_utf8(terminal_.get(), utf8 ? 1 : 0);
  VTermScreen* vscreen = vterm_obtain_screen(terminal_.get());
  // libvterm needs this reset before the screen is used.
  vterm_screen_reset(vscreen, 1);
}

void PtyScreen::Feed(std::string_view bytes) {
  vterm_input_write(terminal_.get(), bytes.data(), bytes.size());
}

PtyScreen PtyScreen::ScreenAt(size_t rawSize) const {
  PtyScreen then(rows_, columns_, utf8_);
  // Replays only the run's own bytes; what a test passed to Feed afterwards is not in raw. A size
  // beyond the end gives the whole run.
  then.Feed(std::string_view(raw).substr(0, rawSize));
  return then;
}

VTermScreenCell PtyScreen::CellAt(int row, int column) const {
  VTermScreenCell cell{};
  VTermPos pos = {row - 1, column - 1};
  vterm_screen_get_cell(vterm_obtain_screen(terminal_.get()), pos, &cell);
  return cell;
}

char32_t PtyScreen::CodePoint(int row, int column) const {
  // Takes the cell's base character only; combining marks after it are left out.
  char32_t c = CellAt(row, column).chars[0];
  return c == 0 ? U' ' : c;
}

std::string PtyScreen::Cell(int row, int column) const { return Utf8(CodePoint(row, column)); }

std::string PtyScreen::Text(int row, int column, int count) const {
  std::string text;
  // Stops at the right edge, so a count that is too large gives a shorter text.
  for (int c = column; c < column + count && c <= columns_; ++c) text += Cell(row, c);
  return text;
}

std::string PtyScreen::Row(int row) const {
  int last = columns_;
  while (last > 0 && CodePoint(row, last) == U' ') --last;
  return Text(row, 1, last);
}

std::string PtyScreen::Screen() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += Row(row);
  }
  return text;
}

std::string PtyScreen::WrappedRows(int first, int last) const {
  std::string text;
  // Full width keeps blanks at a wrap: on 80 columns, the second row's text starts after exactly
  // 80 cells.
  for (int row = first; row < last; ++row) text += Text(row, 1, columns_);
  return text + Row(last);
}

int PtyScreen::PcColour(VTermColor colour) const {
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    int index = colour.indexed.idx;
    // Bit 3 marks a bright colour and is kept; the low three bits are reordered. ANSI 9, bright
    // red, gives 8 | 4 = 12. Indexes from 16 up have no PC number.
    return index < 16 ? (index & 8) | kPcOfAnsi[index & 7] : -1;
  }
  // An RGB cell: match it against the sixteen colours of the palette.
  VTermState* state = vterm_obtain_state(terminal_.get());
  for (int index = 0; index < 16; ++index) {
    VTermColor entry;
    vterm_state_get_palette_color(state, index, &entry);
    vterm_state_convert_color_to_rgb(state, &entry);
    if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
        entry.rgb.blue == colour.rgb.blue) {
      return (index & 8) | kPcOfAnsi[index & 7];
    }
  }
  return -1;
}

int PtyScreen::Foreground(int row, int column) const {
  VTermColor colour = CellAt(row, column).fg;
  // The default is tested first, or it could be reported as a palette colour with the same value.
  return VTERM_COLOR_IS_DEFAULT_FG(&colour) ? -1 : PcColour(colour);
}

int PtyScreen::Background(int row, int column) const {
  VTermColor colour = CellAt(row, column).bg;
  return VTERM_COLOR_IS_DEFAULT_BG(&colour) ? -1 : PcColour(colour);
}

int PtyScreen::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_.get()), &pos);
  return pos.row + 1;
}

int PtyScreen::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal_.get()), &pos);
  return pos.col + 1;
}

PtyScreen RunOnPty(const PtyOptions& options) { return Run(options, nullptr); }

PtyScreen RunOnPty(const PtyOptions& options, const std::function<void()>& body) {
  // Run waits for the child to end before it returns, so the pointer to the caller's body stays
  // valid throughout.
  return Run(options, &body);
}
