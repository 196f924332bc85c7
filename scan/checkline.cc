#include "scan/checkline.h"

#include "scan/text.h"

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

}  // namespace

LineVerdict CHECKLINE(std::string_view line, Request& request) {
  if (line.empty() || line[0] != '*') return LineVerdict::kSkip;
  if (line.size() < 12) return LineVerdict::kInvalid;
  size_t keywordIndex;
  if (line[11] == ':') {
    request.label = kLabel199;
    keywordIndex = 19;
  } else if (line[11] == ' ') {
    request.label = kLabel199b;
    keywordIndex = 12;
  } else {
    return LineVerdict::kInvalid;
  }
  // Most marked lines are no "SENT " line, and most sent files are mail
  // packets: tell those apart before the whole line is upper-cased.
  if (!KeywordAt(line, keywordIndex)) return LineVerdict::kSkip;
  const std::string tailKey = UpperCase(line.substr(line.size() - 4, 3));
  if (kTailKeys.find(tailKey) != std::string_view::npos) return LineVerdict::kSkip;
  std::string upper = UpperCase(line);
  if (upper.find("BADREQ.TXT") != std::string::npos) return LineVerdict::kSkip;
  request.sentPath = upper.substr(keywordIndex + kKeyword.size());
  return LineVerdict::kRequest;
}
