// The kernels' tests run each site at every vector width this processor has,
// chosen through the program's one hook (cpu/vectorwidth.h), and compare
// what each width gives with what the portable form gives.
#pragma once

#include <ostream>
#include <vector>

#include "cpu/vectorwidth.h"

// Every width this processor runs, the portable one first.
inline std::vector<VectorWidth> VectorWidthsHere() {
  std::vector<VectorWidth> widths;
  for (VectorWidth width : {VectorWidth::kPortable, VectorWidth::kSse2, VectorWidth::kAvx2}) {
    if (width <= WidestVectorWidth()) widths.push_back(width);
  }
  return widths;
}

// For the messages of failed checks.
inline const char* WidthName(VectorWidth width) {
  switch (width) {
    case VectorWidth::kPortable:
      return "portable";
    case VectorWidth::kSse2:
      return "SSE2";
    case VectorWidth::kAvx2:
      return "AVX2";
  }
  return "?";
}

inline void PrintTo(VectorWidth width, std::ostream* out) { *out << WidthName(width); }

// Makes one width the one every site uses while it lives, then the widest again.
class WidthInUse {
 public:
  explicit WidthInUse(VectorWidth width) { ok_ = UseVectorWidth(width); }
  ~WidthInUse() { UseVectorWidth(WidestVectorWidth()); }
  WidthInUse(const WidthInUse&) = delete;
  WidthInUse& operator=(const WidthInUse&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};
