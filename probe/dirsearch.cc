// The directory search beneath EXIST. Linux hands device failures back as
// error results of the call that met them, so there is no device-failure
// handling to take over and put back: a failure comes back from the search
// and is given in its family, a device code (1 to 12) or 256 + n.

#include <cerrno>
#include <new>

#include "dosfs/attributes.h"
#include "dosfs/doserror.h"
#include "dosfs/dospath.h"
#include "dosfs/helddir.h"
#include "dosfs/listing.h"
#include "fail/errors.h"
#include "probe/dosmatch.h"
#include "probe/exist.h"

namespace {

// The platform's search errors, given as 256 + n.
constexpr int16_t kSearchError = 256;
constexpr int16_t kNoFile = 2;
constexpr int16_t kNoPath = 3;
constexpr int16_t kNoHandle = 4;
constexpr int16_t kAccessDenied = 5;
constexpr int16_t kNoMemory = 8;
constexpr int16_t kNoMoreEntries = 18;
constexpr int16_t kBadSelector = 257;

constexpr size_t kFoundNameSize = 13;  // up to 12 characters and a NUL

// What a find-next needs to go on from the last find-first. Lives for the run.
struct SearchRecord {
  bool active = false;
  std::string root;     // on a drive, the drive's directory
  std::string dir;      // host directory searched
  std::string pattern;  // the last component of the name, as given
  int mask = 0;         // the attribute mask of the find-first
  size_t passed = 0;    // entries passed so far, in the directory's own order
  int attribute = 0;    // of the entry found last
  std::string name;     // host name of the entry found last
};

SearchRecord record;

// The code of a failure, by the error number the file-system layer gives it.
int16_t SearchCode(int error) {
  switch (error) {
    case kDeviceUnavailable:
      return 1;  // the device does not know the unit
    case kDiskNotReady:
      return 2;
    case kDiskMediaError:
      return 7;  // unknown type of medium
    case kDeviceFault:
      return 10;  // write fault
    case kDeviceIoError:
      return 11;  // read fault
    case kFileNotFound:
      return kSearchError + kNoFile;
    case kTooManyFiles:
      return kSearchError + kNoHandle;
    case kPathFileAccessError:
    case kPermissionDenied:
      return kSearchError + kAccessDenied;
    case kOutOfMemory:
      return kSearchError + kNoMemory;
    default:  // a missing directory, an unmapped drive, a name the rules refuse
      return kSearchError + kNoPath;
  }
}

// The DOS attribute byte of a host entry: 0, ENOENT when the entry has
// gone, or the errno of a look the system refused.
int FindAttributes(const EntryList& list, HostPlace dir, std::string_view name, int& attribute) {
  struct stat status;
  if (int err = LookAtEntry(list, dir, name, status)) return err;
  attribute = DosAttributes(status, name);
  return 0;
}

// Reads the record's directory on from the entries already passed, up to the
// next entry that matches the pattern and that the mask lets through.
int16_t SearchOn(int16_t noMatch) {
  EntryList list;
  const HostPlace dir{record.root, record.dir};
  if (int err = ListDirectory(dir, list)) return SearchCode(DosError(err, DosOp::kLookup));
  auto code = static_cast<int16_t>(kSearchError + noMatch);
  size_t index = 0;
  for (;;) {
    const char* entry = NextEntry(list);
    if (entry == nullptr) {
      if (list.error != 0) code = SearchCode(DosError(list.error, DosOp::kLookup));
      break;
    }
    if (++index <= record.passed) continue;
    std::string_view name = entry;
    if (!MatchesDosName(record.pattern, name)) continue;
    int attribute = 0;
    if (int err = FindAttributes(list, dir, name, attribute)) {
      if (err == ENOENT) continue;  // gone since the directory was read
      code = SearchCode(DosError(err, DosOp::kLookup));
      break;
    }
    // Hidden, system and directory entries are found only when the mask asks for them.
    const int special = kAttributeHidden | kAttributeSystem | kAttributeDirectory;
    if ((attribute & special & ~record.mask) != 0) continue;
    record.passed = index;
    record.attribute = attribute;
    record.name = name;
    code = 0;
    break;
  }
  EndListing(list);
  if (code != 0) record.active = false;
  return code;
}

int16_t FindFirst(const std::string& name, int mask) {
  record.active = false;
  // The name is a text ended by a NUL.
  const std::string_view dosPath = std::string_view(name).substr(0, name.find('\0'));
  // The directory held for this path was found a moment ago.
  const HeldDirectory* held = HeldFor(dosPath);
  HostEntry where = FindDosDirectory(dosPath, true, held ? &held->path : nullptr);
  if (where.error != 0) return SearchCode(where.error);
  // No entry has an empty name: a path that ends in a separator or a bare drive finds nothing.
  if (where.name.empty()) return kSearchError + kNoFile;
  record = {true, where.root, where.dir, where.name, mask, 0, 0, {}};
  return SearchOn(kNoFile);
}

int16_t FindNext() {
  if (!record.active) return kSearchError + kNoMoreEntries;
  return SearchOn(kNoMoreEntries);
}

}  // namespace

ErrorNumber SearchFailure(int16_t error) {
  switch (error) {
    case kSearchError + kNoFile:
    case kSearchError + kNoPath:
    case kSearchError + kNoMoreEntries:
      return kNoError;
    case kSearchError + kAccessDenied:
      return kPathFileAccessError;
    case kSearchError + kNoHandle:
      return kTooManyFiles;
    case kSearchError + kNoMemory:
      return kOutOfMemory;
    case 1:
      return kDeviceUnavailable;
    case 2:
      return kDiskNotReady;
    case 7:
      return kDiskMediaError;
    case 10:
      return kDeviceFault;
    default:
      return kDeviceIoError;
  }
}

void DIRSEARCH(std::string& name, int16_t& attributes, std::string& buffer, int16_t& selector,
               int16_t& error) {
  try {
    if (selector == 1) {
      error = FindFirst(name, attributes & 0xFF);
    } else if (selector == 2) {
      error = FindNext();
    } else {
      error = kBadSelector;
    }
    if (error != 0) return;
    if (buffer.size() < kFoundNameSize) buffer.resize(kFoundNameSize);
    std::string found = record.name.substr(0, kFoundNameSize - 1);
    found.resize(kFoundNameSize, '\0');
    buffer.replace(0, kFoundNameSize, found);
    attributes = static_cast<int16_t>(record.attribute);
  } catch (const std::bad_alloc&) {
    error = kSearchError + kNoMemory;
  }
}
