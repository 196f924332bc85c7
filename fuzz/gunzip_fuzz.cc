// The gzip reader over arbitrary bytes: it never reads or writes out of
// bounds, never gives more output than its limit, and a file it accepts
// inflates to the same bytes every time.
//
// Input: the bytes after a gzip header of deflate data with no flags, so
// that most inputs reach the inflate itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "binkd/gunzip.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kLimit = size_t{1} << 20;
  std::string file("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  file.append(reinterpret_cast<const char*>(data), size);
  std::string out;
  const std::string error = Gunzip(file, out, kLimit);
  if (error.empty()) {
    Check(out.size() <= kLimit);
    std::string again;
    Check(Gunzip(file, again, kLimit).empty() && again == out);
  }
  return 0;
}
