/*
 * Checks a semaphore with a count of 1 as a lock between threads: four threads contend for it, a
 * second Acquire blocks until the Release, and a surplus Release does not raise the count. The
 * blocking tests start a second thread, give it 100 ms in which it must not get through, then
 * release and join it.
 */
#include "platform/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(SemaphoreTest, CountOneExcludesOtherThreads) {
  TSemaphore lock("", 1);
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  long counter = 0; // plain on purpose: only the lock protects it
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        TSemaphoreLock hold(lock);
        // fetch_add returns the value before the addition, so anything but 0 means another thread
        // is between here and its fetch_sub.
        if (inside.fetch_add(1) != 0)
          overlapped = true;
        ++counter;
        inside.fetch_sub(1);
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, 4 * 20000);
}

TEST(SemaphoreTest, AcquireWaitsForRelease) {
  TSemaphore lock("", 1);
  lock.Acquire();
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    lock.Acquire();
    acquired = true;
    lock.Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired);
  lock.Release();
  waiter.join();
  EXPECT_TRUE(acquired);
}

TEST(SemaphoreTest, ReleaseBeyondMaximumIsIgnored) {
  TSemaphore lock("", 1);
  lock.Release(); // would make the count 2 if it were honoured
  lock.Acquire();
  std::atomic<bool> acquired{false};
  std::thread second([&] {
    lock.Acquire();
    acquired = true;
    lock.Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(acquired) << "two holders of a count-1 semaphore";
  lock.Release();
  second.join();
  EXPECT_TRUE(acquired);
}
