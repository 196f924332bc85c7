/*
 * Judges a line by tests in a fixed order, the first that fails giving the reason. The layout
 * picks the column that both the keyword test and the path copy start from, so it must come first.
 */
#include "scan/checkline.h"

#include "dosfs/dostext.h"

using namespace linecompares;

namespace {

constexpr std::string_view kLabel199 = "FrontDoor 1.99  ";
constexpr std::string_view kLabel199b = "FrontDoor 1.99b ";

bool HoldsBadRequest(std::string_view line) {
  // Adding to `i` rather than subtracting from the size keeps a line shorter than the name from
  // wrapping round; it just gives false.
  for (size_t i = 0; i + kBadRequest.size() <= line.size(); ++i) {
    if (UpperCase(line[i]) != kBadRequest[0]) continue;
    size_t k = 1;
    while (k < kBadRequest.size() && UpperCase(line[i + k]) == kBadRequest[k]) ++k;
    if (k == kBadRequest.size()) return true;
  }
  return false;
}

}  // namespace

std::string TailKey(std::string_view line) {
  // ".PKT" at the end gives ".PK". Under four characters the subtraction wraps and `substr`
  // throws.
  std::string key(line.substr(line.size() - 4, 3));
  for (char& c : key) c = UpperCase(c);
  return key;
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
  // A line of 12 characters or more holds the tail key; the keyword needs
  // five characters from its column.
  if (line.size() < request.keywordIndex + kKeyword.size() ||
      SentAt(line.data() + request.keywordIndex) == 0) {
    return LineReason::kNoKeyword;
  }
  if (TailKeyIsListed(line.data() + line.size()) != 0) return LineReason::kTailKey;
  if (HoldsBadRequest(line)) return LineReason::kBadRequest;
  const std::string_view path = line.substr(request.keywordIndex + kKeyword.size());
  // Empty when the line ends right after the keyword, which still counts as a request.
  request.sentPath.resize(path.size());
  for (size_t i = 0; i < path.size(); ++i) request.sentPath[i] = UpperCase(path[i]);
  return LineReason::kRequest;
}
