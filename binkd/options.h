// The command line and the settings of tallyman-binkd.
#pragma once

#include <string>
#include <vector>

struct BinkdOptions {
  std::vector<std::string> areas;  // --areas DIR (repeated, or blank-separated)
  std::string state;               // --state FILE
  std::string binkdDir;            // --binkd-dir DIR
  std::string log;                 // LOG
  std::string restartFrom;         // --restart-from FILE: a file of the log
  bool dryRun = false;
  bool tsv = false;
  bool help = false;
  bool version = false;
};

// --areas DIR, --state FILE, --binkd-dir DIR, --restart-from FILE (each also --name=value),
// --dry-run, --tsv, -h or --help, --version, "--" before a LOG that begins
// with "-". False with `error` set otherwise.
bool ParseBinkdOptions(int argc, const char* const* argv, BinkdOptions& options,
                       std::string& error);

// Blank-separated words.
std::vector<std::string> SplitBlanks(const std::string& text);
