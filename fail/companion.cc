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

int RunCompanion(std::string_view program, int status, int (*run)(int, char**), int argc,
                 char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return CompanionFailure(program, "out of memory", status);
  }
}
