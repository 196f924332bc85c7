// The existence probe: does a path name an existing directory entry? It never
// asks anything. A path that leads nowhere is the answer 0; a look that the
// system refuses (a directory the run may not read, no file handle free, an
// I/O error) is not taken for "no entry": it ends the run with the report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fail/errors.h"

// -1 when `name` names at least one existing entry of any kind, else 0.
int16_t EXIST(std::string_view name);

// The search EXIST makes, for entries of every kind: 0 when one is found,
// else DIRSEARCH's error, which SearchFailure tells a refused look by. It
// raises nothing; its texts may throw std::bad_alloc.
int16_t SearchForEntry(std::string_view name);

// The error number a failed directory search stands for: 0 when it only found
// no such entry (no file, no path, no more entries).
ErrorNumber SearchFailure(int16_t error);

// The directory search beneath EXIST. selector 1 is find-first with `name` (a
// text ended by a NUL) and the attribute mask `attributes`; 2 is find-next.
// error: 0 found, 256 + n search error n (2 file not found, 3 path not found,
// 18 no more entries), 257 selector neither 1 nor 2. On success the first 13
// characters of `buffer` hold the found name ended by a NUL and `attributes`
// the found entry's attribute byte.
void DIRSEARCH(std::string& name, int16_t& attributes, std::string& buffer, int16_t& selector,
               int16_t& error);
