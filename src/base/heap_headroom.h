// Fresh memory of the main heap made ready ahead of its use. The allocator
// is asked to take memory from the system in large steps (and to keep blocks
// of up to a few megabytes in the heap), and a helper thread maps in the
// pages of each new step as soon as the heap grows, so the command's own
// thread finds them there instead of taking a page fault for each page
// (about a microsecond and a half apiece on a virtual machine).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace tv::memory {

class HeapHeadroom {
 public:
  // Starts the helper; with one worker thread for the machine (or
  // TARNVUE_TEST_THREADS=1), or no thread to be had, it does nothing.
  HeapHeadroom();
  // Stops the helper and waits for it; the allocator keeps its settings.
  ~HeapHeadroom();
  HeapHeadroom(const HeapHeadroom&) = delete;
  HeapHeadroom& operator=(const HeapHeadroom&) = delete;

 private:
  void run();

  std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::thread helper_;
};

}  // namespace tv::memory
