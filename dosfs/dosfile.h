// File operations on host files, with every failure ended through the fatal
// report under the error number Linux's error maps to. The program holds at
// most three files open at once (the log, the old list and the new list); an
// open for writing, a rename or a delete of one of them, compared by device
// and inode, fails with "File already open".
#pragma once

#include <cstddef>
#include <string>

#include "fail/sites.h"

using FileHandle = int;
constexpr int kMaxOpenFiles = 3;

// Opens an existing file read-only.
FileHandle OpenForReading(const std::string& hostPath, Site site);

// Creates a file for writing, or empties the one of that name.
FileHandle CreateForWriting(const std::string& hostPath, Site site);

// Reads up to `size` bytes; 0 at the physical end of the file.
size_t ReadFile(FileHandle file, char* buffer, size_t size, Site site);

// Buffered write; the buffer goes out when it is full, at SyncFile and at CloseFile.
void WriteFile(FileHandle file, const char* data, size_t size, Site site);

// Writes the buffer out and flushes the file to disk.
void SyncFile(FileHandle file, Site site);

// Writes the buffer out and closes the file.
void CloseFile(FileHandle file, Site site);

// Gives the new file `file` the owner, group and permission bits of the open
// file `from` where the process may set them, with the owner-write bit set.
void TakeOwnerAndMode(FileHandle file, FileHandle from);

// Renames `from` to `to` inside the host directory `dir`. Never replaces an
// entry: one whose name matches `to` in any case counts as existing.
void RenameEntry(const std::string& dir, const std::string& from, const std::string& to, Site site);

// Deletes a file; one without the owner-write bit is refused as read-only.
void DeleteEntry(const std::string& hostPath, Site site);

// For the fatal report: the open files, and closing one of them without
// raising. CloseForReport writes the buffer out (unless its last write
// failed), closes and releases the file, and gives 0 or the error number.
bool IsOpen(FileHandle file);
int CloseForReport(FileHandle file);
