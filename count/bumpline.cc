// BUMPLINE: raises the download counter of one list line, or gives it one.
#include "count/bumpline.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "count/counter.h"
#include "count/numtext.h"
#include "dosfs/dostext.h"

namespace {

constexpr std::size_t kCutLength = 60;  // an edited line keeps this many characters
constexpr std::string_view kFirstCounter = "[1] ";

void AppendWithinCut(std::string& edited, std::string_view part) {
  std::size_t room = kCutLength - std::min(edited.size(), kCutLength);
  edited.append(part.substr(0, room));
}

}  // namespace

bool BUMPLINE(std::string_view line, std::string& edited) {
  if (line.size() > kMaxText) return false;

  std::string result;
  const Counter counter = ReadCounter(line);
  if (counter.form == CounterForm::kUnreadable) return false;
  if (counter.form == CounterForm::kCount) {
    const float count = counter.count + 1.0f;
    if (std::isinf(count)) return false;

    std::string count_text = NUMTEXT(count).substr(1);  // the sign position goes
    std::string_view rest = line.substr(counter.close);
    if (kCounterColumn + count_text.size() + rest.size() > kMaxText) return false;
    AppendWithinCut(result, line.substr(0, kCounterColumn));
    AppendWithinCut(result, count_text);
    AppendWithinCut(result, rest);
  } else {
    std::string_view rest = line.size() > kNameWidth ? line.substr(kNameWidth) : "";
    if (line.size() + kFirstCounter.size() > kMaxText) return false;
    AppendWithinCut(result, line.substr(0, kNameWidth));
    AppendWithinCut(result, kFirstCounter);
    AppendWithinCut(result, rest);
  }
  edited = std::move(result);
  return true;
}
