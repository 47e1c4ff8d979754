// Helpers of the page assembly tests: page results, typed record lists and
// card payload stand-ins written as JSON (the JSON readers, the fixed clock
// and the time-zone guard are the selector tests').
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "convert/page/page_record.h"
#include "convert/selector/selector_test_support.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"

namespace tv::convert::testing {

inline json::Value jsonValue(const std::string& text) { return parseValue(text); }
inline json::Object jsonObject(const std::string& text) { return parseObject(text); }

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

// A JSON list decoded item by item into records (layout items, filter
// layout operations).
template <class T>
std::vector<T> records(const std::string& text) {
  std::vector<T> out;
  json::Value list = jsonValue(text);
  for (const json::Value& v : list.asArray()) {
    T item;
    Error e = decodeJSON(v, item);
    EXPECT_FALSE(e) << e.message();
    out.push_back(item);
  }
  return out;
}

inline std::vector<LayoutItem> layoutItems(const std::string& text) { return records<LayoutItem>(text); }

// A card payload stand-in: its ID, card type and parent.
inline payload::CardPayload card(const std::string& id, int64_t cdType = 0, const std::string& parent = "") {
  payload::CardPayload p;
  p.Card.CdID = id;
  p.Card.CdType = cdType;
  if (!parent.empty()) p.Card.PID = parent;
  return p;
}

}  // namespace tv::convert::testing
