/*
 * Gives the companions their shared endings: a text goes out, and the caller's own status comes
 * back when something failed. Lost standard output and exhausted memory both go through
 * CompanionFailure, so they are told in the same form.
 */
#include "fail/companion.h"

#include <cstdio>
#include <new>

#include "console/safetext.h"

int CompanionFailure(std::string_view program, std::string_view message, int status) {
  std::fwrite(program.data(), 1, program.size(), stderr);
  std::fputs(": ", stderr);
  // The message names paths and words from outside: shown safe, without memory.
  ByteEscape escape;
  while (!message.empty()) {
    const std::string_view piece = TakeSafePiece(message, LocaleIsUtf8(), escape);
    std::fwrite(piece.data(), 1, piece.size(), stderr);
  }
  std::fputc('\n', stderr);
  return status;
}

namespace {

int EndOfStandardOutput(std::string_view program, int status) {
  // Buffered text may fail only when it is flushed; ferror also catches a write that failed
  // before.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return CompanionFailure(program, "standard output cannot be written", status);
}

}  // namespace

int ShowVersion(std::string_view program, int status) {
  // A string_view need not end in a NUL, so its length goes along as the precision.
  std::printf("%.*s %s\n", static_cast<int>(program.size()), program.data(), TALLYMAN_VERSION);
  return EndOfStandardOutput(program, status);
}

int ShowHelp(std::string_view program, const char* usage, int status) {
  std::fputs(usage, stdout);
  return EndOfStandardOutput(program, status);
}

int RunCompanion(std::string_view program, int status, int (*run)(int, char**), int argc,
                 char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return CompanionFailure(program, "out of memory", status);
  }
}
