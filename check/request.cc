#include "check/request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "check/findlist.h"
#include "check/showtext.h"
#include "count/tempname.h"
#include "dosfs/attributes.h"
#include "dosfs/dosentry.h"
#include "dosfs/doserror.h"
#include "dosfs/dosio.h"
#include "dosfs/dospath.h"
#include "dosfs/helddir.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "scan/splitpath.h"

namespace {

// The longest name a DOS file can have: eight characters, a dot and three.
constexpr size_t kLongestDosName = 12;

std::string Quoted(std::string_view text, bool utf8) { return "\"" + ShowDos(text, utf8) + "\""; }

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
    case ListPlace::kOutOfDrive:
      out.Add(VerdictKind::kNoCount,
              LinkOutReason(finding.host, finding.linkText, directoryPart.substr(0, 2), utf8),
              finding.host);
      return false;
    case ListPlace::kNoList:
      out.Add(VerdictKind::kNoCount, "no FILES.BBS in " + host, finding.host);
      return false;
    case ListPlace::kRefused:
      out.Add(VerdictKind::kStop,
              "the look for the list in " + host + " is refused (" +
                  ErrorMessage(finding.dosError) +
                  (finding.reason.empty() ? "" : ", " + finding.reason) +
                  "): the probe ends the run with its report",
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

std::string WithHostWords(std::string_view message) {
  const std::string_view words = NotedHostReason();
  std::string text(message);
  if (!words.empty()) text += ", " + std::string(words);
  return text;
}

// The stops of the rewrite before a line is copied: the directory, the list
// itself and the rename. True when the run stops; otherwise `identity` is the list's.
bool StopsBeforeCopy(const RowMaker& out, const RunState& run, const HostEntry& list,
                     const HeldDirectory& dir, FileIdentity& identity) {
  const std::string host = ShowHost(list.Path(), run.utf8);
  ClearHostError();
  if (int error = TryCheckPlainFile(dir, list.name, identity)) {
    const std::string_view kind = NotedHostReason();
    out.Add(VerdictKind::kStop,
            error == kPathFileAccessError && !kind.empty()
                ? "the list is " + std::string(kind) + " (" + ErrorMessage(error) + ")"
                : "the list cannot be looked at (" + WithHostWords(ErrorMessage(error)) + ")",
            list.Path());
    return true;
  }
  if (identity.dev == run.logDevice && identity.ino == run.logInode) {
    out.Add(VerdictKind::kStop, "the list is the log itself (File already open)", list.Path());
    return true;
  }
  std::string temporary;
  int found = FindEntryName(list.Dir(), "FILES.$$$", temporary);
  if (found == 0) {
    const std::string path = JoinHostPath(list.dir, temporary);
    struct stat status;
    const bool isLog = fstatat(dir.fd, temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                       status.st_dev == run.logDevice && status.st_ino == run.logInode;
    out.Add(VerdictKind::kStop,
            ShowHost(path, run.utf8) +
                (isLog ? " is the log itself, which the rename may not take the place of "
                         "(File already open)"
                       : " is there, left by an earlier run: the rename never replaces it "
                         "(File already exists)"),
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
  if (faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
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
  HeldDirectory dir;
  // As the rewrite holds it, but without its lock: the check never waits
  // for a run of tallyman.
  if (int err = OpenDirectory(list.Dir(), dir)) {
    out.Add(VerdictKind::kStop,
            "the directory " + ShowHost(list.dir, run.utf8) + " cannot be opened (" +
                ErrorMessage(DosError(err, DosOp::kLookup)) + ", " + std::strerror(err) + ")",
            list.dir);
    return true;
  }
  FileIdentity identity;
  if (StopsBeforeCopy(out, run, list, dir, identity)) {
    ReleaseDirectory(dir);
    return true;
  }

  // Read only, through the directory and without following a link, as the
  // rewrite reads its old copy.
  FileHandle file = -1;
  ClearHostError();
  if (int error = TryOpenEntryForReading(dir, list.name, identity, file)) {
    ReleaseDirectory(dir);
    out.Add(VerdictKind::kStop,
            "the list cannot be opened for reading (" + WithHostWords(ErrorMessage(error)) + ")",
            listPath);
    return true;
  }
  struct stat status;
  const bool modeKnown = fstatat(dir.fd, list.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  const ListScan scan = ScanList(file, fileName, run.edited[{identity.dev, identity.ino}]);
  TryCloseFile(file);
  ReleaseDirectory(dir);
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

  if (modeKnown && (DosAttributes(status, list.name) & kAttributeReadOnly) != 0) {
    const std::string temporary = JoinHostPath(list.dir, TemporaryListName(list.name));
    out.Add(VerdictKind::kStop,
            "the list has no owner-write bit: it is rewritten, then the delete of " +
                ShowHost(temporary, run.utf8) + " fails (Path/File access error)",
            temporary);
    return true;
  }
  return false;
}
