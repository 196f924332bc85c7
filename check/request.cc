/*
 * Predicts what the rewrite of one request's list would do and appends it as verdict rows,
 * opening, locking and reading but never writing. CheckRequest splits the path, locks the
 * directory, finds the list and passes both to CheckFoundList, which goes through the stops that
 * come before the copy and then has the lines scanned. The tests stand in a fixed order, and the
 * first stop met is the one reported. RunState brings the log's identity and the lines edited for
 * earlier requests, so requests must come in log order. The directory stays locked while its list
 * is judged.
 */
#include "check/request.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "check/findlist.h"
#include "check/renamestop.h"
#include "check/showtext.h"
#include "count/counter.h"
#include "count/listrules.h"
#include "count/tempname.h"
#include "dosfs/attributes.h"
#include "dosfs/dirlock.h"
#include "dosfs/doserror.h"
#include "dosfs/dosname.h"
#include "dosfs/dospath.h"
#include "dosfs/fileops_try.h"
#include "dosfs/helddir.h"
#include "dosfs/listing.h"
#include "dosfs/rights.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "scan/splitpath.h"

namespace {

// The longest name a DOS file can have: eight characters, a dot and three.
constexpr size_t kLongestDosName = 12;

std::string Quoted(std::string_view text, bool utf8) { return "\"" + ShowDos(text, utf8) + "\""; }

// Puts the same log line and path into each row of one request. It holds references, so it must
// not outlive the request or the vector.
struct RowMaker {
  size_t logLine;
  const std::string& sentPath;
  std::vector<Verdict>& rows;

  // The reference returned points into the vector and lasts only until the next Add, which may
  // move the rows. Callers fill in further fields at once.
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
    // From here on the look itself fails instead of giving an answer, so these two cases return
    // true and end the run.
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
    // CheckRequest calls this only for other places; the case is here to complete the switch.
    case ListPlace::kFound:
      break;
  }
  return false;
}

constexpr std::string_view kProgram = "tallyman-check";

// Holds the host directory `hostDir` open and locked shared, as a run's
// rewrite holds it exclusive: the check sees its lists before or after a
// rewrite of a run at work, never during one. 0, the errno of the open, or
// EWOULDBLOCK when the lock was given up, with `failure` set.
int HoldForLook(HostPlace place, bool utf8, HeldDirectory& dir, std::string& failure) {
  // A failed open returns before any lock is tried and leaves `failure` empty. Callers therefore
  // tell the two apart by EWOULDBLOCK, and `dir` is held only after a 0.
  if (int err = OpenDirectory(place, dir)) return err;
  if (int err = LockForLook(dir, kProgram, ShowHost(place.path, utf8), failure)) {
    ReleaseDirectory(dir);
    return err;
  }
  return 0;
}

// The row of a directory whose lock another program kept: the run would
// wait as long, then stop.
bool LockGivenUp(const RowMaker& out, const std::string& hostDir, const std::string& failure,
                 bool utf8) {
  out.Add(VerdictKind::kStop,
          ShowHost(hostDir, utf8) + ": " + failure +
              ": tallyman waits no longer and stops the run (Permission denied)",
          hostDir);
  return true;
}

// Adds the noted host reason, if there is one, after a comma. The caller must clear the host error
// before the step it reports, or old words would be added.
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
  // Besides testing the list this fills `identity`, which the rights test, the comparison with the
  // log and the later open all use, so it has to come first.
  if (int error = TryCheckPlainFile(dir, list.name, identity)) {
    const std::string_view kind = NotedHostReason();
    out.Add(VerdictKind::kStop,
            error == kPathFileAccessError && !kind.empty()
                ? "the list is " + std::string(kind) + " (" + ErrorMessage(error) + ")"
                : "the list cannot be looked at (" + WithHostWords(ErrorMessage(error)) + ")",
            list.Path());
    return true;
  }
  ClearHostError();
  // The error number is dropped: the row ends in "Permission denied" whatever it was, and only the
  // noted reason varies.
  if (TryCheckRightsCanBeKept(dir, identity) != 0) {
    out.Add(VerdictKind::kStop,
            "the new list could not keep the rights of the old one: " +
                std::string(NotedHostReason()) + " (Permission denied)",
            list.Path());
    return true;
  }
  // Both numbers are compared because an inode number is unique only within its device. A
  // comparison of paths would miss a hard link to the log.
  if (identity.dev == run.logDevice && identity.ino == run.logInode) {
    out.Add(VerdictKind::kStop, "the list is the log itself (File already open)", list.Path());
    return true;
  }
  std::string temporary;
  // There are three outcomes: 0 when the name is taken, kNoSuchEntry when the way is free, and any
  // other value as the errno of a directory that could not be read.
  int found = FindEntryName(list.Dir(), "FILES.$$$", temporary);
  if (found == 0) {
    const std::string path = JoinHostPath(list.dir, temporary);
    struct stat status;
    // The entry itself is looked at, not what a link points to. If that fails, `status` is not
    // read and the row is still a stop, with the words for a leftover file.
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
  if (const RenameBlock block = FindRenameBlock(dir, list.name); block.err != 0) {
    // One block can lie on the directory or on the list, and the words and the row's path follow
    // it. A list with chattr +i gives "the list is immutable (chattr +i): the rename of ...
    // fails", ending in the system's text for EPERM.
    const std::string what =
        block.onDirectory ? "the directory " + ShowHost(list.dir, run.utf8) : "the list";
    out.Add(VerdictKind::kStop,
            what + " " + std::string(block.what) + ": the rename of " + host + " fails (" +
                ErrorMessage(DosError(block.err, DosOp::kRename)) + ", " +
                std::strerror(block.err) + ")",
            block.onDirectory ? list.dir : list.Path());
    return true;
  }
  // A rename needs both write and search permission on the directory. AT_EACCESS asks for the
  // effective user, whose rights the kernel applies to a rename; without it the real user would be
  // tested.
  if (faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    out.Add(VerdictKind::kStop,
            "the directory " + ShowHost(list.dir, run.utf8) + " may not be written (" +
                std::strerror(errno) + "): the rename of " + host + " fails",
            list.dir);
    return true;
  }
  return false;
}

// The other names of the list's directory that DOS would take for
// FILES.BBS, such as files.bbs beside FILES.BBS, joined by ", "; "" for none.
std::string OtherListNames(const HeldDirectory& dir, const std::string& listName) {
  std::vector<std::string> names;
  EntryList entries;
  // A directory that cannot be listed counts as having no other names, since they only add a
  // remark to a row and decide nothing.
  if (ListDirectoryOf(dir.fd, entries) != 0) return "";
  while (const char* name = NextEntry(entries)) {
    if (FoldEqual(name, "FILES.BBS") && name != listName) names.emplace_back(name);
  }
  EndListing(entries);
  // A directory lists its names in no fixed order, so they are sorted to give the same text each
  // time. With FILES.BBS as the list, files.bbs and Files.bbs come out as "Files.bbs, files.bbs".
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string RefusalText(const ListScan& scan, std::string_view fileName, const std::string& host,
                        bool utf8) {
  std::string text = "line " + std::to_string(scan.refusedLine) + " of " + host + " begins with " +
                     Quoted(fileName, utf8) + " but is copied unchanged: ";
  switch (scan.refusal) {
    case Refusal::kNoClose:
      text += "\"[\" in column " + std::to_string(scan.refusedColumn) + " and no \"]\"";
      // A bracket found away from the usual counter column gets "after it", because the missing
      // "]" was looked for from that bracket on.
      if (scan.refusedColumn != kCounterColumn) text += " after it";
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
  // A refused line explains the result by itself, so it returns before the near misses below are
  // looked at.
  if (scan.refusedLine != 0) {
    out.Add(VerdictKind::kNoCount, RefusalText(scan, fileName, host, utf8), listPath).listLine =
        scan.refusedLine;
    return;
  }
  std::string reason;
  if (scan.longerNameLine != 0) {
    // It begins with the name, but the name goes on: another file's line.
    reason = "no line of " + host + " is the line of " + Quoted(fileName, utf8) + "; line " +
             std::to_string(scan.longerNameLine) +
             " begins with the name, but a file's name ends at a blank, a tab or the line's end: " +
             ShowDos(scan.longerNameText.substr(0, kCutLength), utf8);
  } else {
    reason = "no line of " + host + " begins with " + Quoted(fileName, utf8);
  }
  // This is added to either reason above. ABCDEFGHI.ZIP has 13 characters and gets the remark;
  // ABCDEFGH.ZIP has 12 and does not.
  if (fileName.size() > kLongestDosName) reason += "; the name is longer than 12 characters";
  if (scan.otherCaseLine != 0) {
    reason += "; line " + std::to_string(scan.otherCaseLine) +
              " does in another case, and names are matched in capitals: " +
              ShowDos(scan.otherCaseText.substr(0, kCutLength), utf8);
  }
  // The row points to the line with the longer name first, then to the one in another case. With
  // neither it stays 0, which means no list line.
  out.Add(VerdictKind::kNoCount, reason, listPath).listLine =
      scan.longerNameLine != 0 ? scan.longerNameLine : scan.otherCaseLine;
}

// The rows of a request whose list was found, its directory open: the
// rewrite's stops, and the lines it raises. True when the run stops.
bool CheckFoundList(RunState& run, const RowMaker& out, const HostEntry& list,
                    const HeldDirectory& dir, std::string_view fileName) {
  const std::string listPath = list.Path();
  FileIdentity identity;
  // A stop found here returns before the list is opened, so such a request gets no count rows.
  if (StopsBeforeCopy(out, run, list, dir, identity)) return true;

  // Read only, through the directory and without following a link, as the
  // rewrite reads its old copy.
  FileHandle file = -1;
  ClearHostError();
  if (int error = TryOpenEntryForReading(dir, list.name, identity, file)) {
    out.Add(VerdictKind::kStop,
            "the list cannot be opened for reading (" + WithHostWords(ErrorMessage(error)) + ")",
            listPath);
    return true;
  }
  struct stat status, directory;
  // Looked up by name without following a link. If this fails the list is still scanned, and only
  // the read-only test at the end is left out.
  const bool modeKnown = fstatat(dir.fd, list.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  if (fstat(dir.fd, &directory) != 0) directory = {};
  // The lookup makes an empty entry for a list seen for the first time and gives the same entry to
  // each later request for that list. Two requests for one file thus share what is known of the
  // edited lines.
  const ListScan scan =
      ScanList(file, fileName, run.edited[{directory.st_dev, directory.st_ino, list.name}]);
  // Closed before the read error is tested, so both ways out leave no open handle.
  TryCloseFile(file);
  if (scan.readError != 0) {
    out.Add(VerdictKind::kStop,
            "a read of the list fails (" + std::string(ErrorMessage(scan.readError)) + ")",
            listPath);
    return true;
  }
  // One request can raise several counters: a file named on two lines of the list gives two rows,
  // each with its own line and counter texts.
  for (const LineEdit& edit : scan.edits) {
    Verdict& row = out.Add(VerdictKind::kCount, edit.note, listPath);
    row.listLine = edit.line;
    row.before = edit.before;
    row.after = edit.after;
  }
  if (scan.edits.empty()) NothingCounted(out, scan, fileName, listPath, run.utf8);

  // This stop comes last because the list has already been rewritten when the delete fails. A list
  // with one matching line therefore gives a count row and then a stop row.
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
  // The list's directory is locked before the list is looked for, as the rewrite locks it.
  HeldDirectory dir;
  std::string failure;
  const HostEntry where = FindDosDirectory(std::string(directoryPart) + "FILES.BBS", true);
  // Only a lock given up ends the request here. If the directory was not found or would not open,
  // nothing is held and FindList goes on to give the reason.
  if (where.error == 0 && HoldForLook(where.Dir(), run.utf8, dir, failure) == EWOULDBLOCK) {
    return LockGivenUp(out, where.dir, failure, run.utf8);
  }
  // Done under the lock, so that a rewrite at work cannot be caught between its renames, with no
  // list under the name.
  const ListFinding finding = FindList(directoryPart);
  if (finding.place != ListPlace::kFound) {
    ReleaseDirectory(dir);
    return NoList(out, finding, directoryPart, run.utf8);
  }

  const HostEntry& list = finding.list;
  // The list may have been found in another directory than the one locked, or none may be held
  // yet. The old lock goes before the new one is asked for, so the check never waits for one
  // directory while it keeps another.
  if (dir.fd < 0 || dir.path != list.dir || dir.root != list.root) {
    ReleaseDirectory(dir);
    const int err = HoldForLook(list.Dir(), run.utf8, dir, failure);
    if (err == EWOULDBLOCK) return LockGivenUp(out, list.dir, failure, run.utf8);
    // Here an open error is a stop and not passed over as above: the list is known to exist, but
    // its directory cannot be held for the look.
    if (err != 0) {
      out.Add(VerdictKind::kStop,
              "the directory " + ShowHost(list.dir, run.utf8) + " cannot be opened (" +
                  ErrorMessage(DosError(err, DosOp::kLookup)) + ", " + std::strerror(err) + ")",
              list.dir);
      return true;
    }
  }
  // Read while the directory is still locked, though the text is used only after the release.
  const std::string others = OtherListNames(dir, list.name);
  // Kept as an index, since a reference would not survive the rows added next. With 4 rows already
  // there, this request's first row is rows[4].
  const size_t firstRow = rows.size();
  const bool stops = CheckFoundList(run, out, list, dir, fileName);
  ReleaseDirectory(dir);
  if (!others.empty() && rows.size() > firstRow) {
    // Said once, on the request's first row about the list.
    Verdict& first = rows[firstRow];
    // A comma in `others` means at least two names and turns "other" into "others". The reason for
    // the choice depends on whether the list is spelled exactly FILES.BBS.
    const std::string which =
        ShowHost(list.dir, run.utf8) + " also holds " + others + ": the run takes " +
        ShowHost(list.name, run.utf8) + ", " +
        (list.name == "FILES.BBS" ? "found as written" : "the first of the names in byte order") +
        ", and leaves the other" + (others.find(", ") != std::string::npos ? "s" : "") + " alone";
    // A count row may have no note, and then the remark stands alone without a leading "; ".
    first.reason = first.reason.empty() ? which : first.reason + "; " + which;
  }
  return stops;
}
