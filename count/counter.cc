#include "count/counter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "count/numvalue.h"

namespace {

// Doubles of this magnitude or more round to an infinite float: it is halfway
// between the largest float and 2^128, and the tie goes to the even 2^128.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// A name that ends before column 13 with only blanks from there to column 13
// (or to the end of a shorter line).
bool IsUsualLayout(std::string_view line, size_t nameLength) {
  if (nameLength >= kNameWidth) return false;
  const size_t other = line.find_first_not_of(' ', nameLength);
  return other == std::string_view::npos || other >= kNameWidth;
}

// The counter whose "[" stands at `open`, ended by the "]" at `close`.
Counter ReadField(std::string_view line, size_t open, size_t close) {
  Counter counter;
  counter.form = CounterForm::kUnreadable;
  counter.open = open;
  counter.close = close;
  std::optional<double> value = NUMVALUE(line.substr(open + 1));
  if (!value || std::fabs(*value) >= kFloatOverflow) return counter;
  if (close == std::string_view::npos) return counter;
  counter.form = CounterForm::kCount;
  counter.count = static_cast<float>(*value);
  return counter;
}

}  // namespace

Counter ReadCounter(std::string_view line, size_t nameLength) {
  nameLength = std::min(nameLength, line.size());
  Counter counter;
  if (IsUsualLayout(line, nameLength)) {
    if (line.size() < kNameWidth) {
      counter.open = line.size();
      counter.blanks = kNameWidth - line.size();
      return counter;
    }
    counter.open = kCounterColumn - 1;
    if (line.find('[') != counter.open) return counter;
    return ReadField(line, counter.open, line.find(']'));
  }
  const size_t place = std::min(line.find_first_not_of(" \t", nameLength), line.size());
  counter.open = place;
  if (place == line.size() || line[place] != '[') {
    counter.blanks = place == nameLength ? 1 : 0;
    return counter;
  }
  return ReadField(line, place, line.find(']', place + 1));
}
