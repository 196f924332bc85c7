// tallyman-top: the bulletin of the most downloaded files, from the counters
// in the FILES.BBS lists of a board.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fail/companion.h"
#include "fail/errors.h"
#include "top/bulletin.h"
#include "top/exclusions.h"
#include "top/options.h"
#include "top/ranking.h"
#include "top/readlists.h"

namespace {

constexpr int kDone = 0;
constexpr int kSomeLeftOut = 1;  // the bulletin is made from the areas that could be read
// The status for a bad command line as well as for an exclusion file or an output that fails.
constexpr int kFailed = 2;

constexpr const char* kUsage =
    "usage: tallyman-top [-n N] [--exclude FILE] [--format text|ansi|cp437] PATH...\n"
    "       tallyman-top --help | --version\n"
    "Writes the bulletin of the N (10) most downloaded files of the FILES.BBS lists: each\n"
    "PATH is a list, or a directory whose tree is searched for lists, a host path or a DOS\n"
    "path on a drive mapped by TALLYMAN_DRIVE_X. FILE holds one name or DOS wildcard\n"
    "pattern a line of files that never appear.\n";

int Fail(const std::string& message) { return CompanionFailure(kTopProgram, message, kFailed); }

// Reads everything before it prints, so a path that ReadLists refuses ends the run without a
// partial bulletin. The exclusions come first because they are applied while the lists are read,
// and the ranking's room has to be set before the first file is offered.
int Run(int argc, char** argv) {
  TopOptions options;
  std::string error;
  if (!ParseTopOptions(argc, argv, options, error)) {
    Fail(error);
    std::fputs(kUsage, stderr);
    return kFailed;
  }
  if (options.help) return ShowHelp(kTopProgram, kUsage, kFailed);
  if (options.version) return ShowVersion(kTopProgram, kFailed);
  std::vector<std::string> excluded;
  if (!options.excludeFile.empty()) {
    if (int failure = ReadExclusions(options.excludeFile, excluded)) {
      return Fail(options.excludeFile + ": " + ErrorMessage(failure));
    }
  }
  Ranking ranking;
  ranking.room = options.count;
  ListsRead read;
  // One `read` serves all the paths, so their files compete for the same N places. It points to
  // the exclusions and the ranking, which must therefore outlive it.
  read.excluded = &excluded;
  read.ranking = &ranking;
  for (const std::string& path : options.paths) {
    if (!ReadLists(path, read, error)) return Fail(error);
  }
  // TakeRanked empties the ranking, so it is called once, after the last path.
  const std::string bulletin =
      FormatBulletin(TakeRanked(ranking), read.lists, options.count, options.format);
  // fwrite may leave bytes in the buffer, so a full disk can show itself only at the flush.
  if (std::fwrite(bulletin.data(), 1, bulletin.size(), stdout) != bulletin.size() ||
      std::fflush(stdout) != 0) {
    return Fail("standard output cannot be written");
  }
  return read.leftOut > 0 ? kSomeLeftOut : kDone;
}

}  // namespace

int main(int argc, char** argv) { return RunCompanion(kTopProgram, kFailed, Run, argc, argv); }
