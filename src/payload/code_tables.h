// The code tables of the card payloads: chart-type, data-source-type and
// card-type codes, the sets of chart types that switch card features, the
// resolvers that turn names into codes, and the fixed tables of payload
// validation and dataset relations that are kept with them (the tables only
// the attached-card edits read live with them, convert/attached/edit_tables.h).
//
// Every table is constant: it is made on its first use (thread-safe, once)
// and never changes afterwards, so commands that never read one don't pay
// for it. Lookups are exact and case-sensitive unless a resolver says
// otherwise.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::payload {

// A fixed list of names with their codes, kept in its declared order.
class NameTable {
 public:
  struct Entry {
    std::string_view name;
    int64_t code;
  };
  // Names with explicit codes.
  explicit NameTable(std::vector<Entry> entries);
  // Names whose code is their position.
  static NameTable positional(std::initializer_list<std::string_view> names);

  std::optional<int64_t> code(std::string_view name) const;
  bool contains(std::string_view name) const { return index_.count(name) != 0; }
  // The first name listed with this code (a scan of the list).
  std::optional<std::string_view> nameOf(int64_t code) const;
  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string_view, int64_t> index_;
};

// ---- card payload codes ----------------------------------------------------

// 75 chart types, BASIC_COLUMN 0 to GANTT 74 (the code is the position).
const NameTable& chartTypeCodes();
// 86 data-source (dataset display) types, CSV 0 to DING_TALK_BITABLE 85,
// and ETL as a second name of 3 (87 names in all).
const NameTable& dataSourceTypeCodes();
// 18 card types, CHART 0 to SQL_CHART 17.
const NameTable& cardTypeCodes();

// The card-type codes of cardTypeCodes() by name: a payload's cdType holds
// one of these. Compare with `cdType == CardType::Selector`; cardTypeCode()
// gives the number to store or print.
enum class CardType : int64_t {
  Chart = 0,
  Text = 1,
  Iframe = 2,
  Drill = 3,
  Picture = 4,
  Parameter = 5,
  Selector = 6,
  ListView = 7,
  TreeSelector = 8,
  Layout = 9,
  Custom = 10,
  Analysis = 11,
  MergeSelector = 12,
  MetricChart = 13,
  MetricDrill = 14,
  IntelligentInsight = 15,
  CustomSelector = 16,
  SqlChart = 17,
};
constexpr int64_t cardTypeCode(CardType type) { return static_cast<int64_t>(type); }
constexpr bool operator==(int64_t cdType, CardType type) { return cdType == cardTypeCode(type); }

// The selector kinds: SELECTOR, TREE_SELECTOR, MERGE_SELECTOR, CUSTOM_SELECTOR.
constexpr bool isSelectorCardType(int64_t cdType) {
  return cdType == CardType::Selector || cdType == CardType::TreeSelector || cdType == CardType::MergeSelector ||
         cdType == CardType::CustomSelector;
}
// What a selector can filter: chart, list-view and metric-chart cards.
constexpr bool isSelectorTargetCardType(int64_t cdType) {
  return cdType == CardType::Chart || cdType == CardType::ListView || cdType == CardType::MetricChart;
}
// Metric charts and their drill children.
constexpr bool isMetricCardType(int64_t cdType) {
  return cdType == CardType::MetricChart || cdType == CardType::MetricDrill;
}
// The kinds with chart properties: chart cards, drill children, list views,
// metric charts and their drill children.
constexpr bool hasChartPropertiesCardType(int64_t cdType) {
  return cdType == CardType::Chart || cdType == CardType::Drill || cdType == CardType::ListView ||
         isMetricCardType(cdType);
}
// The kinds a card theme applies to: chart cards, drill children, metric
// charts and plain selectors.
constexpr bool isThemedCardType(int64_t cdType) {
  return cdType == CardType::Chart || cdType == CardType::Drill || cdType == CardType::MetricChart ||
         cdType == CardType::Selector;
}
// The 15 chart types whose cards may carry dynamic field groups.
const NameTable& dynamicZoneChartTypes();
// DETAIL_TABLE and SCROLL_TABLE: metric and sorting zones don't aggregate.
const NameTable& detailLikeChartTypes();

// The reverse chart-type table: the chart-type name of a payload's numeric
// chartType (the chart-type codes inverted, 71 entries: 54 YT_INDOOR_MAP, 55
// FN_INDOOR_MAP, 56 SURFACE_MAP and 74 GANTT have none). No code, or a code
// without an entry, gives "".
std::string_view chartTypeNameOfCode(std::optional<int64_t> code);

// The chart-type code of a new card: a chart type that is blank after
// trimming gives no code; otherwise the name as given must be a chart type,
// else the error
//   card "<name>": unsupported chartType "<type>"; this tarnvue version cannot build this card type
Result<std::optional<int64_t>> resolveCreateChartType(std::string_view chartType, std::string_view cardName);

// The cdType of a card record read from the server: null gives 0, a number
// its integer part, a text (trimmed, upper-cased) its card-type code (0 when
// empty); an unknown name or a value of another kind is an error.
Result<int64_t> attachedCdType(const json::Value& value);

// ---- payload validation ----------------------------------------------------

// Zone IDs accepted in a card meta's zoneData and zoneInfo (13).
const NameTable& payloadZoneIDs();
// Aggregation types accepted on zone fields (8).
const NameTable& payloadAggrTypes();
// Field types accepted as fdType (12).
const NameTable& payloadFieldTypes();
// Filter operators accepted as filterType on card filter fields (17).
const NameTable& payloadFilterTypes();
// Zones whose fields must carry an aggregation type (3).
const NameTable& payloadAggregationZones();
// Chart-type codes of the detail charts, exempt from the aggregation rule:
// 65 SCROLL_TABLE and 66 DETAIL_TABLE.
std::span<const int64_t> payloadDetailChartCodes();
bool isPayloadDetailChartCode(int64_t code);
// DETAIL, AGGREGATION, RESULT.
const NameTable& filterLevels();

// ---- dataset relations -----------------------------------------------------

// INNER, LEFT_OUTER, RIGHT_OUTER, OUTER.
const NameTable& joinTypes();

}  // namespace tv::payload
