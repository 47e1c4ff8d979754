// Typed reading of records out of decoded JSON objects, and the matching
// writer of records.
//
// A missing key or a null leaves the field as it is; a value of the wrong
// kind is an error naming the record and the field:
//   decode SchemaField: field "count": expected integer, got string
// The reader keeps the first error; a read that fails leaves its target as
// it is.
//
// Optional members (Opt, base/json/opt.h) keep what they met: an absent key
// stays absent, one that held null stays null and one that held a value
// keeps it, so a record read from a file re-encodes with the same keys.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "base/json/opt.h"
#include "base/shared_text.h"

namespace tv::json {

// Object of text to text, and of text to text-or-null (keys written sorted).
using TextMap = std::map<std::string, std::string>;
using NullableTextMap = std::map<std::string, std::optional<std::string>>;

// The object behind a record's JSON value: null reads as an empty record,
// anything but an object is "decode <record>: expected object, got <kind>".
// The first form points into v (nullptr for null), the second copies.
Error recordObject(const Value& v, std::string_view record, const Object*& out);
Error recordObject(const Value& v, std::string_view record, Object& out);

// "decode <record>: field "<key>": <message>".
Error fieldError(std::string_view record, std::string_view key, const std::string& message);
// The same with the message of cause, wrapping it.
Error fieldError(std::string_view record, std::string_view key, const Error& cause);

class FieldReader {
 public:
  FieldReader(const Object& obj, std::string record) : obj_(&obj), record_(std::move(record)) {}
  // The reader points into the object: it must outlive the reader.
  FieldReader(Object&&, std::string) = delete;
  // nullptr reads as an empty record (see recordObject).
  FieldReader(const Object* obj, std::string record) : obj_(obj), record_(std::move(record)) {}

  FieldReader& str(std::string_view key, std::string& out);
  FieldReader& str(std::string_view key, std::optional<std::string>& out);
  // Whole numbers only: 1.5, 2.0 and 1e2 are refused as exact texts (a
  // double without fraction is accepted); out-of-range values are errors.
  FieldReader& integer(std::string_view key, int64_t& out);
  FieldReader& integer(std::string_view key, int& out);
  FieldReader& integer(std::string_view key, std::optional<int64_t>& out);
  // A whole number however written (wholeNumberFromInterface): 2.0 and 1e2
  // are read as 2 and 100; 1.5 fails as a number with a fraction.
  FieldReader& wholeNumber(std::string_view key, int64_t& out);
  FieldReader& boolean(std::string_view key, bool& out);
  FieldReader& boolean(std::string_view key, std::optional<bool>& out);
  FieldReader& number(std::string_view key, double& out);
  FieldReader& number(std::string_view key, std::optional<double>& out);
  // A list of strings; null items read as "". The optional form keeps a
  // list that is there (also an empty one).
  FieldReader& strList(std::string_view key, std::vector<std::string>& out);
  FieldReader& strList(std::string_view key, std::optional<std::vector<std::string>>& out);
  FieldReader& object(std::string_view key, Object& out);
  FieldReader& object(std::string_view key, std::optional<Object>& out);
  FieldReader& array(std::string_view key, Array& out);
  FieldReader& array(std::string_view key, std::optional<Array>& out);
  // Any value but null, as it is.
  FieldReader& value(std::string_view key, Value& out);
  FieldReader& value(std::string_view key, std::optional<Value>& out);
  // Any value as it is, null included; only an absent key leaves out as it is.
  FieldReader& keptValue(std::string_view key, std::optional<Value>& out);
  // An object of strings; null members read as "" in a TextMap and stay
  // null in a NullableTextMap.
  FieldReader& textMap(std::string_view key, std::optional<TextMap>& out);
  FieldReader& nullableTextMap(std::string_view key, std::optional<NullableTextMap>& out);

  // Optional members.
  FieldReader& opt(std::string_view key, Opt<std::string>& out);
  FieldReader& opt(std::string_view key, Opt<SharedText>& out);
  FieldReader& opt(std::string_view key, Opt<int64_t>& out);
  FieldReader& opt(std::string_view key, Opt<bool>& out);

  // Nested records, decoded by their own decodeJSON(const Value&, T&); their
  // errors are wrapped as fieldError(record, key, cause), list items named
  // "<key>[<index>]".
  template <class T>
  FieldReader& record(std::string_view key, T& out) {
    if (const Value* v = member(key)) nested(key, decodeJSON(*v, out));
    return *this;
  }
  template <class T>
  FieldReader& optRecord(std::string_view key, Opt<T>& out) {
    return readOpt(key, out, [&](const Value& v, T& item) { return nested(key, decodeJSON(v, item)); });
  }
  template <class T>
  FieldReader& recordList(std::string_view key, std::vector<T>& out) {
    std::vector<T> items;
    if (readRecordList(key, items)) out = std::move(items);
    return *this;
  }
  template <class T>
  FieldReader& recordList(std::string_view key, std::optional<std::vector<T>>& out) {
    std::vector<T> items;
    if (readRecordList(key, items)) out = std::move(items);
    return *this;
  }

  const Error& error() const { return err_; }

 private:
  // The member under key as it is (nullptr when absent).
  const Value* find(std::string_view key) const;
  // The member under key, or nullptr when missing or null.
  const Value* member(std::string_view key) const;
  void fail(std::string_view key, std::string_view expected, const Value& got);
  void failText(std::string_view key, const std::string& message);
  // Keeps a nested record's error; true when there is none.
  bool nested(std::string_view key, const Error& err);
  static std::string indexKey(std::string_view key, size_t i);

  // Reads one present, non-null member into out; false (with the error
  // kept) when it is of another kind, and out is then left as it is.
  bool get(std::string_view key, const Value& v, std::string& out);
  bool get(std::string_view key, const Value& v, int64_t& out);
  bool get(std::string_view key, const Value& v, int& out);
  bool get(std::string_view key, const Value& v, bool& out);
  bool get(std::string_view key, const Value& v, double& out);
  bool get(std::string_view key, const Value& v, std::vector<std::string>& out);
  bool get(std::string_view key, const Value& v, Object& out);
  bool get(std::string_view key, const Value& v, Array& out);
  bool get(std::string_view key, const Value& v, TextMap& out);
  bool get(std::string_view key, const Value& v, NullableTextMap& out);
  // True when ok (the member is of the kind wanted), else fails as
  // "expected <expected>, got <kind>".
  bool is(std::string_view key, const Value& v, bool ok, std::string_view expected);
  // An object of strings; a member of another kind fails as
  // "<key>.<member>": expected <itemKind>.
  template <class Map>
  bool getTextMap(std::string_view key, const Value& v, Map& out, std::string_view itemKind);
  // A member read as T into out (a plain or std::optional target).
  template <class T, class Out>
  FieldReader& read(std::string_view key, Out& out);

  // An optional member: absent leaves out, null makes it present as null,
  // a value is read by get(value, item) and taken when that succeeds.
  template <class T, class Get>
  FieldReader& readOpt(std::string_view key, Opt<T>& out, Get get) {
    const Value* v = find(key);
    if (v == nullptr) return *this;
    if (v->isNull()) {
      out = Opt<T>::null();
      return *this;
    }
    T item{};
    if (get(*v, item)) out = std::move(item);
    return *this;
  }

  // True when the member is a list whose items all decode; absent or null
  // gives false without an error.
  template <class T>
  bool readRecordList(std::string_view key, std::vector<T>& items) {
    const Value* v = member(key);
    if (v == nullptr) return false;
    if (!v->isArray()) {
      fail(key, "array", *v);
      return false;
    }
    for (size_t i = 0; i < v->asArray().size(); ++i) {
      T item;
      if (!nested(indexKey(key, i), decodeJSON(v->asArray()[i], item))) return false;
      items.push_back(std::move(item));
    }
    return true;
  }

  const Object* obj_;
  std::string record_;
  Error err_;
};

// What counts as empty when writing records: null, false, 0, "", an empty
// list or object.
bool isEmptyForRecord(const Value& v);

// A list of strings as a JSON array.
Value stringList(const std::vector<std::string>& list);

// Builds a record (keys in the order they are added).
class RecordWriter {
 public:
  RecordWriter() : obj_(Object::record()) {}

  RecordWriter& add(std::string_view key, Value v);
  RecordWriter& add(std::string_view key, const std::vector<std::string>& list);
  // Skips what counts as empty (isEmptyForRecord).
  RecordWriter& addIfNotEmpty(std::string_view key, Value v);
  RecordWriter& addIfNotEmpty(std::string_view key, const std::vector<std::string>& list);

  Object take() { return std::move(obj_); }
  Value value() { return Value(std::move(obj_)); }

 private:
  Object obj_;
};

}  // namespace tv::json
