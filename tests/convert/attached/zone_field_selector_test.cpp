// Zone-field selectors: index, name-or-fdId and field-key selection.
#include "convert/attached/zone_field_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "convert/chart_props/json_text.h"

namespace tv::convert {
namespace {

using testing::obj;
using testing::parsed;

// Each case holds a selector and its outcome as text, so a position and an error message go
// through the same comparison.
TEST(ZoneFieldSelector, FindsTheSelectedField) {
  // Position 0 is a plain string and not a field object, yet it counts: valid positions run from 0
  // to 2, and the first field object sits at 1.
  json::Value fields = parsed(
      R"(["skip",{"fdId":"f1","name":"Sales","alias":"销售","key":"k1","aggrType":"SUM"},)"
      R"j({"fdId":"f2","name":"Sales","formula":"SUM([a])","key":"k2","aggrType":"AVG"}])j");
  struct Case {
    const char* selector;
    const char* want;  // the position, or the error
  };
  // Only a whole number is a position: "1" and 2.5 are passed over and the other members decide.
  // Names are trimmed and case-sensitive, and of the two fields named Sales the first wins unless
  // aggrType narrows the choice.
  const Case cases[] = {
      {R"({"index":2})", "2"},
      {R"({"index":3})", "index 3 out of range for 3 field(s)"},
      {R"({"index":-1})", "index -1 out of range for 3 field(s)"},
      {R"({"index":"1","nameOrFdId":"f2"})", "2"},
      {R"({"nameOrFdId":" Sales "})", "1"},
      {R"({"nameOrFdId":"销售"})", "1"},
      {R"j({"nameOrFdId":"SUM([a])"})j", "2"},
      {R"({"nameOrFdId":"sales"})", "selector 'sales' matched no field"},
      {R"({"name":"Sales","aggrType":" AVG "})", "2"},
      {R"({"name":"Sales","alias":"x"})", "selector {name: 'Sales', alias: 'x'} matched no field"},
      {R"({"nameOrFdId":" ","key":"k2"})", "2"},
      {R"({"other":"f1"})",
       "selector {other: 'f1'} matched no field: a field is picked by its position, its name or fdId, or an object "
       "with key, fdId, name, alias, formula, aggrType or granularity"},
      {R"({"index":2.5,"fdId":" f9 "})", "selector {index: 2.5, fdId: 'f9'} matched no field"},
      {R"({"nameOrFdId":"it's"})", R"(selector 'it\'s' matched no field)"},
  };
  for (const Case& c : cases) {
    Result<size_t> r = findAttachedZoneFieldIndex(fields.asArray(), obj(c.selector));
    EXPECT_EQ(r.ok() ? std::to_string(*r) : r.error().message(), c.want) << c.selector;
  }
  // A text that is a column's dataset name while the zone holds the column
  // under its alias: the message says what to write.
  runtime::DatasetSchema schema;
  // The zone holds column f1 under other names, so its dataset name earns a hint; no zone field
  // has the ID f3, so 利润 gets the bare message.
  for (const auto& [fdID, name, alias] : {std::tuple{"f1", "销售额", "Sales"}, std::tuple{"f3", "利润", "profit"}}) {
    runtime::SchemaField column;
    column.FdID = fdID;
    column.Name = name;
    column.Alias = alias;
    schema.Columns.push_back(column);
  }
  for (const char* text : {"销售额", "利润"}) {
    Result<size_t> r = findAttachedZoneFieldIndex(fields.asArray(), obj(std::string(R"({"nameOrFdId":")") + text + "\"}"),
                                                  &schema);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), std::string("selector '") + text + "' matched no field" +
                                       (std::string(text) == "销售额" ? R"(: the card holds 销售额 as "销售"; write '销售')" : ""));
  }
  // A double set directly, without going through JSON text, is still a position when its value is
  // whole: 1.0 selects 1.
  json::Object byDouble;
  byDouble.set("index", 1.0);
  EXPECT_EQ(*findAttachedZoneFieldIndex(fields.asArray(), byDouble), 1u);
}

}  // namespace
}  // namespace tv::convert
