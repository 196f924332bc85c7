// Files read in directories that others may write, where a FIFO may have
// taken a file's place: they are opened with O_NONBLOCK, so that the open
// never waits for a writer, and then read as they would have been (a FIFO
// nobody writes reads as empty at once; a pipe with a writer as before).
#pragma once

// Takes O_NONBLOCK off `fd`, which was opened with it. 0 or the errno.
int ClearNonBlocking(int fd);
