// The existence probe: does a path name an existing directory entry? It never
// asks anything, and every failure but a lack of memory is the answer 0; that
// one ends the run with the fatal report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// -1 when `name` names at least one existing entry of any kind, else 0.
int16_t EXIST(std::string_view name);

// The directory search beneath EXIST. selector 1 is find-first with `name` (a
// text ended by a NUL) and the attribute mask `attributes`; 2 is find-next.
// error: 0 found, 256 + n search error n (2 file not found, 3 path not found,
// 18 no more entries), 257 selector neither 1 nor 2. On success the first 13
// characters of `buffer` hold the found name ended by a NUL and `attributes`
// the found entry's attribute byte.
void DIRSEARCH(std::string& name, int16_t& attributes, std::string& buffer, int16_t& selector,
               int16_t& error);
