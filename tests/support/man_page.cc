/*
 * Reads the manual page's roff source from the source tree and picks out the example displays of
 * one section, each with the tag of the list item it stands under. ManDisplays walks the page once
 * and keeps its place in four values: whether it is in the section, whether it is in a display,
 * the current tag and the depth of open indent blocks. Lines inside a display pass through
 * ManUnescape.
 */
#include "tests/support/man_page.h"

#include <sstream>
#include <utility>

#include "tests/support/run_tool.h"

namespace {

std::string PageSource() {
  return ReadFileBytes(std::string(TALLYMAN_SOURCE_DIR) + "/doc/tallyman.1");
}

// The section name of a .SH line, without quotes.
std::string SectionName(const std::string& line) {
  std::string name = line.substr(3);
  name.erase(0, name.find_first_not_of(' '));
  // The size test keeps a lone quote from counting as both ends.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    name = name.substr(1, name.size() - 2);
  }
  return name;
}

// The tag of an .IP line: its first argument.
std::string ItemTag(const std::string& line) {
  std::istringstream words(line.substr(3));
  std::string tag;
  words >> tag;
  return tag;
}

}  // namespace

std::string ManUnescape(const std::string& line) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\e", "\\"}, {"\\-", "-"}, {"\\&", ""}};
  std::string out;
  for (size_t i = 0; i < line.size();) {
    bool replaced = false;
    for (const auto& [escape, shown] : kEscapes) {
      if (line.compare(i, std::char_traits<char>::length(escape), escape) == 0) {
        // What an escape shows is not searched again: \e- gives a backslash and a minus, not a
        // lone minus.
        out += shown;
        i += std::char_traits<char>::length(escape);
        replaced = true;
        break;
      }
    }
    if (!replaced) out += line[i++];
  }
  return out;
}

std::vector<ManDisplay> ManDisplays(const std::string& section) {
  std::istringstream page(PageSource());
  std::vector<ManDisplay> displays;
  bool inSection = false, inDisplay = false;
  std::string item;
  int indents = 0;  // open .RS blocks
  for (std::string line; std::getline(page, line);) {
    if (line.starts_with(".SH")) {
      inSection = SectionName(line) == section;
      item.clear();
      indents = 0;
      continue;
    }
    if (!inSection) continue;
    // Comes before the tests for list requests, so an .IP or .RS line inside a display is kept as
    // its text.
    if (inDisplay) {
      if (line == ".EE") {
        inDisplay = false;
      } else {
        displays.back().text += ManUnescape(line) + "\n";
      }
    } else if (line == ".EX") {
      inDisplay = true;
      displays.push_back({item, ""});
    } else if (line.starts_with(".IP")) {
      item = ItemTag(line);
    } else if (line.starts_with(".RS")) {
      ++indents;
    } else if (line.starts_with(".RE")) {
      --indents;
    } else if (indents == 0 && (line == ".PP" || line.starts_with(".TP"))) {
      // A paragraph at the section's own indent ends the list; one inside an
      // item's .RS block does not.
      item.clear();
    }
  }
  return displays;
}
