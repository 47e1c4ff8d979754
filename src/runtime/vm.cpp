// The embedded interpreter (Duktape) behind one script run.
//
// Every call that can throw inside the interpreter runs under a protected
// call, so an error never unwinds through C++ frames that own anything: the
// export walk runs in one protected call whose frames hold only references,
// indices and pointers, and everything it builds belongs to the walker object
// outside that call.
#include "runtime/vm.h"

#include <duktape.h>
#include <tarnvue_walk.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <type_traits>
#include <vector>

#include "runtime/cesu8.h"
#include "runtime/heap_alloc.h"
#include "runtime/syntax_hint.h"
#include "runtime/watchdog.h"

namespace tv::runtime {

namespace {

// Heap stash keys.
constexpr const char* kCompletionKey = "tvCompletion";
constexpr const char* kScriptKey = "tvScript";        // file name of the script being evaluated
constexpr const char* kThrowLineKey = "tvThrowLine";  // its line at the latest throw, 0 when unknown
// The framework's message lists and their getters (holdMessageLists).
constexpr const char* kHeldKeys[2][2] = {{"tvErrorsGetter", "tvErrorsList"}, {"tvWarningsGetter", "tvWarningsList"}};
// The framework's describer of a call of what is no function
// (holdNotCallableDescriber).
constexpr const char* kNotCallableKey = "tvNotCallableDescriber";
// The result registry and its getter (holdRegistry).
constexpr const char* kRegistryKeys[2] = {"tvRegistryGetter", "tvRegistry"};
// The originals the export relies on, taken before any script runs.
constexpr const char* kObjectProtoKey = "tvObjectPrototype";
constexpr const char* kToStringKey = "tvObjectToString";
constexpr const char* kNumberValueOfKey = "tvNumberValueOf";
constexpr const char* kStringValueOfKey = "tvStringValueOf";
constexpr const char* kBooleanValueOfKey = "tvBooleanValueOf";

// What the engine offers beyond ECMAScript 5.1 (Object.assign stays), by
// owner; the owner "" is the global object. Number.EPSILON and the safe
// integer bounds cannot be removed (they are not configurable).
struct Removal {
  const char* owner;
  std::vector<const char*> names;
};
const Removal kLaterBuiltins[] = {
    {"",
     {"globalThis", "CBOR", "Duktape", "Proxy", "Reflect", "Symbol", "Buffer", "ArrayBuffer", "DataView",
      "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array", "Uint32Array",
      "Float32Array", "Float64Array", "TextEncoder", "TextDecoder", "performance"}},
    {"Object", {"setPrototypeOf", "getOwnPropertySymbols", "is"}},
    {"String", {"fromCodePoint"}},
    {"String.prototype", {"codePointAt", "repeat", "startsWith", "endsWith", "includes"}},
    {"Number", {"parseInt", "parseFloat", "isFinite", "isInteger", "isNaN", "isSafeInteger"}},
    {"Math", {"cbrt", "clz32", "hypot", "imul", "log2", "log10", "sign", "trunc"}},
    {"RegExp.prototype", {"flags"}},
};

void fatalHandler(void*, const char* msg) {
  std::fprintf(stderr, "tarnvue: script interpreter failed: %s\n", msg ? msg : "fatal error");
  std::fflush(stderr);
  // Nothing may be left half done by unwinding past the engine; the run
  // ends as a failure (status 1), as every failure of the tool does.
  std::_Exit(1);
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

// Pushes the value at a dotted path below the global object ("" is the
// global object itself).
void pushGlobalPath(duk_context* ctx, const char* path) {
  duk_push_global_object(ctx);
  std::string_view rest = path;
  while (!rest.empty()) {
    size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    duk_get_prop_lstring(ctx, -1, part.data(), part.size());
    duk_remove(ctx, -2);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
}

void stashGlobalPath(duk_context* ctx, duk_idx_t stash, const char* key, const char* path) {
  pushGlobalPath(ctx, path);
  duk_put_prop_string(ctx, stash, key);
}

// The errThrow hook: notes the line of the script being evaluated at which
// the error leaves it (the innermost activation of a function compiled from
// that script).
duk_ret_t noteThrowLine(duk_context* ctx) {
  // [ value ]
  duk_push_heap_stash(ctx);
  duk_idx_t stash = duk_get_top_index(ctx);
  duk_get_prop_string(ctx, stash, kScriptKey);
  duk_size_t nameLen = 0;
  const char* name = duk_get_lstring(ctx, -1, &nameLen);
  duk_int_t line = 0;
  if (name != nullptr && nameLen > 0) {
    for (duk_int_t level = -1;; --level) {
      duk_inspect_callstack_entry(ctx, level);
      if (duk_is_undefined(ctx, -1)) break;
      duk_get_prop_string(ctx, -1, "function");
      duk_get_prop_string(ctx, -1, "fileName");
      duk_size_t len = 0;
      const char* file = duk_get_lstring(ctx, -1, &len);
      bool ours = file != nullptr && len == nameLen && std::memcmp(file, name, len) == 0;
      duk_pop_2(ctx);
      if (ours) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        line = duk_get_int(ctx, -1);
        break;
      }
      duk_pop(ctx);
    }
  }
  duk_push_int(ctx, line);
  duk_put_prop_string(ctx, stash, kThrowLineKey);
  duk_set_top(ctx, 1);
  return 1;
}

// A fresh heap made ready: the originals the export needs kept in the
// stash, the throw hook installed, and the later built-ins removed.
duk_ret_t prepareHeap(duk_context* ctx, void*) {
  duk_push_heap_stash(ctx);
  duk_idx_t stash = duk_get_top_index(ctx);
  stashGlobalPath(ctx, stash, kObjectProtoKey, "Object.prototype");
  stashGlobalPath(ctx, stash, kToStringKey, "Object.prototype.toString");
  stashGlobalPath(ctx, stash, kNumberValueOfKey, "Number.prototype.valueOf");
  stashGlobalPath(ctx, stash, kStringValueOfKey, "String.prototype.valueOf");
  stashGlobalPath(ctx, stash, kBooleanValueOfKey, "Boolean.prototype.valueOf");

  // The engine looks the hook up on its own Duktape object, which stays
  // when the global of that name goes.
  duk_get_global_string(ctx, "Duktape");
  duk_push_c_function(ctx, noteThrowLine, 1);
  duk_put_prop_string(ctx, -2, "errThrow");
  duk_pop(ctx);

  // The frameworks may use Proxy; scripts never get it (the card builder
  // framework takes this global away as it loads).
  duk_get_global_string(ctx, "Proxy");
  duk_put_global_string(ctx, "__frameworkProxy__");
  for (const Removal& r : kLaterBuiltins) {
    pushGlobalPath(ctx, r.owner);
    for (const char* name : r.names) duk_del_prop_string(ctx, -1, name);
    duk_pop(ctx);
  }
  return 0;
}

// [ error ] -> [ error ]: calls the held describer with what the error
// notes: the object whose property was called and the property's key.
duk_ret_t describeNotCallable(duk_context* ctx, void*) {
  // [ ... error ] (a safe call sees the caller's whole stack)
  duk_idx_t error = duk_get_top_index(ctx);
  // Only an error that notes its object: the engine's own not-callable one.
  if (!duk_is_object(ctx, error) || !duk_has_prop_string(ctx, error, TARNVUE_NOT_CALLABLE_BASE)) return 0;
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kNotCallableKey);
  if (!duk_is_function(ctx, -1)) return 0;
  duk_get_prop_string(ctx, error, TARNVUE_NOT_CALLABLE_BASE);
  duk_get_prop_string(ctx, error, TARNVUE_NOT_CALLABLE_KEY);
  duk_call(ctx, 2);
  return duk_is_string(ctx, -1) ? 1 : 0;
}

// [ error ] -> [ error ]: what the framework says of an error thrown for a
// call of a property that holds no function, or empty (another error, no
// describer held, or one that says nothing).
std::string describedNotCallable(duk_context* ctx) {
  std::string out;
  if (duk_safe_call(ctx, describeNotCallable, nullptr, 0, 1) == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1)) {
    out = topText(ctx);
  }
  duk_pop(ctx);
  return out;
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

void* stashedPointer(duk_context* ctx, const char* key) {
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, key);
  void* p = duk_get_heapptr(ctx, -1);
  duk_pop_2(ctx);
  return p;
}

bool isIdentifier(std::string_view key) {
  if (key.empty()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char c = key[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A finite number as plain data: whole numbers in range as integers.
json::Value exportedNumber(double d) {
  if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
    return json::Value(static_cast<int64_t>(d));
  }
  return json::Value(d);
}

// Builds the value the engine's plain data reader (tarnvue_walk) hands over.
// A failure here (out of memory) stops that reader, and the value is read
// the general way.
class PlainBuilder {
 public:
  static const tarnvue_walk_sink kSink;

  json::Value take() { return std::move(root_); }

 private:
  struct Frame {
    json::Value* target;  // where the list or object goes when it ends
    bool isList;
    json::Array list;
    std::vector<json::Object::Item> members;
  };

  // Where the next value goes: the root, the next element, the last member.
  json::Value* slot() {
    if (frames_.empty()) return &root_;
    Frame& f = frames_.back();
    if (f.isList) return &f.list.emplace_back();
    return &f.members.back().second;
  }

  template <class F>
  static int guarded(void* udata, F&& f) {
    try {
      f(*static_cast<PlainBuilder*>(udata));
      return 1;
    } catch (...) {
      return 0;
    }
  }

  static int nullValue(void* u) {
    return guarded(u, [](PlainBuilder& b) { *b.slot() = json::Value(); });
  }
  static int booleanValue(void* u, int v) {
    return guarded(u, [v](PlainBuilder& b) { *b.slot() = json::Value(v != 0); });
  }
  static int numberValue(void* u, double d) {
    return guarded(u, [d](PlainBuilder& b) { *b.slot() = exportedNumber(d); });
  }
  static int stringValue(void* u, const char* data, duk_size_t len) {
    return guarded(u, [&](PlainBuilder& b) { *b.slot() = json::Value(fromCESU8(std::string_view(data, len))); });
  }
  static int beginList(void* u, duk_size_t len) {
    return guarded(u, [len](PlainBuilder& b) {
      json::Value* target = b.slot();
      Frame& f = b.frames_.emplace_back(Frame{target, true, {}, {}});
      f.list.reserve(len);
    });
  }
  static int endList(void* u) {
    return guarded(u, [](PlainBuilder& b) {
      Frame& f = b.frames_.back();
      *f.target = json::Value(std::move(f.list));
      b.frames_.pop_back();
    });
  }
  static int beginObject(void* u, duk_size_t members) {
    return guarded(u, [members](PlainBuilder& b) {
      json::Value* target = b.slot();
      Frame& f = b.frames_.emplace_back(Frame{target, false, {}, {}});
      f.members.reserve(members);
    });
  }
  static int memberName(void* u, const char* data, duk_size_t len) {
    return guarded(u, [&](PlainBuilder& b) {
      b.frames_.back().members.emplace_back(fromCESU8(std::string_view(data, len)), json::Value());
    });
  }
  static int endObject(void* u) {
    return guarded(u, [](PlainBuilder& b) {
      Frame& f = b.frames_.back();
      *f.target = json::Value(json::Object::fromItems(std::move(f.members)));
      b.frames_.pop_back();
    });
  }

  json::Value root_;
  // Open lists and objects, outermost first. Elements and members are
  // reserved at their full count, so the slot a nested value goes to stays
  // where it is while that value is built.
  std::vector<Frame> frames_;
};

const tarnvue_walk_sink PlainBuilder::kSink = {
    &PlainBuilder::nullValue,  &PlainBuilder::booleanValue, &PlainBuilder::numberValue,
    &PlainBuilder::stringValue, &PlainBuilder::beginList,   &PlainBuilder::endList,
    &PlainBuilder::beginObject, &PlainBuilder::memberName,  &PlainBuilder::endObject,
};

// Walks one value into plain data. Plain data (what the scripts register)
// is read by the engine's own reader, which runs no script code; anything
// else, and anything that reader gives up on, is walked through the API
// inside one protected call: a getter that throws ends it there, and the
// path kept outside the call still says where.
class Exporter {
 public:
  Exporter(duk_context* ctx, const ExportLimits& limits) : ctx_(ctx), limits_(limits) {
    objectProto_ = stashedPointer(ctx, kObjectProtoKey);
    toString_ = stashedPointer(ctx, kToStringKey);
    numberValueOf_ = stashedPointer(ctx, kNumberValueOfKey);
    stringValueOf_ = stashedPointer(ctx, kStringValueOfKey);
    booleanValueOf_ = stashedPointer(ctx, kBooleanValueOfKey);
  }

  // Exports the value at `idx` (left where it is).
  Result<json::Value> run(duk_idx_t idx) {
    {
      PlainBuilder plain;
      if (tarnvue_walk(ctx_, idx, &PlainBuilder::kSink, &plain, static_cast<duk_size_t>(json::kMaxDepth),
                       limits_.values, limits_.textBytes)) {
        return plain.take();
      }
    }
    duk_dup(ctx_, idx);
    if (duk_safe_call(ctx_, body, this, 1, 1) != DUK_EXEC_SUCCESS) problem_ = "read value: " + topText(ctx_);
    duk_pop(ctx_);
    if (!ok_) {
      std::string msg = problem_;
      std::string where = pathText();
      if (!where.empty()) msg += " at " + where;
      return Error::New(std::move(msg));
    }
    return std::move(root_);
  }

 private:
  // A step from the root to the value being read: an element of a list, or
  // the member of an object whose key is the last one taken at that depth.
  struct Step {
    bool isIndex;
    size_t at;  // the index, or the depth of the object
  };

  static duk_ret_t body(duk_context* ctx, void* udata) {
    auto* self = static_cast<Exporter*>(udata);
    self->ok_ = self->walk(duk_get_top_index(ctx), self->root_, 0);
    return 0;
  }

  bool fail(std::string why) {
    problem_ = std::move(why);
    return false;
  }

  bool countValues(size_t n) {
    if (n > limits_.values - values_) {
      return fail("value too large to export: more than " + std::to_string(limits_.values) + " elements");
    }
    values_ += n;
    return true;
  }

  bool countText(size_t bytes) {
    if (bytes > limits_.textBytes - textBytes_) {
      return fail("value too large to export: more than " + std::to_string(limits_.textBytes) +
                  " bytes of text");
    }
    textBytes_ += bytes;
    return true;
  }

  std::vector<json::Object::Item>& members(size_t depth) {
    while (members_.size() <= depth) members_.emplace_back();
    return members_[depth];
  }

  bool walk(duk_idx_t idx, json::Value& out, size_t depth) {
    if (!countValues(1)) return false;
    return walkCounted(idx, out, depth);
  }

  // The value itself, already counted.
  bool walkCounted(duk_idx_t idx, json::Value& out, size_t depth) {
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
        out = exportedNumber(d);
        return true;
      }
      case DUK_TYPE_STRING: {
        duk_size_t len = 0;
        const char* s = duk_get_lstring(ctx_, idx, &len);
        if (!countText(len)) return false;
        out = json::Value(fromCESU8(std::string_view(s, len)));
        return true;
      }
      case DUK_TYPE_OBJECT:
        return walkObject(idx, out, depth);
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

  bool walkObject(duk_idx_t idx, json::Value& out, size_t depth) {
    if (duk_is_function(ctx_, idx)) return fail("unsupported type: function");
    if (depth >= static_cast<size_t>(json::kMaxDepth)) return fail("value nested too deeply");
    void* self = duk_get_heapptr(ctx_, idx);
    for (void* p : open_) {
      if (p == self) return fail("unsupported value: cyclic structure");
    }
    if (!duk_check_stack(ctx_, 8)) return fail("value nested too deeply");
    if (duk_is_array(ctx_, idx)) return walkList(idx, self, out, depth);
    // Objects made by literals, by Object.create(null) and the like are
    // read as they are; any other kind is looked at by its class.
    duk_get_prototype(ctx_, idx);
    void* proto = duk_get_heapptr(ctx_, -1);
    duk_pop(ctx_);
    if (proto == nullptr || proto == objectProto_) return walkMembers(idx, self, out, depth);
    return walkByClass(idx, self, out, depth);
  }

  bool walkByClass(duk_idx_t idx, void* self, json::Value& out, size_t depth) {
    duk_push_heapptr(ctx_, toString_);
    duk_dup(ctx_, idx);
    duk_call_method(ctx_, 0);
    duk_size_t len = 0;
    const char* cls = duk_get_lstring(ctx_, -1, &len);
    std::string_view klass(cls != nullptr ? cls : "", cls != nullptr ? len : 0);
    if (klass == "[object Date]" || klass == "[object RegExp]") {
      return fail("unsupported type: " + std::string(klass.substr(8, klass.size() - 9)));
    }
    // Boxed primitives are their primitive values.
    void* valueOf = klass == "[object Number]"    ? numberValueOf_
                    : klass == "[object String]"  ? stringValueOf_
                    : klass == "[object Boolean]" ? booleanValueOf_
                                                  : nullptr;
    duk_pop(ctx_);
    if (valueOf == nullptr) return walkMembers(idx, self, out, depth);
    duk_push_heapptr(ctx_, valueOf);
    duk_dup(ctx_, idx);
    duk_call_method(ctx_, 0);
    if (!walkCounted(duk_get_top_index(ctx_), out, depth)) return false;
    duk_pop(ctx_);
    return true;
  }

  bool walkList(duk_idx_t idx, void* self, json::Value& out, size_t depth) {
    duk_size_t n = duk_get_length(ctx_, idx);
    // Every element becomes a value, holes of a sparse list included.
    if (n > limits_.values - values_) return countValues(n);
    out = json::Value(json::Array(n));
    json::Array& list = out.asArray();
    open_.push_back(self);
    for (duk_size_t i = 0; i < n; ++i) {
      path_.push_back(Step{true, i});
      duk_get_prop_index(ctx_, idx, static_cast<duk_uarridx_t>(i));
      if (!walk(duk_get_top_index(ctx_), list[i], depth + 1)) return false;
      duk_pop(ctx_);
      path_.pop_back();
    }
    open_.pop_back();
    return true;
  }

  // The own enumerable members of an object.
  bool walkMembers(duk_idx_t idx, void* self, json::Value& out, size_t depth) {
    std::vector<json::Object::Item>& items = members(depth);
    items.clear();
    open_.push_back(self);
    duk_enum(ctx_, idx, DUK_ENUM_OWN_PROPERTIES_ONLY);
    duk_idx_t en = duk_get_top_index(ctx_);
    while (duk_next(ctx_, en, 0)) {
      duk_size_t klen = 0;
      const char* k = duk_get_lstring(ctx_, -1, &klen);
      if (!countText(klen)) return false;
      items.emplace_back(fromCESU8(std::string_view(k != nullptr ? k : "", k != nullptr ? klen : 0)),
                         json::Value());
      path_.push_back(Step{false, depth});
      duk_get_prop(ctx_, idx);  // the key becomes the member's value (a getter may throw)
      if (!walk(duk_get_top_index(ctx_), items.back().second, depth + 1)) return false;
      duk_pop(ctx_);
      path_.pop_back();
    }
    duk_pop(ctx_);
    out = json::Value(json::Object::fromItems(std::move(items)));
    open_.pop_back();
    return true;
  }

  std::string stepText(const Step& s, bool first) const {
    if (s.isIndex) return "[" + std::to_string(s.at) + "]";
    std::string key = members_[s.at].back().first;
    constexpr size_t kMaxKey = 64;
    bool cut = key.size() > kMaxKey;
    if (cut) {
      size_t end = kMaxKey;
      while (end > 0 && (static_cast<unsigned char>(key[end]) & 0xC0) == 0x80) --end;
      key = key.substr(0, end) + "...";
    }
    if (!cut && isIdentifier(key)) return first ? key : "." + key;
    return "[" + json::quoteString(key) + "]";
  }

  // The path of the value where the walk stopped; a long one keeps its
  // first and last steps.
  std::string pathText() const {
    constexpr size_t kKeep = 8;
    std::string out;
    size_t n = path_.size();
    for (size_t i = 0; i < n; ++i) {
      if (n > 2 * kKeep && i == kKeep) {
        out += "...(" + std::to_string(n - 2 * kKeep) + " more)...";
        i = n - kKeep;
        std::string step = stepText(path_[i], true);
        out += step;
        continue;
      }
      out += stepText(path_[i], i == 0);
    }
    return out;
  }

  duk_context* ctx_;
  ExportLimits limits_;
  void* objectProto_ = nullptr;
  void* toString_ = nullptr;
  void* numberValueOf_ = nullptr;
  void* stringValueOf_ = nullptr;
  void* booleanValueOf_ = nullptr;

  json::Value root_;
  bool ok_ = false;
  std::string problem_;
  size_t values_ = 0;
  size_t textBytes_ = 0;
  std::vector<Step> path_;
  std::vector<void*> open_;  // the lists and objects being walked, outermost first
  // Members gathered per depth; a deque, so growing it moves none of them.
  std::deque<std::vector<json::Object::Item>> members_;
};

struct CompileJob {
  std::string_view text;  // CESU-8
  std::string_view file;
};

// [ ] -> [ function ]; throws what the compiler throws. Called in a
// protected call, the source text is pushed inside it too: on a heap near
// its bound the copy of a large script may be refused, which outside a
// protected call would end the process with the engine's bare "alloc
// failed" instead of the bound's message.
duk_ret_t pushAndCompile(duk_context* ctx, void* udata) {
  auto* job = static_cast<const CompileJob*>(udata);
  duk_push_lstring(ctx, job->text.data(), job->text.size());
  duk_push_lstring(ctx, job->file.data(), job->file.size());
  duk_compile(ctx, 0);
  return 1;
}

// [ ] -> [ function ] or [ error ].
bool compileProtected(duk_context* ctx, std::string_view text, std::string_view file) {
  CompileJob job{text, file};
  return duk_safe_call(ctx, pushAndCompile, &job, 0, 1) == DUK_EXEC_SUCCESS;
}

}  // namespace

// The heap's user data: the time-out check and the answer to a refused
// allocation first (the engine's build calls those members with a pointer
// to the whole: cmake/duktape/overrides.h), then the heap's memory, which
// the allocation functions reach the same way.
struct VM::Watch {
  tarnvue_time_out_check check = &Watch::expired;
  tarnvue_alloc_give_up_check giveUpCheck = &Watch::giveUp;
  HeapAlloc heap;
  bool armed = false;
  bool fired = false;
  std::chrono::steady_clock::time_point deadline;
  // Set by the watchdog at the deadline, or here when the check sees it
  // first; the heap takes no more memory from malloc once it is.
  std::atomic<bool> stop{false};
  // The heap's bound was met and a collection made no room: the run stops
  // as at the deadline, and is reported as the bound's.
  bool exhausted = false;
  size_t heapLimit = SIZE_MAX;

  static duk_bool_t expired(void* udata) {
    auto* w = static_cast<Watch*>(udata);
    if (w->exhausted) return 1;
    if (!w->armed) return 0;
    if (!w->fired && (w->stop.load(std::memory_order_relaxed) || std::chrono::steady_clock::now() >= w->deadline)) {
      w->fired = true;
      w->stop.store(true, std::memory_order_relaxed);
    }
    return w->fired ? 1 : 0;
  }

  // Whether a refused allocation fails now instead of after another
  // garbage collection: past the deadline a collection would only hold up
  // the stop at the next check; at the bound one collection may make room,
  // and when it made none the run is over (more collections would only
  // redo the same work, seconds each on a large heap, for a script that
  // catches the error and asks again).
  static duk_bool_t giveUp(void* udata, int collections) {
    auto* w = static_cast<Watch*>(udata);
    if (expired(udata)) return 1;
    if (collections >= 1 && w->heap.refusedForBound()) w->exhausted = true;
    return w->exhausted ? 1 : 0;
  }

  static void* allocate(void* udata, duk_size_t n) { return static_cast<Watch*>(udata)->heap.allocate(n); }
  static void* reallocate(void* udata, void* p, duk_size_t n) {
    return static_cast<Watch*>(udata)->heap.reallocate(p, n);
  }
  static void release(void* udata, void* p) { static_cast<Watch*>(udata)->heap.release(p); }
};
static_assert(std::is_standard_layout_v<VM::Watch>);
static_assert(offsetof(VM::Watch, check) == offsetof(tarnvue_heap_checks, time_out) &&
              offsetof(VM::Watch, giveUpCheck) == offsetof(tarnvue_heap_checks, give_up));

FrameworkLoad defaultFrameworkLoad() {
#ifdef TARNVUE_FRAMEWORKS_FROM_SOURCE
  return FrameworkLoad::Source;
#else
  return FrameworkLoad::Bytecode;
#endif
}

VM::VM()
    : watch_(std::make_unique<Watch>()),
      ctx_(duk_create_heap(&Watch::allocate, &Watch::reallocate, &Watch::release, watch_.get(), fatalHandler)) {
  if (ctx_ == nullptr) fatalHandler(nullptr, "cannot create a heap");
  if (duk_safe_call(ctx_, prepareHeap, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
    fatalHandler(nullptr, "cannot set up the heap");
  }
  duk_pop(ctx_);
}

// The heap holds nothing but memory from its own allocator (no script can
// set a finalizer: the engine's own object, which offers them, is gone), so
// it is let go whole instead of torn down object by object, which ends in a
// last full garbage collection of everything the run made.
VM::~VM() {
#ifdef TV_HEAP_ALLOC_PASS_THROUGH
  duk_destroy_heap(ctx_);
#else
  watch_->heap.releaseAll();
#endif
}

void VM::setDeadline(std::chrono::steady_clock::time_point deadline) {
  watch_->deadline = deadline;
  watch_->armed = true;
  watch_->heap.setBounds(watch_->heapLimit, &watch_->stop);
  watchdog_.reset();
  watchdog_ = std::make_unique<WatchdogTicket>(&watch_->stop, deadline);
}

bool VM::timedOut() const { return watch_->fired || watch_->stop.load(std::memory_order_relaxed); }

void VM::setTimeoutMessage(std::string message) {
  if (watchdog_ != nullptr) watchdog_->setMessage(std::move(message));
}

void VM::setHeapLimit(size_t bytes) {
  watch_->heapLimit = bytes;
  watch_->heap.setBounds(bytes, watch_->armed ? &watch_->stop : nullptr);
}

bool VM::heapExhausted() const { return watch_->heap.refusedForBound(); }

Error VM::runFramework(const EmbeddedFramework& fw, FrameworkLoad how) {
  if (how == FrameworkLoad::Bytecode) {
    std::string_view code = fw.bytecode;
    if (duk_safe_call(ctx_, loadBytecode, &code, 0, 1) != DUK_EXEC_SUCCESS) return popError(ctx_);
  } else {
    std::string source = toCESU8(fw.source);
    if (!compileProtected(ctx_, source, "")) return popError(ctx_);
  }
  duk_push_global_object(ctx_);
  if (duk_pcall_method(ctx_, 0) != DUK_EXEC_SUCCESS) return popError(ctx_);
  duk_pop(ctx_);
  return Error();
}

Error VM::evalScript(std::string_view source, std::string_view name, std::string_view bytecode) {
  std::string file = toCESU8(name);
  duk_push_heap_stash(ctx_);
  duk_push_lstring(ctx_, file.data(), file.size());
  duk_put_prop_string(ctx_, -2, kScriptKey);
  duk_push_int(ctx_, 0);
  duk_put_prop_string(ctx_, -2, kThrowLineKey);
  duk_pop(ctx_);

  Error failure;
  bool compiled = false;
  if (!bytecode.empty()) {
    compiled = duk_safe_call(ctx_, loadBytecode, &bytecode, 0, 1) == DUK_EXEC_SUCCESS;
    if (!compiled) duk_pop(ctx_);  // never expected: compiled below as if it had not been given
  }
  if (!compiled) {
    std::string text = toCESU8(source);
    compiled = compileProtected(ctx_, text, file);
  }
  if (!compiled) {
    // A syntax error names its line itself; the hint says which construct
    // of a later edition of the language it met there.
    failure = popError(ctx_);
    if (std::string hint = es51SyntaxHint(source, failure.message()); !hint.empty()) {
      failure = Error::New(failure.message() + hint);
    }
  } else {
    duk_push_global_object(ctx_);
    if (duk_pcall_method(ctx_, 0) != DUK_EXEC_SUCCESS) {
      // Past a bound the heap takes no more memory: the engine's message as it is.
      std::string msg = timedOut() || heapExhausted() ? std::string() : describedNotCallable(ctx_);
      if (msg.empty()) msg = topText(ctx_);
      duk_pop(ctx_);
      duk_push_heap_stash(ctx_);
      duk_get_prop_string(ctx_, -1, kThrowLineKey);
      duk_int_t line = duk_get_int(ctx_, -1);
      duk_pop_2(ctx_);
      if (line > 0 && !name.empty()) msg += " (line " + std::to_string(line) + ")";
      failure = Error::New(std::move(msg));
    } else {
      // [ completion ] -> stash
      duk_push_heap_stash(ctx_);
      duk_swap_top(ctx_, -2);
      duk_put_prop_string(ctx_, -2, kCompletionKey);
      duk_pop(ctx_);
    }
  }
  duk_push_heap_stash(ctx_);
  duk_push_string(ctx_, "");
  duk_put_prop_string(ctx_, -2, kScriptKey);
  duk_pop(ctx_);
  return failure;
}

namespace {

// [ ] -> [ bytecode ]; throws what the compiler throws.
duk_ret_t compileAndDump(duk_context* ctx, void* udata) {
  pushAndCompile(ctx, udata);
  duk_dump_function(ctx);
  return 1;
}

}  // namespace

ScriptCompiler::ScriptCompiler() : ctx_(duk_create_heap(nullptr, nullptr, nullptr, nullptr, fatalHandler)) {
  if (ctx_ == nullptr) fatalHandler(nullptr, "cannot create a heap");
}

ScriptCompiler::~ScriptCompiler() { duk_destroy_heap(ctx_); }

std::optional<std::string> ScriptCompiler::compile(std::string_view source, std::string_view name) {
  // Loading makes each inner function out of a template that inherits a
  // `name` (it is a function itself), where the compiler's templates are
  // bare: every function expression would gain an own `name` of "" when
  // anonymous. Program code alone comes back exactly as compiled (its
  // constants, flags, line table, variable map and file name). A keyword
  // spelled with an escape is an identifier to this engine, so a text
  // without the word has no function in it.
  if (source.find("function") != std::string_view::npos) return std::nullopt;
  std::string text = toCESU8(source);
  std::string file = toCESU8(name);
  CompileJob job{text, file};
  std::optional<std::string> out;
  if (duk_safe_call(ctx_, compileAndDump, &job, 0, 1) == DUK_EXEC_SUCCESS) {
    duk_size_t len = 0;
    const void* data = duk_get_buffer_data(ctx_, -1, &len);
    if (data != nullptr && len > 0) out.emplace(static_cast<const char*>(data), len);
  }
  duk_pop(ctx_);
  return out;
}

void VM::setGlobalString(std::string_view name, std::string_view value) {
  std::string text = toCESU8(value);
  std::string key = toCESU8(name);
  PutGlobal put{key};
  duk_push_lstring(ctx_, text.data(), text.size());
  duk_safe_call(ctx_, putGlobal, &put, 1, 1);
  duk_pop(ctx_);
}

namespace {

// [table] -> [copy]: a copy of the table whose object entries are shallow
// copies without the member named by `udata`.
duk_ret_t tableWithout(duk_context* ctx, void* udata) {
  const auto* dropped = static_cast<const std::string*>(udata);
  if (!duk_is_object(ctx, -1) || duk_is_array(ctx, -1) || duk_is_function(ctx, -1)) return 1;
  duk_idx_t table = duk_normalize_index(ctx, -1);
  duk_push_bare_object(ctx);
  duk_idx_t copy = duk_get_top_index(ctx);
  duk_enum(ctx, table, DUK_ENUM_OWN_PROPERTIES_ONLY);
  while (duk_next(ctx, -1, 1)) {  // [... enum key entry]
    if (duk_is_object(ctx, -1) && !duk_is_array(ctx, -1) && !duk_is_function(ctx, -1)) {
      duk_push_bare_object(ctx);
      duk_enum(ctx, -2, DUK_ENUM_OWN_PROPERTIES_ONLY);
      while (duk_next(ctx, -1, 1)) {  // [... entry part enum key value]
        duk_size_t len = 0;
        const char* k = duk_get_lstring(ctx, -2, &len);
        if (k != nullptr && std::string_view(k, len) == *dropped) {
          duk_pop_2(ctx);
          continue;
        }
        duk_put_prop(ctx, -4);
      }
      duk_pop(ctx);     // the enum
      duk_remove(ctx, -2);  // the entry: its copy stands in its place
    }
    duk_put_prop(ctx, copy);
  }
  duk_pop(ctx);  // the enum
  return 1;
}

}  // namespace

VM::CallStatus VM::callGlobalWithout(std::string_view name, std::string_view dropped, json::Value& out, Error& err) {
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
  std::string droppedKey = toCESU8(dropped);
  if (!dropped.empty() && duk_safe_call(ctx_, tableWithout, &droppedKey, 1, 1) != DUK_EXEC_SUCCESS) {
    err = popError(ctx_);
    return CallStatus::Threw;
  }
  Result<json::Value> v = exportTop();
  duk_pop(ctx_);
  if (!v.ok()) {
    err = v.error();
    return CallStatus::Unencodable;
  }
  out = std::move(v).value();
  return CallStatus::Ok;
}

VM::CallStatus VM::callGlobal(std::string_view name, json::Value& out, Error& err) {
  return callGlobalWithout(name, {}, out, err);
}

namespace {

struct HeldLists {
  std::string_view getters[2];  // CESU-8
};

// [ ] -> [ ]: keeps the lists the two getters return, and the getters, in
// the stash; throws when a getter is not a function or gives no list.
duk_ret_t keepMessageLists(duk_context* ctx, void* udata) {
  auto* held = static_cast<HeldLists*>(udata);
  for (int i = 0; i < 2; ++i) {
    duk_push_heap_stash(ctx);
    duk_push_global_object(ctx);
    duk_get_prop_lstring(ctx, -1, held->getters[i].data(), held->getters[i].size());
    if (!duk_is_function(ctx, -1)) return DUK_RET_TYPE_ERROR;
    duk_dup_top(ctx);
    duk_call(ctx, 0);  // [ stash global getter list ]
    if (!duk_is_array(ctx, -1)) return DUK_RET_TYPE_ERROR;
    duk_put_prop_string(ctx, -4, kHeldKeys[i][1]);
    duk_put_prop_string(ctx, -3, kHeldKeys[i][0]);
    duk_pop_2(ctx);
  }
  return 0;
}

struct HeldRead {
  int list;
  size_t from;
  std::optional<std::vector<std::string>> out;
};

// [ ] -> [ ]: the entries of a kept list from a position on (texts, null as
// an empty text); leaves `out` empty when the list is shorter or holds
// another kind of entry.
duk_ret_t readHeldList(duk_context* ctx, void* udata) {
  auto* read = static_cast<HeldRead*>(udata);
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kHeldKeys[read->list][1]);
  if (!duk_is_array(ctx, -1)) return 0;
  const size_t length = duk_get_length(ctx, -1);
  if (length < read->from) return 0;
  std::vector<std::string> entries;
  for (size_t i = read->from; i < length; ++i) {
    duk_get_prop_index(ctx, -1, duk_uarridx_t(i));
    if (duk_is_string(ctx, -1)) {
      duk_size_t len = 0;
      const char* text = duk_get_lstring(ctx, -1, &len);
      entries.push_back(fromCESU8(std::string_view(text, len)));
    } else if (duk_is_null(ctx, -1)) {
      entries.emplace_back();
    } else {
      return 0;
    }
    duk_pop(ctx);
  }
  read->out = std::move(entries);
  return 0;
}

// [ ] -> [ ]: keeps the registry that the getter of `udata` returns.
duk_ret_t keepRegistry(duk_context* ctx, void* udata) {
  auto* getter = static_cast<std::string_view*>(udata);
  duk_push_heap_stash(ctx);
  duk_push_global_object(ctx);
  duk_get_prop_lstring(ctx, -1, getter->data(), getter->size());
  if (!duk_is_function(ctx, -1)) return DUK_RET_TYPE_ERROR;
  duk_dup_top(ctx);
  duk_call(ctx, 0);  // [ stash global getter registry ]
  if (!duk_is_object(ctx, -1) || duk_is_array(ctx, -1) || duk_is_function(ctx, -1)) return DUK_RET_TYPE_ERROR;
  duk_put_prop_string(ctx, -4, kRegistryKeys[1]);
  duk_put_prop_string(ctx, -3, kRegistryKeys[0]);
  duk_pop_2(ctx);
  return 0;
}

struct RegistryLengths {
  std::span<const std::string_view> keys;
  std::optional<std::vector<size_t>> out;
};

// [ ] -> [ ]: the lengths of the kept registry's lists.
duk_ret_t readRegistryLengths(duk_context* ctx, void* udata) {
  auto* read = static_cast<RegistryLengths*>(udata);
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kRegistryKeys[1]);
  if (!duk_is_object(ctx, -1)) return 0;
  std::vector<size_t> lengths;
  lengths.reserve(read->keys.size());
  for (std::string_view key : read->keys) {
    duk_get_prop_lstring(ctx, -1, key.data(), key.size());
    lengths.push_back(duk_is_array(ctx, -1) ? duk_get_length(ctx, -1) : 0);
    duk_pop(ctx);
  }
  read->out = std::move(lengths);
  return 0;
}

// True when the global `name` is the function kept under `stashKey`.
bool globalIsKept(duk_context* ctx, std::string_view name, const char* stashKey) {
  std::string key = toCESU8(name);
  std::string_view keyView = key;
  // Looked up as the runner looks it up to call it.
  if (duk_safe_call(ctx, getGlobal, &keyView, 0, 1) != DUK_EXEC_SUCCESS) {
    duk_pop(ctx);
    return false;
  }
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, stashKey);
  const bool same = !duk_is_undefined(ctx, -1) && duk_strict_equals(ctx, -1, -3);
  duk_pop_3(ctx);
  return same;
}

}  // namespace

namespace {

// Runs `keep` in a protected call with the global name `name` (CESU-8) as
// its data; true when it returned.
bool keepByName(duk_context* ctx, duk_safe_call_function keep, std::string_view name) {
  const std::string key = toCESU8(name);
  std::string_view keyView = key;
  const bool kept = duk_safe_call(ctx, keep, &keyView, 0, 1) == DUK_EXEC_SUCCESS;
  duk_pop(ctx);
  return kept;
}

// [ ] -> [ ]: moves the global function into the stash.
duk_ret_t keepNotCallableDescriber(duk_context* ctx, void* udata) {
  auto* name = static_cast<std::string_view*>(udata);
  duk_push_heap_stash(ctx);
  duk_push_global_object(ctx);
  duk_get_prop_lstring(ctx, -1, name->data(), name->size());
  if (!duk_is_function(ctx, -1)) return DUK_RET_TYPE_ERROR;
  duk_put_prop_string(ctx, -3, kNotCallableKey);
  duk_del_prop_lstring(ctx, -1, name->data(), name->size());
  return 0;
}

}  // namespace

bool VM::holdNotCallableDescriber(std::string_view name) {
  return keepByName(ctx_, keepNotCallableDescriber, name);
}

bool VM::holdMessageLists(std::string_view errorsGetter, std::string_view warningsGetter) {
  const std::string errors = toCESU8(errorsGetter);
  const std::string warnings = toCESU8(warningsGetter);
  HeldLists held{{errors, warnings}};
  const bool kept = duk_safe_call(ctx_, keepMessageLists, &held, 0, 1) == DUK_EXEC_SUCCESS;
  duk_pop(ctx_);
  return kept;
}

std::optional<std::vector<std::string>> VM::heldMessagesFrom(int list, size_t from) {
  HeldRead read{list == 0 ? 0 : 1, from, std::nullopt};
  if (duk_safe_call(ctx_, readHeldList, &read, 0, 1) != DUK_EXEC_SUCCESS) read.out.reset();
  duk_pop(ctx_);
  return std::move(read.out);
}

bool VM::messageGettersKept(std::string_view errorsGetter, std::string_view warningsGetter) {
  return globalIsKept(ctx_, errorsGetter, kHeldKeys[0][0]) && globalIsKept(ctx_, warningsGetter, kHeldKeys[1][0]);
}

bool VM::holdRegistry(std::string_view getter) { return keepByName(ctx_, keepRegistry, getter); }

std::optional<std::vector<size_t>> VM::heldRegistryLengths(std::span<const std::string_view> keys) {
  RegistryLengths read{keys, std::nullopt};
  if (duk_safe_call(ctx_, readRegistryLengths, &read, 0, 1) != DUK_EXEC_SUCCESS) read.out.reset();
  duk_pop(ctx_);
  return std::move(read.out);
}

bool VM::registryGetterKept(std::string_view getter) { return globalIsKept(ctx_, getter, kRegistryKeys[0]); }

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
  Result<json::Value> v = exportTop();
  duk_pop_2(ctx_);
  return v;
}

Result<json::Value> VM::exportTop() { return Exporter(ctx_, limits_).run(-1); }

}  // namespace tv::runtime
