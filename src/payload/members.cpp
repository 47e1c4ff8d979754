// Reading and writing the members of the payload records.
#include "payload/members.h"

#include "base/json_decode.h"
#include "base/json_helpers.h"

namespace tv::payload::detail {

Error recordObject(const json::Value& v, std::string_view record, const json::Object*& out) {
  out = nullptr;
  if (v.isNull()) return Error();
  if (!v.isObject()) {
    return Error::New("decode " + std::string(record) + ": expected object, got " + json::kindName(v));
  }
  out = &v.asObject();
  return Error();
}

const json::Value* Reader::find(std::string_view key) const {
  return obj_ == nullptr ? nullptr : obj_->find(key);
}

const json::Value* Reader::member(std::string_view key) const {
  const json::Value* v = find(key);
  return v == nullptr || v->isNull() ? nullptr : v;
}

void Reader::failText(std::string_view key, const std::string& message) {
  if (err_) return;
  err_ = Error::New("decode " + record_ + ": field " + json::quoteString(key, false) + ": " + message);
}

void Reader::fail(std::string_view key, std::string_view expected, const json::Value& got) {
  failText(key, "expected " + std::string(expected) + ", got " + json::kindName(got));
}

bool Reader::nested(std::string_view key, const Error& err) {
  if (!err) return true;
  if (!err_) {
    err_ = Error::Wrap(
        "decode " + record_ + ": field " + json::quoteString(key, false) + ": " + err.message(), err);
  }
  return false;
}

std::string Reader::indexKey(std::string_view key, size_t i) {
  return std::string(key) + "[" + std::to_string(i) + "]";
}

template <class Read>
Reader& Reader::withFieldReader(Read read) {
  if (obj_ == nullptr) return *this;
  json::FieldReader r(*obj_, record_);
  read(r);
  if (!err_) err_ = r.error();
  return *this;
}

Reader& Reader::text(std::string_view key, std::string& out) {
  return withFieldReader([&](json::FieldReader& r) { r.str(key, out); });
}

Reader& Reader::integer(std::string_view key, int64_t& out) {
  return withFieldReader([&](json::FieldReader& r) { r.integer(key, out); });
}

Reader& Reader::integer(std::string_view key, std::optional<int64_t>& out) {
  return withFieldReader([&](json::FieldReader& r) { r.integer(key, out); });
}

Reader& Reader::boolean(std::string_view key, bool& out) {
  return withFieldReader([&](json::FieldReader& r) { r.boolean(key, out); });
}

Reader& Reader::boolean(std::string_view key, std::optional<bool>& out) {
  return withFieldReader([&](json::FieldReader& r) { r.boolean(key, out); });
}

Reader& Reader::textList(std::string_view key, std::vector<std::string>& out) {
  return withFieldReader([&](json::FieldReader& r) { r.strList(key, out); });
}

Reader& Reader::textList(std::string_view key, std::optional<std::vector<std::string>>& out) {
  if (member(key) == nullptr) return *this;
  std::vector<std::string> list;
  const Error before = err_;
  textList(key, list);
  if (err_ == before) out = std::move(list);
  return *this;
}

Reader& Reader::any(std::string_view key, json::Value& out) {
  if (const json::Value* v = find(key)) out = *v;
  return *this;
}

Reader& Reader::anyKept(std::string_view key, std::optional<json::Value>& out) {
  if (const json::Value* v = find(key)) out = *v;
  return *this;
}

Reader& Reader::list(std::string_view key, std::optional<json::Array>& out) {
  if (const json::Value* v = member(key)) {
    if (v->isArray()) {
      out = v->asArray();
    } else {
      fail(key, "array", *v);
    }
  }
  return *this;
}

Reader& Reader::textMap(std::string_view key, std::optional<TextMap>& out) {
  const json::Value* v = member(key);
  if (v == nullptr) return *this;
  if (!v->isObject()) {
    fail(key, "object", *v);
    return *this;
  }
  TextMap map;
  for (const auto& [k, item] : v->asObject()) {
    if (item.isString()) {
      map[k] = item.asString();
    } else if (item.isNull()) {
      map[k] = "";
    } else {
      fail(std::string(key) + "." + k, "string", item);
      return *this;
    }
  }
  out = std::move(map);
  return *this;
}

Reader& Reader::nullableTextMap(std::string_view key, std::optional<NullableTextMap>& out) {
  const json::Value* v = member(key);
  if (v == nullptr) return *this;
  if (!v->isObject()) {
    fail(key, "object", *v);
    return *this;
  }
  NullableTextMap map;
  for (const auto& [k, item] : v->asObject()) {
    if (item.isString()) {
      map[k] = item.asString();
    } else if (item.isNull()) {
      map[k] = std::nullopt;
    } else {
      fail(std::string(key) + "." + k, "string or null", item);
      return *this;
    }
  }
  out = std::move(map);
  return *this;
}

Reader& Reader::opt(std::string_view key, Opt<std::string>& out) {
  const json::Value* v = find(key);
  if (v == nullptr) return *this;
  if (v->isNull()) {
    out = Opt<std::string>::null();
    return *this;
  }
  std::string s;
  const Error before = err_;
  text(key, s);
  if (err_ == before) out = std::move(s);
  return *this;
}

Reader& Reader::opt(std::string_view key, Opt<int64_t>& out) {
  const json::Value* v = find(key);
  if (v == nullptr) return *this;
  if (v->isNull()) {
    out = Opt<int64_t>::null();
    return *this;
  }
  int64_t n = 0;
  const Error before = err_;
  integer(key, n);
  if (err_ == before) out = n;
  return *this;
}

Reader& Reader::opt(std::string_view key, Opt<bool>& out) {
  const json::Value* v = find(key);
  if (v == nullptr) return *this;
  if (v->isNull()) {
    out = Opt<bool>::null();
    return *this;
  }
  bool b = false;
  const Error before = err_;
  boolean(key, b);
  if (err_ == before) out = b;
  return *this;
}

json::Value toValue(const std::vector<std::string>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const std::string& s : list) out.emplace_back(s);
  return json::Value(std::move(out));
}

json::Value toValue(const json::Array& list) { return json::Value(list); }

json::Value toValue(const TextMap& map) {
  std::vector<json::Object::Item> items;
  items.reserve(map.size());
  for (const auto& [k, v] : map) items.emplace_back(k, json::Value(v));
  return json::Value(json::Object::fromItems(std::move(items)));
}

json::Value toValue(const NullableTextMap& map) {
  std::vector<json::Object::Item> items;
  items.reserve(map.size());
  for (const auto& [k, v] : map) items.emplace_back(k, v ? json::Value(*v) : json::Value());
  return json::Value(json::Object::fromItems(std::move(items)));
}

}  // namespace tv::payload::detail
