/* The floor of one list rewrite, N times over, with no reading rules, no
 * counter and no checks of names or owners.
 *
 *   min_rewrite DIR N LIST bare|full
 *
 * LIST is the list's name in DIR; it is set aside as FILES.$$$ (files.$$$
 * when LIST holds no capital, as tallyman names it).
 *
 *   bare  rename the list aside, copy it back under its name, flush the
 *         copy, close both, delete the old one: what any rewrite must cost
 *   full  the same with the steps the design must take besides: the
 *         directory held open and every name taken in it, the new list read
 *         back after its flush, and the directory flushed before the delete
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static const char *TemporaryName(const char *list) {
  for (const char *c = list; *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') return "FILES.$$$";
  }
  return "files.$$$";
}

int main(int argc, char **argv) {
  if (argc != 5 || (strcmp(argv[4], "bare") != 0 && strcmp(argv[4], "full") != 0)) {
    fprintf(stderr, "usage: %s DIR N LIST bare|full\n", argv[0]);
    return 64;
  }
  const long times = atol(argv[2]);
  const char *list = argv[3];
  const char *temporary = TemporaryName(list);
  const int full = strcmp(argv[4], "full") == 0;
  const int dir = open(argv[1], O_RDONLY | O_DIRECTORY);
  if (dir < 0) fail(argv[1]);
  static char block[1 << 18];
  for (long i = 0; i < times; ++i) {
    if (renameat(dir, list, dir, temporary) != 0) fail("rename");
    const int in = openat(dir, temporary, O_RDONLY);
    const int out = openat(dir, list, O_RDWR | O_CREAT | O_EXCL, 0644);
    if (in < 0 || out < 0) fail("open");
    ssize_t got;
    while ((got = read(in, block, sizeof block)) > 0) {
      if (write(out, block, (size_t)got) != got) fail("write");
    }
    if (got < 0) fail("read");
    if (fsync(out) != 0) fail("fsync");
    if (full) {
      /* Read back to the end, which a short read shows. */
      off_t at = 0;
      do {
        got = pread(out, block, sizeof block, at);
        if (got < 0) fail("pread");
        at += got;
      } while (got == (ssize_t)sizeof block);
    }
    if (close(out) != 0 || close(in) != 0) fail("close");
    if (full && fsync(dir) != 0) fail("fsync directory");
    if (unlinkat(dir, temporary, 0) != 0) fail("unlink");
  }
  return 0;
}
