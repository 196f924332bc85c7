// The worked cases of the counter edit. The edit's own test and the
// end-to-end rewrite test both go through these tables.
#pragma once

struct CounterCase {
  const char* before;
  const char* after;
};

// From column 14 of a list line on, the name padded with blanks to column 13:
// what the counter field holds before a request and after it.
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

// Whole lines of files whose names end at the first blank or tab, each name
// used once: lines whose names are not padded with blanks to column 13 have
// their counter after the blanks and tabs that follow the name; a short line
// with nothing but blanks after its name is padded to column 13.
inline constexpr CounterCase kLineCases[] = {
    {"ARJ250.EXE [7] ARJ", "ARJ250.EXE [8] ARJ"},  // one blank after the name
    {"PKZ.EXE [12] x", "PKZ.EXE [13] x"},
    {"LHA.EXE\tLHA, tab", "LHA.EXE\t[1] LHA, tab"},  // a tab, no counter
    {"B.ZIP\t[3] x", "B.ZIP\t[4] x"},
    {"C.ZIP \t [3] x", "C.ZIP \t [4] x"},
    {"D.ZIP\t", "D.ZIP\t[1] "},
    {"FINE.ZIP    [3] x", "FINE.ZIP    [4] x"},  // "[" in column 13
    {"E.ZIP  x [3]", "E.ZIP  [1] x [3]"},        // the first character after them is not "["
    {"F.ZIP  X", "F.ZIP  [1] X"},                // a short line with text after the name
    {"G]B.EXE [5] x", "G]B.EXE [6] x"},          // the field ends at the "]" after its "["
    {"A.ZIP", "A.ZIP        [1] "},              // padded to column 13
    {"H.ZIP   ", "H.ZIP        [1] "},
    // Names of 13 characters or more.
    {"COMMANDERKEEN.ZIP [7] x", "COMMANDERKEEN.ZIP [8] x"},
    {"LONGFILENAME.ZIP Fine", "LONGFILENAME.ZIP [1] Fine"},
    {"COMMANDERKEEN2.ZIP", "COMMANDERKEEN2.ZIP [1] "},  // nothing after it: one blank first
    {"COMMANDERKEEN3.ZIP  ", "COMMANDERKEEN3.ZIP  [1] "},
    {"ABCDEFGHI.ZIP", "ABCDEFGHI.ZIP [1] "},
    {"ABCDEFGHJ.ZIP [2]", "ABCDEFGHJ.ZIP [3]"},
};
