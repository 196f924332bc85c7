/* The floor of one list rewrite: rename the list aside, copy it back under its
 * name, flush the copy, delete the old one; N times over. No reading rules,
 * no counter, no checks: what any rewrite of the list must cost at least.
 *
 *   min_rewrite DIR N    rewrites DIR/FILES.BBS N times
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void fail(const char *what) {
  perror(what);
  exit(1);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s DIR N\n", argv[0]);
    return 64;
  }
  if (chdir(argv[1]) != 0) fail(argv[1]);
  long times = atol(argv[2]);
  static char block[1 << 18];
  for (long i = 0; i < times; ++i) {
    if (rename("FILES.BBS", "FILES.$$$") != 0) fail("rename");
    int in = open("FILES.$$$", O_RDONLY);
    int out = open("FILES.BBS", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0) fail("open");
    ssize_t got;
    while ((got = read(in, block, sizeof block)) > 0) {
      if (write(out, block, (size_t)got) != got) fail("write");
    }
    if (got < 0) fail("read");
    if (fsync(out) != 0) fail("fsync");
    if (close(out) != 0 || close(in) != 0) fail("close");
    if (unlink("FILES.$$$") != 0) fail("unlink");
  }
  return 0;
}
