// The embedded interpreter (Duktape) behind one script run.
//
// Every call that can throw inside the interpreter runs under a protected
// call, so an error never unwinds through C++ frames: the walkers below only
// read values of known kinds and the snapshots that a protected call made.
#include "runtime/vm.h"

#include <duktape.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/cesu8.h"

namespace tv::runtime {

namespace {

constexpr const char* kCompletionKey = "tvCompletion";
constexpr const char* kToStringKey = "tvObjectToString";

void fatalHandler(void*, const char* msg) {
  std::fprintf(stderr, "tarnvue: script interpreter failed: %s\n", msg ? msg : "fatal error");
  std::fflush(stderr);
  std::abort();
}

std::string topText(duk_context* ctx) {
  duk_size_t len = 0;
  const char* s = duk_safe_to_lstring(ctx, -1, &len);
  return fromCESU8(std::string_view(s, len));
}

// The message of the error on top of the stack; pops it.
Error popError(duk_context* ctx) {
  std::string msg = topText(ctx);
  duk_pop(ctx);
  return Error::New(std::move(msg));
}

duk_ret_t keepBuiltins(duk_context* ctx, void*) {
  duk_push_heap_stash(ctx);
  duk_get_global_string(ctx, "Object");
  duk_get_prop_string(ctx, -1, "prototype");
  duk_get_prop_string(ctx, -1, "toString");
  duk_put_prop_string(ctx, -4, kToStringKey);
  duk_pop_3(ctx);
  return 0;
}

duk_ret_t loadBytecode(duk_context* ctx, void* udata) {
  auto* code = static_cast<const std::string_view*>(udata);
  duk_push_external_buffer(ctx);
  duk_config_buffer(ctx, -1, const_cast<char*>(code->data()), code->size());
  duk_load_function(ctx);
  return 1;
}

struct PutGlobal {
  std::string_view name;
};

duk_ret_t putGlobal(duk_context* ctx, void* udata) {
  auto* p = static_cast<PutGlobal*>(udata);
  // [ ... value ]; a safe call sees the caller's whole stack.
  duk_idx_t value = duk_get_top_index(ctx);
  duk_push_global_object(ctx);
  duk_dup(ctx, value);
  duk_put_prop_lstring(ctx, -2, p->name.data(), p->name.size());
  return 0;
}

duk_ret_t getGlobal(duk_context* ctx, void* udata) {
  auto* name = static_cast<std::string_view*>(udata);
  duk_push_global_object(ctx);
  duk_get_prop_lstring(ctx, -1, name->data(), name->size());
  return 1;
}

// [ value ] -> [ class text, snapshot ]: the value's built-in class and a new
// plain array of its elements (arrays) or of key, value, key, value ... (own
// enumerable properties of other objects), read under protection.
duk_ret_t snapshotObject(duk_context* ctx, void*) {
  // A safe call sees the caller's whole stack: the value is on top.
  duk_idx_t value = duk_get_top_index(ctx);
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kToStringKey);
  duk_remove(ctx, -2);
  duk_dup(ctx, value);
  duk_call_method(ctx, 0);
  duk_push_array(ctx);
  duk_idx_t snap = duk_get_top_index(ctx);
  if (duk_is_array(ctx, value)) {
    duk_size_t n = duk_get_length(ctx, value);
    for (duk_size_t i = 0; i < n; ++i) {
      duk_get_prop_index(ctx, value, static_cast<duk_uarridx_t>(i));
      duk_put_prop_index(ctx, snap, static_cast<duk_uarridx_t>(i));
    }
  } else {
    duk_enum(ctx, value, DUK_ENUM_OWN_PROPERTIES_ONLY);
    duk_uarridx_t n = 0;
    while (duk_next(ctx, -1, 1)) {
      duk_put_prop_index(ctx, snap, n + 1);
      duk_put_prop_index(ctx, snap, n);
      n += 2;
    }
    duk_pop(ctx);
  }
  return 2;
}

// Walks one value into plain data. On failure the message names what could
// not be encoded and where it sits.
class PlainDataWalker {
 public:
  explicit PlainDataWalker(duk_context* ctx) : ctx_(ctx) {}

  Result<json::Value> run(duk_idx_t idx) {
    json::Value out;
    std::string where;
    if (!walk(duk_normalize_index(ctx_, idx), out, 0, where)) {
      std::string msg = problem_;
      if (!where.empty()) msg += " at " + where;
      return Error::New(std::move(msg));
    }
    return out;
  }

 private:
  bool fail(std::string why) {
    problem_ = std::move(why);
    return false;
  }

  static std::string keyPath(const std::string& key, const std::string& rest) {
    std::string p = key;
    if (!rest.empty() && rest[0] != '[') p += '.';
    return p + rest;
  }

  bool walk(duk_idx_t idx, json::Value& out, int depth, std::string& where) {
    if (duk_is_symbol(ctx_, idx)) return fail("unsupported type: symbol");
    switch (duk_get_type(ctx_, idx)) {
      case DUK_TYPE_NONE:
      case DUK_TYPE_UNDEFINED:
      case DUK_TYPE_NULL:
        out = json::Value();
        return true;
      case DUK_TYPE_BOOLEAN:
        out = json::Value(duk_get_boolean(ctx_, idx) != 0);
        return true;
      case DUK_TYPE_NUMBER: {
        double d = duk_get_number(ctx_, idx);
        if (std::isnan(d)) return fail("unsupported value: NaN");
        if (std::isinf(d)) return fail(d > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf");
        if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
          out = json::Value(static_cast<int64_t>(d));
        } else {
          out = json::Value(d);
        }
        return true;
      }
      case DUK_TYPE_STRING: {
        duk_size_t len = 0;
        const char* s = duk_get_lstring(ctx_, idx, &len);
        out = json::Value(fromCESU8(std::string_view(s, len)));
        return true;
      }
      case DUK_TYPE_OBJECT:
        return walkObject(idx, out, depth, where);
      case DUK_TYPE_LIGHTFUNC:
        return fail("unsupported type: function");
      case DUK_TYPE_BUFFER:
        return fail("unsupported type: buffer");
      case DUK_TYPE_POINTER:
        return fail("unsupported type: pointer");
      default:
        return fail("unsupported value");
    }
  }

  bool walkObject(duk_idx_t idx, json::Value& out, int depth, std::string& where) {
    if (duk_is_function(ctx_, idx)) return fail("unsupported type: function");
    if (depth >= json::kMaxDepth) return fail("value nested too deeply");
    void* self = duk_get_heapptr(ctx_, idx);
    for (void* p : path_) {
      if (p == self) return fail("unsupported value: cyclic structure");
    }
    if (!duk_check_stack(ctx_, 8)) return fail("value nested too deeply");

    duk_dup(ctx_, idx);
    if (duk_safe_call(ctx_, snapshotObject, nullptr, 1, 2) != DUK_EXEC_SUCCESS) {
      // [ ... error undefined ]
      duk_pop(ctx_);
      std::string msg = topText(ctx_);
      duk_pop(ctx_);
      return fail("read value: " + msg);
    }
    // [ ... class snapshot ]
    duk_idx_t snap = duk_get_top_index(ctx_);
    duk_size_t clsLen = 0;
    const char* cls = duk_get_lstring(ctx_, snap - 1, &clsLen);
    std::string_view klass(cls ? cls : "", cls ? clsLen : 0);
    if (klass == "[object Date]" || klass == "[object RegExp]") {
      std::string what(klass.substr(8, klass.size() - 9));
      duk_pop_2(ctx_);
      return fail("unsupported type: " + what);
    }

    path_.push_back(self);
    bool ok = true;
    if (duk_is_array(ctx_, idx)) {
      json::Array list;
      duk_size_t n = duk_get_length(ctx_, snap);
      list.resize(n);
      for (duk_size_t i = 0; ok && i < n; ++i) {
        duk_get_prop_index(ctx_, snap, static_cast<duk_uarridx_t>(i));
        ok = walk(duk_get_top_index(ctx_), list[i], depth + 1, where);
        duk_pop(ctx_);
        if (!ok) {
          std::string rest = where.empty() || where[0] == '[' ? where : "." + where;
          where = "[" + std::to_string(i) + "]" + rest;
        }
      }
      if (ok) out = json::Value(std::move(list));
    } else {
      std::vector<json::Object::Item> items;
      duk_size_t n = duk_get_length(ctx_, snap);
      items.reserve(n / 2);
      for (duk_size_t i = 0; ok && i + 1 < n; i += 2) {
        duk_get_prop_index(ctx_, snap, static_cast<duk_uarridx_t>(i));
        duk_size_t klen = 0;
        const char* k = duk_get_lstring(ctx_, -1, &klen);
        std::string key = fromCESU8(std::string_view(k ? k : "", k ? klen : 0));
        duk_pop(ctx_);
        duk_get_prop_index(ctx_, snap, static_cast<duk_uarridx_t>(i + 1));
        json::Value v;
        ok = walk(duk_get_top_index(ctx_), v, depth + 1, where);
        duk_pop(ctx_);
        if (ok) {
          items.emplace_back(std::move(key), std::move(v));
        } else {
          where = keyPath(key, where);
        }
      }
      if (ok) out = json::Value(json::Object::fromItems(std::move(items)));
    }
    path_.pop_back();
    duk_pop_2(ctx_);
    return ok;
  }

  duk_context* ctx_;
  std::vector<void*> path_;
  std::string problem_;
};

}  // namespace

FrameworkLoad defaultFrameworkLoad() {
#ifdef TARNVUE_FRAMEWORKS_FROM_SOURCE
  return FrameworkLoad::Source;
#else
  return FrameworkLoad::Bytecode;
#endif
}

VM::VM() : ctx_(duk_create_heap(nullptr, nullptr, nullptr, nullptr, fatalHandler)) {
  if (ctx_ == nullptr) fatalHandler(nullptr, "cannot create a heap");
  if (duk_safe_call(ctx_, keepBuiltins, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
    fatalHandler(nullptr, "cannot set up the heap");
  }
  duk_pop(ctx_);
}

VM::~VM() { duk_destroy_heap(ctx_); }

Error VM::runFramework(const EmbeddedFramework& fw, FrameworkLoad how) {
  if (how == FrameworkLoad::Bytecode) {
    std::string_view code = fw.bytecode;
    if (duk_safe_call(ctx_, loadBytecode, &code, 0, 1) != DUK_EXEC_SUCCESS) return popError(ctx_);
  } else {
    std::string source = toCESU8(fw.source);
    duk_push_lstring(ctx_, source.data(), source.size());
    duk_push_string(ctx_, "");
    if (duk_pcompile(ctx_, 0) != 0) return popError(ctx_);
  }
  duk_push_global_object(ctx_);
  if (duk_pcall_method(ctx_, 0) != DUK_EXEC_SUCCESS) return popError(ctx_);
  duk_pop(ctx_);
  return Error();
}

Error VM::evalScript(std::string_view source, std::string_view name) {
  std::string text = toCESU8(source);
  std::string file = toCESU8(name);
  duk_push_lstring(ctx_, text.data(), text.size());
  duk_push_lstring(ctx_, file.data(), file.size());
  if (duk_pcompile(ctx_, 0) != 0) return popError(ctx_);
  duk_push_global_object(ctx_);
  if (duk_pcall_method(ctx_, 0) != DUK_EXEC_SUCCESS) return popError(ctx_);
  // [ completion ] -> stash
  duk_push_heap_stash(ctx_);
  duk_swap_top(ctx_, -2);
  duk_put_prop_string(ctx_, -2, kCompletionKey);
  duk_pop(ctx_);
  return Error();
}

void VM::setGlobalString(std::string_view name, std::string_view value) {
  std::string text = toCESU8(value);
  std::string key = toCESU8(name);
  PutGlobal put{key};
  duk_push_lstring(ctx_, text.data(), text.size());
  duk_safe_call(ctx_, putGlobal, &put, 1, 1);
  duk_pop(ctx_);
}

VM::CallStatus VM::callGlobal(std::string_view name, json::Value& out, Error& err) {
  std::string key = toCESU8(name);
  std::string_view keyView = key;
  if (duk_safe_call(ctx_, getGlobal, &keyView, 0, 1) != DUK_EXEC_SUCCESS) {
    err = popError(ctx_);
    return CallStatus::Threw;
  }
  if (!duk_is_function(ctx_, -1)) {
    duk_pop(ctx_);
    return CallStatus::NotFunction;
  }
  if (duk_pcall(ctx_, 0) != DUK_EXEC_SUCCESS) {
    err = popError(ctx_);
    return CallStatus::Threw;
  }
  Result<json::Value> v = PlainDataWalker(ctx_).run(-1);
  duk_pop(ctx_);
  if (!v.ok()) {
    err = v.error();
    return CallStatus::Unencodable;
  }
  out = std::move(v).value();
  return CallStatus::Ok;
}

bool VM::hasCompletionValue() {
  duk_push_heap_stash(ctx_);
  duk_get_prop_string(ctx_, -1, kCompletionKey);
  bool has = !duk_is_null_or_undefined(ctx_, -1);
  duk_pop_2(ctx_);
  return has;
}

Result<json::Value> VM::exportCompletionValue() {
  duk_push_heap_stash(ctx_);
  duk_get_prop_string(ctx_, -1, kCompletionKey);
  Result<json::Value> v = PlainDataWalker(ctx_).run(-1);
  duk_pop_2(ctx_);
  return v;
}

}  // namespace tv::runtime
