// Texts as the program holds them, by the rules of DOS: 8-bit characters of
// code page 437, at most 32,767 of them, and only the ASCII letters have a
// case. The one home of those rules for every part of the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxText = 32767;

// The letters a to z as capitals; every other character, 128-255 included, as it is.
constexpr char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with its letters a to z as capitals.
std::string UpperCase(std::string_view text);
