// The input of the fuzz targets of the list copy: a byte giving the file
// name's length (1 to 32), a control byte, the name, then the list. Control
// bit 7 puts a run of 32,759 to 32,774 characters (the name, then 'y's) in
// front of the list, around the longest line the program holds; bits 0-3
// give its length. The targets give the other bits their own meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dosfs/dostext.h"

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
    input.list = input.fileName + std::string(kMaxText - 8 - nameSize + (input.control & 15), 'y') +
                 input.list;
  }
  return true;
}
