// The clock of a run's scripts, kept on a thread of its own: the interpreter
// checks its time limit between instructions and in regular-expression
// matching, and its allocator refuses new memory once the limit has passed,
// but a built-in function may run long without doing either. The watchdog
// sets a run's stop flag when its deadline comes (which those checks read);
// when the run is still going a short grace after it, the watchdog prints
// the run's time-limit message, removes the temporary paths registered for
// removal on exit and ends the process with status 1.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace tv::runtime {

class WatchdogTicket {
 public:
  // Starts watching: `stop` is set at `deadline`.
  WatchdogTicket(std::atomic<bool>* stop, std::chrono::steady_clock::time_point deadline);
  // Stops watching (the run is over).
  ~WatchdogTicket();
  WatchdogTicket(const WatchdogTicket&) = delete;
  WatchdogTicket& operator=(const WatchdogTicket&) = delete;

  // What the process prints ("Error: " before it) when the watchdog must
  // end it; empty: a generic message.
  void setMessage(std::string message);

  // How long after the deadline a run may still take to stop by itself.
  static constexpr std::chrono::seconds kGrace{2};

 private:
  uint64_t id_ = 0;
};

}  // namespace tv::runtime
