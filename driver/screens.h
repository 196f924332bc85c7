// Everything tallyman itself writes to the console: the sign-on box, the echo
// line of a counted request, the usage screen and the red error line.
#pragma once

#include <string>
#include <string_view>

// Line `row` (1 to 7) of the sign-on box, 72 characters of code page 437.
std::string BoxLine(int row);

// Line `line` (1 to 12) of the usage screen, its indent included.
std::string UsageLine(int line);

// Clears the screen and draws the box on rows 1-7 at column 4, then an empty line.
void DrawSignOnBox();

// The layout label, then the sent path (the fit rule may put it on a row of
// its own); written out at once, wherever standard output goes.
void ShowEchoLine(std::string_view label, std::string_view sentPath);

void ShowUsageScreen();

// "ERROR: logfile " + logName + " not found! ...", red on black, after an empty line.
void ShowErrorLine(std::string_view logName);
