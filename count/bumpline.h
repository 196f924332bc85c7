// The download counter edit of one list line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Raises the count in the "[count]" field at column 14 by one, or inserts
// "[1] " at column 14, then cuts the line to 60 characters. Returns false, and
// leaves `edited` alone, when the line is to be copied unchanged: a "[" in
// column 14 with no "]", a counter text that gives no count, or an edit that
// would pass 32,767 characters.
bool BUMPLINE(std::string_view line, std::string& edited);

// The number at the head of a text; nothing when the text gives no count
// (a magnitude at the double-precision limit, a bad "%" or "&" suffix, a
// based number of more than 32 bits).
std::optional<double> NUMVALUE(std::string_view text);

// The text of a single-precision value: a sign position (blank or "-") and 7
// significant digits in plain or exponent form.
std::string NUMTEXT(float value);
