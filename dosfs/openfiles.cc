/*
 * Keeps open files in a fixed array: the handle is the index, and an `fd` below 0 marks a free
 * slot. FreeHandle only finds a slot and TakeHandle claims it, so asking twice before taking gives
 * the same handle.
 */
#include "dosfs/openfiles.h"

namespace {

OpenFile openFiles[kMaxOpenFiles];

}  // namespace

OpenFile* FileOf(FileHandle file) {
  if (file < 0 || file >= kMaxOpenFiles || openFiles[file].fd < 0) return nullptr;
  return &openFiles[file];
}

FileHandle FreeHandle() {
  for (FileHandle file = 0; file < kMaxOpenFiles; ++file) {
    if (openFiles[file].fd < 0) return file;
  }
  return -1;
}

// `file` is not checked here: it must be a handle from FreeHandle, not its -1. Counters left by
// the slot's previous file are reset.
void TakeHandle(FileHandle file, int fd, const struct stat& status, bool writing) {
  OpenFile& open = openFiles[file];
  open.fd = fd;
  open.dev = status.st_dev;
  open.ino = status.st_ino;
  open.writing = writing;
  open.owner = status.st_uid;
  open.group = status.st_gid;
  open.mode = status.st_mode;
  open.openedSize = status.st_size;
  open.openedTime = status.st_mtim;
  open.written = 0;
  open.writtenSum = ByteSum();
  open.writebackFrom = 0;
  open.dropFrom = 0;
  open.buffered = 0;
}

void ReleaseHandle(FileHandle file) {
  if (file < 0 || file >= kMaxOpenFiles) return;
  openFiles[file].fd = -1;
  openFiles[file].buffered = 0;
}

bool IsOpenFile(dev_t dev, ino_t ino) {
  for (const OpenFile& open : openFiles) {
    if (open.fd >= 0 && open.dev == dev && open.ino == ino) return true;
  }
  return false;
}
