// The code tables of the card payloads and their resolvers.
#include "payload/code_tables.h"

#include <array>
#include <cmath>
#include <iostream>
#include <limits>

#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::payload {

// Holds fixed name lists as NameTable objects and turns names into codes and back. A table is a
// function-local static, built on the first call and returned by reference. positional numbers the
// names by place, the constructor builds a hash index for code and contains, and nameOf scans the
// entries. chartTypeNameOfCode, resolveCreateChartType and attachedCdType resolve outside values
// on top of these tables. In the tables that list a subset of the chart types, a code is only the
// place in that subset, not the chart-type code.
NameTable::NameTable(std::vector<Entry> entries) : entries_(std::move(entries)) {
  // The keys are views, not copies, so the characters of the names must outlive the table, as the
  // string literals in this file do.
  index_.reserve(entries_.size());
  for (const Entry& e : entries_) index_.emplace(e.name, e.code);  // the first listing wins
}

// The order of the list is the data: {"CSV", "EXCEL"} gives 0 and 1, and a name inserted in the
// middle raises the code of every name after it by one. New names belong at the end.
NameTable NameTable::positional(std::initializer_list<std::string_view> names) {
  std::vector<Entry> entries;
  entries.reserve(names.size());
  int64_t code = 0;
  for (std::string_view name : names) entries.push_back({name, code++});
  return NameTable(std::move(entries));
}

std::optional<int64_t> NameTable::code(std::string_view name) const {
  auto it = index_.find(name);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> NameTable::nameOf(int64_t code) const {
  // Scans in listing order, so a code with two names gives the first: 3 in dataSourceTypeCodes()
  // gives DATAFLOW, not ETL. The index can't answer this, as it is keyed by name.
  for (const Entry& e : entries_) {
    if (e.code == code) return e.name;
  }
  return std::nullopt;
}

// ---- card payload codes ----------------------------------------------------

const NameTable& chartTypeCodes() {
  // Other code repeats positions from this list as numbers: chartTypeNameOfCode leaves out 54, 55,
  // 56 and 74, and payloadDetailChartCodes holds 65 and 66. Reordering the names means changing
  // those too.
  static const NameTable table = NameTable::positional({
      "BASIC_COLUMN",
      "GROUPED_COLUMN",
      "STACKED_COLUMN",
      "PERCENT_STACKED_COLUMN",
      "BASIC_BAR",
      "STACKED_BAR",
      "PERCENT_STACKED_BAR",
      "BASIC_LINE",
      "PIE",
      "FOUR_QUADRANTS_SCATTER_PLOT",
      "MULTI_LINE",
      "BASIC_SCATTER_PLOT",
      "BASIC_MAP",
      "BAIDU_HEAT_MAP",
      "PIVOT_TABLE",
      "SINGLE_VALUE",
      "KPI_CARD",
      "BULLET_BAR",
      "BULLET_COLUMN",
      "SOLID_GAUGE",
      "PROGRESS_BAR",
      "GROUPED_COLUMN_WITH_LINE",
      "STACKED_COLUMN_WITH_LINE",
      "PERCENT_COLUMN_WITH_LINE",
      "GROUPED_COLUMN_WITH_SYMBOL",
      "STACKED_COLUMN_WITH_SYMBOL",
      "PERCENT_COLUMN_WITH_SYMBOL",
      "SANKEY",
      "BASIC_BUBBLE",
      "BUBBLE_MAP",
      "GROUPED_BAR",
      "POINT_MAP",
      "RADAR_LINE",
      "FUNNEL",
      "HORIZONTAL_FUNNEL",
      "BAIDU_MAP_WITH_SYMBOL",
      "WATERFALL_COLUMN",
      "PROGRESS_PIE",
      "STACKED_SPLIT_COLUMN",
      "STACKED_SPLIT_BAR",
      "LIQUID_GAUGE",
      "CALENDAR_VIEW",
      "HEAT_MAP",
      "TREE_MAP",
      "CI_LINE",
      "PARETO",
      "SELECT",
      "MULTI_SELECT",
      "WORD_CLOUD",
      "TIME_SELECTOR",
      "BOX_PLOT",
      "TEXT_INTERVAL_SELECTOR",
      "TIME_MACRO_SELECTOR",
      "ACTIVITY_GAUGE",
      "YT_INDOOR_MAP",
      "FN_INDOOR_MAP",
      "SURFACE_MAP",
      "STACKED_AREA",
      "PERCENT_STACKED_AREA",
      "RISING_SUN",
      "LIST_VIEW",
      "WORLD_MAP",
      "BAIDU_MIGRATION_MAP",
      "PLUGIN",
      "GROUPED_TABLE",
      "SCROLL_TABLE",
      "DETAIL_TABLE",
      "ITEM_VIEW",
      "DATA_GRID",
      "MULTIDIMENSIONAL_SANKEY",
      "BUTTERFLY",
      "DUMBBELL_PLOT",
      "KPI_TREND",
      "LAYER_TREE_TABLE",
      "GANTT",
  });
  return table;
}

const NameTable& dataSourceTypeCodes() {
  static const NameTable table = [] {
    NameTable codes = NameTable::positional({
        "CSV",
        "EXCEL",
        "DATAFUSION",
        "DATAFLOW",
        "MYSQL",
        "KR3000",
        "PUBLIC",
        "WEIXIN",
        "POSTGRESQL",
        "GREENPLUM",
        "CARD",
        "WENJUANWANG",
        "SQLSERVER",
        "XIAOSHOUYI",
        "ORACLE",
        "PRESTO",
        "REDSHIFT",
        "ERWEIHUO",
        "JINSHUJU_PERSONAL",
        "MAXCOMPUTE",
        "HANA",
        "TERADATA",
        "SAPBW",
        "TRANSWARP",
        "TIDB",
        "JINSHUJU_ENTERPRISE",
        "DORIS",
        "ADS",
        "VERTICA",
        "NETSUITE",
        "REAL_TIME",
        "CLICKHOUSE",
        "HIVE",
        "DB2",
        "BUILTIN",
        "FEEDBACK",
        "HAWQ",
        "GBASE",
        "INFORMIX",
        "KYLIN",
        "IMPALA",
        "FTP",
        "SPARK_VIEW",
        "UNIVERSE",
        "SYBASE",
        "BILIBILI_KYLIN",
        "BILIBILI_CLICKHOUSE",
        "BILIBILI_DRUID",
        "WEB_SERVICE",
        "MONGODB",
        "DRUID",
        "WECHAT_ENTERPRISE",
        "DING_TALK",
        "SPARK",
        "GAUSSDB",
        "CARD_RESULT",
        "TARN_FORM",
        "SFTP_FTP",
        "AUGMENTED_ANALYSIS",
        "DLI",
        "TRINO",
        "DAMENG",
        "SNOWFLAKE",
        "STARROCKS",
        "OLAP_CLICKHOUSE",
        "CIRRODATA",
        "ADLS",
        "LDAP",
        "ACCESS",
        "ADLS_GEN2",
        "SELECT_DB",
        "ROLLING_PLAN_OUTPUT",
        "PLAN_HISTORY_OUTPUT",
        "DATA_WRITE_BACK",
        "MASTER_FLOW",
        "FEISHU_SPREADSHEET",
        "FEISHU",
        "CUSTOM_INGESTION_DATABASE",
        "FEISHU_BITABLE",
        "SERVER_FILE",
        "LAYER_TREE",
        "FEISHU_BITABLE_V1",
        "REAL_TIME_SYNC",
        "GCS",
        "SAPERP",
        "DING_TALK_BITABLE",
    });
    // A NameTable can't be changed once made, so the entries are copied, extended and built into a
    // new table with its own index.
    std::vector<NameTable::Entry> entries = codes.entries();
    // Added after the positional numbering, so ETL shares code 3 with DATAFLOW and shifts no other
    // code. Being last, it is found by name but never returned by nameOf.
    entries.push_back({"ETL", 3});
    return NameTable(std::move(entries));
  }();
  return table;
}

const NameTable& cardTypeCodes() {
  // The order must match the numbers of the CardType enum: attachedCdType returns codes from this
  // list, while predicates such as isSelectorCardType compare with the enum. METRIC_CHART is 13 in
  // both.
  static const NameTable table = NameTable::positional({
      "CHART",
      "TEXT",
      "IFRAME",
      "DRILL",
      "PICTURE",
      "PARAMETER",
      "SELECTOR",
      "LIST_VIEW",
      "TREE_SELECTOR",
      "LAYOUT",
      "CUSTOM",
      "ANALYSIS",
      "MERGE_SELECTOR",
      "METRIC_CHART",
      "METRIC_DRILL",
      "INTELLIGENT_INSIGHT",
      "CUSTOM_SELECTOR",
      "SQL_CHART",
  });
  return table;
}

const NameTable& dynamicZoneChartTypes() {
  // Use this list for membership: PIE has code 13 here but 8 in chartTypeCodes(), so a code from
  // it must not be stored as a chartType.
  static const NameTable table = NameTable::positional({
      "PIVOT_TABLE",
      "DETAIL_TABLE",
      "HEAT_MAP",
      "GROUPED_TABLE",
      "LAYER_TREE_TABLE",
      "BASIC_COLUMN",
      "GROUPED_COLUMN",
      "GROUPED_COLUMN_WITH_LINE",
      "BASIC_BAR",
      "GROUPED_BAR",
      "BASIC_LINE",
      "MULTI_LINE",
      "STACKED_AREA",
      "PIE",
      "SINGLE_VALUE",
  });
  return table;
}

const NameTable& detailLikeChartTypes() {
  static const NameTable table = NameTable::positional({"DETAIL_TABLE", "SCROLL_TABLE"});
  return table;
}

std::string_view chartTypeNameOfCode(std::optional<int64_t> code) {
  // These four codes are known by name but give no name back: GANTT resolves to 74, yet 74 gives
  // "". Numbers outside the table, such as 75 or -1, reach the same result through value_or.
  if (!code || *code == 54 || *code == 55 || *code == 56 || *code == 74) return {};
  return chartTypeCodes().nameOf(*code).value_or(std::string_view());
}

Result<std::optional<int64_t>> resolveCreateChartType(std::string_view chartType, std::string_view cardName) {
  // A blank type is a success holding no code, which callers must tell apart from an error.
  // Trimming serves this test alone: the lookup below takes the text as given, so "PIE" gives 8
  // while " PIE " and "pie" are errors.
  if (unicode::trimSpace(chartType).empty()) return std::optional<int64_t>();
  if (auto code = chartTypeCodes().code(chartType)) return std::optional<int64_t>(*code);
  return errorf("card %q: unsupported chartType %q; this tarnvue version cannot build this card type",
                cardName, chartType);
}

namespace {

// Shared by numbers that don't fit 64 bits and by values of a kind attachedCdType doesn't take.
// The value is passed twice, once for %v and once for %T.
Error unsupportedCdTypeValue(const json::Value& value) {
  return errorf("unsupported cdType value %v (%T); expected the BI cdType enum name or numeric id", value,
                value);
}

// The integer part of a number; nullopt when it lies outside 64 bits.
std::optional<int64_t> integerPart(const json::Value& value) {
  // Tried first because a double holds whole numbers exactly only up to 2^53; a larger integer
  // could change its value on the path below.
  if (auto n = json::intFromInterface(value)) return n;
  // Truncation goes toward zero: 6.9 becomes 6 and -6.9 becomes -6.
  const double d = std::trunc(value.asDouble());
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  // Must come before the cast, which is undefined for a value out of range. The bounds differ on
  // purpose: -2^63 fits in int64_t, 2^63 doesn't. isfinite also stops NaN, which would pass both
  // comparisons.
  if (!std::isfinite(d) || d >= kLimit || d < -kLimit) return std::nullopt;
  return static_cast<int64_t>(d);
}

}  // namespace

Result<int64_t> attachedCdType(const json::Value& value) {
  switch (value.kind()) {
    case json::Kind::Null:
      // 0 is also the code of CHART, so a card record with a null or blank cdType counts as a
      // chart card.
      return int64_t{0};
    case json::Kind::Int:
    case json::Kind::Double:
    case json::Kind::Number: {
      // The number is not looked up in cardTypeCodes(), so 40 comes back as 40; only texts have to
      // name a known type.
      if (auto n = integerPart(value)) return *n;
      return unsupportedCdTypeValue(value);
    }
    case json::Kind::String: {
      // Looser than the chart-type lookup: " selector " becomes "SELECTOR" and gives 6. The error
      // below quotes the text as it was received, not this form.
      const std::string name = unicode::toUpper(unicode::trimSpace(value.asString()));
      if (name.empty()) return int64_t{0};
      if (auto code = cardTypeCodes().code(name)) return *code;
      return errorf("unsupported cdType %q; this tarnvue version cannot republish this card type safely",
                    value.asString());
    }
    default:
      return unsupportedCdTypeValue(value);
  }
}

// ---- payload validation ----------------------------------------------------

const NameTable& payloadZoneIDs() {
  // Matching is exact, so the mixed case counts: "colorBy" is found, "colorby" isn't.
  static const NameTable table = NameTable::positional({
      "row",
      "column",
      "metric",
      "metric_additional",
      "colorBy",
      "sizeBy",
      "filters",
      "sorting",
      "split",
      "tooltip",
      "target",
      "compare",
      "ignoreFilters",
  });
  return table;
}

const NameTable& payloadAggrTypes() {
  static const NameTable table =
      NameTable::positional({"SUM", "AVG", "CNT", "CNT_DISTINCT", "MIN", "MAX", "NUL", "NONE"});
  return table;
}

const NameTable& payloadFieldTypes() {
  static const NameTable table = NameTable::positional({
      "STRING",
      "INT",
      "LONG",
      "DOUBLE",
      "FLOAT",
      "DATE",
      "TIMESTAMP",
      "SUB_DATE",
      "BOOL",
      "DECIMAL",
      "SHORT",
      "BYTE",
  });
  return table;
}

namespace {

// The 17 filter operators shared by card filter fields and selectors.
const NameTable& filterOperators() {
  static const NameTable table = NameTable::positional({
      "IN",
      "NI",
      "GT",
      "GE",
      "LT",
      "LE",
      "EQ",
      "NE",
      "BT",
      "CONTAINS",
      "NOT_CONTAINS",
      "STARTSWITH",
      "NOT_STARTSWITH",
      "ENDSWITH",
      "NOT_ENDSWITH",
      "IS_NULL",
      "NOT_NULL",
  });
  return table;
}

}  // namespace

// Returns the shared table itself, so a change to filterOperators() also changes what is accepted
// here.
const NameTable& payloadFilterTypes() { return filterOperators(); }

const NameTable& payloadAggregationZones() {
  // Each name is also in payloadZoneIDs(); metric_additional is a zone there but not one of these.
  static const NameTable table = NameTable::positional({"metric", "compare", "target"});
  return table;
}

std::span<const int64_t> payloadDetailChartCodes() {
  // Static storage keeps the returned span valid after the call. The numbers are the positions of
  // SCROLL_TABLE and DETAIL_TABLE in chartTypeCodes(), the two types detailLikeChartTypes() lists
  // by name.
  static constexpr std::array<int64_t, 2> kCodes{65, 66};
  return kCodes;
}

bool isPayloadDetailChartCode(int64_t code) {
  for (int64_t c : payloadDetailChartCodes()) {
    if (c == code) return true;
  }
  return false;
}

const NameTable& filterLevels() {
  static const NameTable table = NameTable::positional({"DETAIL", "AGGREGATION", "RESULT"});
  return table;
}

// ---- dataset relations -----------------------------------------------------

const NameTable& joinTypes() {
  // Names must match in full: LEFT_OUTER is found, plain LEFT isn't.
  static const NameTable table = NameTable::positional({"INNER", "LEFT_OUTER", "RIGHT_OUTER", "OUTER"});
  return table;
}

}  // namespace tv::payload
