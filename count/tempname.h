// The name under which the old list is kept while its rewrite runs.
#pragma once

#include <string>

// "FILES.$$$", or "files.$$$" beside a list whose host name is all lower
// case, as a board program that writes such names would.
std::string TemporaryListName(const std::string& listName);
