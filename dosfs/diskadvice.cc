#include "dosfs/diskadvice.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <cstddef>

namespace {

struct Advice {
  bool drop;  // else write back
  int fd;
  uint64_t from;
  uint64_t length;
};

void Give(const Advice& advice) {
  const auto from = static_cast<off_t>(advice.from);
  const auto length = static_cast<off_t>(advice.length);
  if (advice.drop) {
    (void)posix_fadvise(advice.fd, from, length, POSIX_FADV_DONTNEED);
  } else {
    (void)sync_file_range(advice.fd, from, length, SYNC_FILE_RANGE_WRITE);
  }
}

// The advice waiting for the adviser thread, oldest first. Plain C objects:
// nothing is destroyed at exit while the thread may still wait on them.
constexpr size_t kMostWaiting = 8;
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t arrived = PTHREAD_COND_INITIALIZER;
Advice waiting[kMostWaiting];
size_t first = 0;
size_t count = 0;
bool finished = false;  // no more advice comes: the thread ends once it has none

enum class Adviser { kNotStarted, kRunning, kUnavailable };
Adviser adviser = Adviser::kNotStarted;  // changed by the main thread only
pthread_t adviserThread;

void* GiveAdvice(void*) {
  pthread_mutex_lock(&lock);
  for (;;) {
    while (count == 0 && !finished) pthread_cond_wait(&arrived, &lock);
    if (count == 0) break;
    const Advice advice = waiting[first];
    first = (first + 1) % kMostWaiting;
    --count;
    pthread_mutex_unlock(&lock);
    Give(advice);
    pthread_mutex_lock(&lock);
  }
  pthread_mutex_unlock(&lock);
  return nullptr;
}

// The thread has a small stack (it only makes system calls) and takes no
// signal: the terminal's signals stay with the main thread and its handlers.
void StartAdviser() {
  adviser = Adviser::kUnavailable;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &saved);
  finished = false;
  if (pthread_attr_setstacksize(&attributes, size_t{128} * 1024) == 0 &&
      pthread_create(&adviserThread, &attributes, GiveAdvice, nullptr) == 0) {
    adviser = Adviser::kRunning;
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pthread_attr_destroy(&attributes);
}

void Advise(const Advice& advice) {
  if (adviser == Adviser::kNotStarted) StartAdviser();
  if (adviser == Adviser::kRunning) {
    pthread_mutex_lock(&lock);
    const bool queued = count < kMostWaiting;
    if (queued) {
      waiting[(first + count) % kMostWaiting] = advice;
      ++count;
      pthread_cond_signal(&arrived);
    }
    pthread_mutex_unlock(&lock);
    if (queued) return;
  }
  Give(advice);
}

}  // namespace

void AdviseWriteback(int fd, uint64_t from, uint64_t length) { Advise({false, fd, from, length}); }

void AdviseDrop(int fd, uint64_t from, uint64_t length) { Advise({true, fd, from, length}); }

// The thread ends with its work, so that no thread outlives the copy that
// needed it (a fork, a test's death test among them, finds the program alone);
// the next large copy starts one anew.
void FinishAdvice() {
  if (adviser != Adviser::kRunning) return;
  pthread_mutex_lock(&lock);
  finished = true;
  pthread_cond_signal(&arrived);
  pthread_mutex_unlock(&lock);
  pthread_join(adviserThread, nullptr);
  adviser = Adviser::kNotStarted;
}
