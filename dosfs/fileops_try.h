// The file operations as they are carried out: each gives 0 or the error
// number of its failure, and leaves the raising to its twin of
// fileops_raise.h (or to a caller that reports failures on its own, as the
// companions do).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dosfs/beneath.h"
#include "dosfs/fileops.h"
#include "dosfs/helddir.h"
#include "fail/errors.h"

// Open files (fileops_try_open.cc).
ErrorNumber TryOpenForReading(HostPlace place, FileHandle& file);
ErrorNumber TryOpenEntryForReading(const HeldDirectory& dir, const std::string& name,
                                   FileIdentity identity, FileHandle& file);
// `mode`: the permission bits the file is made with (less the umask's).
ErrorNumber TryCreateEntry(const HeldDirectory& dir, const std::string& name, FileHandle& file,
                           mode_t mode = 0600);
ErrorNumber TryReadFile(FileHandle file, char* buffer, size_t size, size_t& got);
ErrorNumber TryWriteFile(FileHandle file, const char* data, size_t size);
ErrorNumber TryWriteSpans(FileHandle file, const std::string_view* spans, size_t count);
// Writes what is buffered and the spans after it as they lie, none copied
// into the buffer: in one call, or in a few when the spans are many.
ErrorNumber TryWriteStraight(FileHandle file, const std::string_view* spans, size_t count);
// The bytes of `file` before `upTo` will not be read again (the old list,
// deleted after the copy): the page cache may drop them, some MiB at a time,
// while the copy goes on, rather than all at the delete.
// It never fails: the advice is only advice.
void DropFromCache(FileHandle file, uint64_t upTo);

ErrorNumber TrySeekFile(FileHandle file, uint64_t offset);
ErrorNumber TrySyncFile(FileHandle file);
ErrorNumber TryCheckWrittenWhole(FileHandle file);
// The status it finds is kept as the file's (StatusOf).
ErrorNumber TryCheckUnchanged(FileHandle file);
// The open file's device, inode and mode as last found: at its open, or by
// TryCheckUnchanged.
struct stat StatusOf(FileHandle file);
// Writes the buffer out and closes the file; the file is released whatever happens.
ErrorNumber TryCloseFile(FileHandle file);

// For the fatal report: the open files, and closing one of them without
// raising. CloseForReport writes the buffer out (unless its last write
// failed), closes and releases the file, and gives 0 or the error number.
bool IsOpen(FileHandle file);
ErrorNumber CloseForReport(FileHandle file);

// The entries of a held directory (fileops_try_entry.cc).
ErrorNumber TryCheckPlainFile(const HeldDirectory& dir, const std::string& name,
                              FileIdentity& identity);
ErrorNumber TryRenameEntry(const HeldDirectory& dir, const std::string& from, const std::string& to,
                           const FileIdentity* fromFile = nullptr);
ErrorNumber TrySyncDirectory(const HeldDirectory& dir);
// `known`, when given, is the status of the entry as the caller has just
// found it (the old list, looked at before its close): it is not looked at once more.
ErrorNumber TryDeleteEntry(const HeldDirectory& dir, const std::string& name,
                           const struct stat* known = nullptr);
