// NUMTEXT: the text of a count.
#pragma once

#include <string>

// The text of a single-precision value: a sign position (blank or "-") and 7
// significant digits in plain or exponent form.
std::string NUMTEXT(float value);
