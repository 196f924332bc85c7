// How the fuzz targets read their input: those of the line reader, and
// those of the list copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dosfs/dostext.h"

// The reader targets': a control byte, a parameter byte, then the file's
// bytes. Each target gives the two bytes their meaning; a short input leaves
// them 0 and the text empty.
struct ReaderInput {
  uint8_t control = 0;
  uint8_t parameter = 0;
  std::string text;
};

inline ReaderInput ReadReaderInput(const uint8_t* data, size_t size) {
  ReaderInput input;
  if (size > 0) input.control = data[0];
  if (size > 1) input.parameter = data[1];
  if (size > 2) input.text.assign(reinterpret_cast<const char*>(data) + 2, size - 2);
  return input;
}

// The list copy's targets': a byte giving the file name's length (1 to 32),
// a control byte, the name, then the list. Control bit 7 puts a run of
// 32,759 to 32,774 characters (the name, a blank, then 'y's: a line of the
// file) in front of the list, around the longest line the program holds;
// bits 0-3 give its length. Each target gives the other bits their own meaning.
struct ListInput {
  std::string fileName;
  std::string list;
  uint8_t control = 0;
};

// False when the input is too short to hold a name.
inline bool ReadListInput(const uint8_t* data, size_t size, ListInput& input) {
  if (size < 2) return false;
  const size_t nameSize = 1 + data[0] % 32;
  input.control = data[1];
  if (size < 2 + nameSize) return false;
  input.fileName.assign(reinterpret_cast<const char*>(data) + 2, nameSize);
  input.list.assign(reinterpret_cast<const char*>(data) + 2 + nameSize, size - 2 - nameSize);
  if (input.control & 0x80) {
    input.list = input.fileName + " " +
                 std::string(kMaxText - 9 - nameSize + (input.control & 15), 'y') + input.list;
  }
  return true;
}
