// Grand totals of pivot and grouped tables: the grand-total record a card
// registers and its application to the zone descriptions and chart
// properties of the card meta.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"

namespace tv::convert {

// One total of the record: whether it shows and where.
struct GrandTotalItemConfig {
  std::optional<bool> Show;  // show, absent when not set
  std::string Position;      // position, omitted when empty
};

// The grand-total record (`grandTotal` of a card result).
struct GrandTotalConfig {
  json::Opt<GrandTotalItemConfig> RowTotal;     // rowTotal
  json::Opt<GrandTotalItemConfig> ColumnTotal;  // columnTotal
  std::optional<json::Object> SubtotalStyle;    // subtotalStyle
  std::optional<json::Object> GrandTotalStyle;  // grandTotalStyle
};

// Decoders: an object (null reads as an empty record); a member of the wrong
// kind is an error.
Error decodeJSON(const json::Value& v, GrandTotalItemConfig& out);
Error decodeJSON(const json::Value& v, GrandTotalConfig& out);

// Applies the record to the zone descriptions (zoneInfo, a list of objects)
// and the chart properties. Nothing happens without a record; a record on a
// chart type other than PIVOT_TABLE and GROUPED_TABLE fails with
//   grand total only supports PIVOT_TABLE and GROUPED_TABLE, got <chartType>
Error applyGrandTotalConfig(std::string_view chartType, json::Array& zoneInfo, json::Object& props,
                            const GrandTotalConfig* grandTotal);

}  // namespace tv::convert
