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
pthread_cond_t taken = PTHREAD_COND_INITIALIZER;
Advice waiting[kMostWaiting];
size_t first = 0;
size_t count = 0;
bool giving = false;  // the thread is giving an advice it took

enum class Adviser { kNotStarted, kRunning, kUnavailable };
Adviser adviser = Adviser::kNotStarted;  // changed by the main thread only

void* GiveAdvice(void*) {
  pthread_mutex_lock(&lock);
  for (;;) {
    while (count == 0) pthread_cond_wait(&arrived, &lock);
    const Advice advice = waiting[first];
    first = (first + 1) % kMostWaiting;
    --count;
    giving = true;
    pthread_mutex_unlock(&lock);
    Give(advice);
    pthread_mutex_lock(&lock);
    giving = false;
    pthread_cond_signal(&taken);
  }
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
  pthread_t thread;
  if (pthread_attr_setstacksize(&attributes, size_t{128} * 1024) == 0 &&
      pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
      pthread_create(&thread, &attributes, GiveAdvice, nullptr) == 0) {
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

void FinishAdvice() {
  if (adviser != Adviser::kRunning) return;
  pthread_mutex_lock(&lock);
  while (count > 0 || giving) pthread_cond_wait(&taken, &lock);
  pthread_mutex_unlock(&lock);
}
