// The gzip files logrotate leaves (RFC 1952), inflated (RFC 1951) by the
// program itself, with nothing but the standard library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Does `bytes` begin as a gzip file does (1F 8B)?
bool LooksGzipped(std::string_view bytes);

// Inflates every member of the gzip file `bytes` into `out`, checking each
// member's CRC-32 and length. "" on success, else what is wrong; `out` is
// then undefined. More than `limit` bytes of output is an error too.
std::string Gunzip(std::string_view bytes, std::string& out, size_t limit);
