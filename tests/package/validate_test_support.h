// Payloads for the validation tests, written as JSON: a valid base record
// changed by a merge patch (null removes a member the base has; "meta",
// "dsInfo" and "settings" given as JSON values are stored as their compact
// text, the way payloads carry them).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "payload/card_payload.h"
#include "payload/page_payload.h"
#include "base/json/json.h"

namespace tv::package::testing {

// A valid BASIC_COLUMN card record named C with the ID c1.
inline const char* const kChart = R"({
  "cdId": "c1", "name": "C", "cdType": 0, "chartType": 0, "dsId": "ds1",
  "dsInfo": {"dsId": "ds1", "columns": []},
  "meta": {"chartMain": {
      "zoneData": {"row": [{"fdId": "f1", "name": "Region", "fdType": "STRING"}],
                   "metric": [{"fdId": "f2", "name": "Sales", "fdType": "DOUBLE", "aggrType": "SUM"}]},
      "zoneInfo": [{"zoneId": "row"}, {"zoneId": "metric"}]},
    "summary": {}}})";

inline json::Value parsed(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

// Merges `patch` into `target`: objects merge member by member, null
// removes a member the target has (and is kept where it has none),
// anything else replaces.
inline json::Value mergePatch(json::Value target, const json::Value& patch) {
  if (!patch.isObject()) return patch.clone();
  json::Object out = target.isObject() ? target.clone().asObject() : json::Object();
  for (const auto& [key, value] : patch.asObject()) {
    if (value.isNull() && out.erase(key)) continue;
    const json::Value* old = out.find(key);
    out.set(key, mergePatch(old != nullptr ? *old : json::Value(), value));
  }
  return json::Value(std::move(out));
}

inline void storeAsText(json::Object& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const json::Value* v = record.find(key);
    if (v != nullptr && !v->isString() && !v->isNull()) record.set(key, json::writeCompact(*v));
  }
}

inline payload::CardPayload cardPayload(const std::string& base, const std::string& patch = "{}") {
  json::Value card = mergePatch(parsed(base), parsed(patch));
  storeAsText(card.asObject(), {"meta", "dsInfo", "settings"});
  json::Object payload;
  payload.set("payLoadType", "CardPayload");
  payload.set("card", card);
  payload::CardPayload out;
  Error e = payload::decodeJSON(json::Value(std::move(payload)), out);
  EXPECT_FALSE(e) << e.message();
  return out;
}

// `base` and `patch` are whole page payloads ({"page": {...}, "pageCardRels": [...], "cdIds": [...]}).
inline payload::PagePayload pagePayload(const std::string& base, const std::string& patch = "{}") {
  json::Value page = mergePatch(parsed(base), parsed(patch));
  if (json::Value* record = page.get("page"); record != nullptr && record->isObject()) {
    storeAsText(record->asObject(), {"meta", "settings"});
  }
  payload::PagePayload out;
  Error e = payload::decodeJSON(page, out);
  EXPECT_FALSE(e) << e.message();
  return out;
}

inline std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

}  // namespace tv::package::testing
