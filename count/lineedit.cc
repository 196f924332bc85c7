#include "count/lineedit.h"

#include "count/bumpline.h"
#include "count/bumpwhole.h"
#include "count/counter.h"
#include "count/linebegins.h"
#include "dosfs/dosname.h"

namespace {

// The counter field of a line as BUMPLINE reads it: from column 14 to the first "]".
std::string DosCounterField(std::string_view line) {
  const Counter counter = ReadCounter(line);
  if (counter.form != CounterForm::kCount) return "";
  return std::string(line.substr(kCounterColumn - 1, counter.close + 2 - kCounterColumn));
}

}  // namespace

bool IsLineOf(std::string_view line, std::string_view name, LineRule rule) {
  if (rule == LineRule::kDos) return LineBeginsWith(line, name);
  if (line.size() < name.size() || !FoldEqual(line.substr(0, name.size()), name)) return false;
  return line.size() == name.size() || line[name.size()] == ' ' || line[name.size()] == '\t';
}

bool EditLine(std::string_view line, std::string_view name, LineRule rule, std::string& edited,
              CounterEdit* edit) {
  std::string before, after;
  if (rule == LineRule::kAnyCase) {
    if (!BumpWholeLine(line, name.size(), edited, before, after)) return false;
  } else {
    if (!BUMPLINE(line, edited)) return false;
    if (edit != nullptr) {
      before = DosCounterField(line);
      after = DosCounterField(edited);
    }
  }
  if (edit != nullptr) {
    edit->before = std::move(before);
    edit->after = std::move(after);
  }
  return true;
}
