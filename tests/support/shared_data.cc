/*
 * Locates and reads test data under TALLYMAN_DATA_DIR, a path fixed at build time.
 */
#include "tests/support/shared_data.h"

#include <sys/stat.h>

#include "tests/support/temp_dir.h"

std::string SharedDataMissing() {
  struct stat st;
  // A plain file of that name counts as missing.
  if (stat(TALLYMAN_DATA_DIR, &st) == 0 && S_ISDIR(st.st_mode)) return "";
  return std::string("the real test data of ") + TALLYMAN_DATA_DIR +
         " is not there (a clone with nothing beside it); CI has it";
}

std::string DataPath(const std::string& name) {
  return std::string(TALLYMAN_DATA_DIR) + "/" + name;
}

// Throws when the file cannot be read.
std::string DataFile(const std::string& name) { return ReadFileBytes(DataPath(name)); }
