// Zone-field selectors: index, name-or-fdId and field-key selection.
#include "convert/attached/zone_field_selector.h"

#include <gtest/gtest.h>

#include <string>

#include "convert/chart_props/json_text.h"

namespace tv::convert {
namespace {

using testing::obj;
using testing::parsed;

TEST(ZoneFieldSelector, FindsTheSelectedField) {
  json::Value fields = parsed(
      R"(["skip",{"fdId":"f1","name":"Sales","alias":"销售","key":"k1","aggrType":"SUM"},)"
      R"j({"fdId":"f2","name":"Sales","formula":"SUM([a])","key":"k2","aggrType":"AVG"}])j");
  struct Case {
    const char* selector;
    const char* want;  // the position, or the error
  };
  const Case cases[] = {
      {R"({"index":2})", "2"},
      {R"({"index":3})", "index 3 out of range for 3 field(s)"},
      {R"({"index":-1})", "index -1 out of range for 3 field(s)"},
      {R"({"index":"1","nameOrFdId":"f2"})", "2"},
      {R"({"nameOrFdId":" Sales "})", "1"},
      {R"({"nameOrFdId":"销售"})", "1"},
      {R"j({"nameOrFdId":"SUM([a])"})j", "2"},
      {R"({"nameOrFdId":"sales"})", "selector map[string]any{\"nameOrFdId\":\"sales\"} matched no field"},
      {R"({"name":"Sales","aggrType":" AVG "})", "2"},
      {R"({"name":"Sales","alias":"x"})", "selector map[string]any{\"alias\":\"x\", \"name\":\"Sales\"} matched no field"},
      {R"({"nameOrFdId":" ","key":"k2"})", "2"},
      {R"({"other":"f1"})", "selector map[string]any{\"other\":\"f1\"} matched no field"},
  };
  for (const Case& c : cases) {
    Result<size_t> r = findAttachedZoneFieldIndex(fields.asArray(), obj(c.selector));
    EXPECT_EQ(r.ok() ? std::to_string(*r) : r.error().message(), c.want) << c.selector;
  }
  json::Object byDouble;
  byDouble.set("index", 1.0);
  EXPECT_EQ(*findAttachedZoneFieldIndex(fields.asArray(), byDouble), 1u);
}

}  // namespace
}  // namespace tv::convert
