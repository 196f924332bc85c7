// The file operations as the program calls them: each failure ends the run
// through the fatal report, at the caller's site.
#include "dosfs/dosfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dosfs/dosops.h"
#include "dosfs/openfiles.h"
#include "fail/fatal.h"

namespace {

void RaiseOnError(int error, Site site) {
  if (error != 0) Raise(error, site);
}

}  // namespace

FileHandle OpenForReading(const std::string& hostPath, Site site) {
  FileHandle file = -1;
  RaiseOnError(TryOpenForReading(hostPath, file), site);
  return file;
}

FileHandle CreateForWriting(const std::string& hostPath, Site site) {
  FileHandle file = -1;
  RaiseOnError(TryCreateForWriting(hostPath, file), site);
  return file;
}

size_t ReadFile(FileHandle file, char* buffer, size_t size, Site site) {
  size_t got = 0;
  RaiseOnError(TryReadFile(file, buffer, size, got), site);
  return got;
}

void WriteFile(FileHandle file, const char* data, size_t size, Site site) {
  RaiseOnError(TryWriteFile(file, data, size), site);
}

void SyncFile(FileHandle file, Site site) { RaiseOnError(TrySyncFile(file), site); }

void CloseFile(FileHandle file, Site site) { RaiseOnError(TryCloseFile(file), site); }

void TakeOwnerAndMode(FileHandle file, FileHandle from) {
  OpenFile* open = FileOf(file);
  OpenFile* source = FileOf(from);
  struct stat old;
  if (open == nullptr || source == nullptr || fstat(source->fd, &old) != 0) return;
  // Only root may give a file away; a plain user can still set a group of its own.
  if (fchown(open->fd, old.st_uid, old.st_gid) != 0 && errno == EPERM) {
    (void)!fchown(open->fd, static_cast<uid_t>(-1), old.st_gid);
  }
  // After the owner: a change of owner clears the set-id bits.
  (void)!fchmod(open->fd, (old.st_mode & 07777) | S_IWUSR);
}

void RenameEntry(const std::string& dir, const std::string& from, const std::string& to,
                 Site site) {
  RaiseOnError(TryRenameEntry(dir, from, to), site);
}

void DeleteEntry(const std::string& hostPath, Site site) {
  RaiseOnError(TryDeleteEntry(hostPath), site);
}

bool IsOpen(FileHandle file) { return FileOf(file) != nullptr; }

int CloseForReport(FileHandle file) { return TryCloseFile(file); }
