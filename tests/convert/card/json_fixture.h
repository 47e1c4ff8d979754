// JSON test fixtures of the card conversion tests: a text parsed into a
// value, failing the test (and giving null) when it does not parse.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace tv::convert::testing {

inline json::Value parsed(const std::string& text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

}  // namespace tv::convert::testing
