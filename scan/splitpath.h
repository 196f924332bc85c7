// Cuts a sent path into the directory part and the file name.
#pragma once

#include <string>
#include <string_view>

// The split falls after the last backslash, or else after the first colon, or
// else before the first character. The directory part always ends in a
// backslash: one is appended when the text before the split holds none.
void SPLITPATH(std::string_view sentPath, std::string& directoryPart, std::string& fileName);
