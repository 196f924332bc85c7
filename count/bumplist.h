// The rewrite of one FILES.BBS for one request.
#pragma once

#include <string_view>

// When the directory holds a FILES.BBS: renames it to FILES.$$$, copies it
// back line by line into a new FILES.BBS with every line of `fileName` passed
// through BUMPLINE, flushes the new list to disk, checks that no other
// program wrote to either list meanwhile, flushes the directory, and deletes
// FILES.$$$. The directory is locked against other runs from before the
// list is looked for until FILES.$$$ is gone. A list that is not a regular
// file stops the run and is left as it is. A request whose file name is
// empty names no file and changes nothing.
void BUMPLIST(std::string_view directoryPart, std::string_view fileName);
