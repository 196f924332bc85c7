#include "scan/checkline.h"

#include "dosfs/dostext.h"

namespace {

constexpr std::string_view kLabel199 = "FrontDoor 1.99  ";
constexpr std::string_view kLabel199b = "FrontDoor 1.99b ";
constexpr std::string_view kKeyword = "SENT ";
// Mail packets, requests and the mailer's day-named files are never counted.
constexpr std::string_view kTailKeys = ".RE.PK.MO.TU.WE.TH.FR.SA.SU";

// Whether `line` holds "SENT " from `index` on, letters compared as capitals.
bool KeywordAt(std::string_view line, size_t index) {
  if (line.size() < index + kKeyword.size()) return false;
  for (size_t i = 0; i < kKeyword.size(); ++i) {
    char c = line[index + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kKeyword[i]) return false;
  }
  return true;
}

// Whether the tail key, the first three of the line's last four characters
// upper-cased, occurs in kTailKeys. Compared in place: this runs for every
// file the mailer logs as sent.
void TailKeyOf(std::string_view line, char key[3]) {
  for (size_t i = 0; i < 3; ++i) {
    char c = line[line.size() - 4 + i];
    key[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

bool TailKeyIsListed(std::string_view line) {
  char key[3];
  TailKeyOf(line, key);
  for (size_t i = 0; i + 3 <= kTailKeys.size(); ++i) {
    if (kTailKeys[i] == key[0] && kTailKeys[i + 1] == key[1] && kTailKeys[i + 2] == key[2]) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string TailKey(std::string_view line) {
  char key[3];
  TailKeyOf(line, key);
  return std::string(key, 3);
}

LineReason JudgeLine(std::string_view line, Request& request) {
  if (line.empty() || line[0] != '*') return LineReason::kUnmarked;
  if (line.size() < 12) return LineReason::kNoLayout;
  if (line[11] == ':') {
    request.label = kLabel199;
    request.keywordIndex = 19;
  } else if (line[11] == ' ') {
    request.label = kLabel199b;
    request.keywordIndex = 12;
  } else {
    return LineReason::kNoLayout;
  }
  // Most marked lines are no "SENT " line, and most sent files are mail
  // packets: tell those apart before the whole line is upper-cased.
  if (!KeywordAt(line, request.keywordIndex)) return LineReason::kNoKeyword;
  if (TailKeyIsListed(line)) return LineReason::kTailKey;
  std::string upper = UpperCase(line);
  if (upper.find("BADREQ.TXT") != std::string::npos) return LineReason::kBadRequest;
  request.sentPath = upper.substr(request.keywordIndex + kKeyword.size());
  return LineReason::kRequest;
}

LineVerdict CHECKLINE(std::string_view line, Request& request) {
  switch (JudgeLine(line, request)) {
    case LineReason::kRequest:
      return LineVerdict::kRequest;
    case LineReason::kNoLayout:
      return LineVerdict::kInvalid;
    default:
      return LineVerdict::kSkip;
  }
}
