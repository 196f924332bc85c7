#include "console/keyprompt.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console/console.h"
#include "console/terminalsignals.h"

namespace {

// The terminal's own mode and the wait's, kept where a signal handler finds them.
struct termios ownMode;
struct termios oneKeyMode;
std::atomic<bool> waiting = false;

// Takes a mode and says whether it is the wait's, with the terminal signals
// held back in between: a Ctrl-Z there would otherwise take the wrong mode
// again on its continue.
void TakeMode(const struct termios& mode, bool waitMode) {
  sigset_t saved;
  BlockTerminalSignals(saved);
  waiting = waitMode;
  tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  RestoreSignalMask(saved);
}

}  // namespace

void WaitForKey() {
  ConsoleFlush();  // the prompt must be on the screen before the wait
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Only keys pressed after the prompt count.
  tcflush(STDIN_FILENO, TCIFLUSH);

  if (tcgetattr(STDIN_FILENO, &ownMode) != 0) return;
  oneKeyMode = ownMode;
  // Any key, Ctrl-C among them, ends the wait at once and is not echoed.
  oneKeyMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  oneKeyMode.c_cc[VMIN] = 1;
  oneKeyMode.c_cc[VTIME] = 0;
  TakeMode(oneKeyMode, true);

  char key;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // A key that sends several bytes (an arrow, a function key) is one key press:
  // let the rest of it arrive and drop it, so the shell does not read it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  tcflush(STDIN_FILENO, TCIFLUSH);
  TakeMode(ownMode, false);
}

void PutKeyModeBack() {
  if (waiting) tcsetattr(STDIN_FILENO, TCSANOW, &ownMode);
}

void SetKeyModeAgain() {
  if (waiting) tcsetattr(STDIN_FILENO, TCSANOW, &oneKeyMode);
}
