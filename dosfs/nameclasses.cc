/*
 * Keeps a small list of name classes, ordered from oldest to newest, and compares names folded
 * throughout. ReadNameClasses builds a new list from the kept classes, the expected names and the
 * name asked for, fills it in one pass over the directory, then puts it in place of the old one.
 * NoteEntryAdded and NoteEntryRemoved later edit single classes, relying on the byte order that
 * the read's sort set up.
 */
#include "dosfs/nameclasses.h"

#include <algorithm>

#include "dosfs/dosname.h"
#include "dosfs/dostext.h"
#include "dosfs/listing.h"

namespace {

NameClass* ClassOf(NameClasses& kept, std::string_view name) {
  for (NameClass& named : kept.classes) {
    if (FoldEqual(named.folded, name)) return &named;
  }
  return nullptr;
}

void AddClass(std::vector<NameClass>& classes, std::string_view name) {
  for (const NameClass& named : classes) {
    if (FoldEqual(named.folded, name)) return;
  }
  classes.push_back({UpperCase(name), {}});
}

}  // namespace

const std::vector<std::string>* FindNameClass(const NameClasses& kept, std::string_view name) {
  for (const NameClass& named : kept.classes) {
    if (FoldEqual(named.folded, name)) return &named.names;
  }
  return nullptr;
}

int ReadNameClasses(NameClasses& kept, int dirFd, std::string_view name) {
  // The oldest classes first, the one asked for last: too many, and the oldest go.
  std::vector<NameClass> classes;
  for (const NameClass& named : kept.classes) {
    // A kept class of this name is left out here and added again at the end, which makes it the
    // newest.
    if (!FoldEqual(named.folded, name)) AddClass(classes, named.folded);
  }
  for (const std::string& expected : kept.expected) {
    if (!FoldEqual(expected, name)) AddClass(classes, expected);
  }
  AddClass(classes, name);
  if (classes.size() > kMostNameClasses) {
    // With NAME0 to NAME7 kept, asking for OTHER makes nine, so the first one, NAME0, is erased.
    classes.erase(classes.begin(), classes.end() - kMostNameClasses);
  }

  EntryList list;
  if (int err = ListDirectoryOf(dirFd, list)) return err;
  while (const char* entry = NextEntry(list)) {
    const std::string_view entryName = entry;
    for (NameClass& named : classes) {
      if (FoldEqual(named.folded, entryName)) named.names.emplace_back(entryName);
    }
  }
  EndListing(list);
  if (list.error != 0) return list.error;
  for (NameClass& named : classes) std::sort(named.names.begin(), named.names.end());
  // Replaced only after a complete listing: the error returns above leave the kept classes as they
  // were.
  kept.classes = std::move(classes);
  return 0;
}

void NoteEntryAdded(NameClasses& kept, std::string_view name) {
  NameClass* named = ClassOf(kept, name);
  if (named == nullptr) return;
  auto at = std::lower_bound(named->names.begin(), named->names.end(), name);
  // The same change may be told twice, so a name already there is not inserted again.
  if (at == named->names.end() || *at != name) named->names.insert(at, std::string(name));
}

void NoteEntryRemoved(NameClasses& kept, std::string_view name) {
  NameClass* named = ClassOf(kept, name);
  if (named == nullptr) return;
  auto at = std::lower_bound(named->names.begin(), named->names.end(), name);
  if (at != named->names.end() && *at == name) named->names.erase(at);
}
