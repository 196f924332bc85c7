#include "top/exclusions.h"

#include "dosfs/dosio.h"
#include "dosfs/dostext.h"
#include "probe/dosmatch.h"
#include "scan/linereader.h"

namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

int ReadExclusions(const std::string& hostPath, std::vector<std::string>& patterns) {
  FileHandle file = -1;
  if (int error = TryOpenForReading({.path = hostPath}, file)) return error;
  LineReader reader;
  StartLineReader(reader, file, kSiteLogRead, OnReadError::kEndStream);
  while (!AtEndOfText(reader)) {
    // A line too long to be a name comes in pieces, none of which is one.
    const Piece piece = ReadPiece(reader, kMaxText, true);
    const std::string_view pattern = Trimmed(piece.text);
    if (pattern.empty() || pattern[0] == ';') continue;
    patterns.emplace_back(pattern);
  }
  const int error = reader.readError;
  TryCloseFile(file);
  return error;
}

bool IsExcluded(const std::vector<std::string>& patterns, std::string_view name) {
  for (const std::string& pattern : patterns) {
    if (MatchesDosName(pattern, name)) return true;
  }
  return false;
}
