// The download counter edit of one list line.
#pragma once

#include <string>
#include <string_view>

// Raises the count in the "[count]" field at column 14 by one, or inserts
// "[1] " at column 14, then cuts the line to 60 characters. Returns false, and
// leaves `edited` alone, when the line is to be copied unchanged: a "[" in
// column 14 with no "]", a counter text that gives no count, or an edit that
// would pass 32,767 characters.
bool BUMPLINE(std::string_view line, std::string& edited);
