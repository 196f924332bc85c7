// The download counter of a file's list line, as the counter edit finds it.
#pragma once

#include <cstddef>
#include <string_view>

constexpr size_t kNameWidth = 13;      // the name field of the usual layout, columns 1 to 13
constexpr size_t kCounterColumn = 14;  // where its "[" stands

// The counter a line without one is given, with the blank after it.
inline constexpr std::string_view kFirstCounter = "[1] ";

enum class CounterForm {
  kNone,        // no counter where the line's counter belongs: "[1] " goes there
  kUnreadable,  // a "[" where the counter belongs, but no "]" after it or no count in it
  kCount,
};

struct Counter {
  CounterForm form = CounterForm::kNone;
  size_t open = 0;    // the index of the counter's "[", or with kNone where "[1] " goes
  size_t blanks = 0;  // with kNone: the blanks that go in before "[1] "
  float count = 0;    // with kCount: the number after the "[", rounded to single precision
  size_t close = 0;   // but with kNone: the index of the "]" that ends the field; npos for none
};

// Where the counter of `line`, the line of a file whose name is the first
// `nameLength` characters, stands or goes.
//
// The usual layout: a name of at most 12 characters and only blanks from its
// end to column 13. The counter is the "[" in column 14 when that is the
// line's first "[", ended by the line's first "]"; any other line gets "[1] "
// at column 14, a line shorter than 13 characters padded with blanks to
// column 13 first.
//
// Any other line (a longer name, or a tab or anything but a blank before
// column 14): the counter's place is the first character after the blanks
// and tabs that follow the name. A "[" there is the counter, ended by the
// first "]" after it; before any other character "[1] " goes in, and a name
// with nothing after it gets a blank before it.
//
// The number is read by NUMVALUE from after the "[" and rounded to single
// precision; it gives no count when NUMVALUE gives none or its magnitude
// reaches the single-precision limit.
Counter ReadCounter(std::string_view line, size_t nameLength);
