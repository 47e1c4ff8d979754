// Members of the payload records: the three-state optional member (absent,
// present as null, present with a value) and the helpers the records use to
// write their members back as records. Reading goes through json::FieldReader
// (base/json/json_decode.h), which keeps what it met: an optional key that was
// absent stays absent, one that held null stays null and one that held a
// value keeps it, so a payload read from a package or a checkout base
// re-encodes with the same keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "payload/card_text.h"

namespace tv::payload {

// The optional member (base/json/opt.h) and the text maps are the reader's
// (base/json/json_decode.h).
using json::Opt;
using TextMap = json::TextMap;
using NullableTextMap = json::NullableTextMap;

namespace detail {

// The JSON value of a member.
inline json::Value toValue(const std::string& s) { return json::Value(s); }
inline json::Value toValue(const SharedText& s) { return json::Value(std::string(s.whole().view())); }
inline json::Value toValue(const CardText& s) { return json::Value(s.str()); }
inline json::Value toValue(int64_t n) { return json::Value(n); }
inline json::Value toValue(bool b) { return json::Value(b); }
inline json::Value toValue(const json::Value& v) { return v; }
inline json::Value toValue(const std::vector<std::string>& list) { return json::stringList(list); }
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
