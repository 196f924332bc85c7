// CHECKLINE and SPLITPATH on arbitrary log lines. A line is judged as the
// log's rules say, the sent path is the tail of the upper-cased line, and the
// split gives back the sent path with at most one backslash put in. A marked
// line is judged alike by the log scan's test, which reads on past the line's
// end, whatever follows it: a copy of the line itself, or a keyword line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/check.h"
#include "scan/checkline.h"
#include "scan/splitpath.h"

namespace {

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if ('a' <= c && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

// The verdict by the rules: a marked line is of the 1.99 layout with ":" in
// column 12 and of the 1.99b layout with a blank there; it is a request when,
// upper-cased, it holds "SENT " at column 20 or 13, holds no "BADREQ.TXT",
// and the first three of its last four characters are no tail key.
LineVerdict Expected(std::string_view line, size_t& pathColumn) {
  if (line.empty() || line[0] != '*') return LineVerdict::kSkip;
  if (line.size() < 12 || (line[11] != ':' && line[11] != ' ')) return LineVerdict::kInvalid;
  const std::string upper = Upper(line);
  const size_t keyword = line[11] == ':' ? 20 : 13;
  if (upper.size() < keyword + 4 || upper.compare(keyword - 1, 5, "SENT ") != 0) {
    return LineVerdict::kSkip;
  }
  if (upper.find("BADREQ.TXT") != std::string::npos) return LineVerdict::kSkip;
  const std::string tail = upper.substr(upper.size() - 4, 3);
  if (std::string_view(".RE.PK.MO.TU.WE.TH.FR.SA.SU").find(tail) != std::string_view::npos) {
    return LineVerdict::kSkip;
  }
  pathColumn = keyword + 5;
  return LineVerdict::kRequest;
}

void CheckSplit(const std::string& sentPath) {
  std::string directoryPart = "old", fileName = "old";
  SPLITPATH(sentPath, directoryPart, fileName);
  Check(!directoryPart.empty() && directoryPart.back() == '\\');
  Check(fileName.find('\\') == std::string::npos);
  Check(sentPath.size() >= fileName.size() &&
        sentPath.compare(sentPath.size() - fileName.size(), fileName.size(), fileName) == 0);
  const std::string before = sentPath.substr(0, sentPath.size() - fileName.size());
  if (before.find('\\') != std::string::npos) {
    Check(directoryPart + fileName == sentPath);
  } else {
    // No backslash in the path: the split fell after the first colon, or at the start.
    Check(directoryPart == before + "\\");
    const size_t colon = sentPath.find(':');
    Check(before.size() == (colon == std::string::npos ? 0 : colon + 1));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  CheckSplit(line);  // the split holds for any text, not only a sent path

  Request request;
  const LineVerdict verdict = CHECKLINE(line, request);
  size_t pathColumn = 0;
  Check(verdict == Expected(line, pathColumn));
  if (!line.empty() && line[0] == '*') {
    for (const std::string& after : {line, std::string("* 12 Jan 14:03:12  SENT C:\\A.ZIP")}) {
      const std::string buffer = line + after + std::string(32, ':');
      Request scanned;
      Check(CheckMarkedLine(std::string_view(buffer.data(), line.size()), scanned) == verdict);
    }
  }
  if (verdict != LineVerdict::kRequest) return 0;

  Check(line[0] == '*');
  Check(request.label == (line[11] == ':' ? "FrontDoor 1.99  " : "FrontDoor 1.99b "));
  Check(request.sentPath == Upper(line).substr(pathColumn - 1));
  CheckSplit(request.sentPath);
  return 0;
}
