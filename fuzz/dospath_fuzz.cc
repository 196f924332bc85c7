// The DOS path rules and the existence probe on arbitrary path texts, inside a
// sandbox directory that drive C maps to (drive D to its folder fd, E to
// nothing). A drive path never leads outside its drive's directory, through
// links that lead out of it among them; a path
// holding a character DOS refuses is a bad file name; the probe answers -1 or
// 0, the same twice in a row, and yes exactly for what the path rules find.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "dosfs/dosname.h"
#include "dosfs/dospath.h"
#include "dosfs/dostext.h"
#include "fail/errors.h"
#include "fuzz/check.h"
#include "probe/dosmatch.h"
#include "probe/exist.h"
#include "tests/support/temp_dir.h"

namespace {

std::string root;  // the sandbox, without a trailing slash

void Put(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) std::abort();
  std::fclose(file);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0) std::abort();
}

// Entries of every kind, names in mixed case, two folders that differ only in
// case, a link that stays inside, and links that lead out: of drive C, of
// drive D but not of C, and an absolute one that names a place inside.
void MakeSandbox() {
  static const TempDir sandbox;  // removed with all in it when the fuzzer ends
  char real[PATH_MAX];
  if (realpath(sandbox.path().c_str(), real) == nullptr) std::abort();
  root = real;
  MakeDir(root + "/fd");
  Put(root + "/fd/fd.log");
  Put(root + "/fd/FILES.BBS");
  MakeDir(root + "/Area");
  Put(root + "/Area/files.bbs");
  Put(root + "/Area/tool.zip");
  Put(root + "/Area/.hidden");
  MakeDir(root + "/AREA");
  Put(root + "/AREA/other.zip");
  MakeDir(root + "/deep");
  MakeDir(root + "/deep/er");
  Put(root + "/deep/er/x.zip");
  Put(root + "/MiXeD.ZiP");
  Put(root + "/a.b.c");
  Put(root + "/readme");
  Put(root + "/[odd].txt");
  Put(root + "/a long name.text");
  chmod((root + "/readme").c_str(), 0444);
  if (mkfifo((root + "/pipe").c_str(), 0600) != 0) std::abort();
  if (symlink("fd", (root + "/link").c_str()) != 0) std::abort();
  if (symlink("nowhere", (root + "/dangling").c_str()) != 0) std::abort();
  if (symlink("..", (root + "/out").c_str()) != 0) std::abort();
  if (symlink("..", (root + "/fd/up").c_str()) != 0) std::abort();
  if (symlink((root + "/Area").c_str(), (root + "/abs").c_str()) != 0) std::abort();
  setenv("TALLYMAN_DRIVE_C", root.c_str(), 1);
  setenv("TALLYMAN_DRIVE_D", (root + "/fd/").c_str(), 1);
  unsetenv("TALLYMAN_DRIVE_E");
}

bool OnDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The drive's directory without a trailing slash, or "" when it is not mapped.
std::string DriveRoot(char letter) {
  letter = UpperCase(letter);
  if (letter == 'C') return root;
  if (letter == 'D') return root + "/fd";
  return "";
}

// `dir` is the drive's directory or one below it, spelt without "." or "..",
// and really lies there once links are followed: in that drive's directory,
// not only in the sandbox. The path rules look up the
// folders of a path but leave the last one's kind to the lookup that follows,
// so only a path that the lookup took must name a directory.
void CheckInside(const std::string& dir, const std::string& driveRoot, bool isDirectory) {
  Check(!driveRoot.empty());
  Check(dir.compare(0, driveRoot.size(), driveRoot) == 0);
  std::string_view below = std::string_view(dir).substr(driveRoot.size());
  if (below == "/") below = "";
  Check(below.empty() || below[0] == '/');
  for (size_t start = 1; start <= below.size();) {
    size_t slash = std::min(below.find('/', start), below.size());
    std::string_view component = below.substr(start, slash - start);
    Check(!component.empty() && component != "." && component != "..");
    start = slash + 1;
  }
  char real[PATH_MAX];
  if (realpath(dir.c_str(), real) == nullptr) {
    Check(!isDirectory);
    return;
  }
  const std::string_view inside(real);
  Check(inside.substr(0, driveRoot.size()) == driveRoot &&
        (inside.size() == driveRoot.size() || inside[driveRoot.size()] == '/'));
  struct stat status;
  if (isDirectory) Check(stat(dir.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

bool HoldsBadCharacter(std::string_view path) {
  for (char c : path.substr(OnDrive(path) ? 2 : 0)) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || std::strchr("?*\"+,;<=>[]|:", c) != nullptr) return true;
  }
  return false;
}

std::string_view LastComponent(std::string_view path) {
  if (OnDrive(path)) path.remove_prefix(2);
  size_t split = path.find_last_of("\\/");
  return split == std::string_view::npos ? path : path.substr(split + 1);
}

void CheckPathRules(std::string_view path) {
  const bool onDrive = OnDrive(path);
  const std::string driveRoot = onDrive ? DriveRoot(path[0]) : "";
  for (bool forProbe : {false, true}) {
    HostEntry where = FindDosDirectory(path, forProbe);
    if (where.error == 0 && onDrive) CheckInside(where.dir, driveRoot, false);
    if (onDrive && driveRoot.empty()) Check(where.error != 0);
  }

  HostEntry entry = FindDosPath(path);
  if (path.empty() || HoldsBadCharacter(path)) Check(entry.error == kBadFileName);
  if (entry.error != 0) return;
  if (entry.found) {
    struct stat status;
    Check(lstat(entry.Path().c_str(), &status) == 0);
    Check(FoldEqual(entry.name, LastComponent(path)));
  }
  if (!onDrive) return;
  CheckInside(entry.dir, driveRoot, true);
  // The full path as DOS spells it: drive, the folders, the name.
  std::string below = entry.dir.substr(driveRoot.size());
  if (below == "/") below.clear();
  Check(2 + below.size() + 1 + entry.name.size() <= 129);
  // An existing entry passes the probe, a missing one does not.
  Check(EXIST(path) == (entry.found ? -1 : 0));
}

void CheckProbe(std::string_view path) {
  const int16_t first = EXIST(path);
  Check(first == -1 || first == 0);
  if (!OnDrive(path)) return;  // a host path may be changed by others between two looks
  Check(EXIST(path) == first);

  // A find-first and then find-next to the end: each entry once, then 256 + 18.
  std::string name = std::string(path) + '\0';
  std::string buffer(13, ' ');
  int16_t attributes = 63, selector = 1, error = -1;
  DIRSEARCH(name, attributes, buffer, selector, error);
  Check((error == 0) == (first == -1));
  std::set<std::string> found;
  for (int round = 0; error == 0; ++round) {
    Check(round < 64 && attributes >= 0 && attributes <= 255);
    Check(buffer.size() >= 13 && buffer.find('\0') < 13);
    Check(found.insert(buffer.substr(0, buffer.find('\0'))).second);
    selector = 2;
    DIRSEARCH(name, attributes, buffer, selector, error);
  }
  if (first == -1) Check(error == 256 + 18);
}

// A name matches itself with letters other than the dots turned into "?".
void CheckNameMatch(std::string_view path) {
  const std::string name(LastComponent(path));
  if (HasPatternCharacters(name)) return;
  (void)CheckComponent(name, true, false);
  (void)CheckComponent(name, false, true);
  Check(MatchesDosName(name, name));
  std::string pattern = name;
  for (size_t i = 0; i < pattern.size(); i += 2) {
    if (pattern[i] != '.') pattern[i] = '?';
  }
  Check(MatchesDosName(pattern, name));
  Check(MatchesDosName("*.*", name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (MakeSandbox(), true);
  (void)ready;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  CheckPathRules(path);
  CheckProbe(path);
  CheckNameMatch(path);
  return 0;
}
