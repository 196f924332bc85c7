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

void AppendWithin(std::string& edited, std::string_view part, size_t limit) {
  // Capping the size at the limit keeps this unsigned subtraction from wrapping; a full line gets
  // room 0 and takes nothing more.
  const size_t room = limit - std::min(edited.size(), limit);
  edited.append(part.substr(0, room));
}

}  // namespace

bool BUMPLINE(std::string_view line, size_t nameLength, std::string& edited,
              const ListRules& rules) {
  if (line.size() > kMaxText) return false;
  // Without the cut the edit is bounded by the longest text, checked below.
  const size_t limit = rules.cutTo60 ? kCutLength : kMaxText;

  std::string result;
  const Counter counter = ReadCounter(line, nameLength);
  if (counter.form == CounterForm::kUnreadable) return false;
  if (counter.form == CounterForm::kCount) {
    const float count = counter.count + 1.0f;
    if (std::isinf(count)) return false;

    // A minus goes with it: -5 raised to -4 is written as 4.
    const std::string count_text = NUMTEXT(count).substr(1);  // the sign position goes
    const std::string_view head = line.substr(0, counter.open + 1);
    // Starts at the "]" itself, which may stand before the "[": head and rest then overlap, and
    // the stretch between is written twice.
    const std::string_view rest = line.substr(counter.close);
    // Measured before the cut, so an edit past kMaxText is refused even where only 60 characters
    // would be kept.
    if (head.size() + count_text.size() + rest.size() > kMaxText) return false;
    AppendWithin(result, head, limit);
    AppendWithin(result, count_text, limit);
    AppendWithin(result, rest, limit);
  } else {
    if (line.size() + counter.blanks + kFirstCounter.size() > kMaxText) return false;
    AppendWithin(result, line.substr(0, counter.open), limit);
    AppendWithin(result, std::string(counter.blanks, ' '), limit);
    AppendWithin(result, kFirstCounter, limit);
    // The text from the insertion point on moves right: a 60-character line that needs no blanks
    // loses its last 4 to the cut.
    AppendWithin(result, line.substr(counter.open), limit);
  }
  edited = std::move(result);
  return true;
}
