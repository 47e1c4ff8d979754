// The embedded interpreter of one script run: a fresh heap per VM, the two
// frameworks loaded from their compiled bytecode (or from source), project
// scripts evaluated as ordinary global scripts, and values exported to plain
// JSON data by walking them. Text crosses the border as CESU-8 inbound and
// UTF-8 outbound, so scripts count UTF-16 code units.
#pragma once

#include <string>
#include <string_view>

#include "runtime/frameworks.h"
#include "base/error.h"
#include "base/json.h"

struct duk_hthread;

namespace tv::runtime {

// How a VM gets the frameworks: load the bytecode made at build time, or
// compile the embedded source text (kept equal by a test).
enum class FrameworkLoad { Bytecode, Source };

// Bytecode, unless the build was configured with TARNVUE_FRAMEWORKS_FROM_SOURCE.
FrameworkLoad defaultFrameworkLoad();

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
  // replaces the one kept from the previous script.
  Error evalScript(std::string_view source, std::string_view name);

  // Sets a global property to a text. A global that refuses the write (made
  // read-only by a script) is left as it is.
  void setGlobalString(std::string_view name, std::string_view value);

  // Calls the global function `name` with `this` undefined and no arguments
  // and exports its value.
  enum class CallStatus { Ok, NotFunction, Threw, Unencodable };
  CallStatus callGlobal(std::string_view name, json::Value& out, Error& err);

  // True when the last evaluated script left a completion value that is
  // neither undefined nor null.
  bool hasCompletionValue();
  // Exports the kept completion value.
  Result<json::Value> exportCompletionValue();

 private:
  duk_hthread* ctx_;
};

}  // namespace tv::runtime
