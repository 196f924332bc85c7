#include "binkd/tally.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "check/showtext.h"
#include "count/linebegins.h"
#include "count/lineedit.h"
#include "count/listpieces.h"
#include "count/rewrite.h"
#include "count/tempname.h"
#include "dosfs/dirlock.h"
#include "dosfs/dosentry.h"
#include "dosfs/dosio.h"
#include "dosfs/dosname.h"
#include "dosfs/helddir.h"
#include "dosfs/listing.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

constexpr std::string_view kProgram = "tallyman-binkd";

// The list of a sent file, found beneath its area, in its open directory.
struct FoundList {
  HeldDirectory dir;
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

Tally Refused(Outcome outcome, std::string reason, std::string list = "") {
  Tally tally;
  tally.outcome = outcome;
  tally.reason = std::move(reason);
  tally.list = std::move(list);
  return tally;
}

std::string ListPath(const FoundList& found) { return Join(found.dir.path, found.listName); }

// Opens the sent file's directory beneath its area and locks it, `kind`;
// false with `tally` set when the file has no list to be counted in, or the
// directory cannot be had now.
bool FindListOf(const OwedCount& owed, const std::vector<Area>& areas, LockKind kind,
                FoundList& found, Tally& tally) {
  const AreaFile file = FindArea(areas, owed.path);
  if (file.area == nullptr) {
    tally = Refused(Outcome::kNotCounted, "it lies in no file area (--areas)");
    return false;
  }
  found.fileName = file.name;
  const std::string shownDir = ShowHost(file.directory, true);
  const int fd = OpenAreaDirectory(file, O_RDONLY | O_DIRECTORY);
  if (fd < 0 && errno == EXDEV) {
    tally = Refused(Outcome::kNotCounted, "the way to " + shownDir + " leaves the area " +
                                              ShowHost(file.area->path, true) + " through a link");
    return false;
  }
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)) {
    tally = Refused(Outcome::kNotCounted,
                    "its directory " + shownDir + " is not there: " + std::strerror(errno));
    return false;
  }
  if (fd < 0) {
    tally = Refused(Outcome::kOwed,
                    "its directory " + shownDir + " cannot be opened: " + std::strerror(errno));
    return false;
  }
  found.dir.fd = fd;
  found.dir.root = file.area->path;
  found.dir.path = file.directory;
  std::string failure;
  if (LockForCompanion(found.dir, kind, kProgram, ShowHost(file.directory, LocaleIsUtf8()),
                       failure) != 0) {
    ReleaseDirectory(found.dir);
    tally = Refused(Outcome::kOwed, failure);
    return false;
  }
  if (int err = FindListName(fd, owed.stamp.set, found.listName)) {
    ReleaseDirectory(found.dir);
    tally = Refused(Outcome::kOwed,
                    "the directory " + shownDir + " cannot be read: " + std::strerror(err));
    return false;
  }
  if (found.listName.empty()) {
    ReleaseDirectory(found.dir);
    tally = Refused(Outcome::kNotCounted, "no FILES.BBS in " + shownDir);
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

std::string FailureText(ErrorNumber error) {
  std::string text = ErrorMessage(error);
  const std::string_view words = NotedHostReason();
  if (!words.empty()) text += " (" + std::string(words) + ")";
  return text;
}

// The edits a rewrite of the list would make, the list read by the rewrite's
// own reading rules; kNoError, or why the list cannot be read.
ErrorNumber PredictEdits(const FoundList& found, std::vector<CounterEdit>& edits) {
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
  size_t line = 1;
  while (NextListPiece(list, piece)) {
    CounterEdit edit;
    if (piece.editable && IsLineOf(piece.text, found.fileName, kAnyCaseWholeLines) &&
        EditLine(piece.text, found.fileName, kAnyCaseWholeLines, edited, &edit)) {
      edit.line = line;
      edits.push_back(edit);
    }
    line += piece.endsSubLine;
  }
  // A failed read ends the reading with its DOS number (the host's words noted).
  const auto readError = static_cast<ErrorNumber>(list.lines.readError);
  TryCloseFile(file);
  return readError;
}

Tally NoLineOf(const FoundList& found) {
  return Refused(Outcome::kNotCounted,
                 "no line of the list begins with " + ShowHost(found.fileName, true),
                 ListPath(found));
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
    result.list = listPath;
    return result;
  };
  const HeldDirectory& dir = found.dir;
  if (owed.stamp.set) {
    if (std::string why = PutBackStoppedRewrite(found, owed); !why.empty()) {
      return done(Refused(Outcome::kOwed, why));
    }
    ListStamp now;
    if (!StampOf(dir.fd, found.listName, now) || !SameStamp(now, owed.stamp)) {
      return done(Refused(Outcome::kCountedThen, "counted by a run that was stopped"));
    }
  }
  // A list with no line of the file would come out as it was: it is left alone.
  std::vector<CounterEdit> predicted;
  if (ErrorNumber error = PredictEdits(found, predicted); error != kNoError) {
    return done(Refused(Outcome::kOwed, FailureText(error)));
  }
  if (predicted.empty()) return done(NoLineOf(found));
  if (!StampOf(dir.fd, found.listName, owed.stamp)) {
    return done(Refused(Outcome::kOwed,
                        std::string("the list cannot be looked at: ") + std::strerror(errno)));
  }
  if (!SaveState(statePath, state, saveError)) return done(Refused(Outcome::kOwed, saveError));

  RewriteFiles files;
  NoteSubject(Subject::kList, listPath, listPath);
  const RewriteStop stop = TryRewriteList(dir, found.listName, TemporaryListName(found.listName),
                                          found.fileName, kAnyCaseWholeLines, files, &tally.edits);
  CloseRewriteFiles(files);
  if (stop.error != kNoError) return done(Refused(Outcome::kOwed, FailureText(stop.error)));
  tally.outcome = Outcome::kCounted;
  return done(std::move(tally));
}

Tally PredictOwed(const OwedCount& owed, const std::vector<Area>& areas) {
  FoundList found;
  Tally tally;
  if (!FindListOf(owed, areas, LockKind::kShared, found, tally)) return tally;
  const std::string listPath = ListPath(found);
  tally.list = listPath;
  const ErrorNumber error = PredictEdits(found, tally.edits);
  struct stat status;
  const std::string temporary = TemporaryListName(found.listName);
  const bool leftOver = fstatat(found.dir.fd, temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  const bool writable = faccessat(found.dir.fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
  ReleaseDirectory(found.dir);
  if (error != kNoError) return Refused(Outcome::kOwed, FailureText(error), listPath);
  if (tally.edits.empty()) return NoLineOf(found);
  if (leftOver) {
    return Refused(Outcome::kOwed, temporary + " is there, left by an earlier run", listPath);
  }
  if (!writable) return Refused(Outcome::kOwed, "its directory may not be written", listPath);
  tally.outcome = Outcome::kCounted;
  return tally;
}
