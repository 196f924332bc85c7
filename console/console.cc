#include "console/console.h"

#include <errno.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "console/cp437.h"
#include "console/safetext.h"
#include "console/terminalsignals.h"

namespace {

constexpr int kColumns = 80;
constexpr int kTextRows = 24;  // rows 1-24 scroll; row 25 lies outside
constexpr int kRows = 25;

// Redirected output goes out in large pieces; console output at every line end.
constexpr size_t kBufferLimit = size_t{64} * 1024;
// Room kept in the buffer from the start, so that output needs no memory
// during the run: the fatal report can still be shown when memory runs out.
constexpr size_t kBufferRoom = kBufferLimit + size_t{16} * 1024;

bool stdinConsole = false;
bool stdoutConsole = false;
bool stderrConsole = false;
// Scroll region and auto-wrap changed, to be put back; read by the signal handlers.
std::atomic<bool> terminalPrepared = false;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal handlers use these without a lock");

// What the terminal has been sent so far, for the signal handlers: its cursor
// and the colours of its pen as SGR numbers (0 before the first).
std::atomic<int> terminalRow = 1;
std::atomic<int> terminalColumn = 1;
std::atomic<int> terminalForeground = 0;
std::atomic<int> terminalBackground = 0;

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

// PC colour numbers run black, blue, green, cyan, red, magenta, brown, grey;
// ANSI numbers black, red, green, yellow, blue, magenta, cyan, white.
int AnsiColour(int pcColour) {
  constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOfPc[pcColour & 7];
}

constexpr int kSgrForeground = 30;
constexpr int kSgrBackground = 40;

// The SGR number of a PC colour for the pen's foreground or background
// (`sgrBase`); the bright colours 8-15 take the bright range 60 above.
int SgrColour(int pcColour, int sgrBase) {
  return sgrBase + (pcColour & 8 ? 60 : 0) + AnsiColour(pcColour);
}

// The error of the first write to standard output that failed, 0 while none did.
std::atomic<int> outputError = 0;

void NoteOutputError(int err) {
  int none = 0;
  outputError.compare_exchange_strong(none, err);
}

// Writes all the bytes unless a write fails. Safe in a signal handler.
void WriteAll(const char* data, size_t left) {
  while (left > 0) {
    ssize_t written = write(STDOUT_FILENO, data, left);
    if (written > 0) {
      data += written;
      left -= static_cast<size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Output inherited as non-blocking: wait until it takes more.
      struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      if (poll(&out, 1, -1) < 0 && errno != EINTR) {
        NoteOutputError(errno);
        break;
      }
    } else {
      // A failed write loses the text; the run goes on, and its end says so.
      NoteOutputError(written < 0 ? errno : EIO);
      break;
    }
  }
}

// Sends bytes to standard output. On the terminal a signal that puts it back
// waits until they are all out, so that it never cuts a sequence in two, and
// the terminal's state as the model has it now is noted for it.
void Send(std::string_view bytes) {
  if (bytes.empty()) return;
  sigset_t saved;
  if (stdoutConsole) BlockTerminalSignals(saved);
  WriteAll(bytes.data(), bytes.size());
  if (!stdoutConsole) return;
  terminalRow = cursorRow;
  terminalColumn = cursorColumn;
  if (terminalPenSet) {
    terminalForeground = SgrColour(foreground, kSgrForeground);
    terminalBackground = SgrColour(background, kSgrBackground);
  }
  RestoreSignalMask(saved);
}

void WriteOut() {
  Send(buffer);
  buffer.clear();
}

// Appending never needs memory once the buffer has its room: what does not
// fit goes out first. The model is updated after its bytes are emitted, so
// whenever the buffer goes out the terminal stands where the model says.
void Emit(std::string_view bytes) {
  if (buffer.size() + bytes.size() > buffer.capacity()) {
    WriteOut();
    if (bytes.size() > buffer.capacity()) {
      Send(bytes);
      return;
    }
  }
  buffer += bytes;
  if (!stdoutConsole && buffer.size() >= kBufferLimit) WriteOut();
}

// Terminal sequences built without memory, so that signal handlers can build them too.
char* PutText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

char* PutNumber(char* out, int value) {
  char digits[12];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* PutCursor(char* out, int row, int column) {
  out = PutNumber(PutText(out, "\x1b["), row);
  return PutText(PutNumber(PutText(out, ";"), column), "H");
}

char* PutPen(char* out, int sgrForeground, int sgrBackground) {
  out = PutNumber(PutText(out, "\x1b[0;"), sgrForeground);
  return PutText(PutNumber(PutText(out, ";"), sgrBackground), "m");
}

constexpr size_t kSequenceRoom = 64;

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

// Reads the user's locale only to choose the glyphs (a character set other
// than UTF-8 converts by it), and puts the "C" locale back so that nothing
// else in the program depends on it.
void ChooseGlyphs() {
  const bool utf8 = LocaleIsUtf8();
  setlocale(LC_CTYPE, "");
  for (size_t byte = 0; byte < glyphs.size(); ++byte) {
    char32_t glyph = Cp437ToUnicode(static_cast<unsigned char>(byte));
    glyphs[byte] = utf8 ? Utf8(glyph) : LocaleGlyph(glyph);
  }
  setlocale(LC_CTYPE, "C");
}

void SendPen() {
  if (terminalPenSet) return;
  char sequence[kSequenceRoom];
  const char* end = PutPen(sequence, SgrColour(foreground, kSgrForeground),
                           SgrColour(background, kSgrBackground));
  Emit(std::string_view(sequence, static_cast<size_t>(end - sequence)));
  terminalPenSet = true;
}

void SendCursor(int row, int column) {
  char sequence[kSequenceRoom];
  Emit(
      std::string_view(sequence, static_cast<size_t>(PutCursor(sequence, row, column) - sequence)));
}

// Column 1 of the next row; on row 24 the terminal scrolls its region of rows
// 1-24 instead. Row 25, outside the region, does not move.
void ConsoleLineEnd() {
  Emit(cursorRow == kRows ? "\r" : "\r\n");
  pendingWrap = false;
  cursorColumn = 1;
  if (cursorRow < kTextRows) ++cursorRow;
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
  // Found out now, while memory is there: the line on standard error, which
  // may have to be made when it has run out, shows text by the locale.
  LocaleIsUtf8();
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
  outputError = 0;
  buffer.reserve(kBufferRoom);
  static bool endRegistered = false;
  if (!endRegistered) {
    // Output is complete and the terminal put back however the run ends.
    std::atexit(ConsoleEnd);
    endRegistered = true;
  }
  if (!stdoutConsole) return;
  ChooseGlyphs();
  terminalRow = 1;
  terminalColumn = 1;
  terminalForeground = 0;
  terminalBackground = 0;
  CatchTerminalSignals();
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
  row = row < 1 ? 1 : row > kRows ? kRows : row;
  column = column < 1 ? 1 : column > kColumns ? kColumns : column;
  SendCursor(row, column);
  cursorRow = row;
  cursorColumn = column;
  pendingWrap = false;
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
    // The terminal's own colours back, for whatever runs after. Resetting the
    // scroll region homes the cursor: put it back under the output.
    Emit("\x1b[0m\x1b[r\x1b[?7h");
    terminalPenSet = false;
    SendCursor(cursorRow, cursorColumn);
    WriteOut();
    terminalPrepared = false;
  }
  WriteOut();
}

int ConsoleOutputError() { return outputError; }

void PutTerminalBack() {
  if (!terminalPrepared) return;
  char bytes[kSequenceRoom];
  char* end = PutCursor(PutText(bytes, "\x1b[0m\x1b[r\x1b[?7h"), terminalRow, terminalColumn);
  WriteAll(bytes, static_cast<size_t>(end - bytes));
}

void SetTerminalUpAgain() {
  if (!terminalPrepared) return;
  char bytes[kSequenceRoom];
  char* end = PutText(bytes, "\x1b[1;24r\x1b[?7l");
  if (terminalForeground != 0) end = PutPen(end, terminalForeground, terminalBackground);
  end = PutCursor(end, terminalRow, terminalColumn);
  WriteAll(bytes, static_cast<size_t>(end - bytes));
}
