// The worked cases of the counter edit, from column 14 of a list line on:
// what the counter field holds before a request and after it. The edit's own
// test and the end-to-end rewrite test both go through this one table.
#pragma once

struct CounterCase {
  const char* before;
  const char* after;
};

inline constexpr CounterCase kCounterCases[] = {
    {"[12] Fine tool", "[13] Fine tool"},
    {"[9] Fine tool", "[10] Fine tool"},
    {"[] Fine tool", "[1] Fine tool"},
    {"[ 7 ] Fine tool", "[8] Fine tool"},
    {"[12 34] Fine tool", "[1235] Fine tool"},
    {"[1,234] Fine tool", "[2] Fine tool"},
    {"[abc] Fine tool", "[1] Fine tool"},
    {"[7x] Fine tool", "[8] Fine tool"},
    {"[-3] Fine tool", "[2] Fine tool"},
    {"[2.5] Fine tool", "[3.5] Fine tool"},
    {"[1E3] Fine tool", "[1001] Fine tool"},
    {"[2 dl] Fine tool", "[3] Fine tool"},
    {"[9999999] Fine tool", "[1E+07] Fine tool"},
    {"[1E+07] Fine tool", "[1E+07] Fine tool"},
    {"[12345678] Fine tool", "[1.234568E+07] Fine tool"},
    {"[1.234568E+07] Fine tool", "[1.234568E+07] Fine tool"},
    {"Fine tool", "[1] Fine tool"},
    {"Fine [x] tool", "[1] Fine [x] tool"},
};
