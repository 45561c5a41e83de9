#pragma once

#include <semaphore.h>

#include <atomic>
#include <string>

// A counting semaphore used as a lock (count 1, not re-entrant). The initial
// and maximum count are both `count`; a Release beyond it is ignored.
class TSemaphore {
public:
  TSemaphore(const std::string& name, unsigned count);
  virtual ~TSemaphore();
  TSemaphore(const TSemaphore&) = delete;
  TSemaphore& operator=(const TSemaphore&) = delete;

  virtual void Acquire();
  virtual void Release();

private:
  friend class TSemaphoreLock;
  // Release for a holder that acquired, so the handle is known to be valid.
  void ReleaseHeld() noexcept;

  sem_t FSemaphore;
  bool FValid = false;
  unsigned FMaxCount;
  // The count less the waiters: guards Release against the maximum.
  std::atomic<long> FAvailable;
};

// Holds a TSemaphore for the lifetime of a scope.
class TSemaphoreLock {
public:
  explicit TSemaphoreLock(TSemaphore& semaphore) : FSemaphore(semaphore) { FSemaphore.Acquire(); }
  ~TSemaphoreLock() { FSemaphore.ReleaseHeld(); }
  TSemaphoreLock(const TSemaphoreLock&) = delete;
  TSemaphoreLock& operator=(const TSemaphoreLock&) = delete;

private:
  TSemaphore& FSemaphore;
};
