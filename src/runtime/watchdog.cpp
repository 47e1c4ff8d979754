#include "runtime/watchdog.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/files/remove_on_exit.h"

namespace tv::runtime {

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::atomic<bool>* stop;
  Clock::time_point deadline;
  std::string message;
};

// One thread for the process, started with the first ticket and never
// stopped (it waits while nothing is watched); the state is never
// destroyed, so the thread may outlive main.
class Watchdog {
 public:
  static Watchdog& get() {
    static Watchdog* w = new Watchdog();
    return *w;
  }

  uint64_t add(std::atomic<bool>* stop, Clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(mu_);
    startThread();
    uint64_t id = ++next_;
    entries_[id] = Entry{stop, deadline, std::string()};
    cv_.notify_all();
    return id;
  }

  void remove(uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    entries_.erase(id);
    cv_.notify_all();
  }

  void setMessage(uint64_t id, std::string message) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = entries_.find(id);
    if (it != entries_.end()) it->second.message = std::move(message);
  }

 private:
  void startThread() {
    if (started_) return;
    try {
      std::thread([this] { loop(); }).detach();
      started_ = true;
    } catch (const std::system_error&) {
      // No thread to be had: the interpreter's own checks still hold.
    }
  }

  void loop() {
    // The interrupting signals are handled on the other threads: this one
    // may be removing the temporary paths when they come.
    files::InterruptsDeferred forGood;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      const Clock::time_point now = Clock::now();
      Clock::time_point wake = Clock::time_point::max();
      for (auto& [id, e] : entries_) {
        if (now >= e.deadline + WatchdogTicket::kGrace) end(e);
        if (now >= e.deadline) {
          e.stop->store(true, std::memory_order_relaxed);
          wake = std::min(wake, e.deadline + WatchdogTicket::kGrace);
        } else {
          wake = std::min(wake, e.deadline);
        }
      }
      if (wake == Clock::time_point::max()) {
        cv_.wait(lock);
      } else {
        cv_.wait_until(lock, wake);
      }
    }
  }

  [[noreturn]] static void end(const Entry& e) {
    const std::string& msg = e.message.empty() ? std::string("the scripts of a run ran past their time limit") : e.message;
    std::fprintf(stderr, "Error: %s\n", msg.c_str());
    std::fflush(stderr);
    files::RemoveOnExit::removeAllBeforeExit();
    ::_exit(1);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<uint64_t, Entry> entries_;
  uint64_t next_ = 0;
  bool started_ = false;
};

}  // namespace

WatchdogTicket::WatchdogTicket(std::atomic<bool>* stop, Clock::time_point deadline)
    : id_(Watchdog::get().add(stop, deadline)) {}

WatchdogTicket::~WatchdogTicket() { Watchdog::get().remove(id_); }

void WatchdogTicket::setMessage(std::string message) { Watchdog::get().setMessage(id_, std::move(message)); }

}  // namespace tv::runtime
