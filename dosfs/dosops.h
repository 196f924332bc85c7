// The file operations of dosfile.h as they are carried out: each gives 0 or
// the error number of its failure, and leaves the raising to dosfile.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dosfs/dosfile.h"
#include "dosfs/helddir.h"

int TryOpenForReading(const std::string& hostPath, FileHandle& file);
int TryCheckPlainFile(const HeldDirectory& dir, const std::string& name, FileIdentity& identity);
int TryOpenEntryForReading(const HeldDirectory& dir, const std::string& name, FileIdentity identity,
                           FileHandle& file);
int TryCreateEntry(const HeldDirectory& dir, const std::string& name, FileHandle& file);
int TryReadFile(FileHandle file, char* buffer, size_t size, size_t& got);
int TryWriteFile(FileHandle file, const char* data, size_t size);
int TryWriteSpans(FileHandle file, const std::string_view* spans, size_t count);
int TrySeekFile(FileHandle file, uint64_t offset);
int TrySyncFile(FileHandle file);
int TryCheckWrittenWhole(FileHandle file);
int TryCheckUnchanged(FileHandle file);

// Writes the buffer out and closes the file; the file is released whatever happens.
int TryCloseFile(FileHandle file);

int TryRenameEntry(const HeldDirectory& dir, const std::string& from, const std::string& to);
int TrySyncDirectory(const HeldDirectory& dir);
int TryDeleteEntry(const HeldDirectory& dir, const std::string& name);
