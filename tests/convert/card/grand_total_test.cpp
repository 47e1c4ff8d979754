// Tests of the grand-total record and its application to the zone
// descriptions and chart properties of pivot and grouped tables.
#include "convert/card/grand_total.h"
#include "convert/card/json_fixture.h"

#include <gtest/gtest.h>

namespace tv::convert {
namespace {

using testing::parsed;

// There are two column zones so that the cases can show that just the first is marked. Its setting
// already has a key, which must survive the merge.
const char* const kZoneInfo =
    R"([{"zoneId":"row"},{"setting":{"keep":1},"zoneId":"column"},{"zoneId":"column"},{"zoneId":"metric"}])";

// The names cross over: rowTotal marks the column zone and fills onColumn, while columnTotal marks
// the row zone and fills onRow.
TEST(GrandTotal, ApplyGrandTotalConfig) {
  struct Case {
    const char* what;
    const char* chartType;
    const char* props;
    const char* record;  // nullptr: no record
    std::string zoneInfo;
    std::string wantProps;
  };
  // The default position is RIGHT for row totals on a pivot table; for column totals it is BOTTOM
  // on a pivot table and TOP on a grouped one. It is filled in when show is true. A position given
  // in the record is written even when show is false or missing, but the flag needs show to be
  // present. A grandTotal that is not an object, such as "x", is replaced. In the style merge,
  // size goes from 12 to 14, color stays and bg is added.
  const Case cases[] = {
      {"no record changes nothing", "BASIC_COLUMN", R"({"a":1})", nullptr, kZoneInfo, R"({"a":1})"},
      {"row total shown on a pivot table", "PIVOT_TABLE", "{}", R"({"rowTotal":{"show":true}})",
       R"([{"zoneId":"row"},{"setting":{"hasGrandTotal":true,"keep":1},"zoneId":"column"},{"zoneId":"column"},)"
       R"({"zoneId":"metric"}])",
       R"({"grandTotal":{"onColumn":{"position":"RIGHT"}}})"},
      {"column total shown: bottom on a pivot table", "PIVOT_TABLE", R"({"grandTotal":"x"})",
       R"({"columnTotal":{"show":true}})",
       R"([{"setting":{"hasGrandTotal":true},"zoneId":"row"},{"setting":{"keep":1},"zoneId":"column"},)"
       R"({"zoneId":"column"},{"zoneId":"metric"}])",
       R"({"grandTotal":{"onRow":{"position":"BOTTOM"}}})"},
      {"column total shown: top on a grouped table", "GROUPED_TABLE", "{}", R"({"columnTotal":{"show":true}})",
       R"([{"setting":{"hasGrandTotal":true},"zoneId":"row"},{"setting":{"keep":1},"zoneId":"column"},)"
       R"({"zoneId":"column"},{"zoneId":"metric"}])",
       R"({"grandTotal":{"onRow":{"position":"TOP"}}})"},
      {"hidden totals: the flag false and no default position", "PIVOT_TABLE", "{}",
       R"({"rowTotal":{"show":false},"columnTotal":{"show":false,"position":"TOP"}})",
       R"([{"setting":{"hasGrandTotal":false},"zoneId":"row"},)"
       R"({"setting":{"hasGrandTotal":false,"keep":1},"zoneId":"column"},{"zoneId":"column"},{"zoneId":"metric"}])",
       R"({"grandTotal":{"onRow":{"position":"TOP"}}})"},
      {"a position without show is written, no flag", "PIVOT_TABLE",
       R"({"grandTotal":{"onColumn":{"other":1},"keep":true}})", R"({"rowTotal":{"position":"LEFT"}})", kZoneInfo,
       R"({"grandTotal":{"keep":true,"onColumn":{"other":1,"position":"LEFT"}}})"},
      {"an empty record still makes the grand-total object", "GROUPED_TABLE", "{}", "{}", kZoneInfo,
       R"({"grandTotal":{}})"},
      {"styles are deep-merged, grandtotalStyle with a lower-case t", "PIVOT_TABLE",
       R"({"grandTotal":{"subtotalStyle":{"font":{"color":"red","size":12}}}})",
       R"({"subtotalStyle":{"font":{"size":14},"bg":"x"},"grandTotalStyle":{"bold":true}})", kZoneInfo,
       R"({"grandTotal":{"grandtotalStyle":{"bold":true},)"
       R"("subtotalStyle":{"bg":"x","font":{"color":"red","size":14}}}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both values are parsed afresh for each case because the call edits them in place.
    json::Value zoneInfo = parsed(kZoneInfo);
    json::Value props = parsed(c.props);
    GrandTotalConfig record;
    if (c.record != nullptr) {
      ASSERT_FALSE(decodeJSON(parsed(c.record), record));
    }
    // A null record means that no total was asked for, and it is accepted before the chart type
    // matters: the first case passes with BASIC_COLUMN. An empty record is different, since it
    // creates the grandTotal object.
    Error err = applyGrandTotalConfig(c.chartType, zoneInfo.asArray(), props.asObject(),
                                      c.record != nullptr ? &record : nullptr);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(json::writeCompact(zoneInfo), c.zoneInfo);
    EXPECT_EQ(json::writeCompact(props), c.wantProps);
  }
}

TEST(GrandTotal, OnlyPivotAndGroupedTables) {
  GrandTotalConfig record;
  json::Array zoneInfo;
  json::Object props;
  Error err = applyGrandTotalConfig("BASIC_COLUMN", zoneInfo, props, &record);
  EXPECT_EQ(err.message(), "grand total only supports PIVOT_TABLE and GROUPED_TABLE, got BASIC_COLUMN");
  // The chart type is refused before the props are touched. On a supported table even this empty
  // record would have added a grandTotal object.
  EXPECT_TRUE(props.empty());
}

// The styles in the props are copies: changing the props later does not
// change the record.
TEST(GrandTotal, TheMetaSharesNothingWithTheRecord) {
  GrandTotalConfig record;
  ASSERT_FALSE(decodeJSON(parsed(R"({"subtotalStyle":{"font":{"size":14}}})"), record));
  // No zones are needed, because a record with styles alone sets no flag.
  json::Array zoneInfo;
  json::Object props;
  ASSERT_FALSE(applyGrandTotalConfig("PIVOT_TABLE", zoneInfo, props, &record));
  // The change is made inside font, two levels below grandTotal, since a copy of the outer object
  // alone would still pass a check on its top-level keys.
  props.find("grandTotal")->asObject().find("subtotalStyle")->asObject().find("font")->asObject().set("size", 9);
  EXPECT_EQ(json::writeCompact(json::Value(*record.SubtotalStyle)), R"({"font":{"size":14}})");
}

TEST(GrandTotal, DecodeRefusesWrongKinds) {
  GrandTotalConfig record;
  // Errors nest from the outside in, so the message names the outer field, then the inner record
  // and its field.
  EXPECT_EQ(decodeJSON(parsed(R"({"rowTotal":{"show":"yes"}})"), record).message(),
            R"(decode GrandTotalConfig: field "rowTotal": decode GrandTotalItemConfig: field "show": expected boolean, got string)");
  EXPECT_EQ(decodeJSON(parsed(R"({"subtotalStyle":[]})"), record).message(),
            R"(decode GrandTotalConfig: field "subtotalStyle": expected object, got array)");
  // A null rowTotal counts as not given and is no error of kind. Show stays unset when the key is
  // missing, which must not be read as false: false writes a hasGrandTotal flag, unset writes
  // none.
  ASSERT_FALSE(decodeJSON(parsed(R"({"rowTotal":null,"columnTotal":{"position":"TOP"}})"), record));
  EXPECT_FALSE(record.RowTotal.hasValue());
  ASSERT_TRUE(record.ColumnTotal.hasValue());
  EXPECT_FALSE(record.ColumnTotal->Show.has_value());
  EXPECT_EQ(record.ColumnTotal->Position, "TOP");
}

}  // namespace
}  // namespace tv::convert
