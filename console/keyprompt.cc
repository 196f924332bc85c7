#include "console/keyprompt.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "console/console.h"

void WaitForKey() {
  ConsoleFlush();  // the prompt must be on the screen before the wait
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Only keys pressed after the prompt count.
  tcflush(STDIN_FILENO, TCIFLUSH);

  struct termios saved;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios oneKey = saved;
  // Any key, Ctrl-C among them, ends the wait at once and is not echoed.
  oneKey.c_lflag &= ~(ICANON | ECHO | ISIG);
  oneKey.c_cc[VMIN] = 1;
  oneKey.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &oneKey);

  char key;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // A key that sends several bytes (an arrow, a function key) is one key press:
  // let the rest of it arrive and drop it, so the shell does not read it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
