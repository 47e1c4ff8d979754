#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace tv::parallel {

namespace {

constexpr size_t kMaxWorkers = 8;

// Set on the threads of a stage while they work: a stage started from
// inside another runs in order on the thread that starts it.
thread_local bool tInsideStage = false;

size_t cappedByEnv(size_t n) {
  const char* v = std::getenv(kThreadsEnv);
  if (v == nullptr || *v == '\0') return n;
  size_t cap = 0;
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9' || cap > 1000) return n;
    cap = cap * 10 + size_t(*p - '0');
  }
  return cap == 0 ? n : std::min(n, cap);
}

}  // namespace

size_t workerCount() {
  static const size_t count = [] {
    size_t hw = std::thread::hardware_concurrency();
    if (hw == 0) hw = 1;
    return cappedByEnv(std::min(hw, kMaxWorkers));
  }();
  return count;
}

void forEachIndexImpl(size_t n, size_t minItems, const std::function<void(size_t)>& fn) {
  const size_t workers = std::min(workerCount(), n);
  if (workers <= 1 || n < minItems || tInsideStage) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  // Items are handed out in small runs from one counter, so a slow item
  // holds back only its own run.
  const size_t run = std::max<size_t>(1, n / (workers * 8));
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex failureLock;
  size_t failedAt = n;
  std::exception_ptr failure;
  auto work = [&] {
    const bool outer = tInsideStage;
    tInsideStage = true;
    struct Restore {
      bool was;
      ~Restore() { tInsideStage = was; }
    } restore{outer};
    while (!stop.load(std::memory_order_relaxed)) {
      const size_t from = next.fetch_add(run, std::memory_order_relaxed);
      if (from >= n) return;
      const size_t to = std::min(n, from + run);
      for (size_t i = from; i < to; ++i) {
        try {
          fn(i);
        } catch (...) {
          std::lock_guard<std::mutex> hold(failureLock);
          if (i < failedAt) {
            failedAt = i;
            failure = std::current_exception();
          }
          stop.store(true, std::memory_order_relaxed);
          return;
        }
      }
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  try {
    for (size_t w = 1; w < workers; ++w) threads.emplace_back(work);
  } catch (...) {
    // No thread to be had: this thread does what is left.
  }
  work();
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace tv::parallel
