// Advice to the disk that the copy of a large list need not wait for: start
// writing out bytes written to a file, or let the page cache drop bytes of a
// file that was read and will not be read again. A thread of its own gives
// the advice, so the copy goes on meanwhile; where that thread cannot be had,
// or is behind, the caller gives it itself. Advice never changes what a file
// holds, and a failed one is of no consequence: a failed write shows at the
// flush.
#pragma once

#include <cstdint>

// Asks the disk to start writing out `length` bytes of `fd` from `from`.
void AdviseWriteback(int fd, uint64_t from, uint64_t length);

// Lets the page cache drop `length` bytes of `fd` from `from`, so that the
// delete of the file does not spend its time freeing them all at once.
void AdviseDrop(int fd, uint64_t from, uint64_t length);

// Waits until every advice given has been taken: before a descriptor that
// advice names is closed, and its number may be reused. The thread that gave
// it has ended when it returns.
void FinishAdvice();
