#include "count/lineedit.h"

#include "count/bumpline.h"
#include "count/counter.h"
#include "count/numtext.h"

void CounterFields(std::string_view line, size_t nameLength, std::string& before,
                   std::string& after) {
  const Counter counter = ReadCounter(line, nameLength);
  if (counter.form != CounterForm::kCount) {
    before.clear();
    after = "[1]";
    return;
  }
  // A "]" before the "[" (in the name) ends the field all the same: the
  // field shows the count it holds.
  before = counter.close < counter.open
               ? "[" + NUMTEXT(counter.count).substr(1) + "]"
               : std::string(line.substr(counter.open, counter.close - counter.open + 1));
  after = "[" + NUMTEXT(counter.count + 1.0f).substr(1) + "]";
}

bool EditLine(std::string_view line, std::string_view name, const ListRules& rules,
              std::string& edited, CounterEdit* edit) {
  if (!BUMPLINE(line, name.size(), edited, rules)) return false;
  if (edit != nullptr) CounterFields(line, name.size(), edit->before, edit->after);
  return true;
}
