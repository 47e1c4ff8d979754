// JSON test fixtures of the card conversion tests: the files under
// fixtures/, and a text parsed into a value, failing the test (and giving
// null) when it does not parse.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/json.h"

namespace tv::convert::testing {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string fixturePath(const std::string& name) {
  return std::string(TARNVUE_SOURCE_DIR) + "/tests/convert/card/fixtures/" + name;
}

inline json::Value parsed(const std::string& text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

}  // namespace tv::convert::testing
