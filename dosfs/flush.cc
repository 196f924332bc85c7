/*
 * Syncs a descriptor and turns the last errno into a DOS result.
 */
#include "dosfs/flush.h"

#include <unistd.h>

#include <cerrno>

#include "dosfs/doserror.h"

ErrorNumber FlushToDisk(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result != 0 && errno == EINTR);
  // A successful fsync may leave an old errno, so result is tested first.
  if (result != 0 && errno != EINVAL && errno != EROFS) return DosError(errno, DosOp::kSync);
  return kNoError;
}
