// Helpers of the selector converter tests: records, payloads and schemas
// written as JSON, a fixed clock, a guard for the time zone and a member
// check of meta and settings objects.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "convert/selector/selector_payload.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"

namespace tv::convert::testing {

inline json::Value parseValue(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().message()) << "\n" << text;
  return v.ok() ? *v : json::Value();
}

inline json::Object parseObject(const std::string& text) {
  json::Value v = parseValue(text);
  return v.isObject() ? v.asObject() : json::Object();
}

// A registered selector; "type" is "selector" unless given.
inline runtime::SelectorResult selectorResult(const std::string& text) {
  json::Object obj = parseObject(text);
  if (obj.find("type") == nullptr) obj.set("type", "selector");
  runtime::SelectorResult r;
  Error e = runtime::decodeJSON(json::Value(std::move(obj)), r);
  EXPECT_FALSE(e) << e.message();
  return r;
}

inline payload::CardPayload cardPayload(const std::string& text) {
  payload::CardPayload p;
  Error e = payload::decodeJSON(parseValue(text), p);
  EXPECT_FALSE(e) << e.message();
  return p;
}

// dsId -> {dsId, name, displayType, sourceType, columns, dynamicParameters}.
inline SchemaMap schemaMap(const std::string& text) {
  SchemaMap out;
  for (const auto& [dsID, entry] : parseObject(text)) {
    auto schema = std::make_shared<runtime::DatasetSchema>();
    const json::Object& o = entry.asObject();
    schema->DsID = json::stringMember(o, "dsId");
    schema->Name = json::stringMember(o, "name");
    schema->DisplayType = json::stringMember(o, "displayType");
    schema->SourceType = json::stringMember(o, "sourceType");
    if (const json::Value* columns = o.find("columns")) {
      for (const json::Value& c : columns->asArray()) {
        runtime::SchemaField f;
        EXPECT_FALSE(runtime::decodeJSON(c, f));
        schema->Columns.push_back(std::move(f));
      }
    }
    if (const json::Value* parameters = o.find("dynamicParameters")) {
      for (const json::Value& p : parameters->asArray()) {
        runtime::DynamicParameter d;
        EXPECT_FALSE(runtime::decodeJSON(p, d));
        schema->DynamicParameters.push_back(std::move(d));
      }
    }
    out[dsID] = std::move(schema);
  }
  return out;
}

// 2026-03-01 14:05:09.3 UTC.
inline ConversionClock fixedClock() {
  return [] {
    using namespace std::chrono;
    return system_clock::time_point(seconds(1772373909) + milliseconds(300));
  };
}

// Sets TZ for its lifetime.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// Every member of `want` (a JSON object) equals the object's; a null in
// `want` asks for the member to be absent.
inline void expectMembers(const json::Object& got, const std::string& want) {
  for (const auto& [key, value] : parseObject(want)) {
    const json::Value* member = got.find(key);
    if (value.isNull()) {
      EXPECT_EQ(member, nullptr) << key << ": " << (member ? json::writeCompact(*member) : "");
      continue;
    }
    ASSERT_NE(member, nullptr) << key;
    EXPECT_EQ(json::writeCompact(*member), json::writeCompact(value)) << key;
  }
}

}  // namespace tv::convert::testing
