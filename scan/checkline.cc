#include "scan/checkline.h"

#include <algorithm>

using namespace linetests;

namespace {

constexpr std::string_view kLabel199 = "FrontDoor 1.99  ";
constexpr std::string_view kLabel199b = "FrontDoor 1.99b ";

constexpr char Upper(char c) {
  return static_cast<char>(c - ((static_cast<unsigned char>(c - 'a') < 26) << 5));
}

bool HoldsBadRequest(std::string_view line) {
  for (size_t i = 0; i + kBadRequest.size() <= line.size(); ++i) {
    if (Upper(line[i]) != kBadRequest[0]) continue;
    size_t k = 1;
    while (k < kBadRequest.size() && Upper(line[i + k]) == kBadRequest[k]) ++k;
    if (k == kBadRequest.size()) return true;
  }
  return false;
}

}  // namespace

LineVerdict CheckAnyLine(std::string_view line, Request& request) {
  if (line.empty() || line[0] != '*') return LineVerdict::kSkip;
  if (line.size() < 12) return LineVerdict::kInvalid;
  const bool layout199 = line[11] == ':';
  if (!layout199 && line[11] != ' ') return LineVerdict::kInvalid;
  const size_t keywordIndex = layout199 ? 19 : 12;
  // A line of 12 characters or more holds the tail key and the last ten.
  const char* end = line.data() + line.size();
  if (line.size() < keywordIndex + kKeyword.size() || !SentAt(line.data() + keywordIndex) ||
      TailKeyIsListed(end) || HoldsBadRequest(line)) {
    return LineVerdict::kSkip;
  }
  request.label = layout199 ? kLabel199 : kLabel199b;
  const std::string_view path = line.substr(keywordIndex + kKeyword.size());
  request.sentPath.resize(path.size());
  for (size_t i = 0; i < path.size(); ++i) request.sentPath[i] = Upper(path[i]);
  return LineVerdict::kRequest;
}
