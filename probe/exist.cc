#include "probe/exist.h"

#include <new>
#include <string>
#include <vector>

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

// The answer for a name without a pattern in the directory held for this
// very path, known without a search through the directory: a name that
// stands as written is there, and so is one of whose case forms the
// directory's kept names hold one (listing.h); a search finds entries of
// every kind and compares such a name without regard to case alone. False
// when the answer is left to the search.
bool KnownInHeldDirectory(std::string_view name, int16_t& answer) {
  const HeldDirectory* held = HeldFor(name);
  if (held == nullptr || name.find('\0') != std::string_view::npos) return false;
  const HostEntry where = FindDosDirectory(name, true, &held->path);
  if (where.error != 0 || where.name.empty() || HasPatternCharacters(where.name)) return false;
  answer = -1;
  if (const std::vector<std::string>* known = KnownFoldedNames(*held, where.name)) {
    if (known->empty()) answer = 0;
    return true;
  }
  if (HasEntry(where.Dir(), where.name)) return true;
  std::vector<std::string> names;
  // A look the system refused is left to the search, which reports it.
  if (FoldedNamesIn(*held, where.name, names) != 0) return false;
  if (names.empty()) answer = 0;
  return true;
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
    if (int16_t answer = 0; KnownInHeldDirectory(name, answer)) return answer;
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
