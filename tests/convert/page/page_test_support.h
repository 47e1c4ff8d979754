// Helpers of the page assembly tests: page results, layout items and card
// payload stand-ins written as JSON.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "convert/page/page_record.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"

namespace tv::convert::testing {

inline json::Value jsonValue(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << (v.ok() ? "" : v.error().message()) << "\n" << text;
  return v.ok() ? *v : json::Value();
}

inline json::Object jsonObject(const std::string& text) {
  json::Value v = jsonValue(text);
  return v.isObject() ? v.asObject() : json::Object();
}

inline std::string compact(const json::Object& o) { return json::writeCompact(json::Value(o)); }

// A registered page: the members given over {type page, name "p", pgId, basePath ""}.
inline std::shared_ptr<runtime::PageResult> pageResult(const std::string& members) {
  json::Object obj = jsonObject(R"({"type":"page","name":"p","pgId":"g00000000000000000000001","basePath":""})");
  for (const auto& [k, v] : jsonObject(members)) obj.set(k, v);
  auto page = std::make_shared<runtime::PageResult>();
  Error e = runtime::decodeJSON(json::Value(std::move(obj)), *page);
  EXPECT_FALSE(e) << e.message();
  return page;
}

inline std::vector<LayoutItem> layoutItems(const std::string& text) {
  std::vector<LayoutItem> out;
  json::Value list = jsonValue(text);
  for (const json::Value& v : list.asArray()) {
    LayoutItem item;
    Error e = decodeJSON(v, item);
    EXPECT_FALSE(e) << e.message();
    out.push_back(item);
  }
  return out;
}

// A card payload stand-in: its ID, card type and parent.
inline payload::CardPayload card(const std::string& id, int64_t cdType = 0, const std::string& parent = "") {
  payload::CardPayload p;
  p.Card.CdID = id;
  p.Card.CdType = cdType;
  if (!parent.empty()) p.Card.PID = parent;
  return p;
}

}  // namespace tv::convert::testing
