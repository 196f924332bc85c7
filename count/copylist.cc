#include "count/copylist.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "count/linebegins.h"
#include "count/listpieces.h"
#include "count/plainlines.h"
#include "dosfs/dostext.h"
#include "dosfs/fileops_try.h"
#include "fail/fatal.h"
#include "scan/linereader.h"

namespace {

// Plain lines are copied a block at a time, from a buffer kept for the run.
constexpr size_t kBlockSize = size_t{1} << 20;

// One copy: its files, its rule, and its first failure, after which it writes nothing more.
struct Copy {
  FileHandle oldList;
  FileHandle newList;
  std::string_view fileName;
  ListRules rules;
  std::vector<CounterEdit>* edits;
  CopyFailure failure;

  bool Failed() const { return failure.error != kNoError; }
  bool Fail(ErrorNumber error, Site site) {
    if (!Failed()) failure = {error, site};
    return error == kNoError;
  }
  bool Write(std::string_view text) {
    return Fail(TryWriteFile(newList, text.data(), text.size()), kSiteNewListWrite);
  }
  bool WriteSpans(const std::string_view* spans, size_t count) {
    return Fail(TryWriteSpans(newList, spans, count), kSiteNewListWrite);
  }
  bool WriteStraight(const std::string_view* spans, size_t count) {
    return Fail(TryWriteStraight(newList, spans, count), kSiteNewListWrite);
  }
  bool Read(char* buffer, size_t size, size_t& got) {
    return Fail(TryReadFile(oldList, buffer, size, got), kSiteOldListRead);
  }
};

// The buffer of the block copy, made once: every list of the run reuses it.
char* BlockBuffer() {
  static std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
  return buffer.get();
}

// A Ctrl-Z ends the text of a list, but not the list: the Ctrl-Z and every
// byte after it follow the copied lines unchanged, so no byte is ever lost.
void CopyFromCtrlZ(Copy& copy, const LineReader& reader) {
  if (!reader.stream.atCtrlZ || !copy.Write(BytesFromCtrlZ(reader))) return;
  char* block = BlockBuffer();
  size_t got = 0;
  while (copy.Read(block, kBlockSize, got) && got > 0) {
    const std::string_view bytes(block, got);
    if (!copy.WriteSpans(&bytes, 1)) return;
  }
}

// What the block copy writes of a block: stretches of the block as they
// stand and the edited lines between them, kept for the run.
struct BlockPieces {
  struct Piece {
    bool edited;  // an edited line in `edited`, else a stretch of the block
    size_t at;
    size_t size;
  };
  std::vector<Piece> pieces;
  std::string edited;  // the edited lines, one after the other
  std::vector<std::string_view> spans;
  std::string line;  // the line being edited
};

// Copies whole plain lines (plainlines.h), `lines` ending in CR LF: every
// byte as it stands, but for the lines of the file, which BUMPLINE edits.
// The unchanged stretches go out straight from `lines`, with the edited
// lines between them, in one write.
void CopyPlainLines(Copy& copy, std::string_view lines, const std::vector<uint32_t>& starts,
                    BlockPieces& out) {
  out.pieces.clear();
  out.edited.clear();
  std::string& edited = out.line;
  size_t copied = 0;  // start of the stretch not written yet
  for (const size_t at : starts) {
    if (!lines.substr(at).starts_with(copy.fileName)) continue;
    const size_t end = lines.find('\r', at);  // every line of `lines` ends in CR LF
    const std::string_view line = lines.substr(at, end - at);
    if (line.size() <= kMaxText && IsLineOf(line, copy.fileName, copy.rules) &&
        EditLine(line, copy.fileName, copy.rules, edited, nullptr)) {
      out.pieces.push_back({false, copied, at - copied});
      out.pieces.push_back({true, out.edited.size(), edited.size()});
      out.edited += edited;
      copied = end;
    }
  }
  out.pieces.push_back({false, copied, lines.size() - copied});
  out.spans.clear();
  for (const BlockPieces::Piece& piece : out.pieces) {
    const std::string_view from = piece.edited ? std::string_view(out.edited) : lines;
    out.spans.push_back(from.substr(piece.at, piece.size));
  }
  copy.WriteStraight(out.spans.data(), out.spans.size());
}

void CopyLineByLine(Copy& copy) {
  ListReader list;
  StartListReader(list, copy.oldList, kSiteOldListRead, OnReadError::kEndStream);
  ListPiece piece;
  std::string edited;
  CounterEdit edit;
  while (NextListPiece(list, piece)) {
    const bool isLine = piece.editable && IsLineOf(piece.text, copy.fileName, copy.rules);
    if (isLine && EditLine(piece.text, copy.fileName, copy.rules, edited,
                           copy.edits != nullptr ? &edit : nullptr)) {
      if (copy.edits != nullptr) {
        edit.line = piece.line;
        copy.edits->push_back(edit);
      }
      if (!copy.Write(edited)) return;
    } else if (!copy.Write(piece.text)) {
      return;
    }
    if (!copy.Write(piece.lineEnd)) return;
  }
  if (!copy.Fail(static_cast<ErrorNumber>(list.lines.stream.readError), kSiteOldListRead)) return;
  CopyFromCtrlZ(copy, list.lines);
}

void CopyByBlocks(Copy& copy) {
  // The plain lines are searched by the name's first character.
  assert(!copy.fileName.empty());
  char* block = BlockBuffer();
  static BlockPieces pieces;
  std::vector<uint32_t> starts;  // of the lines that may begin with the name
  uint64_t copied = 0;           // bytes of the old list copied so far: whole plain lines
  size_t held = 0;               // bytes read after those, at the start of the block
  for (;;) {
    size_t got = 0;
    if (!copy.Read(block + held, kBlockSize - held, got)) return;
    if (got == 0 && held == 0) return;
    if (got == 0) break;  // the last line has no CR LF: the reading rules end it
    held += got;
    const PlainStretch plain = FindPlainLines(block, held, copy.fileName[0], starts);
    CopyPlainLines(copy, std::string_view(block, plain.end), starts, pieces);
    if (copy.Failed()) return;
    copied += plain.end;
    DropFromCache(copy.oldList, copied);
    held -= plain.end;
    // Past the last plain line, a line too long for the block or the last
    // line of the list without its CR LF, the reading rules decide every
    // byte: the rest goes line by line, from the start of its first line.
    if (plain.irregular || (plain.end == 0 && held == kBlockSize)) break;
    std::memmove(block, block + plain.end, held);
  }
  if (!copy.Fail(TrySeekFile(copy.oldList, copied), kSiteOldListRead)) return;
  CopyLineByLine(copy);
}

void RaiseFailure(const CopyFailure& failure) {
  if (failure.error != kNoError) Raise(failure.error, failure.site);
}

}  // namespace

CopyFailure TryCopyList(FileHandle oldList, FileHandle newList, std::string_view fileName,
                        const ListRules& rules, std::vector<CounterEdit>* edits, bool lineByLine) {
  Copy copy{oldList, newList, fileName, rules, edits, {}};
  // A name holding a line end begins no line; the line-by-line copy sees to
  // it. The block copy finds the lines of a name in one case only.
  if (lineByLine || rules.anyCase || edits != nullptr ||
      fileName.find_first_of("\r\n") != std::string_view::npos) {
    CopyLineByLine(copy);
  } else {
    CopyByBlocks(copy);
  }
  return copy.failure;
}

void CopyListLineByLine(FileHandle oldList, FileHandle newList, std::string_view fileName) {
  RaiseFailure(TryCopyList(oldList, newList, fileName, ListRules{}, nullptr, true));
}

void CopyList(FileHandle oldList, FileHandle newList, std::string_view fileName) {
  RaiseFailure(TryCopyList(oldList, newList, fileName, ListRules{}, nullptr));
}
