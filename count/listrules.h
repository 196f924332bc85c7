// The rules by which a list's lines are matched to a file and edited. The
// defaults are tallyman's: the name in capitals, byte for byte, and an edited
// line cut to 60 characters.
#pragma once

#include <cstddef>

// The characters an edited line keeps under the cut.
inline constexpr size_t kCutLength = 60;

struct ListRules {
  bool anyCase = false;  // the name matched without regard to case; the line keeps its own
  bool cutTo60 = true;   // an edited line keeps at most 60 characters
};

// The rules of lists kept by Linux programs (tallyman-binkd's): the name in
// any case, and the edited line kept whole.
inline constexpr ListRules kAnyCaseWholeLines{.anyCase = true, .cutTo60 = false};
