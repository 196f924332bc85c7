// A property a fuzz target holds the program's code to: when it does not
// hold, the run aborts, and libFuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

inline void Check(bool holds) {
  if (!holds) std::abort();
}
