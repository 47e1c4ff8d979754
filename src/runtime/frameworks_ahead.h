// A fresh VM with both frameworks loaded, made on a thread of its own while
// the command lists, checks and reads the project; the run then starts from
// it instead of loading the frameworks itself.
#pragma once

#include <memory>
#include <thread>

#include "runtime/vm.h"

namespace tv::runtime {

class FrameworksAhead {
 public:
  // Starts loading on a thread of its own; with one worker thread for the
  // machine (or TARNVUE_TEST_THREADS=1), or no thread to be had, it does
  // nothing and the run loads the frameworks itself.
  explicit FrameworksAhead(FrameworkLoad how = defaultFrameworkLoad());
  // Waits for the thread; a VM nobody took is let go.
  ~FrameworksAhead();
  FrameworksAhead(const FrameworksAhead&) = delete;
  FrameworksAhead& operator=(const FrameworksAhead&) = delete;

  // The loaded VM, once, for a run loading the frameworks the same way:
  // waits for the thread. Nothing when it was taken already, loaded another
  // way, or a framework failed to load (the run loads them itself then, and
  // reports that failure as it always does).
  std::unique_ptr<VM> take(FrameworkLoad how);

 private:
  FrameworkLoad how_;
  std::unique_ptr<VM> vm_;
  std::thread thread_;
};

}  // namespace tv::runtime
