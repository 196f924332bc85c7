// The file operations of dosfile.h on open files as they are carried out:
// each gives 0 or the error number of its failure, and leaves the raising to
// dosfile.cc.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dosfs/dosfile.h"
#include "dosfs/helddir.h"
#include "fail/errors.h"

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
