// The program's table of open files: at most kMaxOpenFiles at once, each known
// by its descriptor and by the device and inode of the file it holds.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "dosfs/bytesum.h"
#include "dosfs/fileops.h"

// Output is written out in pieces of this size.
constexpr size_t kWriteBufferSize = size_t{64} * 1024;

struct OpenFile {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  bool writing = false;
  uid_t owner = 0;  // owner, group and mode at the open
  gid_t group = 0;
  mode_t mode = 0;
  off_t openedSize = 0;           // the size and modification time at the open,
  struct timespec openedTime {};  // to tell whether another program changed it
  uint64_t written = 0;           // bytes this run wrote to it, and their sum
  ByteSum writtenSum;
  uint64_t writebackFrom = 0;  // the first byte the disk has not been asked to write yet
  uint64_t dropFrom = 0;       // the first byte the page cache has not been let drop
  size_t buffered = 0;         // bytes waiting in `buffer`
  char buffer[kWriteBufferSize];
};

// The open file of a handle, or nullptr when the handle holds none.
OpenFile* FileOf(FileHandle file);

// A free handle, or -1 when all are in use.
FileHandle FreeHandle();

// Takes the handle into use for the descriptor `fd` of the file `status` describes.
void TakeHandle(FileHandle file, int fd, const struct stat& status, bool writing);

// Frees the handle; its descriptor must be closed already.
void ReleaseHandle(FileHandle file);

// Is the file of this device and inode one of the open files?
bool IsOpenFile(dev_t dev, ino_t ino);
