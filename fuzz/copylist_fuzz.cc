// The list copy on arbitrary list bytes and file names: every line comes out
// in its place, a (sub-)line that is not the file's exactly as it was read,
// one that is (the name, then a blank, a tab or its end) as BUMPLINE made
// it; lines end in CR LF but for a last line that held a LF and no CR; the
// first Ctrl-Z and all after it follow unchanged.
//
// Input: as fuzz/input.h reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "count/bumpline.h"
#include "count/copylist.h"
#include "dosfs/dostext.h"
#include "dosfs/fileops.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/memfile.h"
#include "tests/support/textref.h"

namespace {

// The line of the file: the name, then a blank, a tab or the line's end.
bool OfFile(const std::string& subLine, std::string_view fileName) {
  const size_t n = fileName.size();
  return subLine.compare(0, n, fileName) == 0 &&
         (subLine.size() == n || subLine[n] == ' ' || subLine[n] == '\t');
}

std::string CopiedSubLine(const std::string& subLine, std::string_view fileName) {
  std::string edited;
  if (subLine.size() <= kMaxText && OfFile(subLine, fileName) &&
      BUMPLINE(subLine, fileName.size(), edited)) {
    return edited;
  }
  return subLine;
}

std::string ExpectedCopy(std::string_view list, std::string_view fileName) {
  std::string copy;
  for (const RefLine& line : RefLines(list)) {
    size_t start = 0;
    for (;;) {
      size_t lf = line.text.find('\n', start);
      copy += CopiedSubLine(line.text.substr(start, lf - start), fileName);
      if (lf == std::string::npos) break;
      copy += '\n';
      start = lf + 1;
    }
    if (line.endedByCr || line.text.find('\n') == std::string::npos) copy += "\r\n";
  }
  // The Ctrl-Z that ends the text, and everything after it, follow as they stand.
  const size_t ctrlZ = list.find('\x1a');
  if (ctrlZ != std::string_view::npos) copy += list.substr(ctrlZ);
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile oldList;
  static const NewListDirectory newList;
  ListInput input;
  if (!ReadListInput(data, size, input)) return 0;
  const std::string& fileName = input.fileName;
  const std::string& list = input.list;

  oldList.Fill(list);
  Check(CopiedList(oldList, newList, fileName) == ExpectedCopy(list, fileName));
  return 0;
}
