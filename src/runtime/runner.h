// The script runner: one ordered list of project scripts run after the two
// frameworks in a fresh interpreter, everything they registered read back
// through the frameworks' getters and returned as one RunResults.
//
// Problems the frameworks collect are not failures: they come back in
// ValidationErrors and ValidationWarnings. RunScripts fails only when a
// script cannot be read or evaluated, a getter is missing or fails, or a
// registered value does not have the shape of its kind.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/run_results.h"
#include "runtime/vm.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::runtime {

class FrameworksAhead;
class Project;

// The time the scripts of one run may take together (frameworks, project
// scripts and the getters read back), five minutes unless the environment
// variable below, a positive whole number of seconds, says otherwise.
inline constexpr const char* kScriptTimeoutEnv = "TARNVUE_SCRIPT_TIMEOUT_SECONDS";
inline constexpr std::chrono::seconds kDefaultScriptTimeLimit{300};

// The limit and the moment it runs out for a run starting now; a value of
// the variable that is not a positive whole number of seconds is an error.
struct ScriptTimeLimit {
  std::chrono::seconds limit;
  std::chrono::steady_clock::time_point deadline;
};
Result<ScriptTimeLimit> scriptTimeLimitFromEnv();

// For tests: the stage of a run at which the clock of its time limit starts,
// named as the time-limit message names it ("script card_b.js", "the
// result getters"). Until that stage the clock does not run; from its start
// the limit has the time it had left when the run began. So a test's limit
// runs out where the test means, however slow or loaded the machine.
inline constexpr const char* kTestClockFromEnv = "TARNVUE_TEST_CLOCK_FROM";

// The memory the interpreter of one run may hold, 1024 MiB unless the
// environment variable below, a positive whole number of mebibytes, says
// otherwise; a value that is not one is an error.
inline constexpr const char* kScriptHeapEnv = "TARNVUE_SCRIPT_HEAP_MB";
inline constexpr size_t kDefaultScriptHeapMiB = 1024;
Result<size_t> scriptHeapMiBFromEnv();

// Where the time of one run went, for the benchmarks: a fresh heap with both
// frameworks, the project scripts, and the read-back of the results (the
// getters, the export and the decoding).
struct RunSplit {
  std::chrono::nanoseconds frameworks{0};
  std::chrono::nanoseconds scripts{0};
  std::chrono::nanoseconds readBack{0};
  // Project scripts loaded as bytecode compiled ahead by the workers.
  size_t scriptsPrecompiled = 0;
};

struct RunOptions {
  FrameworkLoad frameworks = defaultFrameworkLoad();
  // Unset: taken from the environment when the run starts. A run of several
  // subprojects sets it once for all of them.
  std::optional<ScriptTimeLimit> timeLimit;
  // When set, each RunScripts of the run adds its times to it.
  RunSplit* split = nullptr;
  // When set, the scripts' texts come from the command's project
  // description (read there once, shared with the other stages).
  Project* project = nullptr;
  // Worker threads compiling the project scripts ahead of their run (none:
  // each compiled when it runs). Unset: defaultCompileWorkers(), from the
  // machine and TARNVUE_TEST_THREADS.
  std::optional<size_t> compileWorkers;
  // When set, the first run takes its VM from here, the frameworks already
  // loaded (the time limit counts from the run's start all the same).
  FrameworksAhead* frameworksAhead = nullptr;
};

// Runs the frameworks, then the files in list order (paths absolute or
// relative to the working directory), in one global scope.
Result<std::shared_ptr<RunResults>> RunScripts(const std::vector<std::string>& paths);
Result<std::shared_ptr<RunResults>> RunScripts(const std::vector<std::string>& paths,
                                               const RunOptions& options);

// Calls the global function `name` and hands its value, as plain data, to
// `decode`; a decode failure comes back as "decode <name> result: ...".
// With `dropped`, the value is a table of entries exported without that
// member (VM::callGlobalWithout).
Error exportVMValue(VM& vm, std::string_view name,
                    const std::function<Error(const json::Value&)>& decode, std::string_view dropped = {});

// Reads the result registry back through getResults: every registered
// entry exported, decoded into its record, checked by its kind and appended
// to its list in `results` (the first failure ends the read).
Error readRegisteredResults(VM& vm, RunResults& results);

// Decodes one registered entry into a fresh record; `kind` is the label used
// in the message ("card", "selector", ...).
template <class T>
Error decodeRegistered(const json::Value& entry, T& record, std::string_view kind);

// Copies the run's global parameters and layout card IDs (one shared copy of
// each) into the records that carry them and into the nested cards of the
// kinds whose table row says so (runtime/result_kinds.h).
void bindRunScope(RunResults& results);

// ---- implementation detail -------------------------------------------------------

Error decodeRegisteredError(std::string_view kind, const Error& cause);

template <class T>
Error decodeRegistered(const json::Value& entry, T& record, std::string_view kind) {
  if (Error e = decodeJSON(entry, record)) return decodeRegisteredError(kind, e);
  return Error();
}

}  // namespace tv::runtime
