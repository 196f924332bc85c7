// Opening, reading, writing and closing files through the open-file table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dosfs/dosdir.h"
#include "dosfs/doserror.h"
#include "dosfs/dosops.h"
#include "dosfs/openfiles.h"
#include "fail/errors.h"

namespace {

int OpenRetrying(const std::string& path, int flags) {
  int fd;
  do {
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The disk took fewer bytes than it was given.
bool IsShortWrite(int error) { return error == kDiskFull; }

// Writes the buffer out. On a failure the buffer counts as empty from that
// moment, never written again; a file the disk could not take it all for is
// closed and released at once.
int WriteBufferOut(FileHandle file, OpenFile& open) {
  size_t done = 0;
  while (done < open.buffered) {
    ssize_t written = write(open.fd, open.buffer + done, open.buffered - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    const int error = DosError(written == 0 ? ENOSPC : errno, DosOp::kWrite);
    open.buffered = 0;
    if (IsShortWrite(error)) {
      close(open.fd);
      ReleaseHandle(file);
    }
    return error;
  }
  open.buffered = 0;
  return 0;
}

}  // namespace

int TryOpenForReading(const std::string& hostPath, FileHandle& file) {
  const FileHandle handle = FreeHandle();
  if (handle < 0) return kFileNotFound;  // no file handle is free
  int fd = OpenRetrying(hostPath, O_RDONLY);
  if (fd < 0) {
    const int err = errno;
    return DosError(err, DosOp::kOpenForReading, IsHostDirectory(HostParent(hostPath)));
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    return kPathFileAccessError;  // a directory is not a file to read
  }
  TakeHandle(handle, fd, status, false);
  file = handle;
  return 0;
}

int TryCreateForWriting(const std::string& hostPath, FileHandle& file) {
  struct stat existing;
  if (stat(hostPath.c_str(), &existing) == 0) {
    if (IsOpenFile(existing.st_dev, existing.st_ino)) return kFileAlreadyOpen;
    // Read-only is a file without the owner-write bit, and DOS refuses to empty it.
    if (S_ISREG(existing.st_mode) && (existing.st_mode & S_IWUSR) == 0) {
      return kPathFileAccessError;
    }
  }
  const FileHandle handle = FreeHandle();
  if (handle < 0) return kTooManyFiles;  // no file handle is free
  int fd = OpenRetrying(hostPath, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return DosError(errno, DosOp::kCreate);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    int error = DosError(errno, DosOp::kCreate);
    close(fd);
    return error;
  }
  TakeHandle(handle, fd, status, true);
  file = handle;
  return 0;
}

int TryReadFile(FileHandle file, char* buffer, size_t size, size_t& got) {
  got = 0;
  OpenFile* open = FileOf(file);
  if (open == nullptr) return DosError(EBADF, DosOp::kRead);
  ssize_t count;
  do {
    count = read(open->fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return DosError(errno, DosOp::kRead);
  got = static_cast<size_t>(count);
  return 0;
}

int TryWriteFile(FileHandle file, const char* data, size_t size) {
  OpenFile* open = FileOf(file);
  if (open == nullptr || !open->writing) return DosError(EBADF, DosOp::kWrite);
  while (size > 0) {
    if (open->buffered == kWriteBufferSize) {
      if (int error = WriteBufferOut(file, *open)) return error;
    }
    size_t piece = std::min(size, kWriteBufferSize - open->buffered);
    std::memcpy(open->buffer + open->buffered, data, piece);
    open->buffered += piece;
    data += piece;
    size -= piece;
  }
  return 0;
}

int TrySyncFile(FileHandle file) {
  OpenFile* open = FileOf(file);
  if (open == nullptr) return DosError(EBADF, DosOp::kSync);
  if (int error = WriteBufferOut(file, *open)) return error;
  int result;
  do {
    result = fsync(open->fd);
  } while (result != 0 && errno == EINTR);
  // A file that cannot be synchronised (a device, a pipe) has nothing to flush.
  if (result != 0 && errno != EINVAL && errno != EROFS) return DosError(errno, DosOp::kSync);
  return 0;
}

int TryCloseFile(FileHandle file) {
  OpenFile* open = FileOf(file);
  if (open == nullptr) return 0;
  int error = WriteBufferOut(file, *open);
  if (FileOf(file) == nullptr) return error;  // the failed write closed it
  // A close interrupted by a signal has still released the descriptor on Linux.
  if (close(open->fd) != 0 && errno != EINTR && error == 0) error = DosError(errno, DosOp::kClose);
  ReleaseHandle(file);
  return error;
}
