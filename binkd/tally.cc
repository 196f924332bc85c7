#include "binkd/tally.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "check/renamestop.h"
#include "check/showtext.h"
#include "count/linebegins.h"
#include "count/lineedit.h"
#include "count/listpieces.h"
#include "count/rewrite.h"
#include "count/tempname.h"
#include "dosfs/attributes.h"
#include "dosfs/dirlock.h"
#include "dosfs/dosname.h"
#include "dosfs/fileops_try.h"
#include "dosfs/helddir.h"
#include "dosfs/listing.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "fail/sites.h"

namespace {

constexpr std::string_view kProgram = "tallyman-binkd";

// The list of a sent file, found beneath its area, in its open directory.
struct FoundList {
  HeldDirectory dir;
  std::string shownDir;  // the directory as the sysop named its area (ShownPath)
  std::string listName;
  std::string fileName;
};

std::string Join(const std::string& dir, const std::string& name) {
  return dir.ends_with('/') ? dir + name : dir + "/" + name;
}

// The list of the directory without regard to case: of several, the first
// in byte order, as tallyman chooses (a name in capitals comes first).
int FindEntry(int dirFd, std::string_view wanted, std::string& name) {
  EntryList list;
  if (int err = ListDirectoryOf(dirFd, list)) return err;
  while (const char* entry = NextEntry(list)) {
    if (FoldEqual(entry, wanted) && (name.empty() || name > entry)) name = entry;
  }
  EndListing(list);
  return list.error;
}

// The list, or for a count whose rewrite was stopped after the rename, the
// name its old copy is to take back.
int FindListName(int dirFd, bool stamped, std::string& name) {
  if (int err = FindEntry(dirFd, "FILES.BBS", name); err != 0 || !name.empty() || !stamped) {
    return err;
  }
  std::string temporary;
  const int err = FindEntry(dirFd, "FILES.$$$", temporary);
  if (!temporary.empty()) name = temporary == "files.$$$" ? "files.bbs" : "FILES.BBS";
  return err;
}

// An owed count's reason where nothing but time mends it.
std::string TriedAgain(const std::string& why) { return why + "; the next run tries again"; }

Tally Refused(Outcome outcome, std::string reason, std::string list = "") {
  Tally tally;
  tally.outcome = outcome;
  tally.reason = std::move(reason);
  tally.list = std::move(list);
  return tally;
}

std::string ListPath(const FoundList& found) { return Join(found.dir.path, found.listName); }
std::string ShownListPath(const FoundList& found) { return Join(found.shownDir, found.listName); }

// Opens the sent file's directory beneath its area and locks it, `kind`;
// false with `tally` set when the file has no list to be counted in, or the
// directory cannot be had now.
bool FindListOf(const OwedCount& owed, const std::vector<Area>& areas, LockKind kind,
                FoundList& found, Tally& tally) {
  const AreaFile file = FindArea(areas, owed.path);
  if (file.area == nullptr) {
    tally = Refused(Outcome::kWaiting, "it lies in no file area (--areas)");
    return false;
  }
  found.fileName = file.name;
  found.shownDir = ShownPath(areas, file.directory);
  const std::string shownDir = ShowHost(found.shownDir, true);
  const int fd = OpenAreaDirectory(file, O_RDONLY | O_DIRECTORY);
  if (fd < 0 && errno == EXDEV) {
    tally = Refused(Outcome::kNotCounted, "the way to " + shownDir + " leaves the area " +
                                              ShowHost(file.area->named, true) + " through a link");
    return false;
  }
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
    tally = Refused(Outcome::kWaiting,
                    "its directory " + shownDir + " is not there: " + std::strerror(errno));
    return false;
  }
  if (fd < 0) {
    tally = Refused(Outcome::kOwed, TriedAgain("its directory " + shownDir +
                                               " cannot be opened: " + std::strerror(errno)));
    return false;
  }
  found.dir.fd = fd;
  found.dir.root = file.area->path;
  found.dir.path = file.directory;
  std::string failure;
  if (LockForCompanion(found.dir, kind, kProgram, ShowHost(found.shownDir, LocaleIsUtf8()),
                       failure) != 0) {
    ReleaseDirectory(found.dir);
    tally = Refused(Outcome::kOwed, TriedAgain(failure));
    return false;
  }
  if (int err = FindListName(fd, owed.stamp.set, found.listName)) {
    ReleaseDirectory(found.dir);
    tally = Refused(Outcome::kOwed, TriedAgain("the directory " + shownDir +
                                               " cannot be read: " + std::strerror(err)));
    return false;
  }
  if (found.listName.empty()) {
    ReleaseDirectory(found.dir);
    tally = Refused(Outcome::kWaiting, "no FILES.BBS in " + shownDir);
    return false;
  }
  return true;
}

bool StampOf(int dirFd, const std::string& name, ListStamp& stamp) {
  struct stat status;
  if (fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  stamp.set = true;
  stamp.dev = status.st_dev;
  stamp.ino = status.st_ino;
  stamp.size = status.st_size;
  stamp.modifiedSeconds = status.st_mtim.tv_sec;
  stamp.modifiedNanoseconds = status.st_mtim.tv_nsec;
  return true;
}

bool SameStamp(const ListStamp& a, const ListStamp& b) {
  return a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// A rewrite that was stopped between the rename of the list and the delete
// of its old copy left FILES.$$$ with the list as stamped: the new list may
// be incomplete, so it goes and the old list takes its name back.
std::string PutBackStoppedRewrite(const FoundList& found, const OwedCount& owed) {
  const std::string temporary = TemporaryListName(found.listName);
  const int dirFd = found.dir.fd;
  ListStamp old;
  if (!StampOf(dirFd, temporary, old) || !SameStamp(old, owed.stamp)) return "";
  if (unlinkat(dirFd, found.listName.c_str(), 0) != 0 && errno != ENOENT) {
    return std::string("the incomplete new list cannot be deleted: ") + std::strerror(errno);
  }
  if (renameat2(dirFd, temporary.c_str(), dirFd, found.listName.c_str(), RENAME_NOREPLACE) != 0) {
    return std::string("the old list cannot take its name back: ") + std::strerror(errno);
  }
  return "";
}

// The host's words for a failure, which a sysop of a Linux node reads; the
// DOS message of the shared code where it noted none.
std::string FailureText(ErrorNumber error) {
  const std::string_view words = NotedHostReason();
  return words.empty() ? std::string(ErrorMessage(error)) : std::string(words);
}

// The name of this run's user, for the reasons that name who may not write.
std::string RunningUser() {
  if (const struct passwd* user = getpwuid(geteuid())) return user->pw_name;
  return "user " + std::to_string(geteuid());
}

// Why the list cannot be rewritten now, found without touching it, with what
// mends it; "" when nothing stands in the way. A FILES.$$$ beside the list is
// a stopped rewrite's, and the list beside it may be the part of a new one
// that was written: the list is not read then, and the rename would never
// replace it. One that is the old list of an owed count's stopped rewrite is
// put back by the next run (CountOwed); another is the sysop's to recover.
std::string WhyNotNow(const FoundList& found, const std::vector<OwedCount>& owed) {
  const std::string shownDir = ShowHost(found.shownDir, true);
  std::string temporary;
  if (FindEntry(found.dir.fd, "FILES.$$$", temporary) == 0 && !temporary.empty()) {
    ListStamp left;
    const bool ours = StampOf(found.dir.fd, temporary, left) &&
                      std::any_of(owed.begin(), owed.end(), [&](const OwedCount& count) {
                        return count.stamp.set && SameStamp(count.stamp, left);
                      });
    if (ours) {
      return temporary +
             " is the old list of a rewrite that was stopped: leave it there; the "
             "next run puts it back and counts this after it";
    }
    return temporary +
           " is there, left by a rewrite that was stopped: recover the list as "
           "tallyman(1) says under FILES.$$$ AND RECOVERY; the next run counts it then";
  }
  if (faccessat(found.dir.fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    const std::string why = std::strerror(errno);
    const std::string user = RunningUser();
    return "its directory may not be written by " + user + " (" + why +
           "): the next run counts it once " + user + " may write in " + shownDir;
  }
  struct stat status;
  if (fstatat(found.dir.fd, found.listName.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode) &&
      (DosAttributes(status, found.listName) & kAttributeReadOnly) != 0) {
    return "the list is read-only (no write permission for its owner), so its old copy could not "
           "be deleted after a rewrite: the next run counts it once its owner may write it "
           "(chmod u+w)";
  }
  if (const RenameBlock block = FindRenameBlock(found.dir, found.listName); block.err != 0) {
    return std::string(block.onDirectory ? "its directory " : "the list ") +
           std::string(block.what) + ", so it cannot be renamed (" + std::strerror(block.err) +
           "): the next run counts it once that is undone";
  }
  return "";
}

// Why a rewrite stopped, and what becomes of the count: a rewrite stopped
// before the list was renamed left it as it was; one stopped after it left
// the old list whole in FILES.$$$, which the next run puts back first.
std::string StoppedRewriteText(const RewriteStop& stop, const FoundList& found) {
  const SiteAction action = ActionOf(stop.site);
  const std::string subject = action.subject == Subject::kTemporaryList
                                  ? TemporaryListName(found.listName)
                                  : found.listName;
  std::string text = std::string(action.operation) + " " + subject + ": " + FailureText(stop.error);
  const bool touched =
      stop.site != kSiteListCheck && stop.site != kSiteListRights && stop.site != kSiteListRename;
  if (!touched) return text + "; the list is as it was, and the next run tries again";
  return text + "; the old list is whole in " + TemporaryListName(found.listName) +
         ": leave it there, and the next run puts it back and counts again";
}

// The edits a rewrite of the list would make, the list read by the rewrite's
// own reading rules; kNoError, or why the list cannot be read. With
// `earlier`, the lines earlier predicted rewrites edited are taken as they
// left them, and this one's edits are recorded there.
ErrorNumber PredictEdits(const FoundList& found, std::vector<CounterEdit>& edits,
                         EditedListLines* earlier) {
  FileIdentity identity;
  FileHandle file = -1;
  ClearHostError();
  ErrorNumber error = TryCheckPlainFile(found.dir, found.listName, identity);
  if (error == kNoError) error = TryOpenEntryForReading(found.dir, found.listName, identity, file);
  if (error != kNoError) return error;
  ListReader list;
  StartListReader(list, file, kSiteOldListRead, OnReadError::kEndStream);
  ListPiece piece;
  std::string edited;
  while (NextListPiece(list, piece)) {
    CounterEdit edit;
    std::string_view text = piece.text;
    const auto before =
        earlier != nullptr ? earlier->find(piece.line) : EditedListLines::iterator();
    if (earlier != nullptr && before != earlier->end()) text = before->second;
    if (piece.editable && IsLineOf(text, found.fileName, kAnyCaseWholeLines) &&
        EditLine(text, found.fileName, kAnyCaseWholeLines, edited, &edit)) {
      edit.line = piece.line;
      edits.push_back(edit);
      if (earlier != nullptr) (*earlier)[piece.line] = edited;
    }
  }
  // A failed read ends the reading with its DOS number (the host's words noted).
  const auto readError = static_cast<ErrorNumber>(list.lines.stream.readError);
  TryCloseFile(file);
  return readError;
}

Tally NoLineOf(const FoundList& found) {
  return Refused(Outcome::kWaiting,
                 "no line of the list begins with " + ShowHost(found.fileName, true),
                 ShownListPath(found));
}

}  // namespace

Tally CountOwed(BinkdState& state, size_t index, const std::vector<Area>& areas,
                const std::string& statePath, std::string& saveError) {
  OwedCount& owed = state.owed[index];
  FoundList found;
  Tally tally;
  if (!FindListOf(owed, areas, LockKind::kExclusive, found, tally)) return tally;
  const std::string listPath = ListPath(found);
  auto done = [&](Tally result) {
    ReleaseDirectory(found.dir);
    result.list = ShownListPath(found);
    return result;
  };
  const HeldDirectory& dir = found.dir;
  if (owed.stamp.set) {
    if (std::string why = PutBackStoppedRewrite(found, owed); !why.empty()) {
      return done(Refused(Outcome::kOwed, TriedAgain(why)));
    }
    ListStamp now;
    if (!StampOf(dir.fd, found.listName, now) || !SameStamp(now, owed.stamp)) {
      return done(Refused(Outcome::kCountedThen, "counted by a run that was stopped"));
    }
  }
  if (std::string why = WhyNotNow(found, state.owed); !why.empty()) {
    owed.stamp = ListStamp();  // the list is as it was stamped, when it was
    return done(Refused(Outcome::kOwed, std::move(why)));
  }
  // A list with no line of the file would come out as it was: it is left alone.
  std::vector<CounterEdit> predicted;
  if (ErrorNumber error = PredictEdits(found, predicted, nullptr); error != kNoError) {
    return done(Refused(Outcome::kOwed, TriedAgain(FailureText(error))));
  }
  if (predicted.empty()) return done(NoLineOf(found));
  if (!StampOf(dir.fd, found.listName, owed.stamp)) {
    return done(Refused(Outcome::kOwed, TriedAgain(std::string("the list cannot be looked at: ") +
                                                   std::strerror(errno))));
  }
  if (!SaveState(statePath, state, saveError)) return done(Refused(Outcome::kOwed, saveError));

  RewriteFiles files;
  NoteSubject(Subject::kList, listPath, listPath);
  const RewriteStop stop = TryRewriteList(dir, found.listName, TemporaryListName(found.listName),
                                          found.fileName, kAnyCaseWholeLines, files, &tally.edits);
  CloseRewriteFiles(files);
  if (stop.error == kNoError) {
    tally.outcome = Outcome::kCounted;
    return done(std::move(tally));
  }
  // A list the stopped rewrite left as it stood is no sign of a count: the
  // stamp goes, or the next run would take any later change of the list,
  // another count's rewrite among them, for this one.
  ListStamp now;
  if (StampOf(dir.fd, found.listName, now) && SameStamp(now, owed.stamp)) owed.stamp = ListStamp();
  return done(Refused(Outcome::kOwed, StoppedRewriteText(stop, found)));
}

Tally PredictOwed(const BinkdState& state, size_t index, const std::vector<Area>& areas,
                  PredictedLists& earlier) {
  const OwedCount& owed = state.owed[index];
  FoundList found;
  Tally tally;
  if (!FindListOf(owed, areas, LockKind::kShared, found, tally)) return tally;
  const std::string listPath = ShownListPath(found);
  // A count whose rewrite was stopped finds the old list back first.
  const std::string why = owed.stamp.set ? "" : WhyNotNow(found, state.owed);
  if (!why.empty()) {
    ReleaseDirectory(found.dir);
    return Refused(Outcome::kOwed, why, listPath);
  }
  tally.list = listPath;
  struct stat dirStatus;
  EditedListLines* edited = nullptr;
  if (fstat(found.dir.fd, &dirStatus) == 0) {
    edited = &earlier[{dirStatus.st_dev, dirStatus.st_ino, found.listName}];
  }
  const ErrorNumber error = PredictEdits(found, tally.edits, edited);
  ReleaseDirectory(found.dir);
  if (error != kNoError) return Refused(Outcome::kOwed, TriedAgain(FailureText(error)), listPath);
  if (tally.edits.empty()) return NoLineOf(found);
  tally.outcome = Outcome::kCounted;
  return tally;
}
