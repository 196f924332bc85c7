// BUMPLINE: raises the download counter of one list line, or gives it one.
#include "count/bumpline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t kNameWidth = 13;       // the name field, columns 1 to 13
constexpr std::size_t kCounterColumn = 14;   // where the "[" of a counter stands
constexpr std::size_t kCutLength = 60;       // an edited line keeps this many characters
constexpr std::size_t kLongestText = 32767;  // the longest text the program can hold
constexpr std::string_view kFirstCounter = "[1] ";

// Doubles of this magnitude or more round to an infinite float: it is halfway
// between the largest float and 2^128, and the tie goes to the even 2^128.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// count = value rounded to single precision, plus one rounded again; nothing
// when either reaches the single-precision limit.
std::optional<float> NextCount(double value) {
  if (std::fabs(value) >= kFloatOverflow) return std::nullopt;
  float count = static_cast<float>(value);
  count = count + 1.0f;
  if (std::isinf(count)) return std::nullopt;
  return count;
}

void AppendWithinCut(std::string& edited, std::string_view part) {
  std::size_t room = kCutLength - std::min(edited.size(), kCutLength);
  edited.append(part.substr(0, room));
}

}  // namespace

bool BUMPLINE(std::string_view line, std::string& edited) {
  if (line.size() > kLongestText) return false;

  std::string result;
  if (line.find('[') == kCounterColumn - 1) {
    std::optional<double> value = NUMVALUE(line.substr(kCounterColumn));
    if (!value) return false;
    std::optional<float> count = NextCount(*value);
    if (!count) return false;
    std::size_t close = line.find(']');
    if (close == std::string_view::npos) return false;

    std::string count_text = NUMTEXT(*count).substr(1);  // the sign position goes
    std::string_view rest = line.substr(close);
    if (kCounterColumn + count_text.size() + rest.size() > kLongestText) return false;
    AppendWithinCut(result, line.substr(0, kCounterColumn));
    AppendWithinCut(result, count_text);
    AppendWithinCut(result, rest);
  } else {
    std::string_view rest = line.size() > kNameWidth ? line.substr(kNameWidth) : "";
    if (line.size() + kFirstCounter.size() > kLongestText) return false;
    AppendWithinCut(result, line.substr(0, kNameWidth));
    AppendWithinCut(result, kFirstCounter);
    AppendWithinCut(result, rest);
  }
  edited = std::move(result);
  return true;
}
