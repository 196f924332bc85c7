// The files of the fuzz targets: an in-memory file, which the program's file
// layer opens by its /proc path like any other host file, so that no disk is
// touched; the directory the new list is created in; the list copy between them.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "count/copylist.h"
#include "dosfs/fileops_raise.h"
#include "dosfs/helddir.h"
#include "tests/support/temp_dir.h"

class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("tallyman-fuzz", MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes the file hold exactly these bytes.
  void Fill(std::string_view bytes) const {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t put = pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (put <= 0) std::abort();
      done += static_cast<size_t>(put);
    }
  }

  std::string Bytes() const {
    struct stat status;
    if (fstat(fd_, &status) != 0) std::abort();
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t got = pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      if (got <= 0) std::abort();
      done += static_cast<size_t>(got);
    }
    return bytes;
  }

  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// A directory of its own for the new list, which is always created afresh
// (the program never writes over an entry that stands there).
class NewListDirectory {
 public:
  NewListDirectory() {
    if (HoldDirectory({.path = dir_.path()}, held_) != 0) std::abort();
  }
  ~NewListDirectory() { ReleaseDirectory(held_); }
  NewListDirectory(const NewListDirectory&) = delete;
  NewListDirectory& operator=(const NewListDirectory&) = delete;

  // The new list, created where the last one was removed.
  FileHandle Create() const {
    unlink(path_.c_str());
    return CreateEntry(held_, "FILES.BBS", kSiteNewListCreate);
  }

  std::string Bytes() const { return ReadFileBytes(path_); }

 private:
  TempDir dir_;  // removed with the list in it after the directory's release
  HeldDirectory held_;
  std::string path_ = dir_ / "FILES.BBS";
};

// The rewrite's copy of the old list `from` for `fileName`, made in `to`: the new list's bytes.
inline std::string CopiedList(const MemoryFile& from, const NewListDirectory& to,
                              std::string_view fileName) {
  FileHandle oldHandle = OpenForReading({.path = from.path()}, kSiteOldListOpen);
  FileHandle newHandle = to.Create();
  CopyList(oldHandle, newHandle, fileName);
  CloseFile(newHandle, kSiteNewListClose);
  CloseFile(oldHandle, kSiteOldListClose);
  return to.Bytes();
}
