// Tests of the fixed tables of the attached-card edits: sizes, a member and
// a near miss of each (lookups are exact and case-sensitive), and the chart
// types they name.
#include "convert/attached/edit_tables.h"

#include <gtest/gtest.h>

namespace tv::convert {
namespace {

TEST(AttachedEditTables, SizesAndMembers) {
  struct Case {
    const char* label;
    const payload::NameTable& (*table)();
    size_t size;
    const char* member;
    const char* nonMember;
  };
  const Case cases[] = {
      {"custom-legend pagination chart types", customLegendPaginationChartTypes, 19, "RADAR_LINE", "BASIC_LINE"},
      {"selector setting keys", selectorSettingKeys, 8, "timeMacro", "name"},
      {"selector filter operators", selectorFilterOperators, 17, "IS_NULL", "in"},
      {"text-match filter operators", textMatchFilterOperators, 8, "NOT_ENDSWITH", "IN"},
      {"selector display types", selectorDisplayTypes, 5, "ButtonGroup", "buttongroup"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.table().size(), c.size) << c.label;
    EXPECT_TRUE(c.table().contains(c.member)) << c.label;
    EXPECT_FALSE(c.table().contains(c.nonMember)) << c.label;
  }
}

// The paginated custom legends may only name chart types the chart-type
// codes know.
TEST(AttachedEditTables, PaginationNamesKnownChartTypes) {
  for (const auto& e : customLegendPaginationChartTypes().entries()) {
    EXPECT_TRUE(payload::chartTypeCodes().contains(e.name)) << e.name;
  }
}

}  // namespace
}  // namespace tv::convert
