/*
 * Walks the arguments once and sends each to the paths or to an option. TakeValue splits off an
 * option's value, moving the index on when that value was the next argument, and ParseCount and
 * ParseFormat check a value before they store it. The first bad argument ends the walk with a
 * message and leaves `options` partly filled; an option given twice keeps its last value.
 */
#include "top/options.h"

#include <string_view>

namespace {

bool ParseCount(std::string_view text, size_t& count) {
  // Six digits are enough for kMostFiles and keep the sum below far from overflow. "000005" passes
  // as 5, but "0000005" is too long.
  if (text.empty() || text.size() > 6) return false;
  size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (value < 1 || value > kMostFiles) return false;
  count = value;
  return true;
}

bool ParseFormat(std::string_view text, BulletinFormat& format) {
  if (text == "text") {
    format = BulletinFormat::kText;
  } else if (text == "ansi") {
    format = BulletinFormat::kAnsi;
  } else if (text == "cp437") {
    format = BulletinFormat::kCp437;
  } else {
    return false;
  }
  return true;
}

// The value of an option given as "--name=value", "--name value" or, for -n, "-nvalue".
bool TakeValue(int argc, const char* const* argv, int& i, std::string_view arg,
               std::string_view name, std::string_view& value, bool& missing) {
  missing = false;
  if (arg == name) {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    // The next argument is taken whatever it looks like: "--exclude --format" names a file called
    // "--format".
    value = argv[++i];
    return true;
  }
  // Equality has returned above, so `arg` is longer than `name` and the index is in range.
  // "--format=ansi" has its "=" at 8 and its value from 9.
  if (arg.starts_with(name) && name.starts_with("--") && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  if (arg.starts_with(name) && !name.starts_with("--")) {
    value = arg.substr(name.size());
    return true;
  }
  return false;
}

}  // namespace

bool ParseTopOptions(int argc, const char* const* argv, TopOptions& options, std::string& error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A lone "-" and an empty argument are paths too.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.paths.emplace_back(arg);
      continue;
    }
    std::string_view value;
    bool missing = false;
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (TakeValue(argc, argv, i, arg, "-n", value, missing)) {
      if (missing || !ParseCount(value, options.count)) {
        error = "-n takes a number of files from 1 to " + std::to_string(kMostFiles);
        return false;
      }
    } else if (TakeValue(argc, argv, i, arg, "--exclude", value, missing)) {
      if (missing || value.empty()) {
        error = "--exclude takes the path of an exclusion list";
        return false;
      }
      options.excludeFile = value;
    } else if (TakeValue(argc, argv, i, arg, "--format", value, missing)) {
      if (missing || !ParseFormat(value, options.format)) {
        error = "--format takes text, ansi or cp437";
        return false;
      }
    } else {
      error = "unknown option " + std::string(arg);
      return false;
    }
  }
  // Checked after the walk, so "--help" needs no path but does not excuse an unknown option.
  if (options.paths.empty() && !options.help && !options.version) {
    error = "no list or directory named";
    return false;
  }
  return true;
}
