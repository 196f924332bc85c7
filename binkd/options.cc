/*
 * Turns the command line into a BinkdOptions, stopping at the first argument it cannot take with
 * the reason in `error`. ParseBinkdOptions walks the arguments once; TakeValue recognises an
 * option that carries a value and moves the shared index past a value given as its own argument.
 * Fields not named keep what they held, which lets the caller fill empty ones from the settings
 * afterwards.
 */
#include "binkd/options.h"

#include <string_view>

namespace {

// "--name value" or "--name=value".
bool TakeValue(int argc, const char* const* argv, int& i, std::string_view arg,
               std::string_view name, std::string& value, bool& missing) {
  // True means the option was recognised, even when its value is missing, so the caller must look
  // at `missing` before it uses `value`.
  missing = false;
  if (arg == name) {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    // The next argument is taken whatever it looks like: "--state --tsv" names a state file
    // "--tsv".
    value = argv[++i];
    return true;
  }
  // The "=" must follow the name directly, so "--statefile=x" is not taken for "--state".
  // "--state=" gives an empty value, which the caller refuses.
  if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
    value = arg.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitBlanks(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    const size_t end = text.find_first_of(" \t", at);
    words.push_back(text.substr(at, end - at));
    // `end` may be npos after the last word; the next search from there finds nothing and ends the
    // loop.
    at = end;
  }
  return words;
}

bool ParseBinkdOptions(int argc, const char* const* argv, BinkdOptions& options,
                       std::string& error) {
  bool optionsEnded = false, haveLog = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    bool missing = false;
    // A lone "-" is a log's name, and so is everything after "--", a second "--" included.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (haveLog) {
        error = "one log only";
        return false;
      }
      options.log = arg;
      haveLog = true;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--dry-run") {
      options.dryRun = true;
    } else if (arg == "--tsv") {
      options.tsv = true;
    } else if (TakeValue(argc, argv, i, arg, "--areas", value, missing)) {
      const std::vector<std::string> dirs = SplitBlanks(value);
      if (missing || dirs.empty()) {
        error = "--areas takes a file area's directory";
        return false;
      }
      // Areas add up over repeated options, while for the other options with a value the last one
      // given wins.
      options.areas.insert(options.areas.end(), dirs.begin(), dirs.end());
    } else if (TakeValue(argc, argv, i, arg, "--state", value, missing)) {
      if (missing || value.empty()) {
        error = "--state takes the path of the state file";
        return false;
      }
      options.state = value;
    } else if (TakeValue(argc, argv, i, arg, "--binkd-dir", value, missing)) {
      if (missing || value.empty()) {
        error = "--binkd-dir takes binkd's working directory";
        return false;
      }
      options.binkdDir = value;
    } else if (TakeValue(argc, argv, i, arg, "--restart-from", value, missing)) {
      if (missing || value.empty()) {
        error = "--restart-from takes a file of the log";
        return false;
      }
      options.restartFrom = value;
    } else {
      error = "unknown option " + std::string(arg);
      return false;
    }
  }
  return true;
}
