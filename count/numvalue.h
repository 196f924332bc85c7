// NUMVALUE: the number a counter text gives.
#pragma once

#include <optional>
#include <string_view>

// The number at the head of a text; nothing when the text gives no count
// (a magnitude at the double-precision limit, a bad "%" or "&" suffix, a
// based number of more than 32 bits).
std::optional<double> NUMVALUE(std::string_view text);
