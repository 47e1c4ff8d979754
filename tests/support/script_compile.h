// Whether the script interpreter compiles a text, asked of the interpreter
// itself: the text is compiled as a build compiles a project script (global
// code, in a heap of its own) and not run.
#pragma once

#include <duktape.h>

#include <optional>
#include <string>
#include <string_view>

#include "runtime/cesu8.h"

namespace tv::testsupport {

namespace detail {

struct CompileText {
  std::string text;
};

inline duk_ret_t compileText(duk_context* ctx, void* udata) {
  const auto* job = static_cast<const CompileText*>(udata);
  duk_push_lstring(ctx, job->text.data(), job->text.size());
  duk_push_string(ctx, "script.js");
  duk_compile(ctx, 0);
  return 1;
}

}  // namespace detail

// Nothing when the text compiles, else the compiler's message
// ("RangeError: const limit", "SyntaxError: ...").
inline std::optional<std::string> compileError(std::string_view text) {
  duk_context* ctx = duk_create_heap_default();
  if (ctx == nullptr) return std::string("no heap");
  detail::CompileText job{runtime::toCESU8(text)};
  std::optional<std::string> error;
  if (duk_safe_call(ctx, detail::compileText, &job, 0, 1) != DUK_EXEC_SUCCESS) {
    error = duk_safe_to_string(ctx, -1);
  }
  duk_destroy_heap(ctx);
  return error;
}

}  // namespace tv::testsupport
