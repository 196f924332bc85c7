// File operations on host files, with every failure ended through the fatal
// report under the error number Linux's error maps to. The program holds at
// most three files open at once (the log, the old list and the new list); an
// open for writing, a rename or a delete of one of them, compared by device
// and inode, fails with "File already open".
//
// The entries of a list's directory are reached by name through the held
// directory (helddir.h), and no link is ever followed there: the program may
// run as root over directories that board users own.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dosfs/beneath.h"
#include "dosfs/helddir.h"
#include "fail/errors.h"
#include "fail/sites.h"

using FileHandle = int;
constexpr int kMaxOpenFiles = 3;

// Which file an entry is, to know it again after a rename, and whose it is.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Opens an existing file read-only (the log); on a drive beneath the drive's directory.
// A FIFO is opened without waiting for a writer: with none, it reads as empty.
FileHandle OpenForReading(HostPlace place, Site site);

// Stops the run with "Path/File access error" unless `name` in `dir` is a
// regular file itself: a link, a FIFO, a device, a socket or a directory is
// left exactly as it is. Gives the file's identity.
FileIdentity CheckPlainFile(const HeldDirectory& dir, const std::string& name, Site site);

// Opens `name` in `dir` read-only without following a link or waiting on a
// FIFO. It must be the file `identity` names ("Path/File access error").
FileHandle OpenEntryForReading(const HeldDirectory& dir, const std::string& name,
                               FileIdentity identity, Site site);

// Creates `name` in `dir` for writing, exclusively: never through a link, and
// never over an entry that stands there ("Path/File access error"). The file
// is written by appending only, so bytes another program adds to it are never
// overwritten.
FileHandle CreateEntry(const HeldDirectory& dir, const std::string& name, Site site);

// Reads up to `size` bytes; 0 at the physical end of the file.
size_t ReadFile(FileHandle file, char* buffer, size_t size, Site site);

// Buffered write; the buffer goes out when it is full, at SyncFile and at CloseFile.
void WriteFile(FileHandle file, const char* data, size_t size, Site site);

// Writes the spans in their order: each that fits into the buffer like
// WriteFile, a larger one straight from where it lies, behind the buffer in
// the same system call. For large stretches copied unchanged.
void WriteSpans(FileHandle file, const std::string_view* spans, size_t count, Site site);

// The bytes of `file` before `upTo` will not be read again (the old list,
// deleted after the copy): the page cache may drop them, some MiB at a time,
// while the copy goes on, rather than all at the delete.
void DropFromCache(FileHandle file, uint64_t upTo);

// Reading goes on from byte `offset` of the file.
void SeekFile(FileHandle file, uint64_t offset, Site site);

// Writes the buffer out and flushes the file to disk.
void SyncFile(FileHandle file, Site site);

// Stops the run with "Permission denied", the message of a sharing violation,
// unless the file written holds exactly the bytes this run wrote to it.
void CheckWrittenWhole(FileHandle file, Site site);

// Stops the run with "Permission denied" when the file read has another size
// or modification time than at its open: another program wrote to it.
void CheckUnchanged(FileHandle file, Site site);

// Writes the buffer out and closes the file.
void CloseFile(FileHandle file, Site site);

// Renames `from` to `to` inside `dir`. Never replaces an entry: one whose
// name matches `to` in any case counts as existing. `fromFile`, when given,
// is the file `from` names as the caller has just found it (CheckPlainFile),
// so that it is not looked at once more.
void RenameEntry(const HeldDirectory& dir, const std::string& from, const std::string& to,
                 Site site, const FileIdentity* fromFile = nullptr);

// Flushes the directory's entries to disk.
void SyncDirectory(const HeldDirectory& dir, Site site);

// Deletes a file of `dir`; one without the owner-write bit is refused as read-only.
void DeleteEntry(const HeldDirectory& dir, const std::string& name, Site site);

// For the fatal report: the open files, and closing one of them without
// raising. CloseForReport writes the buffer out (unless its last write
// failed), closes and releases the file, and gives 0 or the error number.
bool IsOpen(FileHandle file);
ErrorNumber CloseForReport(FileHandle file);
