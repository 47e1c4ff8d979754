// The project scripts of a run compiled ahead on worker threads, while the
// run's own thread loads the frameworks and runs the scripts before them.
//
// Workers take the scripts in run order, each compiling in a heap of its own
// (ScriptCompiler). The run asks for script i when it gets there: the
// bytecode when a worker made it (waiting while one is at it), nothing when
// no worker took it yet (the run then compiles it itself, and no worker
// will) or the worker left it (a compile error, a function in it): the VM
// compiles those as it always does, so its errors are its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tv::runtime {

// Below this many scripts a run compiles them on its own thread.
inline constexpr size_t kMinPrecompiledScripts = 8;
// A script compiles in about a fifth of the time it takes to run: two
// workers keep well ahead (four were no faster, and cost more time of the
// processors).
inline constexpr size_t kMaxCompileWorkers = 2;

// Worker threads for a run's compiling: the base's worker count (which
// TARNVUE_TEST_THREADS caps) up to kMaxCompileWorkers, none when that is one.
size_t defaultCompileWorkers();

class ScriptPrecompiler {
 public:
  struct Script {
    std::string_view text;  // alive as long as the precompiler
    std::string name;       // the file name evalScript gets
  };

  // Starts `workers` threads (fewer when the system gives fewer).
  ScriptPrecompiler(std::vector<Script> scripts, size_t workers);
  // Stops the workers (each ends the compile it is in) and joins them.
  ~ScriptPrecompiler();
  ScriptPrecompiler(const ScriptPrecompiler&) = delete;
  ScriptPrecompiler& operator=(const ScriptPrecompiler&) = delete;

  // The bytecode of script i, or "" when the caller compiles it itself.
  // Each script is asked for once.
  std::string take(size_t i);

 private:
  enum State : uint8_t { kWaiting, kCompiling, kReady, kTaken };

  void work();

  std::vector<Script> scripts_;
  std::unique_ptr<std::atomic<uint8_t>[]> states_;
  std::vector<std::string> code_;  // written by the worker before kReady, under lock_
  std::atomic<size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable ready_;
  std::vector<std::thread> threads_;
};

}  // namespace tv::runtime
