// FieldReader and RecordWriter: records to and from decoded JSON objects.
#include "base/json/json_decode.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"

namespace tv::json {

namespace {

// Used once a value has passed the number check but still can't be taken as an integer. The kind
// name alone would say nothing useful there, so the number's text is added: 1.5 gives "expected
// integer, got number 1.5".
std::string numberForMessage(const Value& v) { return "number " + write(v); }

}  // namespace

Error recordObject(const Value& v, std::string_view record, const Object*& out) {
  // Cleared first, so both a null value and an error leave nullptr in out. Only the returned Error
  // tells the two apart.
  out = nullptr;
  if (v.isNull()) return Error();
  if (!v.isObject()) return Error::New("decode " + std::string(record) + ": expected object, got " + kindName(v));
  out = &v.asObject();
  return Error();
}

Error recordObject(const Value& v, std::string_view record, Object& out) {
  const Object* obj = nullptr;
  if (Error e = recordObject(v, record, obj)) return e;
  // Reached only on success, so a value of the wrong kind leaves the caller's object as it was,
  // while the pointer form has already reset its out by then.
  out = obj != nullptr ? *obj : Object();
  return Error();
}

Error fieldError(std::string_view record, std::string_view key, const std::string& message) {
  return Error::New("decode " + std::string(record) + ": field " + quoteString(key, false) + ": " + message);
}

// Nesting builds a path from the outside in, as in: decode A: field "b": decode B: field "c":
// expected integer, got string.
Error fieldError(std::string_view record, std::string_view key, const Error& cause) {
  return Error::Wrap("decode " + std::string(record) + ": field " + quoteString(key, false) + ": " + cause.message(),
                     cause);
}

// ---- FieldReader -----------------------------------------------------------------

const Value* FieldReader::find(std::string_view key) const { return obj_ == nullptr ? nullptr : obj_->find(key); }

// Treats null like a missing key, which is how most reads come to leave their target alone.
// keptValue and readOpt must tell the two apart, so they call find directly.
const Value* FieldReader::member(std::string_view key) const {
  const Value* v = find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  return v;
}

void FieldReader::failText(std::string_view key, const std::string& message) {
  // The first error wins and is never cleared. Later reads in a chain still run and may still fill
  // their targets, so error() has to be checked before the record is used.
  if (err_) return;
  err_ = fieldError(record_, key, message);
}

void FieldReader::fail(std::string_view key, std::string_view expected, const Value& got) {
  failText(key, "expected " + std::string(expected) + ", got " + kindName(got));
}

// The result speaks for this nested record only: it is false for a failed one even when an earlier
// error is kept instead, so callers never take a half-decoded item.
bool FieldReader::nested(std::string_view key, const Error& err) {
  if (!err) return true;
  if (!err_) err_ = fieldError(record_, key, err);
  return false;
}

std::string FieldReader::indexKey(std::string_view key, size_t i) {
  return std::string(key) + "[" + std::to_string(i) + "]";
}

// The caller works out ok from the value's kind, and each get returns on false before it calls the
// matching accessor such as asString or asArray.
bool FieldReader::is(std::string_view key, const Value& v, bool ok, std::string_view expected) {
  if (!ok) fail(key, expected, v);
  return ok;
}

bool FieldReader::get(std::string_view key, const Value& v, std::string& out) {
  if (!is(key, v, v.isString(), "string")) return false;
  out = v.asString();
  return true;
}

bool FieldReader::get(std::string_view key, const Value& v, int64_t& out) {
  if (!is(key, v, v.isNumber(), "integer")) return false;
  // The kind check lets every number through, so this second step is what turns away one that
  // can't be taken as an int64_t.
  auto n = intFromInterface(v);
  if (!n) {
    failText(key, "expected integer, got " + numberForMessage(v));
    return false;
  }
  out = *n;
  return true;
}

bool FieldReader::get(std::string_view key, const Value& v, int& out) {
  // Goes through the int64_t overload to share its rules and messages, then narrows. With a 32-bit
  // int, 3000000000 passes the first step and fails here as "integer 3000000000 out of range".
  int64_t n = 0;
  if (!get(key, v, n)) return false;
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
    failText(key, "integer " + std::to_string(n) + " out of range");
    return false;
  }
  out = static_cast<int>(n);
  return true;
}

bool FieldReader::get(std::string_view key, const Value& v, bool& out) {
  if (!is(key, v, v.isBool(), "boolean")) return false;
  out = v.asBool();
  return true;
}

bool FieldReader::get(std::string_view key, const Value& v, double& out) {
  if (!is(key, v, v.isNumber(), "number")) return false;
  out = v.asDouble();
  return true;
}

bool FieldReader::get(std::string_view key, const Value& v, std::vector<std::string>& out) {
  if (!is(key, v, v.isArray(), "list of strings")) return false;
  // Collected in a local list, so a bad item halfway through leaves out untouched.
  std::vector<std::string> list;
  list.reserve(v.asArray().size());
  for (const Value& item : v.asArray()) {
    if (item.isString()) {
      list.push_back(item.asString());
    } else if (item.isNull()) {
      // A null item still takes a place, so positions are kept: ["a", null, "b"] gives three
      // entries.
      list.emplace_back();
    } else {
      // Every earlier item added exactly one entry, so the list's size is the index of the current
      // item: ["a", null, 5] under key "tags" fails as "tags[2]".
      failText(indexKey(key, list.size()), "expected string, got " + kindName(item));
      return false;
    }
  }
  out = std::move(list);
  return true;
}

bool FieldReader::get(std::string_view key, const Value& v, Object& out) {
  if (!is(key, v, v.isObject(), "object")) return false;
  out = v.asObject();
  return true;
}

bool FieldReader::get(std::string_view key, const Value& v, Array& out) {
  if (!is(key, v, v.isArray(), "array")) return false;
  out = v.asArray();
  return true;
}

// Shared by both map types. The mapped type decides what null becomes: a value-initialised
// std::string is "", a std::optional is empty. itemKind only words the error, and a bad member "x"
// under "labels" is named "labels.x".
template <class Map>
bool FieldReader::getTextMap(std::string_view key, const Value& v, Map& out, std::string_view itemKind) {
  if (!is(key, v, v.isObject(), "object")) return false;
  Map map;
  for (const auto& [k, item] : v.asObject()) {
    if (item.isString()) {
      map[k] = item.asString();
    } else if (item.isNull()) {
      map[k] = typename Map::mapped_type{};  // "" or null
    } else {
      fail(std::string(key) + "." + k, itemKind, item);
      return false;
    }
  }
  out = std::move(map);
  return true;
}

bool FieldReader::get(std::string_view key, const Value& v, TextMap& out) {
  return getTextMap(key, v, out, "string");
}

bool FieldReader::get(std::string_view key, const Value& v, NullableTextMap& out) {
  return getTextMap(key, v, out, "string or null");
}

// T selects the get overload and Out may be T or std::optional<T>, so one body serves both. The
// item is read into a temporary and moved over only on success; a failed read therefore neither
// fills an empty optional nor clears a full one.
template <class T, class Out>
FieldReader& FieldReader::read(std::string_view key, Out& out) {
  if (const Value* v = member(key)) {
    T item{};
    if (get(key, *v, item)) out = std::move(item);
  }
  return *this;
}

FieldReader& FieldReader::str(std::string_view key, std::string& out) { return read<std::string>(key, out); }

FieldReader& FieldReader::str(std::string_view key, std::optional<std::string>& out) {
  return read<std::string>(key, out);
}

FieldReader& FieldReader::integer(std::string_view key, int64_t& out) { return read<int64_t>(key, out); }

FieldReader& FieldReader::wholeNumber(std::string_view key, int64_t& out) {
  // Doesn't use read<int64_t>, because that would end in get and its stricter intFromInterface.
  // The kind check comes first so that a string is reported by its kind and a fraction by its
  // number text.
  const Value* v = member(key);
  if (v == nullptr || !is(key, *v, v->isNumber(), "integer")) return *this;
  if (std::optional<int64_t> n = wholeNumberFromInterface(*v)) {
    out = *n;
  } else {
    failText(key, "expected integer, got " + numberForMessage(*v));
  }
  return *this;
}

FieldReader& FieldReader::integer(std::string_view key, int& out) { return read<int>(key, out); }

FieldReader& FieldReader::integer(std::string_view key, std::optional<int64_t>& out) {
  return read<int64_t>(key, out);
}

FieldReader& FieldReader::boolean(std::string_view key, bool& out) { return read<bool>(key, out); }

FieldReader& FieldReader::boolean(std::string_view key, std::optional<bool>& out) { return read<bool>(key, out); }

FieldReader& FieldReader::number(std::string_view key, double& out) { return read<double>(key, out); }

FieldReader& FieldReader::number(std::string_view key, std::optional<double>& out) {
  return read<double>(key, out);
}

FieldReader& FieldReader::strList(std::string_view key, std::vector<std::string>& out) {
  return read<std::vector<std::string>>(key, out);
}

FieldReader& FieldReader::strList(std::string_view key, std::optional<std::vector<std::string>>& out) {
  return read<std::vector<std::string>>(key, out);
}

FieldReader& FieldReader::object(std::string_view key, Object& out) { return read<Object>(key, out); }

FieldReader& FieldReader::object(std::string_view key, std::optional<Object>& out) { return read<Object>(key, out); }

FieldReader& FieldReader::array(std::string_view key, Array& out) { return read<Array>(key, out); }

FieldReader& FieldReader::array(std::string_view key, std::optional<Array>& out) { return read<Array>(key, out); }

FieldReader& FieldReader::value(std::string_view key, Value& out) {
  // No kind is checked, so this read can't fail.
  if (const Value* v = member(key)) out = *v;
  return *this;
}

FieldReader& FieldReader::value(std::string_view key, std::optional<Value>& out) {
  if (const Value* v = member(key)) out = *v;
  return *this;
}

FieldReader& FieldReader::keptValue(std::string_view key, std::optional<Value>& out) {
  // With find, a null member fills the optional with a null Value, while an absent key leaves it
  // alone, so the caller can tell the two apart.
  if (const Value* v = find(key)) out = *v;
  return *this;
}

FieldReader& FieldReader::textMap(std::string_view key, std::optional<TextMap>& out) {
  return read<TextMap>(key, out);
}

FieldReader& FieldReader::nullableTextMap(std::string_view key, std::optional<NullableTextMap>& out) {
  return read<NullableTextMap>(key, out);
}

FieldReader& FieldReader::opt(std::string_view key, Opt<std::string>& out) {
  // readOpt deals with absent and null itself, so the lambda sees only non-null values. That meets
  // what get expects.
  return readOpt(key, out, [&](const Value& v, std::string& item) { return get(key, v, item); });
}

FieldReader& FieldReader::opt(std::string_view key, Opt<SharedText>& out) {
  return readOpt(key, out, [&](const Value& v, SharedText& item) {
    // No get overload takes SharedText, so the text is read as a std::string first and wrapped
    // only once that has succeeded.
    std::string text;
    if (!get(key, v, text)) return false;
    item = SharedText(std::move(text));
    return true;
  });
}

FieldReader& FieldReader::opt(std::string_view key, Opt<int64_t>& out) {
  return readOpt(key, out, [&](const Value& v, int64_t& item) { return get(key, v, item); });
}

FieldReader& FieldReader::opt(std::string_view key, Opt<bool>& out) {
  return readOpt(key, out, [&](const Value& v, bool& item) { return get(key, v, item); });
}

// ---- RecordWriter ----------------------------------------------------------------

bool isEmptyForRecord(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return !v.asBool();
    case Kind::Int:
    case Kind::Double:
    // All number kinds are compared as a double, so 0, 0.0 and -0.0 count as empty alike.
    case Kind::Number: return v.asDouble() == 0;
    case Kind::String: return v.asString().empty();
    case Kind::Array: return v.asArray().empty();
    case Kind::Object: return v.asObject().empty();
  }
  return false;
}

Value stringList(const std::vector<std::string>& list) {
  Array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return Value(std::move(a));
}

// Writes whatever it is given, including null, false and 0. Use it where a reader must see the key
// even for such values.
RecordWriter& RecordWriter::add(std::string_view key, Value v) {
  obj_.set(key, std::move(v));
  return *this;
}

RecordWriter& RecordWriter::add(std::string_view key, const std::vector<std::string>& list) {
  return add(key, stringList(list));
}

RecordWriter& RecordWriter::addIfNotEmpty(std::string_view key, Value v) {
  // The test has to come before the move, which gives v away. A skipped key is absent when read
  // back, so FieldReader leaves the target at its initial value: a false skipped here comes back
  // as true if the field starts as true.
  if (!isEmptyForRecord(v)) add(key, std::move(v));
  return *this;
}

RecordWriter& RecordWriter::addIfNotEmpty(std::string_view key, const std::vector<std::string>& list) {
  // Only the list's length counts, so a list holding one empty string is still written. Testing
  // the list itself avoids building an array just to drop it.
  if (!list.empty()) add(key, stringList(list));
  return *this;
}

}  // namespace tv::json
