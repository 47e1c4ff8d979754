// JSON test fixtures of the card conversion tests: a text parsed into a
// value (failing the test, and giving null, when it does not parse), the
// fixture files under tests/convert/card/fixtures/, records and dataset
// schemas decoded from fixture JSON, and the byte-for-byte comparison of a
// payload with its expected file (TARNVUE_UPDATE_FIXTURES=1 rewrites it)
// under a fixed clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/run_results.h"
#include "support/scoped_env.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/timefmt.h"

namespace tv::convert::testing {

inline json::Value parsed(const std::string& text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string fixturePath(const std::string& name) {
  return std::string(TARNVUE_SOURCE_DIR) + "/tests/convert/card/fixtures/" + name;
}

// One record decoded from JSON.
template <class T>
T decoded(const json::Value& v) {
  T record;
  Error err = decodeJSON(v, record);
  EXPECT_FALSE(err) << err.message();
  return record;
}

// The records of a JSON list (none for a missing list).
template <class T>
std::vector<T> records(const json::Value* list) {
  std::vector<T> out;
  if (list == nullptr || !list->isArray()) return out;
  for (const json::Value& item : list->asArray()) out.push_back(decoded<T>(item));
  return out;
}

inline std::shared_ptr<runtime::DatasetSchema> schemaOf(const json::Value& v) {
  auto schema = std::make_shared<runtime::DatasetSchema>();
  json::FieldReader r(v.asObject(), "dataset");
  r.str("dsId", schema->DsID).str("name", schema->Name).str("displayType", schema->DisplayType).str("sourceType",
                                                                                                     schema->SourceType);
  EXPECT_FALSE(r.error()) << r.error().message();
  schema->Columns = records<runtime::SchemaField>(v.get("columns"));
  schema->DynamicParameters = records<runtime::DynamicParameter>(v.get("dynamicParameters"));
  return schema;
}

// A parent's payload and its children's, as one list.
template <class Payloads>
json::Value payloadList(const Payloads& p) {
  json::Array all{p.ParentPayload.toJSON()};
  for (const auto& child : p.ChildPayloads) all.push_back(child.toJSON());
  return json::Value(std::move(all));
}

// Card time stamps fixed at 2026-01-01 00:00:00.3 UTC for the life of the guard.
struct FixedClock {
  testsupport::ScopedEnv tz{"TZ", "UTC"};
  testsupport::ScopedEnv clock{kFixedClockEnv, "1767225600.3"};
};

// Compares the indented JSON (and a line end) with fixtures/<name>.
inline void expectFixture(const std::string& name, const json::Value& got) {
  const std::string text = json::writeIndented(got) + "\n";
  const std::string path = fixturePath(name);
  if (std::getenv("TARNVUE_UPDATE_FIXTURES") != nullptr) std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(text, readFile(path)) << name;
}

}  // namespace tv::convert::testing
