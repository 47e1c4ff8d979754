/*
 * Compiles scripts ahead on worker threads and hands each result to the run. Workers draw indexes
 * from one shared counter, and a compare-and-swap on the script's state decides whether a worker
 * or the run gets it. A state goes from waiting through compiling and ready to taken, or straight
 * from waiting to taken.
 */
#include "runtime/precompile.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "runtime/vm.h"
#include "base/parallel.h"

namespace tv::runtime {

size_t defaultCompileWorkers() {
  const size_t n = std::min(parallel::workerCount(), kMaxCompileWorkers);
  return n <= 1 ? 0 : n;
}

ScriptPrecompiler::ScriptPrecompiler(std::vector<Script> scripts, size_t workers)
    : scripts_(std::move(scripts)),
      states_(new std::atomic<uint8_t>[scripts_.size()]),
      code_(scripts_.size()) {
  for (size_t i = 0; i < scripts_.size(); ++i) states_[i].store(kWaiting);
  workers = std::min(workers, scripts_.size());
  threads_.reserve(workers);
  try {
    for (size_t w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
  } catch (...) {
    // No more threads to be had: the run compiles what no worker takes.
  }
}

ScriptPrecompiler::~ScriptPrecompiler() {
  stop_.store(true);
  for (std::thread& t : threads_) t.join();
}

void ScriptPrecompiler::work() {
  std::optional<ScriptCompiler> compiler;
  while (!stop_.load(std::memory_order_relaxed)) {
    const size_t i = next_.fetch_add(1);
    if (i >= scripts_.size()) return;
    uint8_t waiting = kWaiting;
    if (!states_[i].compare_exchange_strong(waiting, kCompiling)) continue;  // the run got there first
    std::optional<std::string> code;
    try {
      if (!compiler) compiler.emplace();
      code = compiler->compile(scripts_[i].text, scripts_[i].name);
    } catch (...) {
      code.reset();  // out of memory here: the run compiles it
    }
    {
      // Code and state change under the lock that take() waits with; otherwise the notification
      // could fall between its test and its sleep and be lost.
      std::lock_guard<std::mutex> hold(lock_);
      if (code) code_[i] = std::move(*code);
      states_[i].store(kReady);
    }
    ready_.notify_all();
  }
}

// An index may be asked for only once: a second call would wait for a ready state that never comes
// back.
std::string ScriptPrecompiler::take(size_t i) {
  uint8_t waiting = kWaiting;
  if (states_[i].compare_exchange_strong(waiting, kTaken)) return std::string();
  std::unique_lock<std::mutex> hold(lock_);
  ready_.wait(hold, [&] { return states_[i].load() == kReady; });
  states_[i].store(kTaken);
  return std::move(code_[i]);
}

}  // namespace tv::runtime
