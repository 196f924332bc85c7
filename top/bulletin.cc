/*
 * Lays ranked files out as a table and encodes it for one of three outputs. FormatBulletin goes
 * over the files twice, first to measure the columns and then to write the rows, so both passes
 * must shape a cell with the same helpers. Cells are padded and cut as code page 437 bytes, one
 * byte to a column; Writer::Text turns them into UTF-8 or adds colours only as they are appended,
 * so neither affects a width.
 */
#include "top/bulletin.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "console/cp437.h"
#include "count/numtext.h"

namespace {

constexpr size_t kWidth = 79;
constexpr size_t kWidestArea = 24;
constexpr unsigned char kDoubleRule = 0xCD;  // ═ in code page 437

// The ANSI colours of the parts of a row (SGR parameters).
constexpr std::string_view kTitleColour = "1;33";
constexpr std::string_view kRuleColour = "34";
constexpr std::string_view kHeadingColour = "1;37";
constexpr std::string_view kRankColour = "36";
constexpr std::string_view kCountColour = "1;32";
constexpr std::string_view kNameColour = "1;37";
constexpr std::string_view kAreaColour = "35";
constexpr std::string_view kDescriptionColour = "37";

struct Writer {
  BulletinFormat format;
  std::string out;

  // Code page 437 text; control characters become blanks, so that no byte
  // of a list can move the cursor or start an escape sequence.
  void Text(std::string_view text, std::string_view colour = {}) {
    if (format == BulletinFormat::kAnsi && !colour.empty()) {
      // The leading 0 clears the part before: without it the bold of the name's 1;37 would carry
      // into the area's 35.
      out += "\x1b[0;";
      out += colour;
      out += 'm';
    }
    for (char c : text) {
      // Compared as unsigned: where char is signed, a letter such as 0x84 would be negative and be
      // blanked as a control character.
      auto byte = static_cast<unsigned char>(c);
      if (byte < 32) byte = ' ';
      if (format == BulletinFormat::kText) {
        out += Utf8(Cp437ToUnicode(byte));
      } else {
        out += static_cast<char>(byte);
      }
    }
  }
  // One line of coloured parts, without the blanks at its end.
  void Line(std::vector<std::pair<std::string, std::string_view>> parts) {
    // Trims from the last part backwards, so a row without a description also loses the padding of
    // its area. For a part of blanks alone, find_last_not_of gives npos, npos + 1 wraps to 0, and
    // the erase empties it.
    while (!parts.empty()) {
      std::string& last = parts.back().first;
      last.erase(last.find_last_not_of(' ') + 1);
      if (!last.empty()) break;
      parts.pop_back();
    }
    for (const auto& [text, colour] : parts) Text(text, colour);
    LineEnd();
  }
  void LineEnd() {
    if (format == BulletinFormat::kAnsi) out += "\x1b[0m";
    out += format == BulletinFormat::kText ? "\n" : "\r\n";
  }
};

std::string PadRight(std::string_view text, size_t width) {
  std::string padded(text.substr(0, width));
  padded.resize(width, ' ');
  return padded;
}

std::string PadLeft(std::string_view text, size_t width) {
  return std::string(width - std::min(width, text.size()), ' ') + std::string(text);
}

// An area's path on a DOS screen: printable ASCII, every other byte as "?";
// a path too long for its column keeps its end, where the area's own name is.
std::string AreaText(std::string_view area) {
  std::string text(area);
  if (text.size() > kWidestArea) text = "..." + text.substr(text.size() - (kWidestArea - 3));
  for (char& c : text) {
    if (c < 32 || c > 126) c = '?';
  }
  return text;
}

std::string CountText(float count) {
  std::string text = NUMTEXT(count);
  return text[0] == ' ' ? text.substr(1) : text;
}

}  // namespace

std::string FormatBulletin(const std::vector<RankedFile>& files,
                           const std::vector<FoundList>& lists, size_t asked,
                           BulletinFormat format) {
  Writer w{format, {}};
  const std::string rankHeading = "No.", countHeading = "Count", nameHeading = "File",
                    areaHeading = "Area";
  size_t rankWidth = rankHeading.size(), countWidth = countHeading.size(),
         nameWidth = nameHeading.size(), areaWidth = areaHeading.size();
  for (size_t i = 0; i < files.size(); ++i) {
    // The extra 1 is the full stop: 99 files fit the 3 columns of the heading, 100 need 4.
    rankWidth = std::max(rankWidth, std::to_string(i + 1).size() + 1);
    countWidth = std::max(countWidth, CountText(files[i].count).size());
    nameWidth = std::max(nameWidth, files[i].name.size());
    areaWidth = std::max(areaWidth, AreaText(lists[files[i].area].area).size());
  }
  // One blank leads the row and two follow each of the four columns. With widths 3, 12, 11 and 5
  // this is 40, which leaves 39 for the description; the comparison keeps the unsigned subtraction
  // from wrapping.
  const size_t used = 1 + rankWidth + 2 + countWidth + 2 + nameWidth + 2 + areaWidth + 2;
  const size_t descriptionWidth = used < kWidth ? kWidth - used : 0;

  // `asked` can be more than the number of rows that follow.
  w.Line({{" Top " + std::to_string(asked) + " downloads", kTitleColour}});
  w.Line({{std::string(kWidth, static_cast<char>(kDoubleRule)), kRuleColour}});
  const std::string heading =
      " " + PadLeft(rankHeading, rankWidth) + "  " + PadLeft(countHeading, countWidth) + "  " +
      PadRight(nameHeading, nameWidth) + "  " + PadRight(areaHeading, areaWidth) + "  Description";
  w.Line({{heading.substr(0, kWidth), kHeadingColour}});
  for (size_t i = 0; i < files.size(); ++i) {
    const RankedFile& file = files[i];
    w.Line({{" " + PadLeft(std::to_string(i + 1) + ".", rankWidth) + "  ", kRankColour},
            {PadLeft(CountText(file.count), countWidth) + "  ", kCountColour},
            {PadRight(file.name, nameWidth) + "  ", kNameColour},
            {PadRight(AreaText(lists[file.area].area), areaWidth) + "  ", kAreaColour},
            {file.description.substr(0, descriptionWidth), kDescriptionColour}});
  }
  if (files.empty()) w.Line({{" No file in the lists has been downloaded.", kDescriptionColour}});
  return w.out;
}
