// The embedded interpreter of one script run: a fresh heap per VM, the two
// frameworks loaded from their compiled bytecode (or from source), project
// scripts evaluated as ordinary global scripts, and values exported to plain
// JSON data by walking them. Text crosses the border as CESU-8 inbound and
// UTF-8 outbound, so scripts count UTF-16 code units.
//
// A fresh heap offers the built-ins of ECMAScript 5.1 (and Object.assign)
// only: what the engine adds from later editions or of its own (Symbol,
// Proxy, Reflect, typed arrays, Buffer, CBOR, TextEncoder/TextDecoder,
// performance, globalThis, the Duktape object, String.fromCodePoint,
// String.prototype.startsWith and the like) is removed before the frameworks
// load, so a script that runs here relies on nothing the language of the
// project scripts lacks.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/frameworks.h"
#include "base/error.h"
#include "base/json/json.h"

struct duk_hthread;

namespace tv::runtime {

class WatchdogTicket;

// How a VM gets the frameworks: load the bytecode made at build time, or
// compile the embedded source text (kept equal by a test).
enum class FrameworkLoad { Bytecode, Source };

// Bytecode, unless the build was configured with TARNVUE_FRAMEWORKS_FROM_SOURCE.
FrameworkLoad defaultFrameworkLoad();

// What one export may produce: values (every scalar, element and member)
// and bytes of text (strings and member names). A value beyond either bound
// is refused with a message naming where the walk stopped.
struct ExportLimits {
  size_t values = size_t(1) << 21;
  size_t textBytes = size_t(128) << 20;
};

class VM {
 public:
  VM();  // a fresh interpreter with default settings
  ~VM();
  VM(const VM&) = delete;
  VM& operator=(const VM&) = delete;

  // Runs one framework program; the error carries the interpreter's message.
  Error runFramework(const EmbeddedFramework& fw, FrameworkLoad how);

  // Evaluates a text as an ordinary (non-strict) global script whose
  // top-level `this` is the global object; on success its completion value
  // replaces the one kept from the previous script. Bytes that are not UTF-8
  // read as U+FFFD. `name` is the script's file name as its functions and
  // errors carry it; when it is not empty, an uncaught error gets the line
  // of this script where it was thrown (or where the script called the code
  // that threw), as " (line N)" after its message. `bytecode`, when not
  // empty, is this script as a ScriptCompiler of this process compiled it
  // under the same name: it is loaded instead of compiling `source` again.
  Error evalScript(std::string_view source, std::string_view name, std::string_view bytecode = {});

  // Sets a global property to a text. A global that refuses the write (made
  // read-only by a script) is left as it is.
  void setGlobalString(std::string_view name, std::string_view value);

  // Calls the global function `name` with `this` undefined and no arguments
  // and exports its value.
  enum class CallStatus { Ok, NotFunction, Threw, Unencodable };
  CallStatus callGlobal(std::string_view name, json::Value& out, Error& err);
  // The same for a function whose value is a table of entries (objects),
  // each exported without its member `dropped` (a registry's index that
  // the reader ignores and that would hold every entry's values again).
  CallStatus callGlobalWithout(std::string_view name, std::string_view dropped, json::Value& out, Error& err);

  // The message lists of the framework: before the first project script,
  // the lists that the global getters `errorsGetter` and `warningsGetter`
  // return are kept, with the getters themselves, so that what each script
  // added can be read after it without running script code. False when a
  // getter is missing, throws or returns something that is not a list.
  bool holdMessageLists(std::string_view errorsGetter, std::string_view warningsGetter);
  // The entries of a kept list (0 errors, 1 warnings) from position `from`
  // on, null entries as empty texts; nothing when the list is not kept, is
  // shorter than `from` or holds an entry that is neither text nor null.
  std::optional<std::vector<std::string>> heldMessagesFrom(int list, size_t from);
  // True when both getters are still the kept functions (a script may
  // replace them; their values then need not be the kept lists).
  bool messageGettersKept(std::string_view errorsGetter, std::string_view warningsGetter);

  // The framework's describer of a call of what is no function: the global
  // function `name`, moved into the heap's stash before the first project
  // script (scripts no longer see it). When a script dies of calling a
  // property that holds no function, the describer gets the object and the
  // property's key, and the text it returns, if any, is the error's
  // message. False when the global is no function.
  bool holdNotCallableDescriber(std::string_view name);

  // The framework's result registry, kept like the message lists: the
  // object that the global getter `getter` returns before the first project
  // script, so that the lengths of its lists can be read after each script.
  // False when the getter is missing, throws or returns no object.
  bool holdRegistry(std::string_view getter);
  // The lengths of the kept registry's members `keys`, 0 for one that is
  // not a list; nothing when no registry is kept.
  std::optional<std::vector<size_t>> heldRegistryLengths(std::span<const std::string_view> keys);
  // True when the getter is still the kept function.
  bool registryGetterKept(std::string_view getter);

  // True when the last evaluated script left a completion value that is
  // neither undefined nor null.
  bool hasCompletionValue();
  // Exports the kept completion value.
  Result<json::Value> exportCompletionValue();

  void setExportLimits(const ExportLimits& limits) { limits_ = limits; }

  // From this point on, script code running past `deadline` throws at its
  // next check (every few hundred thousand instructions, and inside regular
  // expression matching) and keeps throwing until it has left the
  // interpreter; the heap takes no more memory from then on, so that built-in
  // functions fail too, at once (no garbage collection is tried for a
  // refused request). timedOut() then says so. A run still inside the
  // interpreter a moment after the deadline ends the process (runtime/
  // watchdog.h) with `message` set by setTimeoutMessage.
  void setDeadline(std::chrono::steady_clock::time_point deadline);
  bool timedOut() const;
  void setTimeoutMessage(std::string message);

  // Bounds the memory the heap holds; a request past it is refused (the
  // engine collects garbage once, then throws). When that collection made
  // no room the run is over: script code throws at its next check as past
  // the deadline. heapExhausted() says whether a request was refused for
  // the bound.
  void setHeapLimit(size_t bytes);
  bool heapExhausted() const;

  struct Watch;

 private:
  Result<json::Value> exportTop();

  std::unique_ptr<Watch> watch_;  // the heap's user data
  std::unique_ptr<WatchdogTicket> watchdog_;
  duk_hthread* ctx_;
  ExportLimits limits_;
};

// Compiles project scripts ahead of their run, in a heap of its own (one per
// thread; the same engine build as the VM's): a script's text becomes the
// bytecode VM::evalScript would compile from it, dumped to bytes the VM
// loads. Only scripts whose loaded form cannot differ from the compiled one
// are taken: a script with a function expression is left to the VM, since a
// loaded anonymous function carries an own `name` property ("") that the
// compiled one lacks.
class ScriptCompiler {
 public:
  ScriptCompiler();
  ~ScriptCompiler();
  ScriptCompiler(const ScriptCompiler&) = delete;
  ScriptCompiler& operator=(const ScriptCompiler&) = delete;

  // The bytecode, or nothing when the script is not taken or does not
  // compile (the VM then compiles it and reports the error itself).
  std::optional<std::string> compile(std::string_view source, std::string_view name);

 private:
  duk_hthread* ctx_;
};

}  // namespace tv::runtime
