// Comparisons of long texts and of many lines for the tests whose inputs are
// large or made at random: a mismatch says where the two first differ and
// shows a short window around it, escaped, instead of printing both whole.
//
//   EXPECT_TRUE(SameLines(read, expected)) << "round " << round << " of seed 1994";
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The text with every byte outside printable ASCII, and the backslash, as a C escape.
inline std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// The part of `text` around `at`, escaped, with "..." where it was cut.
inline std::string Window(std::string_view text, size_t at) {
  constexpr size_t kBefore = 24, kAfter = 40;
  const size_t begin = at > kBefore ? at - kBefore : 0;
  const size_t end = std::min(text.size(), at + kAfter);
  return std::string(begin > 0 ? "..." : "") + "\"" + Escaped(text.substr(begin, end - begin)) +
         "\"" + (end < text.size() ? "..." : "");
}

inline size_t FirstDifferenceAt(std::string_view a, std::string_view b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return at;
}

// Equal texts, or where they part.
inline testing::AssertionResult SameText(std::string_view got, std::string_view want) {
  if (got == want) return testing::AssertionSuccess();
  const size_t at = FirstDifferenceAt(got, want);
  return testing::AssertionFailure()
         << "the texts (" << got.size() << " and " << want.size() << " bytes) differ from byte "
         << at << " on:\n  got  " << Window(got, at) << "\n  want " << Window(want, at);
}

// Equal lists of lines, or the first line where they part.
inline testing::AssertionResult SameLines(const std::vector<std::string>& got,
                                          const std::vector<std::string>& want) {
  if (got == want) return testing::AssertionSuccess();
  size_t line = 0;
  while (line < got.size() && line < want.size() && got[line] == want[line]) ++line;
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << got.size() << " lines against " << want.size() << "; line " << line + 1
          << " is the first to differ:";
  if (line == got.size())
    return failure << "\n  got  no more lines\n  want " << Window(want[line], 0);
  if (line == want.size())
    return failure << "\n  got  " << Window(got[line], 0) << "\n  want no more lines";
  const size_t at = FirstDifferenceAt(got[line], want[line]);
  return failure << " from character " << at + 1 << " of " << got[line].size() << " and "
                 << want[line].size() << "\n  got  " << Window(got[line], at) << "\n  want "
                 << Window(want[line], at);
}
