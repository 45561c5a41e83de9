#include "platform/Semaphore.h"

#include "platform/Exception.h"

#include <cerrno>

// Only unnamed semaphores are used; a name is accepted and not shared between
// processes.
TSemaphore::TSemaphore(const std::string& /*name*/, unsigned count)
    : FMaxCount(count), FAvailable(static_cast<long>(count)) {
  FValid = sem_init(&FSemaphore, 0, count) == 0;
}

TSemaphore::~TSemaphore() {
  if (FValid)
    sem_destroy(&FSemaphore);
}

void TSemaphore::Acquire() {
  if (!FValid)
    throw Exception("Mutex object has invalid handle");
  // Waiters count as taken, so a Release is refused exactly when it would
  // push the count beyond its maximum.
  --FAvailable;
  int result;
  do
    result = sem_wait(&FSemaphore);
  while (result != 0 && errno == EINTR);
  if (result != 0) {
    ++FAvailable;
    throw Exception("Mutex object could not be acquired");
  }
}

// A Release beyond the maximum count is refused quietly, as the system's
// semaphores refuse it; it is never an error the caller could act on (and a
// TSemaphoreLock releases from its destructor).
void TSemaphore::Release() {
  if (!FValid)
    throw Exception("Mutex object has invalid handle");
  ReleaseHeld();
}

void TSemaphore::ReleaseHeld() noexcept {
  long available = FAvailable.load();
  do {
    if (available >= static_cast<long>(FMaxCount))
      return;
  } while (!FAvailable.compare_exchange_weak(available, available + 1));
  sem_post(&FSemaphore);
}
