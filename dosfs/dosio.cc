// Opening, reading, writing and closing files through the open-file table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dosfs/bytesum.h"
#include "dosfs/dosdir.h"
#include "dosfs/doserror.h"
#include "dosfs/dosops.h"
#include "dosfs/openfiles.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

int OpenRetrying(int dirFd, const std::string& path, int flags) {
  int fd;
  do {
    // A new file is the owner's alone until it takes the old list's mode.
    fd = openat(dirFd, path.c_str(), flags | O_CLOEXEC, 0600);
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
      AddBytes(open.writtenSum, open.buffer + done, static_cast<size_t>(written));
      open.written += static_cast<uint64_t>(written);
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

// Another program wrote to the list: the DOS message of a sharing violation.
int OtherWriter(const char* which) {
  NoteHostReason(std::string("another program wrote to the ") + which + " list");
  return kPermissionDenied;
}

int NoFreeHandle(int error) {
  NoteHostReason("no file handle is free");
  return error;
}

}  // namespace

int TryOpenForReading(const std::string& hostPath, FileHandle& file) {
  const FileHandle handle = FreeHandle();
  if (handle < 0) return NoFreeHandle(kFileNotFound);
  int fd = OpenRetrying(AT_FDCWD, hostPath, O_RDONLY);
  if (fd < 0) {
    const int err = errno;
    return DosError(err, DosOp::kOpenForReading, IsHostDirectory(HostParent(hostPath)));
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    NoteHostReason("a directory, not a file");
    return kPathFileAccessError;
  }
  TakeHandle(handle, fd, status, false);
  file = handle;
  return 0;
}

int TryOpenEntryForReading(const HeldDirectory& dir, const std::string& name, FileIdentity identity,
                           FileHandle& file) {
  const FileHandle handle = FreeHandle();
  if (handle < 0) return NoFreeHandle(kFileNotFound);
  // Without following a link, and without waiting for a writer should a
  // FIFO have taken the file's place.
  int fd = OpenRetrying(dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0 && errno == ELOOP) {
    NoteHostReason("a symbolic link has taken its place");
    return kPathFileAccessError;
  }
  if (fd < 0) return DosError(errno, DosOp::kOpenForReading);
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_dev != identity.dev ||
      status.st_ino != identity.ino) {
    close(fd);
    NoteHostReason("another entry has taken its place");
    return kPathFileAccessError;
  }
  fcntl(fd, F_SETFL, 0);
  TakeHandle(handle, fd, status, false);
  file = handle;
  return 0;
}

int TryCreateEntry(const HeldDirectory& dir, const std::string& name, FileHandle& file) {
  const FileHandle handle = FreeHandle();
  if (handle < 0) return NoFreeHandle(kTooManyFiles);
  // Readable too, so that what was written can be checked before the old copy goes.
  int fd = OpenRetrying(dir.fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND);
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

int TryCheckWrittenWhole(FileHandle file) {
  OpenFile* open = FileOf(file);
  if (open == nullptr || !open->writing) return DosError(EBADF, DosOp::kRead);
  if (int error = WriteBufferOut(file, *open)) return error;
  struct stat status;
  if (fstat(open->fd, &status) != 0) return DosError(errno, DosOp::kRead);
  if (static_cast<uint64_t>(status.st_size) != open->written) return OtherWriter("new");
  // The size alone does not show bytes overwritten in place: read them back.
  static char block[kWriteBufferSize];
  ByteSum sum;
  for (off_t at = 0; at < status.st_size;) {
    ssize_t got = pread(open->fd, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DosError(errno, DosOp::kRead);
    if (got == 0) return OtherWriter("new");
    AddBytes(sum, block, static_cast<size_t>(got));
    at += got;
  }
  return SumValue(sum) == SumValue(open->writtenSum) ? 0 : OtherWriter("new");
}

int TryCheckUnchanged(FileHandle file) {
  OpenFile* open = FileOf(file);
  if (open == nullptr) return DosError(EBADF, DosOp::kRead);
  struct stat status;
  if (fstat(open->fd, &status) != 0) return DosError(errno, DosOp::kRead);
  const bool same = status.st_size == open->openedSize &&
                    status.st_mtim.tv_sec == open->openedTime.tv_sec &&
                    status.st_mtim.tv_nsec == open->openedTime.tv_nsec;
  return same ? 0 : OtherWriter("old");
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
