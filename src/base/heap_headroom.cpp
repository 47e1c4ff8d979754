#include "base/heap_headroom.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "base/parallel.h"

namespace tv::memory {

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, and nothing is made ready
#endif

// Each growth of the heap takes this much more than it needs.
constexpr int kStep = 8 << 20;
// Blocks below this stay in the heap instead of a mapping of their own.
constexpr int kKeepInHeap = 4 << 20;
// Pages are mapped in slices, so a growth of the heap (which waits for the
// slice being mapped) is never held up for long.
constexpr size_t kSlice = 256 << 10;
constexpr auto kLookAgain = std::chrono::microseconds(500);

uintptr_t currentBreak() { return static_cast<uintptr_t>(::syscall(SYS_brk, 0)); }

}  // namespace

HeapHeadroom::HeapHeadroom() {
  if (parallel::workerCount() <= 1) return;
  try {
    helper_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    return;  // no thread to be had: the heap stays as it is
  }
  ::mallopt(M_TOP_PAD, kStep);
  ::mallopt(M_MMAP_THRESHOLD, kKeepInHeap);
}

HeapHeadroom::~HeapHeadroom() {
  if (!helper_.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_.store(true);
  }
  wake_.notify_one();
  helper_.join();
}

void HeapHeadroom::run() {
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // What lies below the break now is in use already, mapped or not.
  uintptr_t ready = (currentBreak() + page - 1) & ~(page - 1);
  std::unique_lock<std::mutex> hold(lock_);
  while (!stop_.load()) {
    const uintptr_t end = currentBreak() & ~(page - 1);
    if (end <= ready) {
      wake_.wait_for(hold, kLookAgain);
      continue;
    }
    hold.unlock();
    while (ready < end && !stop_.load(std::memory_order_relaxed)) {
      const size_t len = std::min<size_t>(kSlice, end - ready);
      // Maps the pages without writing to them: what the heap has put
      // there meanwhile stays as it is. A heap given back below `end`
      // meanwhile refuses the rest, which is then left alone; any other
      // refusal (a kernel without this request, a sandbox) ends the helper.
      if (::madvise(reinterpret_cast<void*>(ready), len, MADV_POPULATE_WRITE) != 0) {
        if (errno != ENOMEM && errno != EFAULT) return;
        ready = end;
        break;
      }
      ready += len;
    }
    hold.lock();
  }
}

}  // namespace tv::memory
