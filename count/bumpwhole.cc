#include "count/bumpwhole.h"

#include <cmath>
#include <optional>

#include "count/counter.h"
#include "count/numtext.h"
#include "count/numvalue.h"
#include "dosfs/dostext.h"

namespace {

constexpr std::string_view kFirstCounter = "[1] ";
// Doubles of this magnitude or more round to an infinite float (counter.cc).
constexpr double kFloatOverflow = 0x1.ffffffp127;

// Where the counter of the line goes: column 14 in the list's usual layout,
// else the first character after the blanks and tabs behind the name.
size_t CounterPlace(std::string_view line, size_t nameLength) {
  if (nameLength < kNameWidth) {
    bool blanks = true;
    for (size_t i = nameLength; i < kNameWidth && i < line.size(); ++i)
      blanks = blanks && line[i] == ' ';
    if (blanks) return kCounterColumn - 1;
  }
  size_t at = nameLength;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at;
}

}  // namespace

bool BumpWholeLine(std::string_view line, size_t nameLength, std::string& edited,
                   std::string& before, std::string& after) {
  const size_t place = CounterPlace(line, nameLength);
  std::string result(line.substr(0, std::min(place, line.size())));
  if (result.size() < place) result.append(place - result.size(), ' ');
  // The usual layout counts a counter only where the line's first "[" is.
  const bool counter = place < line.size() && line[place] == '[' &&
                       (place != kCounterColumn - 1 || line.find('[') == place);
  if (counter) {
    const size_t close = line.find(']', place);
    const std::optional<double> value = NUMVALUE(line.substr(place + 1));
    if (close == std::string_view::npos || !value || std::fabs(*value) >= kFloatOverflow) {
      return false;
    }
    const float count = static_cast<float>(*value) + 1.0f;
    if (std::isinf(count)) return false;
    const std::string countText = NUMTEXT(count).substr(1);  // the sign position goes
    before = line.substr(place, close + 1 - place);
    after = "[" + countText + "]";
    result += "[" + countText;
    result += line.substr(close);
  } else {
    before.clear();
    after = "[1]";
    if (place >= line.size() && place == nameLength && nameLength >= kNameWidth) result += ' ';
    result += kFirstCounter;
    if (place < line.size()) result += line.substr(place);
  }
  if (result.size() > kMaxText) return false;
  edited = std::move(result);
  return true;
}
