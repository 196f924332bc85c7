// The names that never appear in a bulletin.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One file name or DOS wildcard pattern a line ("*.GIF", "README.*",
// "FILES?.ZIP"); blanks around it are dropped, and an empty line or one that
// begins with ";" says nothing. The file is read by the text-line rules.
// 0, or the error number of a failed open or read.
int ReadExclusions(const std::string& hostPath, std::vector<std::string>& patterns);

// Does a pattern match the name, as the DOS directory search matches it?
bool IsExcluded(const std::vector<std::string>& patterns, std::string_view name);
