// The DOS attribute byte of a host entry, the one rule the program has for it.
#pragma once

#include <sys/stat.h>

#include <string_view>

constexpr int kAttributeReadOnly = 0x01;
constexpr int kAttributeHidden = 0x02;
constexpr int kAttributeSystem = 0x04;
constexpr int kAttributeDirectory = 0x10;
constexpr int kAttributeArchive = 0x20;

// Read-only without the owner-write bit, hidden for a dot name, a directory
// for one, archive for a regular file. Linux has no system files.
int DosAttributes(const struct stat& status, std::string_view name);
