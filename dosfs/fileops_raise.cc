// The file operations as the program calls them: each failure ends the run
// through the fatal report, at the caller's site.
#include "dosfs/fileops_raise.h"

#include "dosfs/fileops_try.h"
#include "dosfs/openfiles.h"
#include "fail/context.h"
#include "fail/fatal.h"

namespace {

// Returns only for 0. The operations below hand back their handle, count or identity straight
// after this call, so they rely on Raise not coming back.
void RaiseOnError(ErrorNumber error, Site site) {
  if (error != 0) Raise(error, site);
}

// Each operation below starts with no host error noted: one that fails for a
// reason of the program's own notes that reason, or nothing.

}  // namespace

FileHandle OpenForReading(HostPlace place, Site site) {
  // Must come before the attempt: cleared afterwards, the reason just noted would be lost to the
  // report.
  ClearHostError();
  FileHandle file = -1;
  RaiseOnError(TryOpenForReading(place, file), site);
  return file;
}

// The result has the type that OpenEntryForReading and RenameEntry take, so a caller can carry it
// on to either.
FileIdentity CheckPlainFile(const HeldDirectory& dir, const std::string& name, Site site) {
  ClearHostError();
  FileIdentity identity;
  RaiseOnError(TryCheckPlainFile(dir, name, identity), site);
  return identity;
}

FileHandle OpenEntryForReading(const HeldDirectory& dir, const std::string& name,
                               FileIdentity identity, Site site) {
  ClearHostError();
  FileHandle file = -1;
  RaiseOnError(TryOpenEntryForReading(dir, name, identity, file), site);
  return file;
}

FileHandle CreateEntry(const HeldDirectory& dir, const std::string& name, Site site) {
  ClearHostError();
  FileHandle file = -1;
  RaiseOnError(TryCreateEntry(dir, name, file), site);
  return file;
}

// The count travels apart from the error number, so a result of 0 is a read that succeeded with no
// bytes.
size_t ReadFile(FileHandle file, char* buffer, size_t size, Site site) {
  ClearHostError();
  size_t got = 0;
  RaiseOnError(TryReadFile(file, buffer, size, got), site);
  return got;
}

void WriteFile(FileHandle file, const char* data, size_t size, Site site) {
  ClearHostError();
  RaiseOnError(TryWriteFile(file, data, size), site);
}

// The spans only view their text, so the caller keeps the bytes alive until this returns.
void WriteSpans(FileHandle file, const std::string_view* spans, size_t count, Site site) {
  ClearHostError();
  RaiseOnError(TryWriteSpans(file, spans, count), site);
}

void SeekFile(FileHandle file, uint64_t offset, Site site) {
  ClearHostError();
  RaiseOnError(TrySeekFile(file, offset), site);
}

void SyncFile(FileHandle file, Site site) {
  ClearHostError();
  RaiseOnError(TrySyncFile(file), site);
}

void CheckWrittenWhole(FileHandle file, Site site) {
  ClearHostError();
  RaiseOnError(TryCheckWrittenWhole(file), site);
}

void CheckUnchanged(FileHandle file, Site site) {
  ClearHostError();
  RaiseOnError(TryCheckUnchanged(file), site);
}

// The handle is passed by value: the caller's copy keeps its number after the close and must not
// be used again.
void CloseFile(FileHandle file, Site site) {
  ClearHostError();
  RaiseOnError(TryCloseFile(file), site);
}

// Both names are entries of the one directory, old name first; being of the same type, a swapped
// pair would still compile.
void RenameEntry(const HeldDirectory& dir, const std::string& from, const std::string& to,
                 Site site, const FileIdentity* fromFile) {
  ClearHostError();
  RaiseOnError(TryRenameEntry(dir, from, to, fromFile), site);
}

// On Linux, syncing a file does not by itself make its directory entry durable, so a create or
// rename needs this besides SyncFile.
void SyncDirectory(const HeldDirectory& dir, Site site) {
  ClearHostError();
  RaiseOnError(TrySyncDirectory(dir), site);
}

void DeleteEntry(const HeldDirectory& dir, const std::string& name, Site site) {
  ClearHostError();
  RaiseOnError(TryDeleteEntry(dir, name), site);
}
