// tallyman-check's prediction of a list rewrite against the rewrite's own copy,
// on arbitrary list bytes and file names: the lines the scan says the copy
// edits, as it says it leaves them, are the lines the copy writes, and all
// other lines come out as they were. A second request for the same name,
// predicted from the original list and the first scan's edits, agrees with
// a second copy made from the first one; so does a request for another name.
//
// Input: as fuzz/input.h reads it; control bit 6 makes the third request
// one for the name's first character only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/listscan.h"
#include "dosfs/dostext.h"
#include "dosfs/fileops_try.h"
#include "fuzz/check.h"
#include "fuzz/input.h"
#include "fuzz/memfile.h"
#include "tests/support/textref.h"

namespace {

// The lines of the original list as the edits recorded so far leave them.
std::vector<std::string> Predicted(const std::vector<std::string>& original,
                                   const EditedLines& edited) {
  std::vector<std::string> lines = original;
  for (const auto& [line, text] : edited) {
    Check(line >= 1 && line <= lines.size());
    lines[line - 1] = text;
  }
  return lines;
}

ListScan Scan(const MemoryFile& list, std::string_view fileName, EditedLines& edited) {
  FileHandle handle = -1;
  Check(TryOpenForReading({.path = list.path()}, handle) == 0);
  ListScan scan = ScanList(handle, fileName, edited);
  Check(TryCloseFile(handle) == 0);
  Check(scan.readError == 0);
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile original;
  static const MemoryFile rewritten;
  static const NewListDirectory newList;
  ListInput input;
  if (!ReadListInput(data, size, input)) return 0;
  const std::string& fileName = input.fileName;
  const std::string& list = input.list;
  const std::vector<std::string> originalLines = RefSubLines(list);
  original.Fill(list);

  // Three requests in a row, each predicted from the original list and the
  // edits before it, each copied from the list the one before it left.
  const std::string third = input.control & 0x40 ? fileName.substr(0, 1) : "A.ZIP";
  EditedLines edited;
  std::string current = list;
  for (const std::string_view name :
       {std::string_view(fileName), std::string_view(fileName), std::string_view(third)}) {
    const ListScan scan = Scan(original, name, edited);
    for (const LineEdit& edit : scan.edits) {
      Check(edited.count(edit.line) == 1);
      Check(!edit.after.empty());
    }
    rewritten.Fill(current);
    current = CopiedList(rewritten, newList, name);
    Check(RefSubLines(current) == Predicted(originalLines, edited));
  }
  return 0;
}
