// FieldReader and RecordWriter: records to and from decoded JSON objects.
#include "base/json_decode.h"

#include <limits>

#include "base/json_helpers.h"
#include "base/json_tree.h"

namespace tv::json {

namespace {

// Written out through write(), so the message shows the refused number itself, as in "got number
// 1.5", where the kind's name alone would not say why an integer was refused.
std::string numberForMessage(const Value& v) { return "number " + write(v); }

}  // namespace

// Missing and null give the same nullptr, which is how every reader here leaves its field
// untouched for both. The pointer leads into obj_, which is held by reference and must outlive the
// reader.
const Value* FieldReader::member(std::string_view key) const {
  const Value* v = obj_.find(key);
  if (v == nullptr || v->isNull()) return nullptr;
  return v;
}

// Only the first failure is kept, but later reads still run and still fill their fields, so a
// record may be partly filled when error() is set.
void FieldReader::failText(std::string_view key, std::string message) {
  if (err_) return;
  err_ = Error::New("decode " + record_ + ": field " + quoteString(key, false) + ": " + message);
}

void FieldReader::fail(std::string_view key, std::string_view expected, const Value& got) {
  failText(key, "expected " + std::string(expected) + ", got " + kindName(got));
}

// The kind is tested before `get` is called, and `out` is written only when it matches. Assigning
// to an optional `out` engages it, so one body serves both plain and optional fields.
template <class Out, class T>
FieldReader& FieldReader::typed(std::string_view key, Out& out, std::string_view expected,
                                bool (Value::*is)() const, T (Value::*get)() const) {
  if (const Value* v = member(key)) {
    if ((v->*is)()) {
      out = (v->*get)();
    } else {
      fail(key, expected, *v);
    }
  }
  return *this;
}

FieldReader& FieldReader::str(std::string_view key, std::string& out) {
  return typed(key, out, "string", &Value::isString, &Value::asString);
}

FieldReader& FieldReader::str(std::string_view key, std::optional<std::string>& out) {
  return typed(key, out, "string", &Value::isString, &Value::asString);
}

// Two failures are told apart: another kind is reported by its kind, while a number that
// intFromInterface does not take as whole is reported with its text.
FieldReader& FieldReader::integer(std::string_view key, int64_t& out) {
  if (const Value* v = member(key)) {
    if (!v->isNumber()) {
      fail(key, "integer", *v);
    } else if (auto n = intFromInterface(*v)) {
      out = *n;
    } else {
      failText(key, "expected integer, got " + numberForMessage(*v));
    }
  }
  return *this;
}

FieldReader& FieldReader::integer(std::string_view key, int& out) {
  const Error before = err_;
  // Starts from the current value, so a missing or null key passes the range check and stores back
  // what was there. The same holds when this read fails after an earlier error, which leaves err_
  // unchanged.
  int64_t n = out;
  integer(key, n);
  if (err_ != before) return *this;
  // Checked before narrowing, as the cast would change the value: 2147483648 fits int64_t but not
  // a 32-bit int, and is reported as out of range.
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) {
    failText(key, "integer " + std::to_string(n) + " out of range");
    return *this;
  }
  out = static_cast<int>(n);
  return *this;
}

FieldReader& FieldReader::integer(std::string_view key, std::optional<int64_t>& out) {
  // Without this test a missing or null key would leave n at 0 and engage `out` with a value the
  // record never had.
  if (member(key) == nullptr) return *this;
  const Error before = err_;
  int64_t n = 0;
  integer(key, n);
  if (err_ == before) out = n;
  return *this;
}

FieldReader& FieldReader::boolean(std::string_view key, bool& out) {
  return typed(key, out, "boolean", &Value::isBool, &Value::asBool);
}

FieldReader& FieldReader::boolean(std::string_view key, std::optional<bool>& out) {
  return typed(key, out, "boolean", &Value::isBool, &Value::asBool);
}

FieldReader& FieldReader::number(std::string_view key, double& out) {
  return typed(key, out, "number", &Value::isNumber, &Value::asDouble);
}

FieldReader& FieldReader::number(std::string_view key, std::optional<double>& out) {
  return typed(key, out, "number", &Value::isNumber, &Value::asDouble);
}

FieldReader& FieldReader::strList(std::string_view key, std::vector<std::string>& out) {
  const Value* v = member(key);
  if (v == nullptr) return *this;
  if (!v->isArray()) {
    fail(key, "list of strings", *v);
    return *this;
  }
  // Collected apart and moved into `out` at the end, so a bad item leaves the caller's list as it
  // was.
  std::vector<std::string> list;
  list.reserve(v->asArray().size());
  size_t index = 0;
  for (const Value& item : v->asArray()) {
    if (item.isString()) {
      list.push_back(item.asString());
    } else if (item.isNull()) {
      list.emplace_back();
    } else {
      // The index counts null items too, so it is the position in the JSON list: ["a", null, 3]
      // under "tags" fails as field "tags[2]".
      failText(std::string(key) + "[" + std::to_string(index) + "]", "expected string, got " + kindName(item));
      return *this;
    }
    ++index;
  }
  out = std::move(list);
  return *this;
}

FieldReader& FieldReader::object(std::string_view key, Object& out) {
  return typed(key, out, "object", &Value::isObject, &Value::asObject);
}

FieldReader& FieldReader::object(std::string_view key, std::optional<Object>& out) {
  return typed(key, out, "object", &Value::isObject, &Value::asObject);
}

FieldReader& FieldReader::array(std::string_view key, Array& out) {
  return typed(key, out, "array", &Value::isArray, &Value::asArray);
}

// No kind is tested, so this read never sets an error.
FieldReader& FieldReader::value(std::string_view key, Value& out) {
  if (const Value* v = member(key)) out = *v;
  return *this;
}

FieldReader& FieldReader::value(std::string_view key, std::optional<Value>& out) {
  if (const Value* v = member(key)) out = *v;
  return *this;
}

// ---- RecordWriter ----------------------------------------------------------------

bool isEmptyForRecord(const Value& v) {
  // The test is shallow: a list holding one empty string counts as filled. Numbers are compared as
  // doubles, so -0 counts as empty too.
  switch (v.kind()) {
    case Kind::Null: return true;
    case Kind::Bool: return !v.asBool();
    case Kind::Int:
    case Kind::Double:
    case Kind::Number: return v.asDouble() == 0;
    case Kind::String: return v.asString().empty();
    case Kind::Array: return v.asArray().empty();
    case Kind::Object: return v.asObject().empty();
  }
  return false;
}

namespace {

Value stringList(const std::vector<std::string>& list) {
  Array a;
  a.reserve(list.size());
  for (const auto& s : list) a.emplace_back(s);
  return Value(std::move(a));
}

}  // namespace

RecordWriter& RecordWriter::add(std::string_view key, Value v) {
  obj_.set(key, std::move(v));
  return *this;
}

// An empty list is written as [], unlike in addIfNotEmpty.
RecordWriter& RecordWriter::add(std::string_view key, const std::vector<std::string>& list) {
  return add(key, stringList(list));
}

RecordWriter& RecordWriter::addIfNotEmpty(std::string_view key, Value v) {
  if (!isEmptyForRecord(v)) add(key, std::move(v));
  return *this;
}

RecordWriter& RecordWriter::addIfNotEmpty(std::string_view key, const std::vector<std::string>& list) {
  if (!list.empty()) add(key, stringList(list));
  return *this;
}

}  // namespace tv::json
