// tallyman-check's prediction of a list rewrite against the rewrite's own copy,
// on arbitrary list bytes and file names: the lines the scan says the copy
// edits, as it says it leaves them, are the lines the copy writes, and all
// other lines come out as they were. A second request for the same name,
// predicted from the original list and the first scan's edits, agrees with
// a second copy made from the first one; so does a request for another name.
//
// Input: a byte giving the name's length (1 to 32), a control byte, the name,
// then the list. Control bit 7 puts a run of 32,759 to 32,774 characters in
// front of the list, around the longest line the program holds; bit 6 makes
// the third request one for the name's first character only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "check/listscan.h"
#include "count/copylist.h"
#include "dosfs/dosio.h"
#include "dosfs/dostext.h"
#include "fuzz/memfile.h"
#include "fuzz/textref.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

std::vector<std::string> SubLines(std::string_view bytes) {
  std::vector<std::string> subLines;
  for (const RefLine& line : RefLines(bytes)) {
    size_t start = 0;
    for (;;) {
      const size_t lf = line.text.find('\n', start);
      subLines.push_back(line.text.substr(start, lf - start));
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
  }
  return subLines;
}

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
  Check(TryOpenForReading(list.path(), handle) == 0);
  ListScan scan = ScanList(handle, fileName, edited);
  Check(TryCloseFile(handle) == 0);
  Check(scan.readError == 0);
  return scan;
}

// The rewrite's copy of `from` for `fileName`: the new list's bytes.
std::string Copy(const MemoryFile& from, const NewListDirectory& to, std::string_view fileName) {
  FileHandle oldHandle = OpenForReading(from.path(), kSiteOldListOpen);
  FileHandle newHandle = to.Create();
  CopyList(oldHandle, newHandle, fileName);
  CloseFile(newHandle, kSiteNewListClose);
  CloseFile(oldHandle, kSiteOldListClose);
  return to.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const MemoryFile original;
  static const MemoryFile rewritten;
  static const NewListDirectory newList;
  if (size < 2) return 0;
  const size_t nameSize = 1 + data[0] % 32;
  const uint8_t control = data[1];
  if (size < 2 + nameSize) return 0;
  const std::string fileName(reinterpret_cast<const char*>(data) + 2, nameSize);
  std::string list(reinterpret_cast<const char*>(data) + 2 + nameSize, size - 2 - nameSize);
  if (control & 0x80)
    list = fileName + std::string(kMaxText - 8 - nameSize + (control & 15), 'y') + list;
  const std::vector<std::string> originalLines = SubLines(list);
  original.Fill(list);

  // Three requests in a row, each predicted from the original list and the
  // edits before it, each copied from the list the one before it left.
  const std::string third = control & 0x40 ? fileName.substr(0, 1) : "A.ZIP";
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
    current = Copy(rewritten, newList, name);
    Check(SubLines(current) == Predicted(originalLines, edited));
  }
  return 0;
}
