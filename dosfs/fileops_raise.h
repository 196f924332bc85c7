// The file operations as the program calls them: each failure ends the run
// through the fatal report under the error number Linux's error maps to, at
// the caller's site. Each is the twin of a Try* operation of fileops_try.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dosfs/beneath.h"
#include "dosfs/fileops.h"
#include "dosfs/helddir.h"
#include "fail/errors.h"
#include "fail/sites.h"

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
