// The files the program works on, as both ways of their operations know
// them: fileops_try.h gives each operation's error number to the caller,
// fileops_raise.h ends the run through the fatal report on a failure.
//
// The program holds at most three files open at once (the log, the old list
// and the new list); an open for writing, a rename or a delete of one of
// them, compared by device and inode, fails with "File already open". The
// entries of a list's directory are reached by name through the held
// directory (helddir.h), and no link is ever followed there: the program may
// run as root over directories that board users own.
#pragma once

#include <sys/types.h>

using FileHandle = int;
constexpr int kMaxOpenFiles = 3;

// Which file an entry is, to know it again after a rename, and whose it is.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  uid_t owner = 0;
  gid_t group = 0;
};
