/*
 * Tests the thread helpers by their visible results: each started thread gets its own number once,
 * and work taken from a shared counter is done exactly once.
 */
#include "comm/stack_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(RunOnThreadsTest, EveryNumberOnceAndTheSupplyUsedUp) {
  for (unsigned count : {1u, 2u, 5u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> calls(count);
    std::vector<std::atomic<int>> done(1000);
    std::atomic<size_t> next{0};
    QzaAppComm::RunOnThreads(count, size_t(1) << 20, [&](unsigned number) {
      ++calls[number];
      // Taking indices from a shared counter covers every index even if some threads could not be
      // started.
      for (size_t i; (i = next.fetch_add(1)) < done.size();) ++done[i];
    });
    for (unsigned n = 0; n < count; ++n) EXPECT_EQ(calls[n], 1) << n;
    for (size_t i = 0; i < done.size(); ++i) ASSERT_EQ(done[i], 1) << i;
  }
}

// A count of 0 starts no other thread; the body still runs once, as number 0, on the calling
// thread.
TEST(RunOnThreadsTest, ZeroRunsOnTheCallingThreadAlone) {
  int calls = 0;
  QzaAppComm::RunOnThreads(0, size_t(1) << 20, [&](unsigned number) {
    EXPECT_EQ(number, 0u);
    ++calls;
  });
  EXPECT_EQ(calls, 1);
}

TEST(RunEachOnThreadsTest, EveryIndexOnceWithItsThreadNumber) {
  // With count 0, threads is cut to 0, and the one call finds no index, so body never runs.
  for (size_t count : {size_t(0), size_t(1), size_t(777)}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> done(count);
    std::atomic<bool> numbersInRange{true};
    QzaAppComm::RunEachOnThreads(count, 3, size_t(1) << 20, [&](size_t i, unsigned thread) {
      ++done[i];
      if (thread >= 3) numbersInRange = false;
    });
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(done[i], 1) << i;
    EXPECT_TRUE(numbersInRange);
  }
}

TEST(UsableProcessorsTest, AtLeastOne) { EXPECT_GE(QzaAppComm::UsableProcessors(), 1u); }

}  // namespace
