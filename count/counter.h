// The download counter of a list line, as the counter edit reads it.
#pragma once

#include <cstddef>
#include <string_view>

constexpr size_t kNameWidth = 13;      // the name field, columns 1 to 13
constexpr size_t kCounterColumn = 14;  // where the "[" of a counter stands

enum class CounterForm {
  kNone,        // the first "[" of the line is not in column 14: the line has no counter
  kUnreadable,  // a "[" in column 14, but no "]" after it or no count in it
  kCount,
};

struct Counter {
  CounterForm form = CounterForm::kNone;
  float count = 0;   // with kCount: the number after the "[", rounded to single precision
  size_t close = 0;  // with kCount: the index of the first "]" of the line
};

// The number of a counter is read from column 15 by NUMVALUE and rounded to
// single precision; it gives no count when NUMVALUE gives none or its
// magnitude reaches the single-precision limit.
Counter ReadCounter(std::string_view line);
