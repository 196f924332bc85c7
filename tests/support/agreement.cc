/*
 * Holds two programs against each other. CheckThenCount runs tallyman-check on a board, gathers
 * from its rows the edits it predicts for each list line, lets tallyman loose on a copy, and
 * replays those edits on the old lines to see whether they give the new ones. The board itself is
 * left as the "before" side, so the copy has to be made before tallyman runs. Differences are
 * gathered as text and do not end the comparison. MakeRandomBoard supplies boards for this from a
 * seed: it writes the area lists first, since the requests in the log are drawn largely from the
 * names in them.
 */
#include "tests/support/agreement.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "count/bumpline.h"
#include "count/counter.h"
#include "dosfs/dosname.h"
#include "scan/splitpath.h"
#include "tests/support/log_lines.h"
#include "tests/support/textref.h"

namespace fs = std::filesystem;

namespace {

// The state of every entry under a directory: type, permissions, size,
// modification time and, for files, the bytes.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Keyed by path, so that an added, removed or renamed entry shows up as well as a changed one.
  // The root directory itself has no entry.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status;
    // lstat describes a link itself, not the file it leads to.
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    std::string state = std::to_string(status.st_mode) + " " + std::to_string(status.st_size) +
                        " " + std::to_string(status.st_mtim.tv_sec) + "." +
                        std::to_string(status.st_mtim.tv_nsec);
    if (S_ISREG(status.st_mode)) state += " " + ReadFileBytes(entry.path());
    entries[entry.path().string()] = state;
  }
  return entries;
}

bool IsListName(const std::string& name) { return FoldEqual(name, "FILES.BBS"); }

// The counter field of the line of a file whose name has `nameLength`
// characters, or "" when it has none.
std::string FieldOf(const std::string& line, size_t nameLength) {
  // Both ends belong to the field: open 13 and close 16 give the four characters 13 to 16, hence
  // the + 1 below.
  const Counter counter = ReadCounter(line, nameLength);
  if (counter.form != CounterForm::kCount || counter.close < counter.open) return "";
  return line.substr(counter.open, counter.close - counter.open + 1);
}

// One edit check predicts: the counter it writes, and the length of the name
// whose line it edits.
struct PredictedEdit {
  // Compared only for the last edit of a line, against the field found in the list after the run.
  std::string after;
  size_t nameLength = 0;
};

// Copies the board at `root` into the empty directory `to` as it stands:
// links as links, and files with several names under the board as one file
// with those names.
void CopyBoard(const std::string& root, const std::string& to) {
  // The key is device and inode, which names of one file share. A file whose other names lie
  // outside the board is met once here and becomes a plain copy.
  std::map<std::pair<dev_t, ino_t>, std::string> copied;  // files with further links
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Cutting off the root's length leaves the path within the board: with root /tmp/b,
    // /tmp/b/FD/FD.LOG leaves /FD/FD.LOG. The root must therefore come without a trailing slash,
    // or the separator is lost.
    const std::string target = to + entry.path().string().substr(root.size());
    struct stat status;
    if (lstat(entry.path().c_str(), &status) != 0) continue;
    if (S_ISDIR(status.st_mode)) {
      // The iterator names a directory before what is in it, so the parent of each target is
      // already there.
      fs::create_directory(target);
    } else if (S_ISREG(status.st_mode) && status.st_nlink > 1 &&
               copied.count({status.st_dev, status.st_ino}) != 0) {
      fs::create_hard_link(copied[{status.st_dev, status.st_ino}], target);
    } else {
      fs::copy(entry.path(), target, fs::copy_options::copy_symlinks);
      if (S_ISREG(status.st_mode)) copied[{status.st_dev, status.st_ino}] = target;
    }
  }
}

}  // namespace

std::vector<TsvRow> TsvRows(const std::string& out) {
  std::vector<TsvRow> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    TsvRow row;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      // At the last field tab is npos, and substr cuts the oversized count down to the rest of the
      // line. Empty fields are kept: "a", tab, tab, "b" gives three fields, and an empty line
      // gives a row of one empty field, so row[0] can be read without a test.
      row.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(row);
  }
  return rows;
}

// The log path is a DOS path and is the same for both runs; only TALLYMAN_DRIVE_C differs, leading
// first to the board and then to the copy.
Agreement CheckThenCount(const std::string& root, const std::string& logPath,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  Agreement agreement;
  std::ostringstream mismatches;
  const auto before = Snapshot(root);
  ToolOptions checkOptions;
  checkOptions.program = TALLYMAN_CHECK_BIN;
  checkOptions.args = {"--tsv", logPath};
  checkOptions.env = env;
  checkOptions.env.emplace_back("TALLYMAN_DRIVE_C", root);
  agreement.check = RunTool(checkOptions);
  // The snapshot holds modification times to the nanosecond, so even a rewrite with the same bytes
  // counts as a change.
  if (Snapshot(root) != before) mismatches << "tallyman-check changed the board\n";

  // The lines check says each rewrite raises, by list and line; and whether the run stops
  // at the usage screen.
  std::map<std::string, std::map<size_t, std::vector<PredictedEdit>>> raised;
  // Tells the two failing ends apart when the exit statuses are compared below.
  bool usageStop = false;
  for (const TsvRow& row : TsvRows(agreement.check.out)) {
    // The fields are read by position up to row[7], so a row of another length is reported and
    // left out; the summary row is exempt.
    if (row.size() != 8 && row[0] != "summary") {
      mismatches << "a row of " << row.size() << " fields\n";
      continue;
    }
    if (row[2] == "stop" && row[3].find("usage screen") != std::string::npos) usageStop = true;
    if (row[2] != "count") continue;
    std::string directoryPart, fileName;
    SPLITPATH(row[1], directoryPart, fileName);
    // The key is the list's host path as check prints it. It must be spelt as the directory walk
    // from the root spells it, or the lookup below finds no predictions. Two requests for one file
    // add two edits to the same line, in the order of the rows.
    raised[row[4]][std::stoul(row[5])].push_back({row[7], fileName.size()});
    ++agreement.countedLines;
  }

  TempDir copy;
  CopyBoard(root, copy.path());
  // The copy keeps the permissions of the board, read-only lists included.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status;
    // chmod follows links, so a link is passed over here; it would change the link's target
    // instead.
    if (lstat(entry.path().c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
    const std::string copied = copy.path() + entry.path().string().substr(root.size());
    // The mask drops the file type bits. This is a second pass because a directory made read-only
    // during the copying could refuse its own entries.
    chmod(copied.c_str(), status.st_mode & 07777);
  }
  ToolOptions countOptions;
  countOptions.args = {logPath};
  countOptions.env = env;
  countOptions.env.emplace_back("TALLYMAN_DRIVE_C", copy.path());
  agreement.tallyman = RunTool(countOptions);

  const int checkStatus = agreement.check.status;
  const int countStatus = agreement.tallyman.status;
  // Check's 0 and 1 both mean that tallyman should end with 0. Its 2 means a stop: 1 when the
  // usage screen was predicted, otherwise 2.
  const int expectedStatus = checkStatus != 2 ? 0 : (usageStop ? 1 : 2);
  if (checkStatus < 0 || checkStatus > 2 || countStatus != expectedStatus) {
    mismatches << "tallyman-check ended with " << checkStatus << ", tallyman with " << countStatus
               << "\n";
  }

  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink() || !entry.is_regular_file() ||
        !IsListName(entry.path().filename().string())) {
      continue;
    }
    const std::string list = entry.path().string();
    const std::string copied = copy.path() + list.substr(root.size());
    const std::vector<std::string> old = RefSubLines(ReadFileBytes(list));
    const std::vector<std::string> now = RefSubLines(ReadFileBytes(copied));
    // Lines are paired by their index, so lists of different lengths cannot be compared further.
    if (old.size() != now.size()) {
      mismatches << list << ": " << old.size() << " lines before, " << now.size() << " after\n";
      continue;
    }
    // A list without predictions gets an empty entry here, and then each of its lines must be
    // unchanged.
    const auto& lines = raised[list];
    for (size_t i = 0; i < old.size(); ++i) {
      // The line as the predicted number of edits makes it.
      std::string expected = old[i];
      // Check numbers lines from 1, the vector from 0.
      auto predicted = lines.find(i + 1);
      if (predicted != lines.end()) {
        for (const PredictedEdit& edit : predicted->second) {
          std::string edited;
          if (!BUMPLINE(expected, edit.nameLength, edited)) {
            mismatches << list << ":" << i + 1 << ": no edit\n";
          }
          // Each edit works on the result of the one before, as tallyman meets the line again at
          // each further request for the file.
          expected = edited;
        }
        const PredictedEdit& last = predicted->second.back();
        const std::string field = FieldOf(now[i], last.nameLength);
        // A line in which no counter field is found is left to the comparison of the whole line
        // below.
        if (!field.empty() && field != last.after) {
          mismatches << list << ":" << i + 1 << ": counter " << field << ", predicted "
                     << last.after << "\n";
        }
      }
      // This also catches a change to a line for which nothing was predicted. The cut to 70
      // characters is for the message only.
      if (now[i] != expected) {
        mismatches << list << ":" << i + 1 << ": \"" << now[i].substr(0, 70) << "\", predicted \""
                   << expected.substr(0, 70) << "\"\n";
      }
    }
  }
  agreement.mismatches = mismatches.str();
  return agreement;
}

namespace {

// All choices come from one engine, so the order of the calls is part of what a seed means: one
// more draw anywhere changes everything drawn after it. The distribution's results may also differ
// between standard libraries.
struct Dice {
  std::mt19937 engine;
  // n must be at least 1, as n - 1 wraps round at 0.
  size_t Below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(engine); }
  // Below(100) gives 0 to 99, so Chance(10) holds for the ten values 0 to 9.
  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(items.size())];
  }
};

// Some names are the beginning of another, as A.ZIP of A.ZIPX and README of README.TXT.
// COMMANDERKEEN.ZIP, with 17 characters, is longer than the 13 columns of the name field.
const std::vector<std::string> kNames = {
    "PKZ204G.EXE", "ARJ250.EXE",       "LHA213.EXE", "UUCODE.ZIP", "DOOM19S.ZIP", "README",
    "README.TXT",  "TETRIS.ZIP",       "A.ZIP",      "MUSIC.MOD",  "SAVE.SAV",    "pkunzip.exe",
    "A.ZIPX",      "COMMANDERKEEN.ZIP"};

// What follows the name field of a list line.
const std::vector<std::string> kRests = {
    "[12] Fine tool",
    "[9] grows",
    "[] empty",
    "[ 7 ] loose",
    "[12 34] blanks",
    "[1,234] comma",
    "[abc] none",
    "[-3] minus",
    "[2.5] half",
    "[1E3] exponent",
    "[9999999] ten million",
    "[1E+07] stays",
    "[12345678] large",
    "Fine tool",
    "Fine [x] tool",
    "[12 Fine tool",
    "[1E39] too large",
    "[40000%] suffix",
    "",
    "[41] a description far longer than the sixty characters an edited line keeps",
    "no counter, and a description far longer than the sixty characters an edited line keeps"};

// Three of the ten values give a line without a file. The others add the name to `names`, in the
// case it has in the list, for RequestPath to draw from.
std::string ListLine(Dice& dice, std::vector<std::string>& names) {
  switch (dice.Below(10)) {
    case 0:
      return "; a comment line";
    case 1:
      return "                 (a continuation line)";
    case 2:
      return "";
    default:
      break;
  }
  std::string name = dice.Pick(kNames);
  if (dice.Chance(10)) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  names.push_back(name);
  if (dice.Chance(5)) return name;  // a line shorter than 13 characters
  // Mostly padded with blanks to column 13; now and then one to three blanks or a tab.
  if (dice.Chance(8)) return name + "\t" + dice.Pick(kRests);
  // A.ZIP gets 8 blanks at width 13, or 1 to 3 at widths 6 to 8. COMMANDERKEEN.ZIP is past column
  // 13 already and gets the single blank of the fallback below.
  const size_t width = dice.Chance(85) ? 13 : name.size() + 1 + dice.Below(3);
  return name + std::string(width > name.size() ? width - name.size() : 1, ' ') + dice.Pick(kRests);
}

std::string ListBytes(Dice& dice, std::vector<std::string>& names) {
  const size_t lines = dice.Below(16);
  const size_t form = dice.Below(10);  // 0-6 CR LF, 7 LF only, 8 CR only, 9 mixed
  std::string bytes;
  for (size_t i = 0; i < lines; ++i) {
    std::string line = ListLine(dice, names);
    // The NUL goes in front of an existing character, so it is never the last of the line. The
    // name kept in `names` stays without it.
    if (dice.Chance(4) && !line.empty()) line.insert(dice.Below(line.size()), 1, '\0');
    size_t end = form <= 6 ? 0 : form - 7;
    if (form == 9) end = dice.Below(3);
    bytes += line + (end == 0 ? "\r\n" : end == 1 ? "\n" : "\r");
  }
  // The literal is split after \x1A because a hex escape takes in all hex digits that follow, and
  // the A of A.ZIP is one.
  if (dice.Chance(10))
    bytes +=
        "\x1A"
        "A.ZIP        [1] after the end of the text\r\n";
  if (dice.Chance(15) && !bytes.empty()) bytes.pop_back();  // no line end at the end
  return bytes;
}

// On Linux these lie under three different directories, FILES, files and Files. The index of an
// area here is also its index in AreaNames.
const std::vector<std::string> kAreas = {"FILES/UTIL", "files/games", "Files/Docs", "FILES/NEW"};

std::string RandomSentLine(Dice& dice, const std::string& path) {
  const char* keyword = dice.Chance(10) ? "sent" : "Sent";
  const LogLayout layout = dice.Chance(50) ? LogLayout::k199 : LogLayout::k199b;
  std::string line = SentLine(path, layout, keyword);
  if (dice.Chance(5)) line += "  ";
  return line;
}

// The names in each area's list, in the order of kAreas.
using AreaNames = std::vector<std::vector<std::string>>;

std::string RequestPath(Dice& dice, const AreaNames& listed) {
  // One index serves for both the area and its names, so that the name drawn can really stand in
  // that area's list.
  const size_t index = dice.Below(kAreas.size());
  std::string area = kAreas[index];
  for (char& c : area) {
    if (c == '/') c = '\\';
    if (dice.Chance(30)) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Mostly a name of the area's list, as the mailer logs it: in capitals.
  std::string name =
      dice.Chance(70) && !listed[index].empty() ? dice.Pick(listed[index]) : dice.Pick(kNames);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The length runs from 1 to the whole name, so A.ZIP may also come out uncut.
  if (dice.Chance(10)) name = name.substr(0, 1 + dice.Below(name.size()));  // a prefix
  switch (dice.Below(20)) {
    case 0:
      return "D:\\" + area + "\\" + name;  // a drive without its variable
    case 1:
      return "C:\\" + area + "\\";  // no file name
    case 2:
      return "C:\\FILES\\GONE\\" + name;
    case 3:
      return "C:" + name;  // in the drive's top directory
    default:
      return "C:\\" + area + "\\" + name;
  }
}

// Ten of the sixteen values give a request; the other six give lines of other kinds.
std::string LogLine(Dice& dice, const AreaNames& listed) {
  switch (dice.Below(16)) {
    case 0:
      return "+ 22:31:30  End of session";
    case 1:
      return "";
    case 2:
      return RandomSentLine(dice, "C:\\FD\\OUTBOUND\\00150020.PKT");
    case 3:
      return RandomSentLine(dice, "C:\\FD\\BADREQ.TXT");
    case 4:
      return "* 22:31:00  Received C:\\FD\\INBOUND\\0000FFFF.MO0";
    case 5:
      // A single blank follows the time here, where the other lines have two. With 1 in 16 times
      // 20 in 100, about one line in 80 is like this, so most logs go without one.
      return dice.Chance(20) ? "* 22:31:00 Sent C:\\FILES\\UTIL\\A.ZIP"
                             : "* 19 Dec 22:01:04  FD begin";
    default:
      return RandomSentLine(dice, RequestPath(dice, listed));
  }
}

}  // namespace

// Draws on nothing but the seed, so a board that shows a mismatch can be made again from its
// number.
void MakeRandomBoard(unsigned seed, const std::string& root) {
  Dice dice{std::mt19937(seed)};
  AreaNames listed(kAreas.size());
  for (size_t i = 0; i < kAreas.size(); ++i) {
    const std::string& area = kAreas[i];
    fs::create_directories(root + "/" + area);
    // The directory stays and its entry in `listed` is empty, so requests into it take their names
    // from kNames.
    if (dice.Chance(20)) continue;  // an area without a list
    static const std::vector<std::string> kListNames = {"FILES.BBS", "files.bbs", "Files.Bbs"};
    const std::string list = root + "/" + area + "/" + dice.Pick(kListNames);
    WriteFileBytes(list, ListBytes(dice, listed[i]));
    if (dice.Chance(4)) WriteFileBytes(root + "/" + area + "/files.$$$", "left over\r\n");
    if (dice.Chance(4)) chmod(list.c_str(), 0444);
  }
  std::string log = "----------  Sat 19 Dec 1998, FrontDoor 2.12.SW\r\n";
  const size_t lines = 1 + dice.Below(30);
  for (size_t i = 0; i < lines; ++i) log += LogLine(dice, listed) + "\r\n";
  WriteFileBytes(root + "/FD/FD.LOG", log);
}
