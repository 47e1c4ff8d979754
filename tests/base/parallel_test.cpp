// Per-item work on worker threads: every item runs exactly once whatever
// the spread, small counts stay on the calling thread, and an exception
// comes back to the caller after all workers stopped.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tv::parallel {
namespace {

TEST(Parallel, EveryItemRunsOnceIntoItsOwnSlot) {
  for (size_t n : {size_t(0), size_t(1), size_t(31), size_t(32), size_t(33), size_t(1000), size_t(4099)}) {
    std::vector<int> hits(n, 0);
    std::vector<size_t> squares(n, 0);
    forEachIndex(n, [&](size_t i) {
      ++hits[i];
      squares[i] = i * i;
    });
    for (size_t i = 0; i < n; ++i) {
      ASSERT_EQ(hits[i], 1) << "n=" << n << " i=" << i;
      ASSERT_EQ(squares[i], i * i);
    }
  }
}

TEST(Parallel, FewItemsStayInOrderOnTheCallingThread) {
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<size_t> order;
  forEachIndex(kMinItems - 1, [&](size_t i) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(i);
  });
  ASSERT_EQ(order.size(), kMinItems - 1);
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
}

TEST(Parallel, ManyItemsUseTheWorkers) {
  if (workerCount() < 2) GTEST_SKIP() << "one worker on this machine";
  // Item 0 waits until some other item has started: only a second worker
  // can start one meanwhile (the wait gives up after a while, then fails).
  std::atomic<bool> otherStarted{false};
  std::mutex lock;
  std::set<std::thread::id> seen;
  forEachIndex(256, [&](size_t i) {
    if (i == 0) {
      for (int k = 0; k < 100000 && !otherStarted.load(); ++k) std::this_thread::sleep_for(std::chrono::microseconds(50));
    } else {
      otherStarted.store(true);
    }
    std::lock_guard<std::mutex> hold(lock);
    seen.insert(std::this_thread::get_id());
  });
  EXPECT_TRUE(otherStarted.load());
  EXPECT_GE(seen.size(), 2u);
}

// Stages started on two threads at once both finish, each item of each
// once (they take the workers one after the other).
TEST(Parallel, StagesFromTwoThreadsAtOnce) {
  std::vector<int> a(3000, 0), b(3000, 0);
  std::thread other([&] {
    for (int round = 0; round < 20; ++round) forEachIndex(a.size(), [&](size_t i) { ++a[i]; });
  });
  for (int round = 0; round < 20; ++round) forEachIndex(b.size(), [&](size_t i) { ++b[i]; });
  other.join();
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i], 20);
    ASSERT_EQ(b[i], 20);
  }
}

TEST(Parallel, AnExceptionReachesTheCaller) {
  std::atomic<int> ran{0};
  EXPECT_THROW(forEachIndex(500,
                            [&](size_t i) {
                              ran.fetch_add(1);
                              if (i == 250) throw std::runtime_error("item 250");
                            }),
               std::runtime_error);
  EXPECT_GE(ran.load(), 1);
}

}  // namespace
}  // namespace tv::parallel
