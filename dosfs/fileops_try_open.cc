// Opening, reading, writing and closing files through the open-file table.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dosfs/bytesum.h"
#include "dosfs/diskadvice.h"
#include "dosfs/doserror.h"
#include "dosfs/dospath.h"
#include "dosfs/fileops_try.h"
#include "dosfs/flush.h"
#include "dosfs/nowait.h"
#include "dosfs/openfiles.h"
#include "fail/context.h"
#include "fail/errors.h"

namespace {

int OpenRetrying(int dirFd, const std::string& path, int flags, mode_t mode = 0600) {
  int fd;
  do {
    fd = openat(dirFd, path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The disk took fewer bytes than it was given.
bool IsShortWrite(int error) { return error == kDiskFull; }

// Every this many bytes written the disk is asked to start writing them, so
// that the flush before the old list goes finds little left to do; every this
// many bytes copied from the old list the page cache may drop them.
constexpr uint64_t kAdviceStep = uint64_t{8} << 20;

void StartWriteback(OpenFile& open) {
  if (open.written - open.writebackFrom < kAdviceStep) return;
  AdviseWriteback(open.fd, open.writebackFrom, open.written - open.writebackFrom);
  open.writebackFrom = open.written;
}

// Closes a descriptor once no advice for it waits: its number could then
// name another file. Gives 0 or the error; a close interrupted by a signal
// has still released the descriptor on Linux.
int CloseDescriptor(int fd) {
  FinishAdvice();
  if (close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

// Writes the pieces out in order, on through short writes, and adds them to
// the file's sum. A file the disk could not take them all for is closed and
// released at once.
ErrorNumber WritePieces(FileHandle file, OpenFile& open, iovec* pieces, size_t count) {
  while (count > 0 && pieces->iov_len == 0) ++pieces, --count;
  while (count > 0) {
    ssize_t written = count == 1 ? write(open.fd, pieces->iov_base, pieces->iov_len)
                                 : writev(open.fd, pieces, static_cast<int>(count));
    if (written > 0) {
      open.written += static_cast<uint64_t>(written);
      for (auto left = static_cast<size_t>(written); left > 0;) {
        size_t taken = std::min(left, pieces->iov_len);
        AddBytes(open.writtenSum, static_cast<const char*>(pieces->iov_base), taken);
        pieces->iov_base = static_cast<char*>(pieces->iov_base) + taken;
        pieces->iov_len -= taken;
        left -= taken;
        if (pieces->iov_len == 0) ++pieces, --count;
      }
      while (count > 0 && pieces->iov_len == 0) ++pieces, --count;
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    const ErrorNumber error = DosError(written == 0 ? ENOSPC : errno, DosOp::kWrite);
    if (IsShortWrite(error)) {
      (void)CloseDescriptor(open.fd);
      ReleaseHandle(file);
    }
    return error;
  }
  StartWriteback(open);
  return kNoError;
}

// Writes the buffer out. On a failure the buffer counts as empty from that
// moment, never written again.
ErrorNumber WriteBufferOut(FileHandle file, OpenFile& open) {
  iovec piece{open.buffer, open.buffered};
  open.buffered = 0;
  return WritePieces(file, open, &piece, 1);
}

// Another program wrote to the list: the DOS message of a sharing violation.
ErrorNumber OtherWriter(const char* which) {
  NoteHostReason(std::string("another program wrote to the ") + which + " list");
  return kPermissionDenied;
}

ErrorNumber NoFreeHandle(ErrorNumber error) {
  NoteHostReason("no file handle is free");
  return error;
}

}  // namespace

ErrorNumber TryOpenForReading(HostPlace place, FileHandle& file) {
  const FileHandle handle = FreeHandle();
  if (handle < 0) return NoFreeHandle(kFileNotFound);
  // A FIFO in a board directory opens at once, writer or not (nowait.h).
  int fd = OpenPlace(place, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    const std::string parent = HostParent(std::string(place.path));
    return DosError(err, DosOp::kOpenForReading, IsHostDirectory({place.root, parent}));
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    close(fd);
    NoteHostReason("a directory, not a file");
    return kPathFileAccessError;
  }
  if (int err = ClearNonBlocking(fd)) {
    close(fd);
    return DosError(err, DosOp::kOpenForReading);
  }
  TakeHandle(handle, fd, status, false);
  file = handle;
  return kNoError;
}

ErrorNumber TryOpenEntryForReading(const HeldDirectory& dir, const std::string& name,
                                   FileIdentity identity, FileHandle& file) {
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
  // O_NONBLOCK stays set: it changes nothing for the regular file this is.
  TakeHandle(handle, fd, status, false);
  file = handle;
  return kNoError;
}

ErrorNumber TryCreateEntry(const HeldDirectory& dir, const std::string& name, FileHandle& file,
                           mode_t mode) {
  const FileHandle handle = FreeHandle();
  if (handle < 0) return NoFreeHandle(kTooManyFiles);
  // Readable too, so that what was written can be checked before the old copy goes.
  int fd = OpenRetrying(dir.fd, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND, mode);
  if (fd < 0) return DosError(errno, DosOp::kCreate);
  NoteEntryMade(dir, name);
  struct stat status;
  if (fstat(fd, &status) != 0) {
    ErrorNumber error = DosError(errno, DosOp::kCreate);
    close(fd);
    return error;
  }
  TakeHandle(handle, fd, status, true);
  file = handle;
  return kNoError;
}

ErrorNumber TryReadFile(FileHandle file, char* buffer, size_t size, size_t& got) {
  got = 0;
  OpenFile* open = FileOf(file);
  if (open == nullptr) return DosError(EBADF, DosOp::kRead);
  ssize_t count;
  do {
    count = read(open->fd, buffer, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return DosError(errno, DosOp::kRead);
  got = static_cast<size_t>(count);
  return kNoError;
}

ErrorNumber TryWriteFile(FileHandle file, const char* data, size_t size) {
  const std::string_view bytes(data, size);
  return TryWriteSpans(file, &bytes, 1);
}

ErrorNumber TryWriteSpans(FileHandle file, const std::string_view* spans, size_t count) {
  OpenFile* open = FileOf(file);
  if (open == nullptr || !open->writing) return DosError(EBADF, DosOp::kWrite);
  for (const std::string_view* span = spans; span < spans + count; ++span) {
    if (span->empty()) continue;  // it may point nowhere
    // What fits is buffered like any write; a larger span goes out at once
    // behind the buffer, in one call, without a copy.
    if (span->size() <= kWriteBufferSize - open->buffered) {
      std::memcpy(open->buffer + open->buffered, span->data(), span->size());
      open->buffered += span->size();
      continue;
    }
    iovec pieces[] = {{open->buffer, open->buffered},
                      {const_cast<char*>(span->data()), span->size()}};
    open->buffered = 0;
    if (ErrorNumber error = WritePieces(file, *open, pieces, 2)) return error;
  }
  return kNoError;
}

ErrorNumber TryWriteStraight(FileHandle file, const std::string_view* spans, size_t count) {
  OpenFile* open = FileOf(file);
  if (open == nullptr || !open->writing) return DosError(EBADF, DosOp::kWrite);
  constexpr size_t kPiecesACall = 64;
  iovec pieces[kPiecesACall];
  size_t pieceCount = 0;
  if (open->buffered > 0) pieces[pieceCount++] = {open->buffer, open->buffered};
  open->buffered = 0;
  for (const std::string_view* span = spans; span < spans + count; ++span) {
    if (span->empty()) continue;  // it may point nowhere
    pieces[pieceCount++] = {const_cast<char*>(span->data()), span->size()};
    if (pieceCount == kPiecesACall) {
      if (ErrorNumber error = WritePieces(file, *open, pieces, pieceCount)) return error;
      pieceCount = 0;
    }
  }
  return pieceCount > 0 ? WritePieces(file, *open, pieces, pieceCount) : kNoError;
}

ErrorNumber TrySeekFile(FileHandle file, uint64_t offset) {
  OpenFile* open = FileOf(file);
  if (open == nullptr) return DosError(EBADF, DosOp::kRead);
  if (lseek(open->fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return DosError(errno, DosOp::kRead);
  return kNoError;
}

ErrorNumber TrySyncFile(FileHandle file) {
  OpenFile* open = FileOf(file);
  if (open == nullptr) return DosError(EBADF, DosOp::kSync);
  if (ErrorNumber error = WriteBufferOut(file, *open)) return error;
  return FlushToDisk(open->fd);
}

ErrorNumber TryCheckWrittenWhole(FileHandle file) {
  OpenFile* open = FileOf(file);
  if (open == nullptr || !open->writing) return DosError(EBADF, DosOp::kRead);
  if (ErrorNumber error = WriteBufferOut(file, *open)) return error;
  // Read back to the end, which a short read shows: a file longer or shorter
  // than what was written, or with other bytes, was written by someone else.
  static char block[size_t{256} * 1024];
  ByteSum sum;
  uint64_t at = 0;
  for (;;) {
    ssize_t got = pread(open->fd, block, sizeof block, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return DosError(errno, DosOp::kRead);
    AddBytes(sum, block, static_cast<size_t>(got));
    at += static_cast<uint64_t>(got);
    if (at > open->written) return OtherWriter("new");
    if (static_cast<size_t>(got) < sizeof block) break;
  }
  if (at != open->written) return OtherWriter("new");
  return SumValue(sum) == SumValue(open->writtenSum) ? kNoError : OtherWriter("new");
}

ErrorNumber TryCheckUnchanged(FileHandle file) {
  OpenFile* open = FileOf(file);
  if (open == nullptr) return DosError(EBADF, DosOp::kRead);
  struct stat status;
  if (fstat(open->fd, &status) != 0) return DosError(errno, DosOp::kRead);
  const bool same = status.st_size == open->openedSize &&
                    status.st_mtim.tv_sec == open->openedTime.tv_sec &&
                    status.st_mtim.tv_nsec == open->openedTime.tv_nsec;
  open->mode = status.st_mode;
  return same ? kNoError : OtherWriter("old");
}

struct stat StatusOf(FileHandle file) {
  struct stat status {};
  if (const OpenFile* open = FileOf(file)) {
    status.st_dev = open->dev;
    status.st_ino = open->ino;
    status.st_mode = open->mode;
    status.st_uid = open->owner;
    status.st_gid = open->group;
  }
  return status;
}

ErrorNumber TryCloseFile(FileHandle file) {
  OpenFile* open = FileOf(file);
  if (open == nullptr) return kNoError;
  ErrorNumber error = WriteBufferOut(file, *open);
  if (FileOf(file) == nullptr) return error;  // the failed write closed it
  if (int err = CloseDescriptor(open->fd); err != 0 && error == kNoError) {
    error = DosError(err, DosOp::kClose);
  }
  ReleaseHandle(file);
  return error;
}

// The cache drops only the pieces of memory (up to 2 MiB on a PC) that lie
// wholly in the range given, so the ranges are whole steps, each beginning
// where the last one ended.
void DropFromCache(FileHandle file, uint64_t upTo) {
  OpenFile* open = FileOf(file);
  const uint64_t end = upTo - upTo % kAdviceStep;
  if (open == nullptr || end <= open->dropFrom) return;
  AdviseDrop(open->fd, open->dropFrom, end - open->dropFrom);
  open->dropFrom = end;
}

bool IsOpen(FileHandle file) { return FileOf(file) != nullptr; }

ErrorNumber CloseForReport(FileHandle file) { return TryCloseFile(file); }
