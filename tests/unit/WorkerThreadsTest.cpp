// The workers' waits: a change another thread makes is seen, a bounded wait
// ends at its bound, and shutdown cuts every wait and pause short.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/WorkerThreads.h"

namespace {

using namespace std::chrono_literals;

TEST(WorkerThreads, AWaitSeesEachChangeOfAnotherThread) {
  WorkerThreads workers;
  std::atomic<int> ball{0};
  constexpr int kRounds = 2000;
  // Two threads pass a counter back and forth: each waits for the other's move.
  std::thread other([&] {
    for (int i = 1; i < 2 * kRounds; i += 2) {
      ASSERT_TRUE(workers.WaitUntil([&] { return ball.load() == i; }));
      ball.store(i + 1);
      workers.NotifyStateChanged();
    }
  });
  for (int i = 0; i < 2 * kRounds; i += 2) {
    ASSERT_TRUE(workers.WaitUntil([&] { return ball.load() == i; }));
    ball.store(i + 1);
    workers.NotifyStateChanged();
  }
  other.join();
  EXPECT_EQ(ball.load(), 2 * kRounds);
}

TEST(WorkerThreads, ABoundedWaitEndsAtItsBound) {
  WorkerThreads workers;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(workers.WaitUntilFor([] { return false; }, 30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_TRUE(workers.Pause(std::chrono::microseconds(20000)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(WorkerThreads, ShutdownCutsWaitsAndPausesShort) {
  WorkerThreads workers;
  std::atomic<int> ended{0};
  bool waitResult = true, pauseResult = true, boundedResult = true;
  workers.Start([&] {
    waitResult = workers.WaitUntil([] { return false; });
    ++ended;
  });
  workers.Start([&] {
    pauseResult = workers.Pause(std::chrono::hours(1));
    ++ended;
  });
  workers.Start([&] {
    boundedResult = workers.WaitUntilFor([] { return false; }, std::chrono::hours(1));
    ++ended;
  });
  std::this_thread::sleep_for(50ms);  // all three asleep
  workers.StopAll();                  // returns once each has ended: an hour's wait would hang here
  EXPECT_EQ(ended.load(), 3);
  EXPECT_FALSE(waitResult);
  EXPECT_FALSE(pauseResult);
  EXPECT_FALSE(boundedResult);
  EXPECT_TRUE(workers.ShuttingDown());
}

}  // namespace
