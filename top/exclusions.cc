/*
 * Turns an exclusion file into a list of patterns and tests names against it. The run fills that
 * list once, before it opens any list of files, and RankListFiles then asks about the name on each
 * file line.
 */
#include "top/exclusions.h"

#include "dosfs/dostext.h"
#include "dosfs/fileops_try.h"
#include "probe/dosmatch.h"
#include "scan/linereader.h"
#include "top/blanks.h"

int ReadExclusions(const std::string& hostPath, std::vector<std::string>& patterns) {
  FileHandle file = -1;
  if (int error = TryOpenForReading({.path = hostPath}, file)) return error;
  LineReader reader;
  StartLineReader(reader, file, kSiteLogRead, OnReadError::kEndStream);
  while (!AtEndOfText(reader)) {
    // A line too long to be a name comes in pieces, none of which is one.
    const Piece piece = ReadPiece(reader, kMaxText, true);
    const std::string_view pattern = WithoutOuterBlanks(piece.text);
    if (pattern.empty() || pattern[0] == ';') continue;
    patterns.emplace_back(pattern);
  }
  // A failed read ends the loop just as the end of the text does, so only this number tells the
  // two apart. The patterns read until then stay in `patterns`.
  const int error = reader.stream.readError;
  TryCloseFile(file);
  return error;
}

bool IsExcluded(const std::vector<std::string>& patterns, std::string_view name) {
  for (const std::string& pattern : patterns) {
    if (MatchesDosName(pattern, name)) return true;
  }
  return false;
}
