/*
 * Gathers settings from the environment and from a file of NAME=value lines into one BinkdOptions,
 * then fills the gaps of another with it. Take, which both sources go through, writes only to a
 * field still empty, so whichever source is read first wins: TakeEnvironment has to run before
 * ReadSettingsFile on the same object for the environment to come first. ReadSettingsFile checks
 * and reads the whole file before ReadSettingsText parses any of it, so a failed read leaves the
 * settings as they were.
 */
#include "binkd/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Without the blanks and CRs at either end: a settings file written with CR LF
// line ends leaves a CR at the end of each line.
std::string TrimmedOfBlanksAndCr(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The empty name is refused on purpose: ReadSettingsText passes "" for a line without "=".
bool IsSettingName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// The settings tally.sh takes from the same file.
bool IsScriptSetting(std::string_view name) {
  if (name == "TALLY_BOARD" || name == "TALLY_LOGS" || name == "TALLY_OUTPUT" ||
      name == "TALLY_NAMES" || name == "TALLYMAN") {
    return true;
  }
  // The prefix has 15 characters, so the drive letter is name[15] and the whole name has 16:
  // TALLYMAN_DRIVE_D fits, TALLYMAN_DRIVE_DD does not.
  return name.size() == 16 && name.starts_with("TALLYMAN_DRIVE_") && name[15] >= 'A' &&
         name[15] <= 'Z';
}

// The field of `settings` that the setting `name` gives, or nullptr.
std::string* FieldOf(std::string_view name, BinkdOptions& settings) {
  // TALLYMAN_BINKD_AREAS has no place here, being a list and not a string; callers test for that
  // name themselves.
  if (name == "TALLYMAN_BINKD_LOG") return &settings.log;
  if (name == "TALLYMAN_BINKD_DIR") return &settings.binkdDir;
  if (name == "TALLYMAN_BINKD_STATE") return &settings.state;
  return nullptr;
}

// The first value that is not empty stays. After "TALLYMAN_BINKD_LOG=" the field is still empty,
// so a later "TALLYMAN_BINKD_LOG=/x" sets it.
void Take(std::string_view name, const std::string& value, BinkdOptions& settings) {
  if (name == "TALLYMAN_BINKD_AREAS") {
    if (settings.areas.empty()) settings.areas = SplitBlanks(value);
  } else if (std::string* field = FieldOf(name, settings); field != nullptr && field->empty()) {
    *field = value;
  }
}

}  // namespace

void ReadSettingsText(const std::string& text, const std::string& fileName, BinkdOptions& settings,
                      std::vector<std::string>& warnings) {
  size_t at = 0, number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = TrimmedOfBlanksAndCr(std::string_view(text).substr(at, end - at));
    at = end + 1;
    // Counted before blank and comment lines are left out, so that a warning gives the line's true
    // place in the file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // A line written for a shell, "export NAME=value", sets NAME as well.
    if (line.starts_with("export") && line.size() > 6 && (line[6] == ' ' || line[6] == '\t')) {
      // A bare "export" fails the size test above and falls through to the warning, as it has no
      // "=".
      line = TrimmedOfBlanksAndCr(std::string_view(line).substr(6));
    }
    const std::string where = "line " + std::to_string(number) + " of " + fileName;
    // The first "=" divides the line, so a value may hold more of them. Without one the name is ""
    // and the line is dropped before `equals` is used again.
    const size_t equals = line.find('=');
    const std::string name = equals == std::string::npos
                                 ? ""
                                 : TrimmedOfBlanksAndCr(std::string_view(line).substr(0, equals));
    if (!IsSettingName(name)) {
      warnings.push_back(where + " is not NAME=value: passed over");
      continue;
    }
    if (IsScriptSetting(name)) continue;
    if (name != "TALLYMAN_BINKD_AREAS" && FieldOf(name, settings) == nullptr) {
      warnings.push_back(where);
      warnings.back().append(": ").append(name).append(
          " is no setting of tallyman-binkd: passed over");
      continue;
    }
    // A value in quotes is taken as it is; else a comment may follow it.
    std::string value = TrimmedOfBlanksAndCr(std::string_view(line).substr(equals + 1));
    // Two characters at least, or a lone quote would count as both the opening and the closing
    // one.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    } else if (const size_t hash = value.find(" #"); hash != std::string::npos) {
      // The "#" needs a space before it to begin a comment: "/x # note" gives "/x", but "/x#1"
      // stays whole.
      value = TrimmedOfBlanksAndCr(std::string_view(value).substr(0, hash));
    }
    Take(name, value, settings);
  }
}

// Values are not parsed as the file's are: quotes and " #" remain part of them.
void TakeEnvironment(BinkdOptions& settings) {
  for (const char* name : {"TALLYMAN_BINKD_AREAS", "TALLYMAN_BINKD_LOG", "TALLYMAN_BINKD_DIR",
                           "TALLYMAN_BINKD_STATE"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') Take(name, value, settings);
  }
}

bool ReadSettingsFile(const std::string& path, BinkdOptions& settings,
                      std::vector<std::string>& warnings, std::string& error) {
  // /dev/null names no settings file, as it does for tally.sh.
  if (path == "/dev/null") return true;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return true;
  // The caller makes the text of `why` before this runs, so close() cannot change the errno it
  // tells of.
  auto fail = [&](const std::string& why) {
    error = "the settings file " + path + " cannot be read: " + why;
    if (fd >= 0) close(fd);
    return false;
  };
  if (fd < 0) return fail(std::strerror(errno));
  struct stat status;
  // Asks about the open descriptor and not the path, so the checks below hold for the very file
  // that is read, even if the path is given to another meanwhile.
  if (fstat(fd, &status) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(status.st_mode)) return fail("it is not a file");
  // 022 are the write bits of group and others: mode 644 passes, 664 leaves 020 and is refused. An
  // owner other than root is refused whatever the mode, since an owner can change it.
  if (geteuid() == 0 && (status.st_uid != 0 || (status.st_mode & 022) != 0)) {
    char ownerAndMode[64];
    std::snprintf(ownerAndMode, sizeof ownerAndMode, "owner %u, mode %o",
                  static_cast<unsigned>(status.st_uid),
                  static_cast<unsigned>(status.st_mode & 07777));
    return fail(std::string("it is not root's alone (") + ownerAndMode +
                "): a run as root takes no settings that others may write");
  }
  std::string text;
  char block[4096];
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    // A signal cut the call short before any data came; the read is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(std::strerror(errno));
    if (got == 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  close(fd);
  ReadSettingsText(text, path, settings, warnings);
  return true;
}

void FillFromSettings(const BinkdOptions& settings, BinkdOptions& options) {
  if (options.areas.empty()) options.areas = settings.areas;
  // Pointers to members let one loop serve the three string fields; `areas` is a list and is
  // handled apart.
  for (auto field : {&BinkdOptions::log, &BinkdOptions::binkdDir, &BinkdOptions::state}) {
    if ((options.*field).empty()) options.*field = settings.*field;
  }
}
