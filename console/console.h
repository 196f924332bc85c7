// The console operations: clear screen, set colours, set cursor, print and
// print line. On a terminal they keep a model of the 80x25 PC text screen and
// drive the terminal with ANSI/VT sequences; when standard output is not a
// terminal they write the texts' bytes alone, with CR LF line ends.
#pragma once

#include <string_view>

// Finds out once whether standard input and standard output are the console,
// and on the console prepares the terminal for the run (scroll region of rows
// 1-24, auto-wrap off, CP437 glyphs in UTF-8 when the locale is UTF-8) and
// catches the signals that would leave it so (terminalsignals.h). From here
// on the output operations need no memory.
void ConsoleStart();

bool StdinIsConsole();
bool StdoutIsConsole();

// Standard error is the terminal that shows the screen: what goes there
// would land in the middle of the screen.
bool StderrIsConsole();

void ClearScreen();
void SetColours(int foreground, int background);
void SetCursor(int row, int column);
void Print(std::string_view text);
void PrintLine(std::string_view text);

// Writes out any buffered output (redirected output is buffered; console
// output goes out at every line end).
void ConsoleFlush();

// Puts the terminal's colours, scroll region and auto-wrap back, leaves the
// cursor under the last line written, and flushes. Safe to call more than once.
void ConsoleEnd();

// The errno of the first write to standard output that failed (the text was
// lost and the run went on), or 0 when every byte went out.
int ConsoleOutputError();

// For the signal handlers: write(2) of bytes built on the stack, nothing
// else. PutTerminalBack puts the colours, scroll region and auto-wrap back as
// ConsoleEnd does, with the cursor where the output left it; SetTerminalUpAgain
// prepares the terminal once more after that (a suspended run continued), with
// the pen and the cursor as they were. Both do nothing when the terminal is
// not prepared.
void PutTerminalBack();
void SetTerminalUpAgain();
