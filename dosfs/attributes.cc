/*
 * Derives the DOS attribute bits from a host entry's mode and name: a writable regular dot file
 * gives 0x22.
 */
#include "dosfs/attributes.h"

int DosAttributes(const struct stat& status, std::string_view name) {
  int attributes = 0;
  if (S_ISDIR(status.st_mode)) attributes |= kAttributeDirectory;
  if (S_ISREG(status.st_mode)) attributes |= kAttributeArchive;
  if ((status.st_mode & S_IWUSR) == 0) attributes |= kAttributeReadOnly;
  if (name.starts_with('.')) attributes |= kAttributeHidden;
  return attributes;
}
