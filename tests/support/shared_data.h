// The real test data in ../shared/data, beside the repository: lists of
// board archives and binkd logs. A clone without that folder has none: a
// test that reads DataFile begins with
//   if (const std::string why = SharedDataMissing(); !why.empty()) GTEST_SKIP() << why;
#pragma once

#include <string>

// "" when the folder is there, else the reason to skip.
std::string SharedDataMissing();

// The whole file `name` of the folder, and its path.
std::string DataFile(const std::string& name);
std::string DataPath(const std::string& name);
