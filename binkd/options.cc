#include "binkd/options.h"

#include <string_view>

namespace {

std::string Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// "--name value" or "--name=value".
bool TakeValue(int argc, const char* const* argv, int& i, std::string_view arg,
               std::string_view name, std::string& value, bool& missing) {
  missing = false;
  if (arg == name) {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    value = argv[++i];
    return true;
  }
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
    at = end;
  }
  return words;
}

void ApplyDefaults(const std::string& text, BinkdOptions& options) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(std::string_view(text).substr(at, end - at));
    at = end + 1;
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string name = Trimmed(std::string_view(line).substr(0, equals));
    std::string value = Trimmed(std::string_view(line).substr(equals + 1));
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    } else if (const size_t hash = value.find(" #"); hash != std::string::npos) {
      value = Trimmed(std::string_view(value).substr(0, hash));
    }
    if (name == "TALLYMAN_BINKD_AREAS" && options.areas.empty()) {
      options.areas = SplitBlanks(value);
    } else if (name == "TALLYMAN_BINKD_LOG" && options.log.empty()) {
      options.log = value;
    } else if (name == "TALLYMAN_BINKD_DIR" && options.binkdDir.empty()) {
      options.binkdDir = value;
    } else if (name == "TALLYMAN_BINKD_STATE" && options.state.empty()) {
      options.state = value;
    }
  }
}

bool ParseBinkdOptions(int argc, const char* const* argv, BinkdOptions& options,
                       std::string& error) {
  bool optionsEnded = false, haveLog = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    std::string value;
    bool missing = false;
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
    } else {
      error = "unknown option " + std::string(arg);
      return false;
    }
  }
  return true;
}
