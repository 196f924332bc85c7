// The log-name text from the command tail.
#pragma once

#include <string>

// The program's arguments joined with one blank between each two, as DOS
// hands a program its command tail.
std::string JoinCommandTail(int argc, char** argv);

// The first blank-separated word of the tail, upper-cased: leading blanks are
// passed over (only code 32; a tab is the first character taken), the text
// ends at the first CR or NUL, letters a to z become capitals, and the text
// is cut before its first blank.
std::string LogNameFromTail(const std::string& tail);
