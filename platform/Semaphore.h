#pragma once

#include <semaphore.h>

#include <string>

// A counting semaphore used as a lock (count 1, not re-entrant).
class TSemaphore {
public:
  TSemaphore(const std::string& name, unsigned count);
  ~TSemaphore();
  TSemaphore(const TSemaphore&) = delete;
  TSemaphore& operator=(const TSemaphore&) = delete;

  virtual void Acquire();
  virtual void Release();

private:
  sem_t FSemaphore;
  bool FValid = false;
  unsigned FMaxCount;
};

// Holds a TSemaphore for the lifetime of a scope.
class TSemaphoreLock {
public:
  explicit TSemaphoreLock(TSemaphore& semaphore) : FSemaphore(semaphore) { FSemaphore.Acquire(); }
  ~TSemaphoreLock() { FSemaphore.Release(); }
  TSemaphoreLock(const TSemaphoreLock&) = delete;
  TSemaphoreLock& operator=(const TSemaphoreLock&) = delete;

private:
  TSemaphore& FSemaphore;
};
