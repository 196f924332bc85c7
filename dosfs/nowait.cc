/*
 * Rewrites the descriptor's status flags without O_NONBLOCK, keeping the others.
 */
#include "dosfs/nowait.h"

#include <fcntl.h>

#include <cerrno>

int ClearNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}
