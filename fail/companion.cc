#include "fail/companion.h"

#include <cstdio>
#include <new>

int CompanionFailure(std::string_view program, std::string_view message, int status) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(program.size()), program.data(),
               static_cast<int>(message.size()), message.data());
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
