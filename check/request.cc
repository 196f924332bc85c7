#include "check/request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "check/findlist.h"
#include "check/showtext.h"
#include "count/tempname.h"
#include "dosfs/dosdir.h"
#include "dosfs/dosops.h"
#include "fail/errors.h"
#include "scan/splitpath.h"

namespace {

// The longest name a DOS file can have: eight characters, a dot and three.
constexpr size_t kLongestDosName = 12;

std::string Quoted(std::string_view text, bool utf8) { return "\"" + ShowDos(text, utf8) + "\""; }

std::string KindOfEntry(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

struct RowMaker {
  size_t logLine;
  const std::string& sentPath;
  std::vector<Verdict>& rows;

  Verdict& Add(VerdictKind kind, std::string reason, std::string host = "") const {
    Verdict& row = rows.emplace_back();
    row.logLine = logLine;
    row.sentPath = sentPath;
    row.kind = kind;
    row.reason = std::move(reason);
    row.hostPath = std::move(host);
    return row;
  }
};

// A request whose list cannot be found: it changes nothing, or the run stops.
bool NoList(const RowMaker& out, const ListFinding& finding, std::string_view directoryPart,
            bool utf8) {
  const std::string host = ShowHost(finding.host, utf8);
  switch (finding.place) {
    case ListPlace::kUnmappedDrive:
      out.Add(VerdictKind::kNoCount,
              "drive " + std::string(directoryPart.substr(0, 2)) + " has no " + finding.variable);
      return false;
    case ListPlace::kNoDirectory:
      out.Add(VerdictKind::kNoCount,
              "no directory " + Quoted(directoryPart, utf8) + " (the search ends in " + host + ")",
              finding.host);
      return false;
    case ListPlace::kNoList:
      out.Add(VerdictKind::kNoCount, "no FILES.BBS in " + host, finding.host);
      return false;
    case ListPlace::kRefused:
      out.Add(
          VerdictKind::kStop,
          "the search for the list in " + host + " is refused: " + std::strerror(finding.hostError),
          finding.host);
      return true;
    case ListPlace::kBadPath:
      out.Add(VerdictKind::kStop,
              std::string(ErrorMessage(finding.dosError)) +
                  ": the path of the list breaks the DOS "
                  "name rules",
              finding.host);
      return true;
    case ListPlace::kFound:
      break;
  }
  return false;
}

// The stops at the rename of the list, before a line is read. True when the run stops.
bool StopsAtRename(const RowMaker& out, const RunState& run, const HostEntry& list,
                   const struct stat& status) {
  const std::string host = ShowHost(list.Path(), run.utf8);
  if (!S_ISREG(status.st_mode)) {
    out.Add(VerdictKind::kStop,
            "the list is " + KindOfEntry(status.st_mode) + " (Path/File access error)",
            list.Path());
    return true;
  }
  if (status.st_dev == run.logDevice && status.st_ino == run.logInode) {
    out.Add(VerdictKind::kStop, "the list is the log itself (File already open)", list.Path());
    return true;
  }
  std::string temporary;
  int found = FindEntryName(list.dir, "FILES.$$$", temporary);
  if (found == 0) {
    const std::string path = JoinHostPath(list.dir, temporary);
    out.Add(VerdictKind::kStop,
            ShowHost(path, run.utf8) + " is there, left by an earlier run (File already exists)",
            path);
    return true;
  }
  if (found != kNoSuchEntry) {
    out.Add(VerdictKind::kStop,
            "the directory " + ShowHost(list.dir, run.utf8) +
                " cannot be read: " + std::strerror(found),
            list.dir);
    return true;
  }
  if (faccessat(AT_FDCWD, list.dir.c_str(), W_OK, AT_EACCESS) != 0) {
    out.Add(VerdictKind::kStop,
            "the directory " + ShowHost(list.dir, run.utf8) + " may not be written (" +
                std::strerror(errno) + "): the rename of " + host + " fails",
            list.dir);
    return true;
  }
  return false;
}

std::string RefusalText(const ListScan& scan, std::string_view fileName, const std::string& host,
                        bool utf8) {
  std::string text = "line " + std::to_string(scan.refusedLine) + " of " + host + " begins with " +
                     Quoted(fileName, utf8) + " but is copied unchanged: ";
  switch (scan.refusal) {
    case Refusal::kNoClose:
      text += "\"[\" in column 14 and no \"]\"";
      break;
    case Refusal::kNoCount:
      text += "its counter gives no count";
      break;
    default:
      text += "it is too long to edit (more than 32,767 characters)";
      break;
  }
  if (!scan.refusedText.empty()) text += ": " + ShowDos(scan.refusedText, utf8);
  return text;
}

// The rows of a list scan that raised no counter.
void NothingCounted(const RowMaker& out, const ListScan& scan, std::string_view fileName,
                    const std::string& listPath, bool utf8) {
  const std::string host = ShowHost(listPath, utf8);
  if (scan.refusedLine != 0) {
    out.Add(VerdictKind::kNoCount, RefusalText(scan, fileName, host, utf8), listPath).listLine =
        scan.refusedLine;
    return;
  }
  std::string reason = "no line of " + host + " begins with " + Quoted(fileName, utf8);
  if (fileName.size() > kLongestDosName) reason += "; the name is longer than 12 characters";
  if (scan.otherCaseLine != 0) {
    reason += "; line " + std::to_string(scan.otherCaseLine) +
              " does in another case, and names are matched in capitals: " +
              ShowDos(scan.otherCaseText.substr(0, 60), utf8);
  }
  out.Add(VerdictKind::kNoCount, reason, listPath).listLine = scan.otherCaseLine;
}

}  // namespace

bool CheckRequest(RunState& run, size_t logLine, const Request& request,
                  std::vector<Verdict>& rows) {
  const RowMaker out{logLine, request.sentPath, rows};
  std::string directoryPart, fileName;
  SPLITPATH(request.sentPath, directoryPart, fileName);
  if (fileName.empty()) {
    out.Add(VerdictKind::kNoCount, "the path names no file: it ends in \"\\\" or \":\"");
    return false;
  }
  const ListFinding finding = FindList(directoryPart);
  if (finding.place != ListPlace::kFound) return NoList(out, finding, directoryPart, run.utf8);

  const HostEntry& list = finding.list;
  const std::string listPath = list.Path();
  struct stat status;
  if (lstat(listPath.c_str(), &status) != 0) {
    out.Add(VerdictKind::kStop,
            "the list cannot be looked at: " + std::string(std::strerror(errno)), listPath);
    return true;
  }
  if (StopsAtRename(out, run, list, status)) return true;

  FileHandle file = -1;
  if (int error = TryOpenForReading(listPath, file)) {
    out.Add(VerdictKind::kStop,
            "the list cannot be opened for reading (" + std::string(ErrorMessage(error)) + ")",
            listPath);
    return true;
  }
  const ListScan scan = ScanList(file, fileName, run.edited[{status.st_dev, status.st_ino}]);
  TryCloseFile(file);
  if (scan.readError != 0) {
    out.Add(VerdictKind::kStop,
            "a read of the list fails (" + std::string(ErrorMessage(scan.readError)) + ")",
            listPath);
    return true;
  }
  for (const LineEdit& edit : scan.edits) {
    Verdict& row = out.Add(VerdictKind::kCount, edit.note, listPath);
    row.listLine = edit.line;
    row.before = edit.before;
    row.after = edit.after;
  }
  if (scan.edits.empty()) NothingCounted(out, scan, fileName, listPath, run.utf8);

  if ((status.st_mode & S_IWUSR) == 0) {
    const std::string temporary = JoinHostPath(list.dir, TemporaryListName(list.name));
    out.Add(VerdictKind::kStop,
            "the list has no owner-write bit: it is rewritten, then the delete of " +
                ShowHost(temporary, run.utf8) + " fails (Path/File access error)",
            temporary);
    return true;
  }
  return false;
}
