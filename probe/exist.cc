#include "probe/exist.h"

#include <new>

#include "dosfs/dosname.h"
#include "dosfs/dospath.h"
#include "dosfs/helddir.h"
#include "dosfs/listing.h"
#include "fail/context.h"
#include "fail/errors.h"
#include "fail/fatal.h"
#include "fail/memory.h"

namespace {

// The probe's part of the run, for the report of memory that runs out in it.
struct ProbeMemoryScope {
  ProbeMemoryScope() { ReportMemoryInProbe(true); }
  ~ProbeMemoryScope() { ReportMemoryInProbe(false); }
  ProbeMemoryScope(const ProbeMemoryScope&) = delete;
  ProbeMemoryScope& operator=(const ProbeMemoryScope&) = delete;
};

// A name without a pattern that stands as written in the directory held for
// this very path: the search would find it, or another of its case forms, so
// the answer is known without reading through the directory.
bool StandsInHeldDirectory(std::string_view name) {
  const HeldDirectory* held = HeldFor(name);
  if (held == nullptr || name.find('\0') != std::string_view::npos) return false;
  const HostEntry where = FindDosDirectory(name, true, &held->path);
  return where.error == 0 && !where.name.empty() && !HasPatternCharacters(where.name) &&
         HasEntry(where.Dir(), where.name);
}

}  // namespace

int16_t SearchForEntry(std::string_view name) {
  std::string searchName(name);
  searchName += '\0';
  std::string nameBuffer(13, ' ');
  int16_t attributes = 63;  // every kind of entry
  int16_t selector = 1;     // find first
  int16_t error = 0;
  DIRSEARCH(searchName, attributes, nameBuffer, selector, error);
  return error;
}

int16_t EXIST(std::string_view name) {
  if (name.empty()) return 0;
  const ProbeMemoryScope scope;
  NoteSubject(Subject::kProbe, name, "");
  int16_t error = 0;
  try {
    if (StandsInHeldDirectory(name)) return -1;
    error = SearchForEntry(name);
  } catch (const std::bad_alloc&) {
    // The probe's own working texts are the one failure it cannot turn into 0.
    NoteHostReason("no memory for the probe's texts");
    Raise(kOutOfStringSpace, kSiteProbeMemory, kModuleExist);
  }
  if (error == 0) return -1;
  if (ErrorNumber failure = SearchFailure(error)) {
    HostEntry where = FindDosDirectory(name, true);
    NoteSubject(Subject::kProbe, name, JoinHostPath(where.dir, where.name));
    Raise(failure, kSiteProbeLook, kModuleExist);
  }
  return 0;
}
