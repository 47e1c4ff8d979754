// Typed reading of records out of decoded JSON objects, and the matching
// writer of records.
//
// A missing key or a null leaves the field as it is; a value of the wrong
// kind is an error naming the record and the field:
//   decode SchemaField: field "count": expected integer, got string
// The reader keeps the first error and ignores later calls' failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace tv::json {

class FieldReader {
 public:
  FieldReader(const Object& obj, std::string record) : obj_(obj), record_(std::move(record)) {}

  FieldReader& str(std::string_view key, std::string& out);
  FieldReader& str(std::string_view key, std::optional<std::string>& out);
  // Whole numbers only: 1.5, 2.0 and 1e2 are refused as exact texts (a
  // double without fraction is accepted); out-of-range values are errors.
  FieldReader& integer(std::string_view key, int64_t& out);
  FieldReader& integer(std::string_view key, int& out);
  FieldReader& integer(std::string_view key, std::optional<int64_t>& out);
  FieldReader& boolean(std::string_view key, bool& out);
  FieldReader& boolean(std::string_view key, std::optional<bool>& out);
  FieldReader& number(std::string_view key, double& out);
  FieldReader& number(std::string_view key, std::optional<double>& out);
  // A list of strings; null items read as "".
  FieldReader& strList(std::string_view key, std::vector<std::string>& out);
  FieldReader& object(std::string_view key, Object& out);
  FieldReader& object(std::string_view key, std::optional<Object>& out);
  FieldReader& array(std::string_view key, Array& out);
  // Any value but null, as it is.
  FieldReader& value(std::string_view key, Value& out);
  FieldReader& value(std::string_view key, std::optional<Value>& out);

  const Error& error() const { return err_; }

 private:
  // The member under key, or nullptr when missing or null.
  const Value* member(std::string_view key) const;
  void fail(std::string_view key, std::string_view expected, const Value& got);
  void failText(std::string_view key, std::string message);
  // A member of one kind (tested by `is`) read into out through `get`;
  // another kind fails as "expected <expected>, got <kind>".
  template <class Out, class T>
  FieldReader& typed(std::string_view key, Out& out, std::string_view expected, bool (Value::*is)() const,
                     T (Value::*get)() const);

  const Object& obj_;
  std::string record_;
  Error err_;
};

// What counts as empty when writing records: null, false, 0, "", an empty
// list or object.
bool isEmptyForRecord(const Value& v);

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
