// JSON fixtures of the chart-property tests written as text.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "base/json/json.h"

namespace tv::convert::testing {

// The value of a JSON text (null after a test failure when it does not read).
inline json::Value parsed(std::string_view text) {
  auto r = json::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message();
  return r.ok() ? *r : json::Value();
}

// The object of a JSON text (empty when it is not one).
inline json::Object obj(std::string_view text) {
  json::Value v = parsed(text);
  return v.isObject() ? v.asObject() : json::Object();
}

}  // namespace tv::convert::testing
