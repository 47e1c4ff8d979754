// Members of the payload records: the three-state optional member (absent,
// present as null, present with a value) and the helpers the records use to
// read their members out of decoded objects and write them back as records.
//
// Reading keeps what it met: an optional key that was absent stays absent,
// one that held null stays null and one that held a value keeps it, so a
// payload read from a package or a checkout base re-encodes with the same
// keys. A value of the wrong kind is an error naming the record and the key:
//   decode CardMetaPayload: field "cdType": expected integer, got string
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tv::payload {

// An optional member: absent (not written), present as null (written as null)
// or present with a value (written even when the value is empty).
template <class T>
class Opt {
 public:
  Opt() = default;  // absent
  template <class U,
            std::enable_if_t<std::is_convertible_v<U&&, T> && !std::is_same_v<std::decay_t<U>, Opt>, int> = 0>
  Opt(U&& v) : present_(true), value_(T(std::forward<U>(v))) {}  // NOLINT: implicit by design

  // Present, holding null.
  static Opt null() {
    Opt o;
    o.present_ = true;
    return o;
  }

  bool present() const { return present_; }
  bool isNull() const { return present_ && !value_.has_value(); }
  bool hasValue() const { return value_.has_value(); }

  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return &*value_; }
  T* operator->() { return &*value_; }
  T valueOr(T fallback) const { return value_ ? *value_ : std::move(fallback); }

  void reset() {
    present_ = false;
    value_.reset();
  }

  bool operator==(const Opt&) const = default;

 private:
  bool present_ = false;
  std::optional<T> value_;
};

// Object of text to text, and of text to text-or-null (keys written sorted).
using TextMap = std::map<std::string, std::string>;
using NullableTextMap = std::map<std::string, std::optional<std::string>>;

namespace detail {

// The object behind a record's JSON value: null (or nothing) reads as an
// empty record, anything but an object is an error.
Error recordObject(const json::Value& v, std::string_view record, const json::Object*& out);

// Reads the members of one record; keeps the first error.
class Reader {
 public:
  Reader(const json::Object* obj, std::string record) : obj_(obj), record_(std::move(record)) {}

  // Members that are always written: absent and null leave the target as it is.
  Reader& text(std::string_view key, std::string& out);
  Reader& integer(std::string_view key, int64_t& out);
  Reader& boolean(std::string_view key, bool& out);
  Reader& textList(std::string_view key, std::vector<std::string>& out);
  // Absent and null give nullopt; a list (also an empty one) is kept.
  Reader& textList(std::string_view key, std::optional<std::vector<std::string>>& out);
  Reader& integer(std::string_view key, std::optional<int64_t>& out);
  Reader& boolean(std::string_view key, std::optional<bool>& out);
  // Any value as it is; absent reads as null.
  Reader& any(std::string_view key, json::Value& out);
  // Any value as it is, null included; only an absent key gives nullopt.
  Reader& anyKept(std::string_view key, std::optional<json::Value>& out);
  Reader& list(std::string_view key, std::optional<json::Array>& out);
  Reader& textMap(std::string_view key, std::optional<TextMap>& out);
  Reader& nullableTextMap(std::string_view key, std::optional<NullableTextMap>& out);

  // Optional members.
  Reader& opt(std::string_view key, Opt<std::string>& out);
  Reader& opt(std::string_view key, Opt<int64_t>& out);
  Reader& opt(std::string_view key, Opt<bool>& out);

  // Nested records, decoded with their own decodeJSON.
  template <class T>
  Reader& record(std::string_view key, T& out) {
    if (const json::Value* v = member(key)) nested(key, decodeJSON(*v, out));
    return *this;
  }
  template <class T>
  Reader& optRecord(std::string_view key, Opt<T>& out) {
    const json::Value* v = find(key);
    if (v == nullptr) return *this;
    if (v->isNull()) {
      out = Opt<T>::null();
      return *this;
    }
    T item;
    if (nested(key, decodeJSON(*v, item))) out = std::move(item);
    return *this;
  }
  template <class T>
  Reader& recordList(std::string_view key, std::vector<T>& out) {
    const json::Value* v = member(key);
    if (v == nullptr) return *this;
    if (!v->isArray()) {
      fail(key, "array", *v);
      return *this;
    }
    std::vector<T> items;
    for (size_t i = 0; i < v->asArray().size(); ++i) {
      T item;
      if (!nested(indexKey(key, i), decodeJSON(v->asArray()[i], item))) return *this;
      items.push_back(std::move(item));
    }
    out = std::move(items);
    return *this;
  }
  template <class T>
  Reader& recordList(std::string_view key, std::optional<std::vector<T>>& out) {
    if (member(key) == nullptr) return *this;
    std::vector<T> items;
    const Error before = err_;
    recordList(key, items);
    if (err_ == before) out = std::move(items);
    return *this;
  }

  const Error& error() const { return err_; }

 private:
  const json::Value* find(std::string_view key) const;
  const json::Value* member(std::string_view key) const;  // nullptr when absent or null
  void failText(std::string_view key, const std::string& message);
  void fail(std::string_view key, std::string_view expected, const json::Value& got);
  bool nested(std::string_view key, const Error& err);
  // Runs plain typed reads through json::FieldReader and keeps the first error.
  template <class Read>
  Reader& withFieldReader(Read read);
  static std::string indexKey(std::string_view key, size_t i);

  const json::Object* obj_;
  std::string record_;
  Error err_;
};

// The JSON value of a member.
inline json::Value toValue(const std::string& s) { return json::Value(s); }
inline json::Value toValue(int64_t n) { return json::Value(n); }
inline json::Value toValue(bool b) { return json::Value(b); }
inline json::Value toValue(const json::Value& v) { return v; }
json::Value toValue(const std::vector<std::string>& list);
json::Value toValue(const json::Array& list);
json::Value toValue(const TextMap& map);
json::Value toValue(const NullableTextMap& map);
template <class T>
auto toValue(const T& record) -> decltype(record.toJSON()) {
  return record.toJSON();
}
template <class T>
json::Value toValue(const std::vector<T>& records) {
  json::Array list;
  list.reserve(records.size());
  for (const T& r : records) list.push_back(toValue(r));
  return json::Value(std::move(list));
}
// nullopt is written as null.
template <class T>
json::Value toValue(const std::optional<T>& v) {
  return v ? toValue(*v) : json::Value();
}

// Writes an optional member when it is present (null when it holds nothing).
template <class T>
void putOpt(json::Object& rec, std::string_view key, const Opt<T>& v) {
  if (v.present()) rec.set(key, v.hasValue() ? toValue(*v) : json::Value());
}

}  // namespace detail
}  // namespace tv::payload
