#include "count/counter.h"

#include <cmath>
#include <optional>

#include "count/numvalue.h"

namespace {

// Doubles of this magnitude or more round to an infinite float: it is halfway
// between the largest float and 2^128, and the tie goes to the even 2^128.
constexpr double kFloatOverflow = 0x1.ffffffp127;

}  // namespace

Counter ReadCounter(std::string_view line) {
  Counter counter;
  if (line.find('[') != kCounterColumn - 1) return counter;
  counter.form = CounterForm::kUnreadable;
  std::optional<double> value = NUMVALUE(line.substr(kCounterColumn));
  if (!value || std::fabs(*value) >= kFloatOverflow) return counter;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return counter;
  counter.form = CounterForm::kCount;
  counter.count = static_cast<float>(*value);
  counter.close = close;
  return counter;
}
