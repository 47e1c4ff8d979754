// Tests of the code tables and their resolvers: sizes and boundary codes,
// codes spread over each list (a missing or doubled name shifts them), the
// tables that must name chart types, and the resolvers' results and messages.
#include "payload/code_tables.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <utility>

#include "base/json/json.h"

namespace tv::payload {
namespace {

// One expected pair of name and code, together with the table it is looked up in, so that one loop
// can serve several tables.
struct CodeCase {
  // A pointer to the function that returns the table by reference; a row names the table without
  // copying it.
  const NameTable& (*table)();
  const char* name;
  int64_t code;
};

TEST(CardTypesTest, CodesAcrossEachTable) {
  // The highest code of each table is included: GANTT 74, DING_TALK_BITABLE 85 and SQL_CHART 17. A
  // name lost or added earlier in a list whose codes follow its order would show there. DATAFLOW
  // and ETL share 3 and MYSQL follows with 4, so the second name uses up no code.
  const CodeCase cases[] = {
      {chartTypeCodes, "BASIC_COLUMN", 0},
      {chartTypeCodes, "PIE", 8},
      {chartTypeCodes, "FOUR_QUADRANTS_SCATTER_PLOT", 9},
      {chartTypeCodes, "KPI_CARD", 16},
      {chartTypeCodes, "SANKEY", 27},
      {chartTypeCodes, "SELECT", 46},
      {chartTypeCodes, "ACTIVITY_GAUGE", 53},
      {chartTypeCodes, "LIST_VIEW", 60},
      {chartTypeCodes, "SCROLL_TABLE", 65},
      {chartTypeCodes, "DETAIL_TABLE", 66},
      {chartTypeCodes, "MULTIDIMENSIONAL_SANKEY", 69},
      {chartTypeCodes, "LAYER_TREE_TABLE", 73},
      {chartTypeCodes, "GANTT", 74},
      {dataSourceTypeCodes, "CSV", 0},
      {dataSourceTypeCodes, "DATAFLOW", 3},
      {dataSourceTypeCodes, "ETL", 3},
      {dataSourceTypeCodes, "MYSQL", 4},
      {dataSourceTypeCodes, "CARD", 10},
      {dataSourceTypeCodes, "CLICKHOUSE", 31},
      {dataSourceTypeCodes, "CARD_RESULT", 55},
      {dataSourceTypeCodes, "TARN_FORM", 56},
      {dataSourceTypeCodes, "STARROCKS", 63},
      {dataSourceTypeCodes, "LAYER_TREE", 80},
      {dataSourceTypeCodes, "DING_TALK_BITABLE", 85},
      {cardTypeCodes, "CHART", 0},
      {cardTypeCodes, "PICTURE", 4},
      {cardTypeCodes, "SELECTOR", 6},
      {cardTypeCodes, "TREE_SELECTOR", 8},
      {cardTypeCodes, "LAYOUT", 9},
      {cardTypeCodes, "CUSTOM", 10},
      {cardTypeCodes, "METRIC_CHART", 13},
      {cardTypeCodes, "SQL_CHART", 17},
  };
  for (const CodeCase& c : cases) {
    EXPECT_EQ(c.table().code(c.name), c.code) << c.name;
  }
}

// The tables neither trim nor fold case. Leniency is left to callers: attachedCdType accepts "
// metric_chart ", while resolveCreateChartType refuses " PIE" because of this exactness.
TEST(CardTypesTest, LookupsAreExact) {
  for (const char* name : {"pie", " PIE", "PIE ", "Basic_Column", ""}) {
    EXPECT_FALSE(chartTypeCodes().code(name)) << name;
  }
  EXPECT_FALSE(dataSourceTypeCodes().code("etl"));
  EXPECT_FALSE(cardTypeCodes().code("chart"));
}

TEST(CardTypesTest, SizesAndCodeRanges) {
  // 75 names take the codes 0 to 74, so 74 is the last with a name, and 75 and -1 just outside
  // must give none.
  EXPECT_EQ(chartTypeCodes().size(), 75u);
  EXPECT_EQ(chartTypeCodes().nameOf(74), "GANTT");
  EXPECT_FALSE(chartTypeCodes().nameOf(75));
  EXPECT_FALSE(chartTypeCodes().nameOf(-1));
  EXPECT_EQ(cardTypeCodes().size(), 18u);

  // 87 names, 86 codes: every code 0..85 once, 3 under DATAFLOW and ETL.
  EXPECT_EQ(dataSourceTypeCodes().size(), 87u);
  // A multiset keeps repeated codes, so a doubled one shows up in the count; a plain set would
  // merge the two.
  std::multiset<int64_t> codes;
  for (const auto& e : dataSourceTypeCodes().entries()) codes.insert(e.code);
  // With the size checked above this also rules out stray codes: 85 codes once and code 3 twice
  // make 87, which is every entry.
  for (int64_t code = 0; code <= 85; ++code) {
    EXPECT_EQ(codes.count(code), code == 3 ? 2u : 1u) << code;
  }
  // Looking up a shared code backwards can give one name only, and that must be DATAFLOW, not ETL.
  EXPECT_EQ(dataSourceTypeCodes().nameOf(3), "DATAFLOW");
}

// Checks each table by its size, one name it must hold and one it must not.
TEST(CardTypesTest, FixedSets) {
  struct Case {
    const char* label;
    const NameTable& (*table)();
    size_t size;
    const char* member;
    const char* nonMember;
  };
  // Many of the names that must be missing are near misses: COUNT beside CNT_DISTINCT, FULL_OUTER
  // beside RIGHT_OUTER, "detail" in lower case. SCROLL_TABLE belongs to the detail-like charts but
  // not to the dynamic zone ones.
  const Case cases[] = {
      {"dynamic zone chart types", dynamicZoneChartTypes, 15, "SINGLE_VALUE", "SCROLL_TABLE"},
      {"detail-like chart types", detailLikeChartTypes, 2, "SCROLL_TABLE", "PIVOT_TABLE"},
      {"payload zone IDs", payloadZoneIDs, 13, "ignoreFilters", "sort"},
      {"payload aggregation types", payloadAggrTypes, 8, "CNT_DISTINCT", "COUNT"},
      {"payload field types", payloadFieldTypes, 12, "SUB_DATE", "TEXT"},
      {"payload filter types", payloadFilterTypes, 17, "NOT_STARTSWITH", "LIKE"},
      {"aggregation zones", payloadAggregationZones, 3, "target", "metric_additional"},
      {"filter levels", filterLevels, 3, "RESULT", "detail"},
      {"join types", joinTypes, 4, "RIGHT_OUTER", "FULL_OUTER"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.table().size(), c.size) << c.label;
    EXPECT_TRUE(c.table().contains(c.member)) << c.label;
    EXPECT_FALSE(c.table().contains(c.nonMember)) << c.label;
  }
}

// Tables of chart types may only list names the chart-type codes know.
TEST(CardTypesTest, ChartTypeSetsNameKnownChartTypes) {
  // The list holds pointers because an initializer list cannot hold references.
  for (const NameTable* set :
       {&dynamicZoneChartTypes(), &detailLikeChartTypes()}) {
    for (const auto& e : set->entries()) {
      EXPECT_TRUE(chartTypeCodes().contains(e.name)) << e.name;
    }
  }
  // The detail chart codes of payload validation are the detail-like charts.
  ASSERT_EQ(payloadDetailChartCodes().size(), 2u);
  // Ties the numeric list to the table of names: each code is turned into its name, which must be
  // in the detail-like set. Codes 65 and 66 give SCROLL_TABLE and DETAIL_TABLE.
  for (int64_t code : payloadDetailChartCodes()) {
    auto name = chartTypeCodes().nameOf(code);
    ASSERT_TRUE(name) << code;
    EXPECT_TRUE(detailLikeChartTypes().contains(*name)) << *name;
  }
  EXPECT_TRUE(isPayloadDetailChartCode(65));
  EXPECT_TRUE(isPayloadDetailChartCode(66));
  // 14 lies within the chart codes 0 to 74, so it is refused for not being a detail chart and not
  // for being out of range.
  EXPECT_FALSE(isPayloadDetailChartCode(14));
}

// The enumeration names every card type of the table with its code, and the
// kind predicates hold exactly for the kinds they name.
TEST(CardTypesTest, EnumerationAndKindPredicates) {
  const std::pair<CardType, const char*> named[] = {
      {CardType::Chart, "CHART"},
      {CardType::Text, "TEXT"},
      {CardType::Iframe, "IFRAME"},
      {CardType::Drill, "DRILL"},
      {CardType::Picture, "PICTURE"},
      {CardType::Parameter, "PARAMETER"},
      {CardType::Selector, "SELECTOR"},
      {CardType::ListView, "LIST_VIEW"},
      {CardType::TreeSelector, "TREE_SELECTOR"},
      {CardType::Layout, "LAYOUT"},
      {CardType::Custom, "CUSTOM"},
      {CardType::Analysis, "ANALYSIS"},
      {CardType::MergeSelector, "MERGE_SELECTOR"},
      {CardType::MetricChart, "METRIC_CHART"},
      {CardType::MetricDrill, "METRIC_DRILL"},
      {CardType::IntelligentInsight, "INTELLIGENT_INSIGHT"},
      {CardType::CustomSelector, "CUSTOM_SELECTOR"},
      {CardType::SqlChart, "SQL_CHART"},
  };
  // Equal sizes make the list above complete, so a card type added to the table fails here until
  // the enumeration and this list have it too.
  ASSERT_EQ(std::size(named), cardTypeCodes().size());
  for (const auto& [type, name] : named) {
    EXPECT_EQ(cardTypeCodes().code(name), cardTypeCode(type)) << name;
  }
  using Predicate = bool (*)(int64_t);
  // Each set lists all codes its predicate accepts. The kinds overlap: 13, the metric chart, is in
  // four of them.
  const std::pair<Predicate, std::set<int64_t>> kinds[] = {
      {isSelectorCardType, {6, 8, 12, 16}},
      {isSelectorTargetCardType, {0, 7, 13}},
      {isMetricCardType, {13, 14}},
      {hasChartPropertiesCardType, {0, 3, 7, 13, 14}},
      {isThemedCardType, {0, 3, 6, 13}},
  };
  for (const auto& [predicate, members] : kinds) {
    // Runs one step past both ends of the codes 0 to 17, so codes missing from a set and codes
    // outside the table must both be refused. For selectors 12 gives true and 13 false.
    for (int64_t code = -1; code <= 18; ++code) {
      EXPECT_EQ(predicate(code), members.count(code) != 0) << code;
    }
  }
}

// Three outcomes are told apart: a blank type succeeds without a code, a known name gives its
// code, and anything else is an error naming the card and the type.
TEST(CardTypesTest, ResolveCreateChartType) {
  struct Case {
    const char* chartType;
    const char* cardName;
    std::optional<int64_t> code;
    const char* err;
  };
  // Whitespace is ignored only when there is nothing else: "  " counts as no type, but " PIE" is
  // refused and quoted with its space. Quotes within a card name are escaped in the message, and
  // Chinese characters stay as they are.
  const Case cases[] = {
      {"", "c", std::nullopt, ""},
      {"  ", "c", std::nullopt, ""},
      {"\t\n", "c", std::nullopt, ""},
      {"PIE", "c", 8, ""},
      {"GANTT", "c", 74, ""},
      {" PIE", "Sales", std::nullopt,
       R"(card "Sales": unsupported chartType " PIE"; this tarnvue version cannot build this card type)"},
      {"pie", "", std::nullopt,
       R"(card "": unsupported chartType "pie"; this tarnvue version cannot build this card type)"},
      {"X", "销售\"额\"", std::nullopt,
       R"(card "销售\"额\"": unsupported chartType "X"; this tarnvue version cannot build this card type)"},
  };
  for (const Case& c : cases) {
    auto got = resolveCreateChartType(c.chartType, c.cardName);
    // An empty err marks a row that must succeed.
    if (*c.err != '\0') {
      ASSERT_FALSE(got.ok()) << c.chartType;
      EXPECT_EQ(got.error().message(), c.err);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().message();
    // Both sides may be empty, so a blank type must give no code at all. A 0 would mean
    // BASIC_COLUMN and fails the comparison.
    EXPECT_EQ(*got, c.code) << c.chartType;
  }
}

// attachedCdType accepts more than the name lookup does: null and blank texts mean 0, names are
// matched without regard to case or outer spaces, and numbers are cut to integers.
TEST(CardTypesTest, AttachedCdType) {
  struct Case {
    const char* json;
    int64_t code;
    const char* err;
  };
  // Shared end of the messages about values of an unusable kind; the loop appends it to keep the
  // rows short.
  const char* kValueTail = "; expected the BI cdType enum name or numeric id";
  // Fractions are cut toward zero, so 2.9 gives 2 and -1.5 gives -1. 1e300 is refused because no
  // int64_t can hold it. Messages about unknown names quote the text as given, spaces included. In
  // rows with an error the code is not looked at.
  const Case cases[] = {
      {"null", 0, ""},
      {R"(" metric_chart ")", 13, ""},
      {R"("PICTURE")", 4, ""},
      {R"("")", 0, ""},
      {R"(" \t ")", 0, ""},
      {"4.0", 4, ""},
      {"13", 13, ""},
      {"2.9", 2, ""},
      {"-1.5", -1, ""},
      {"1e1", 10, ""},
      {R"("chartx")", 0,
       R"(unsupported cdType "chartx"; this tarnvue version cannot republish this card type safely)"},
      {R"(" nope ")", 0,
       R"(unsupported cdType " nope "; this tarnvue version cannot republish this card type safely)"},
      {"true", 0, "unsupported cdType value true (bool)"},
      {"[1]", 0, "unsupported cdType value [1] (array)"},
      {R"({"a":1})", 0, "unsupported cdType value map[a:1] (object)"},
      {"1e300", 0, "unsupported cdType value 1e300 (number)"},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.json);
    ASSERT_TRUE(value.ok()) << c.json;
    auto got = attachedCdType(*value);
    if (*c.err != '\0') {
      ASSERT_FALSE(got.ok()) << c.json;
      std::string want = c.err;
      // rfind with position 0 matches at the start only. Messages on unknown names go on with a
      // quoted text instead of "value", so they get no tail.
      if (want.rfind("unsupported cdType value", 0) == 0) want += kValueTail;
      EXPECT_EQ(got.error().message(), want);
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.json << ": " << got.error().message();
    EXPECT_EQ(*got, c.code) << c.json;
  }
  // Numbers made by code, not read from JSON.
  EXPECT_EQ(*attachedCdType(json::Value(4.0)), 4);
  // A double and an integer value must both work, whichever way the calling code built the number.
  EXPECT_EQ(*attachedCdType(json::Value(int64_t{9})), 9);
}

// chartTypeNameOfCode is not simply nameOf: it gives an empty name for 54, 55, 56 and 74, although
// nameOf(74) is GANTT. No code at all also gives an empty name.
TEST(CodeTables, ReverseChartTypeNames) {
  struct Case {
    std::optional<int64_t> code;
    std::string_view name;
  };
  for (const Case& c : std::vector<Case>{{0, "BASIC_COLUMN"}, {16, "KPI_CARD"}, {53, "ACTIVITY_GAUGE"}, {54, ""},
                                         {55, ""}, {56, ""}, {57, "STACKED_AREA"}, {68, "DATA_GRID"},
                                         {73, "LAYER_TREE_TABLE"}, {74, ""}, {75, ""}, {-1, ""}, {std::nullopt, ""}}) {
    // -99 is only printed on failure, since an empty optional must not be dereferenced.
    EXPECT_EQ(chartTypeNameOfCode(c.code), c.name) << (c.code ? *c.code : -99);
  }
  int named = 0;
  // Counts past the last code, 74, so a name given to one of the codes after it would raise the
  // total. The 75 codes less the four without a name leave 71.
  for (int64_t code = 0; code < 80; ++code) named += chartTypeNameOfCode(code).empty() ? 0 : 1;
  EXPECT_EQ(named, 71);
}

}  // namespace
}  // namespace tv::payload
