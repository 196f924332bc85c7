// The end the companions (tallyman-check, tallyman-top) share when they
// cannot do their work: one line on standard error, "PROGRAM: MESSAGE", and
// an exit status of their own. Running out of memory ends them the same way.
#pragma once

#include <string_view>

// Writes "PROGRAM: MESSAGE" and a line end to standard error, every control
// byte and byte that is no text in the message shown as \xNN (safetext.h);
// gives `status`.
int CompanionFailure(std::string_view program, std::string_view message, int status);

// --version: "PROGRAM VERSION" on standard output; gives 0, or
// `status` when standard output cannot be written.
int ShowVersion(std::string_view program, int status);

// --help: the usage on standard output; gives 0, or `status` when standard
// output cannot be written.
int ShowHelp(std::string_view program, const char* usage, int status);

// A companion's main: `run` on the arguments; when memory runs out, the
// failure "out of memory" with `status`.
int RunCompanion(std::string_view program, int status, int (*run)(int, char**), int argc,
                 char** argv);
