#include "binkd/tally.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "check/showtext.h"
#include "count/linebegins.h"
#include "count/lineedit.h"
#include "count/listpieces.h"
#include "count/rewrite.h"
#include "count/tempname.h"
#include "dosfs/dosentry.h"
#include "dosfs/dosio.h"
#include "dosfs/dosname.h"
#include "dosfs/helddir.h"
#include "dosfs/listing.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

// The list of a sent file, found beneath its area.
struct FoundList {
  int dirFd = -1;
  std::string dirPath;  // for the reports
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

// False with `tally` set when the sent file has no list to be counted in.
bool FindListOf(const OwedCount& owed, const std::vector<Area>& areas, FoundList& found,
                Tally& tally) {
  const AreaFile file = FindArea(areas, owed.path);
  if (file.area == nullptr) {
    tally = Refused(Outcome::kNotCounted, "it lies in no file area (--areas)");
    return false;
  }
  found.fileName = file.name;
  found.dirPath = file.directory.empty() ? file.area->path : Join(file.area->path, file.directory);
  const int fd = OpenBeneath(*file.area, file.directory);
  if (fd == -ELOOP || fd == -EXDEV) {
    tally = Refused(Outcome::kNotCounted, "the way to " + ShowHost(found.dirPath, true) +
                                              " leaves the area " +
                                              ShowHost(file.area->path, true) + " through a link");
    return false;
  }
  if (fd == -ENOENT || fd == -ENOTDIR) {
    tally = Refused(Outcome::kNotCounted,
                    "its directory " + ShowHost(found.dirPath, true) + " is not there");
    return false;
  }
  if (fd < 0) {
    tally = Refused(Outcome::kOwed, "its directory " + ShowHost(found.dirPath, true) +
                                        " cannot be opened: " + std::strerror(-fd));
    return false;
  }
  found.dirFd = fd;
  if (int err = FindListName(fd, owed.stamp.set, found.listName)) {
    close(fd);
    tally = Refused(Outcome::kOwed, "the directory " + ShowHost(found.dirPath, true) +
                                        " cannot be read: " + std::strerror(err));
    return false;
  }
  if (found.listName.empty()) {
    close(fd);
    tally = Refused(Outcome::kNotCounted, "no FILES.BBS in " + ShowHost(found.dirPath, true));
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

// Waits for the directory's lock, saying so once it has waited a while; false
// when it is still held at the end of the wait.
bool LockWithin(int fd, const std::string& dirPath, const LockWait& wait) {
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) return true;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= std::chrono::seconds(wait.giveUpSeconds)) return false;
    if (!told && waited >= std::chrono::seconds(wait.noticeSeconds)) {
      std::fprintf(stderr, "tallyman-binkd: waiting for %s, locked by another program\n",
                   ShowHost(dirPath, true).c_str());
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A rewrite that was stopped between the rename of the list and the delete
// of its old copy left FILES.$$$ with the list as stamped: the new list may
// be incomplete, so it goes and the old list takes its name back.
std::string PutBackStoppedRewrite(const FoundList& found, const OwedCount& owed) {
  const std::string temporary = TemporaryListName(found.listName);
  ListStamp old;
  if (!StampOf(found.dirFd, temporary, old) || !SameStamp(old, owed.stamp)) return "";
  if (unlinkat(found.dirFd, found.listName.c_str(), 0) != 0 && errno != ENOENT) {
    return std::string("the incomplete new list cannot be deleted: ") + std::strerror(errno);
  }
  if (renameat2(found.dirFd, temporary.c_str(), found.dirFd, found.listName.c_str(),
                RENAME_NOREPLACE) != 0) {
    return std::string("the old list cannot take its name back: ") + std::strerror(errno);
  }
  return "";
}

std::string FailureText(const RewriteStop& stop) {
  std::string text = ErrorMessage(stop.error);
  const std::string_view words = NotedHostReason();
  if (!words.empty()) text += " (" + std::string(words) + ")";
  return text;
}

}  // namespace

Tally CountOwed(BinkdState& state, size_t index, const std::vector<Area>& areas,
                const std::string& statePath, const LockWait& wait, std::string& saveError) {
  OwedCount& owed = state.owed[index];
  FoundList found;
  Tally tally;
  if (!FindListOf(owed, areas, found, tally)) return tally;
  const std::string listPath = Join(found.dirPath, found.listName);
  HeldDirectory dir;
  dir.fd = found.dirFd;
  dir.path = found.dirPath;
  auto done = [&](Tally result) {
    ReleaseDirectory(dir);
    result.list = listPath;
    return result;
  };
  if (!LockWithin(dir.fd, found.dirPath, wait)) {
    return done(Refused(Outcome::kOwed, "its directory stays locked by another program"));
  }
  ListStamp now;
  if (owed.stamp.set) {
    if (std::string why = PutBackStoppedRewrite(found, owed); !why.empty()) {
      return done(Refused(Outcome::kOwed, why));
    }
    if (!StampOf(dir.fd, found.listName, now) || !SameStamp(now, owed.stamp)) {
      return done(Refused(Outcome::kCountedThen, "counted by a run that was stopped"));
    }
  }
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
  if (stop.error != kNoError) return done(Refused(Outcome::kOwed, FailureText(stop)));
  if (tally.edits.empty()) {
    return done(Refused(Outcome::kNotCounted,
                        "no line of the list begins with " + ShowHost(found.fileName, true)));
  }
  tally.outcome = Outcome::kCounted;
  return done(std::move(tally));
}

Tally PredictOwed(const OwedCount& owed, const std::vector<Area>& areas) {
  FoundList found;
  Tally tally;
  if (!FindListOf(owed, areas, found, tally)) return tally;
  const std::string listPath = Join(found.dirPath, found.listName);
  HeldDirectory dir;
  dir.fd = found.dirFd;
  dir.path = found.dirPath;
  tally.list = listPath;
  FileIdentity identity;
  FileHandle file = -1;
  ClearHostError();
  ErrorNumber error = TryCheckPlainFile(dir, found.listName, identity);
  if (error == kNoError) error = TryOpenEntryForReading(dir, found.listName, identity, file);
  if (error != kNoError) {
    ReleaseDirectory(dir);
    return Refused(Outcome::kOwed, FailureText({error, kSiteListCheck}), listPath);
  }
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
      tally.edits.push_back(edit);
    }
    line += piece.endsSubLine;
  }
  TryCloseFile(file);
  struct stat status;
  const std::string temporary = TemporaryListName(found.listName);
  const bool leftOver = fstatat(dir.fd, temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  const bool writable = faccessat(dir.fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
  ReleaseDirectory(dir);
  if (leftOver) {
    return Refused(Outcome::kOwed, temporary + " is there, left by an earlier run", listPath);
  }
  if (!writable) return Refused(Outcome::kOwed, "its directory may not be written", listPath);
  if (tally.edits.empty()) {
    return Refused(Outcome::kNotCounted,
                   "no line of the list begins with " + ShowHost(found.fileName, true), listPath);
  }
  tally.outcome = Outcome::kCounted;
  return tally;
}
