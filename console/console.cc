#include "console/console.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/cp437.h"

namespace {

constexpr int kColumns = 80;
constexpr int kTextRows = 24;  // rows 1-24 scroll; row 25 lies outside
constexpr int kRows = 25;

// Redirected output goes out in large pieces; console output at every line end.
constexpr size_t kBufferLimit = size_t{64} * 1024;

bool stdinConsole = false;
bool stdoutConsole = false;
bool stderrConsole = false;
bool terminalPrepared = false;  // scroll region and auto-wrap changed, to be put back

// The model of the PC screen: cursor cell, whether it stands past column 80,
// and the colour pair in force.
int cursorRow = 1;
int cursorColumn = 1;
bool pendingWrap = false;
int foreground = 7;
int background = 0;
bool terminalPenSet = false;  // the terminal's colours are the model's pair

// Redirected output: characters written since the last line end (no width limit).
long long plainColumn = 0;

std::string buffer;

// What the terminal is sent for each byte of a text: one cell each.
std::array<std::string, 256> glyphs;

void WriteOut() {
  const char* data = buffer.data();
  size_t left = buffer.size();
  while (left > 0) {
    ssize_t written = write(STDOUT_FILENO, data, left);
    if (written > 0) {
      data += written;
      left -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // a failed write loses the text; the run goes on
    }
  }
  buffer.clear();
}

void Emit(std::string_view bytes) {
  buffer += bytes;
  if (buffer.size() >= kBufferLimit) WriteOut();
}

// A character the locale cannot show: box lines keep their shape in ASCII.
char AsciiStandIn(char32_t glyph) {
  if (glyph == U'\u2550') return '=';
  if (glyph == U'\u2500') return '-';
  if (glyph == U'\u2551' || glyph == U'\u2502') return '|';
  if (glyph >= U'\u2500' && glyph <= U'\u257F') return '+';
  return '?';
}

bool IsControlByte(unsigned char byte) { return byte < 32 || (byte >= 127 && byte < 160); }

// The glyph in the locale's own 8-bit character set when it has it as one
// byte that is not a control there; else an ASCII stand-in.
std::string LocaleGlyph(char32_t glyph) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(glyph), &state);
  if (length == 1 && !IsControlByte(static_cast<unsigned char>(bytes[0]))) {
    return std::string(1, bytes[0]);
  }
  return std::string(1, AsciiStandIn(glyph));
}

// Reads the user's locale only to choose the glyphs, and puts the "C" locale
// back so that nothing else in the program depends on it.
void ChooseGlyphs() {
  setlocale(LC_CTYPE, "");
  bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  for (int byte = 0; byte < 256; ++byte) {
    char32_t glyph = Cp437ToUnicode(static_cast<unsigned char>(byte));
    glyphs[byte] = utf8 ? Utf8(glyph) : LocaleGlyph(glyph);
  }
  setlocale(LC_CTYPE, "C");
}

// PC colour numbers run black, blue, green, cyan, red, magenta, brown, grey;
// ANSI numbers black, red, green, yellow, blue, magenta, cyan, white.
int AnsiColour(int pcColour) {
  constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOfPc[pcColour & 7];
}

void SendPen() {
  if (terminalPenSet) return;
  int fg = (foreground & 8 ? 90 : 30) + AnsiColour(foreground);
  int bg = (background & 8 ? 100 : 40) + AnsiColour(background);
  Emit("\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg) + "m");
  terminalPenSet = true;
}

void SendCursor() {
  Emit("\x1b[" + std::to_string(cursorRow) + ";" + std::to_string(cursorColumn) + "H");
}

// Column 1 of the next row; on row 24 the terminal scrolls its region of rows
// 1-24 instead. Row 25, outside the region, does not move.
void ConsoleLineEnd() {
  pendingWrap = false;
  cursorColumn = 1;
  if (cursorRow == kRows) {
    Emit("\r");
  } else {
    Emit("\r\n");
    if (cursorRow < kTextRows) ++cursorRow;
  }
  WriteOut();
}

void ConsolePut(unsigned char byte) {
  if (pendingWrap) ConsoleLineEnd();
  SendPen();
  Emit(glyphs[byte]);
  if (cursorColumn == kColumns) {
    pendingWrap = true;
  } else {
    ++cursorColumn;
  }
}

long long ColumnsUsed() {
  if (!stdoutConsole) return plainColumn;
  return pendingWrap ? kColumns : cursorColumn - 1;
}

void LineEnd() {
  if (stdoutConsole) {
    ConsoleLineEnd();
  } else {
    Emit("\r\n");
    plainColumn = 0;
  }
}

// A text that does not fit in what is left of the line starts a new one.
void FitText(std::string_view text) {
  long long used = ColumnsUsed();
  long long left = kColumns - used;  // below 0 when redirected output ran past column 80
  if (!text.empty() && used > 0 && static_cast<long long>(text.size()) > left) LineEnd();
}

// Whether standard output and standard error are one terminal device.
bool SameTerminal() {
  struct stat out, err;
  return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 &&
         out.st_rdev == err.st_rdev;
}

}  // namespace

void ConsoleStart() {
  stdinConsole = isatty(STDIN_FILENO) == 1;
  stdoutConsole = isatty(STDOUT_FILENO) == 1;
  stderrConsole = stdoutConsole && isatty(STDERR_FILENO) == 1 && SameTerminal();
  cursorRow = 1;
  cursorColumn = 1;
  pendingWrap = false;
  foreground = 7;
  background = 0;
  terminalPenSet = false;
  plainColumn = 0;
  static bool endRegistered = false;
  if (!endRegistered) {
    // Output is complete and the terminal put back however the run ends.
    std::atexit(ConsoleEnd);
    endRegistered = true;
  }
  if (!stdoutConsole) return;
  ChooseGlyphs();
  // The scroll region homes the cursor, which is where the model starts.
  Emit("\x1b[1;24r\x1b[?7l");
  terminalPrepared = true;
  ConsoleFlush();
}

bool StdinIsConsole() { return stdinConsole; }
bool StdoutIsConsole() { return stdoutConsole; }
bool StderrIsConsole() { return stderrConsole; }

void ClearScreen() {
  if (!stdoutConsole) return;
  SendPen();
  Emit("\x1b[2J\x1b[H");
  cursorRow = 1;
  cursorColumn = 1;
  pendingWrap = false;
}

void SetColours(int newForeground, int newBackground) {
  newForeground &= 15;
  newBackground &= 15;
  if (newForeground != foreground || newBackground != background) terminalPenSet = false;
  foreground = newForeground;
  background = newBackground;
}

void SetCursor(int row, int column) {
  if (!stdoutConsole) return;
  cursorRow = row < 1 ? 1 : row > kRows ? kRows : row;
  cursorColumn = column < 1 ? 1 : column > kColumns ? kColumns : column;
  pendingWrap = false;
  SendCursor();
}

void Print(std::string_view text) {
  FitText(text);
  if (stdoutConsole) {
    for (char c : text) ConsolePut(static_cast<unsigned char>(c));
  } else {
    Emit(text);
    plainColumn += static_cast<long long>(text.size());
  }
}

void PrintLine(std::string_view text) {
  Print(text);
  LineEnd();
}

void ConsoleFlush() { WriteOut(); }

void ConsoleEnd() {
  if (terminalPrepared) {
    // The colours in force stay with the terminal. Resetting the scroll region
    // homes the cursor: put it back under the output.
    SendPen();
    Emit("\x1b[r\x1b[?7h");
    SendCursor();
    terminalPrepared = false;
  }
  WriteOut();
}
