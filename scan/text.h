// Texts as the program holds them: 8-bit characters of code page 437, at most
// 32,767 of them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxText = 32767;

// Changes only the letters a to z into capitals.
std::string UpperCase(std::string_view text);
