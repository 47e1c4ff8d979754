// The tool's chart-property support table and the check of the methods an
// attached card used against its base's chart type.
#include "convert/chart_props/attached_types.h"
#include "convert/chart_props/support_table.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "payload/code_tables.h"

namespace tv::convert {
namespace {

// Pins the table's exact set of methods and how many chart types each accepts, so a change to a
// support rule has to be made here too.
TEST(ChartPropertySupportTable, AcceptedCountsPerMethod) {
  const std::map<std::string, size_t> counts = {
      {"setShowLegend", 27},         {"setChartLegend", 27},         {"setAxis", 27},
      {"setDataLabel", 32},          {"setTreemapDataLabel", 1},     {"setFunnelDataLabel", 2},
      {"setMetricAdditionalDataLabel", 6}, {"setTooltip", 41},       {"setPieSetting", 1},
      {"setPieCenterText", 1},       {"setTableSetting", 5},         {"setTableCellMerge", 1},
      {"setMiniChart", 1},           {"setMiniChartSetting", 1},     {"setSplitSetting", 23},
      {"setAuxiliaryLine", 24},      {"setLineSetting", 4},          {"setComboSetting", 4},
      {"setWaterfallSetting", 1},    {"setParetoSetting", 1},        {"setMapSetting", 4},
      {"setBubbleSetting", 2},       {"setRadarSetting", 1},         {"setBoxPlotSetting", 1},
      {"setHeatMapSetting", 1},      {"setBarSetting", 19},          {"setStackSplitSetting", 2},
      {"setShapeColorType", 8},      {"setGrandTotal", 2},           {"setSummary", 65},
      {"setSummaryStyle", 65},       {"setSpecialValue", 4},         {"setSingleValueSetting", 1},
      {"setKPISetting", 1},          {"setProgressBarSetting", 1},   {"setProgressPieSetting", 1},
      {"setActivityGaugeSetting", 1}, {"setLiquidGaugeSetting", 1},  {"setSolidGaugeSetting", 1},
      {"setThemeColor", 36},
  };
  const ChartPropertySupportTable& table = chartPropertySupportTable();
  // The loop below walks the expected names only, so a method added to the table without a count
  // here is caught by this size check alone. Equal sizes plus every expected name found mean that
  // the two name sets are the same.
  EXPECT_EQ(table.size(), counts.size());
  for (const auto& [method, count] : counts) {
    auto entry = table.find(method);
    // Stops the test on a missing method, because the lines below dereference the iterator.
    ASSERT_NE(entry, table.end()) << method;
    // A count does not notice one type swapped for another. The equalities and spot checks after
    // the loop cover some of that gap.
    EXPECT_EQ(entry->second.size(), count) << method;
    // Every accepted name is a chart type of the code table.
    for (const std::string& type : entry->second) EXPECT_TRUE(payload::chartTypeCodes().contains(type)) << type;
  }
  // Compares the type sets themselves, not just their sizes of 27, so the two legend methods
  // cannot drift apart. The summary pair below is held together in the same way.
  EXPECT_EQ(table.at("setChartLegend"), table.at("setShowLegend"));
  EXPECT_EQ(table.at("setSummaryStyle"), table.at("setSummary"));
  // Neither a method open to all chart types nor a dotted sub-call record has an entry. A missing
  // entry means no refusal, which the "sub-calls pass" case further down relies on.
  EXPECT_EQ(table.count("setCardSetting"), 0u);
  EXPECT_EQ(table.count("setComboSetting.line"), 0u);
  // Spot checks of families, includes and excludes.
  EXPECT_EQ(table.at("setShowLegend").count("WATERFALL_COLUMN"), 0u);
  EXPECT_EQ(table.at("setSummary").count("SANKEY"), 1u);
  EXPECT_EQ(table.at("setSummary").count("DATA_GRID"), 0u);
  EXPECT_EQ(table.at("setSummary").count("GANTT"), 0u);
  EXPECT_EQ(table.at("setAuxiliaryLine").count("BASIC_SCATTER_PLOT"), 1u);
  EXPECT_EQ(table.at("setAuxiliaryLine").count("BUTTERFLY"), 0u);
  EXPECT_EQ(table.at("setSplitSetting").count("PIE"), 1u);
}

// ---- attached cards ------------------------------------------------------------------

runtime::AttachedCardResult attached(std::string_view calls) {
  // Builds an attached card as the runner would hand it over, with the recorded calls kept only in
  // the raw JSON object.
  runtime::AttachedCardResult r;
  r.CardID = "c1";
  // The argument is pasted in unquoted, so it must be JSON text itself. That lets a case pass null
  // or an array holding numbers.
  auto raw = json::parse(std::string(R"({"type":"attachedCard","cardId":"c1","chartPropertyCalls":)") +
                         std::string(calls) + "}");
  // An ASSERT macro needs a function returning void, so this helper can only record the failure.
  // Raw then keeps its default value and the calling test goes on.
  EXPECT_TRUE(raw.ok());
  if (raw.ok()) r.Raw = raw->asObject();
  return r;
}

// With nullopt the payload's chart type is left unset, which is how the cases describe a base
// without one.
payload::CardPayload base(int64_t cdType, std::optional<int64_t> chartType) {
  payload::CardPayload p;
  p.Card.CdType = cdType;
  if (chartType) p.Card.ChartType = *chartType;
  return p;
}

// A name the code table does not know becomes -1 instead of throwing on an empty optional.
int64_t code(std::string_view chartType) { return payload::chartTypeCodes().code(chartType).value_or(-1); }

// The cases also fix the order of the checks. An empty record passes even on cdType 1, the card
// type is looked at next, then the chart type, and the support table comes last.
TEST(ValidateAttachedChartPropertyTypes, CardTypeChartTypeAndMethods) {
  struct Case {
    const char* name;
    const char* calls;
    int64_t cdType;
    std::optional<int64_t> chartType;
    const char* want;  // "" for no error
  };
  // In the pivot table case three methods are recorded. PIVOT_TABLE accepts setTableSetting, so
  // the single message lists only setAxis() and setTooltip(). Code 999 has no chart type name and
  // therefore gives the same message as a base with no chart type.
  const Case cases[] = {
      {"nothing recorded", "[]", 1, std::nullopt, ""},
      {"calls missing", "null", 1, std::nullopt, ""},
      {"text card", R"(["setAxis"])", 1, std::nullopt,
       "attached card c1 does not support chart property methods for cdType 1"},
      {"no chart type", R"(["setAxis"])", 0, std::nullopt,
       "attached card c1 has no chart type for chart property methods"},
      {"unknown chart code", R"(["setAxis"])", 3, 999, "attached card c1 has no chart type for chart property methods"},
      {"pivot table", R"(["setAxis","setTableSetting","setTooltip"])", 0, code("PIVOT_TABLE"),
       "attached card c1 chart properties setAxis(), setTooltip() are not supported for ChartType.PIVOT_TABLE"},
      {"sub-calls pass", R"(["setComboSetting.line","setBarSetting.showPoint","setCardSetting"])", 13, code("PIE"),
       ""},
      {"metric drill", R"(["setPieSetting"])", 14, code("PIE"), ""},
      {"list view refuses", R"(["setPieSetting"])", 7, code("BASIC_BAR"),
       "attached card c1 chart properties setPieSetting() are not supported for ChartType.BASIC_BAR"},
      {"entries that are not names are skipped", R"(["setGrandTotal", 5])", 0, code("BASIC_BAR"),
       "attached card c1 chart properties setGrandTotal() are not supported for ChartType.BASIC_BAR"},
  };
  for (const Case& c : cases) {
    runtime::AttachedCardResult result = attached(c.calls);
    payload::CardPayload b = base(c.cdType, c.chartType);
    // A passing check has an empty message, so one comparison serves both the accepted and the
    // refused cases.
    EXPECT_EQ(validateAttachedChartPropertyTypes(&result, &b).message(), c.want) << c.name;
  }
  // A null base is not skipped when methods were recorded: it is reported as cdType -1. A null
  // card, below, has nothing to check and gives no error.
  runtime::AttachedCardResult result = attached(R"(["setAxis"])");
  EXPECT_EQ(validateAttachedChartPropertyTypes(&result, nullptr).message(),
            "attached card c1 does not support chart property methods for cdType -1");
  EXPECT_FALSE(validateAttachedChartPropertyTypes(nullptr, nullptr));
  // Entries that are not strings are dropped and the rest keep their order.
  EXPECT_EQ(attachedChartPropertyCalls(attached(R"(["a",1,null,"b"])")), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tv::convert
