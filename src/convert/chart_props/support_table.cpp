/*
 * Holds, for each chart property setter name, the set of chart type names it applies to. Most
 * rules are written as whole families plus extra names less exclusions, and expand turns them into
 * plain sets; the summary rule instead starts from the payload code table. The table is built
 * once, on the first call of chartPropertySupportTable, and is only read afterwards.
 */
#include "convert/chart_props/support_table.h"

#include <initializer_list>

#include "payload/code_tables.h"

namespace tv::convert {
namespace {

using Names = std::initializer_list<std::string_view>;

// The chart families the rules are written over (the script framework's).
const Names kColumn = {"BASIC_COLUMN",       "GROUPED_COLUMN",           "STACKED_COLUMN",
                       "GROUPED_COLUMN_WITH_LINE", "GROUPED_COLUMN_WITH_SYMBOL", "PERCENT_STACKED_COLUMN",
                       "STACKED_SPLIT_COLUMN",     "STACKED_COLUMN_WITH_LINE",   "STACKED_COLUMN_WITH_SYMBOL",
                       "BULLET_COLUMN",            "WATERFALL_COLUMN",           "PARETO"};
// BUTTERFLY counts as a bar, so a rule over this family takes it in unless it excludes it, as
// setSplitSetting and setAuxiliaryLine do.
const Names kBar = {"BASIC_BAR",         "GROUPED_BAR", "STACKED_BAR", "PERCENT_STACKED_BAR",
                    "STACKED_SPLIT_BAR", "BULLET_BAR",  "BUTTERFLY"};
// setLineSetting spells out these same four names itself, so a type added here does not reach it.
const Names kLineAndArea = {"BASIC_LINE", "MULTI_LINE", "STACKED_AREA", "PERCENT_STACKED_AREA"};
// Used only through everyFamily, so a name added here changes setTooltip and setThemeColor and no
// other rule.
const Names kPieAndFunnel = {"PIE", "RISING_SUN", "TREE_MAP", "FUNNEL", "HORIZONTAL_FUNNEL"};
const Names kBubbleAndScatter = {"BASIC_BUBBLE", "BASIC_SCATTER_PLOT"};

void eraseAll(ChartTypeNameSet& set, Names names) {
  for (std::string_view name : names) {
    auto it = set.find(name);
    // An excluded name that is not in the set is passed over silently, so a misspelt exclusion has
    // no effect and raises no error.
    if (it != set.end()) set.erase(it);
  }
}

// One rule expanded: the families' members and the included names, less the
// excluded ones.
ChartTypeNameSet expand(std::initializer_list<Names> families, Names include, Names exclude = {}) {
  ChartTypeNameSet set;
  for (const Names& family : families) set.insert(family.begin(), family.end());
  set.insert(include.begin(), include.end());
  // Exclusions come last and so win over both families and included names: setShowLegend gains
  // WATERFALL_COLUMN through kColumn and loses it here.
  eraseAll(set, exclude);
  return set;
}

// Every chart type of the code table less the excluded ones.
ChartTypeNameSet allExcept(Names exclude) {
  ChartTypeNameSet set;
  // Starting from the code table means that a chart type added there is allowed at once, while the
  // rules made with expand need the new name in a family or in the rule.
  for (const payload::NameTable::Entry& e : payload::chartTypeCodes().entries()) set.emplace(e.name);
  eraseAll(set, exclude);
  return set;
}

ChartPropertySupportTable buildTable() {
  // Copying an initializer_list copies no elements. The names stay in the namespace-level arrays,
  // and the arrays behind these three lists last until buildTable returns, which covers every
  // expand call below.
  const std::initializer_list<Names> cartesian = {kColumn, kBar, kLineAndArea};
  const std::initializer_list<Names> cartesianAndScatter = {kColumn, kBar, kLineAndArea, kBubbleAndScatter};
  const std::initializer_list<Names> everyFamily = {kColumn, kBar, kLineAndArea, kPieAndFunnel, kBubbleAndScatter};

  ChartPropertySupportTable t;
  t["setShowLegend"] =
      expand(cartesian, {"PIE", "ACTIVITY_GAUGE", "RADAR_LINE", "WORLD_MAP", "BASIC_MAP"}, {"WATERFALL_COLUMN"});
  // Copies the finished set, so it has to follow the line above; read earlier, operator[] would
  // supply an empty set.
  t["setChartLegend"] = t["setShowLegend"];
  t["setAxis"] = expand(cartesianAndScatter, {"BOX_PLOT", "RADAR_LINE"});
  // Tree maps and funnels are left out because they have setters of their own below.
  t["setDataLabel"] = expand(cartesianAndScatter,
                             {"PIE", "RISING_SUN", "RADAR_LINE", "WORLD_MAP", "BASIC_MAP", "BUBBLE_MAP", "POINT_MAP"});
  t["setTreemapDataLabel"] = expand({}, {"TREE_MAP"});
  t["setFunnelDataLabel"] = expand({}, {"FUNNEL", "HORIZONTAL_FUNNEL"});
  // Wider than setComboSetting: MULTI_LINE and PARETO are here but not there.
  t["setMetricAdditionalDataLabel"] =
      expand({}, {"MULTI_LINE", "GROUPED_COLUMN_WITH_LINE", "GROUPED_COLUMN_WITH_SYMBOL", "STACKED_COLUMN_WITH_LINE",
                  "STACKED_COLUMN_WITH_SYMBOL", "PARETO"});
  t["setTooltip"] = expand(everyFamily, {"SINGLE_VALUE", "KPI_CARD", "ACTIVITY_GAUGE", "WORD_CLOUD", "BOX_PLOT",
                                         "RADAR_LINE", "HEAT_MAP", "WORLD_MAP", "BASIC_MAP", "BUBBLE_MAP",
                                         "POINT_MAP"});
  t["setPieSetting"] = expand({}, {"PIE"});
  t["setPieCenterText"] = expand({}, {"PIE"});
  t["setTableSetting"] =
      expand({}, {"PIVOT_TABLE", "GROUPED_TABLE", "DETAIL_TABLE", "LAYER_TREE_TABLE", "SCROLL_TABLE"});
  t["setTableCellMerge"] = expand({}, {"PIVOT_TABLE"});
  t["setMiniChart"] = expand({}, {"PIVOT_TABLE"});
  t["setMiniChartSetting"] = expand({}, {"PIVOT_TABLE"});
  // The 23 names of the three families gain PIE and lose BUTTERFLY, which leaves 23.
  t["setSplitSetting"] = expand(cartesian, {"PIE"}, {"BUTTERFLY"});
  // Bubble and scatter charts are included here, unlike in setSplitSetting: 25 family names, plus
  // RADAR_LINE, less two exclusions, give 24.
  t["setAuxiliaryLine"] = expand(cartesianAndScatter, {"RADAR_LINE"}, {"WATERFALL_COLUMN", "BUTTERFLY"});
  t["setLineSetting"] = expand({}, {"BASIC_LINE", "MULTI_LINE", "STACKED_AREA", "PERCENT_STACKED_AREA"});
  t["setComboSetting"] = expand({}, {"GROUPED_COLUMN_WITH_LINE", "STACKED_COLUMN_WITH_LINE",
                                     "GROUPED_COLUMN_WITH_SYMBOL", "STACKED_COLUMN_WITH_SYMBOL"});
  t["setWaterfallSetting"] = expand({}, {"WATERFALL_COLUMN"});
  t["setParetoSetting"] = expand({}, {"PARETO"});
  t["setMapSetting"] = expand({}, {"WORLD_MAP", "BASIC_MAP", "BUBBLE_MAP", "POINT_MAP"});
  t["setBubbleSetting"] = expand({}, {"BASIC_BUBBLE", "BUBBLE_MAP"});
  t["setRadarSetting"] = expand({}, {"RADAR_LINE"});
  t["setBoxPlotSetting"] = expand({}, {"BOX_PLOT"});
  t["setHeatMapSetting"] = expand({}, {"HEAT_MAP"});
  // Despite the name it covers the columns as well, 12 of them with 7 bars, including
  // WATERFALL_COLUMN, PARETO and BUTTERFLY.
  t["setBarSetting"] = expand({kColumn, kBar}, {});
  t["setStackSplitSetting"] = expand({}, {"STACKED_SPLIT_COLUMN", "STACKED_SPLIT_BAR"});
  // Listed by hand because it cuts across the families; the stacked types are not in it.
  t["setShapeColorType"] = expand({}, {"BASIC_COLUMN", "BULLET_COLUMN", "BASIC_BAR", "GROUPED_COLUMN", "GROUPED_BAR",
                                       "GROUPED_COLUMN_WITH_LINE", "GROUPED_COLUMN_WITH_SYMBOL", "BULLET_BAR"});
  t["setGrandTotal"] = expand({}, {"PIVOT_TABLE", "GROUPED_TABLE"});
  // Every chart type but these; GANTT, which scripts cannot create, is left
  // out too.
  t["setSummary"] = allExcept({"SOLID_GAUGE", "SINGLE_VALUE", "PROGRESS_BAR", "PROGRESS_PIE", "KPI_CARD",
                               "LIQUID_GAUGE", "ACTIVITY_GAUGE", "KPI_TREND", "DATA_GRID", "GANTT"});
  // Shares the summary rule by copying it, so a change to the exclusions above applies to both
  // setters.
  t["setSummaryStyle"] = t["setSummary"];
  t["setSpecialValue"] = expand({}, {"PIVOT_TABLE", "GROUPED_TABLE", "SINGLE_VALUE", "KPI_CARD"});
  t["setSingleValueSetting"] = expand({}, {"SINGLE_VALUE"});
  t["setKPISetting"] = expand({}, {"KPI_CARD"});
  t["setProgressBarSetting"] = expand({}, {"PROGRESS_BAR"});
  t["setProgressPieSetting"] = expand({}, {"PROGRESS_PIE"});
  t["setActivityGaugeSetting"] = expand({}, {"ACTIVITY_GAUGE"});
  t["setLiquidGaugeSetting"] = expand({}, {"LIQUID_GAUGE"});
  t["setSolidGaugeSetting"] = expand({}, {"SOLID_GAUGE"});
  // The 30 family names plus 7 others less WATERFALL_COLUMN give 36; that type still has
  // setTooltip, which excludes nothing.
  t["setThemeColor"] = expand(everyFamily,
                              {"ACTIVITY_GAUGE", "WORD_CLOUD", "RADAR_LINE", "WORLD_MAP", "BASIC_MAP", "BUBBLE_MAP",
                               "POINT_MAP"},
                              {"WATERFALL_COLUMN"});
  return t;
}

}  // namespace

const ChartPropertySupportTable& chartPropertySupportTable() {
  // A local static is initialised once even when several threads make the first call, and the
  // reference stays valid for later callers.
  static const ChartPropertySupportTable table = buildTable();
  return table;
}

}  // namespace tv::convert
