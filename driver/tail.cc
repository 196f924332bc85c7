/*
 * Turns the program's arguments into the log name that main looks for: joined first, then cut down
 * to one upper-cased word.
 */
#include "driver/tail.h"

#include "dosfs/dostext.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "fail/fatal.h"

std::string JoinCommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string LogNameFromTail(const std::string& tail) {
  size_t start = tail.find_first_not_of(' ');
  if (start == std::string::npos) return "";
  // The length 2 keeps the NUL in the set; without it the literal would end after the CR.
  size_t end = tail.find_first_of(std::string("\r\0", 2), start);
  if (end == std::string::npos) end = tail.size();
  // Measured before the cut at the first blank, so later words count towards the limit.
  if (end - start > kMaxText) {
    NoteHostReason("the log's name is longer than 32,767 characters");
    Raise(kIllegalFunctionCall, kSiteCommandTail);
  }
  std::string name = UpperCase(std::string_view(tail).substr(start, end - start));
  size_t blank = name.find(' ');
  if (blank != std::string::npos) name.resize(blank);
  return name;
}
