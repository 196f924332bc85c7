// The entries of a directory that DOS would take for a name: those whose host
// names equal it with ASCII letters folded. A directory's classes are read in
// one listing; then they follow the changes the run is told of, its own and
// those another program makes (keptdirs.h), or last as long as one hold of
// the directory (helddir.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct NameClass {
  std::string folded;              // the name asked for, in capitals
  std::vector<std::string> names;  // the host names that equal it folded, in byte order
};

// A directory holds few names that the run asks for, so a handful of classes
// are kept; the oldest goes when another is read.
constexpr size_t kMostNameClasses = 8;

struct NameClasses {
  std::vector<NameClass> classes;
  // Names the run is about to ask for: one listing reads their classes too,
  // so that a request lists the directory once at most.
  std::vector<std::string> expected;
};

// The class of `name`, or nullptr when it has not been read.
const std::vector<std::string>* FindNameClass(const NameClasses& kept, std::string_view name);

// Lists the directory open as `dirFd` once, from its first entry, and reads
// the classes of `name`, of each name `expected` and of each class kept
// already: 0, or the errno of the listing, which leaves no class read.
int ReadNameClasses(NameClasses& kept, int dirFd, std::string_view name);

// The entry `name` came or went: its class follows, when it is kept.
void NoteEntryAdded(NameClasses& kept, std::string_view name);
void NoteEntryRemoved(NameClasses& kept, std::string_view name);
