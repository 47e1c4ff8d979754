// The fixed tables of the attached-card edits.
#include "convert/attached/edit_tables.h"

namespace tv::convert {

// Holds names as attachedChartTypeName returns them. normalizeAttachedCustomLegend drops the
// pagination option for a type not listed, such as BASIC_MAP; PIE is listed but must also pass
// that stage's own pie test.
const payload::NameTable& customLegendPaginationChartTypes() {
  // A function-local static is built once, on the first call, so the returned reference stays
  // valid for later callers.
  static const payload::NameTable table = payload::NameTable::positional({
      "PIE",
      "GROUPED_BAR",
      "STACKED_BAR",
      "STACKED_COLUMN",
      "STACKED_SPLIT_BAR",
      "STACKED_SPLIT_COLUMN",
      "PERCENT_STACKED_BAR",
      "PERCENT_STACKED_COLUMN",
      "MULTI_LINE",
      "GROUPED_COLUMN",
      "GROUPED_COLUMN_WITH_LINE",
      "GROUPED_COLUMN_WITH_SYMBOL",
      "STACKED_COLUMN_WITH_LINE",
      "STACKED_COLUMN_WITH_SYMBOL",
      "ACTIVITY_GAUGE",
      "STACKED_AREA",
      "PERCENT_STACKED_AREA",
      "PARETO",
      "RADAR_LINE",
  });
  return table;
}

const payload::NameTable& selectorSettingKeys() {
  static const payload::NameTable table = payload::NameTable::positional({
      "type",
      "filterType",
      "filterLevel",
      "selection",
      "display",
      "defaultValue",
      "calendar",
      "timeMacro",
  });
  return table;
}

// Returns the payload's own table rather than a copy, so a change to that table also changes what
// selectors accept.
const payload::NameTable& selectorFilterOperators() { return payload::payloadFilterTypes(); }

// Four operators, each followed by its negation.
const payload::NameTable& textMatchFilterOperators() {
  static const payload::NameTable table = payload::NameTable::positional({
      "EQ",
      "NE",
      "CONTAINS",
      "NOT_CONTAINS",
      "STARTSWITH",
      "NOT_STARTSWITH",
      "ENDSWITH",
      "NOT_ENDSWITH",
  });
  return table;
}

// These names are in mixed case, unlike the upper-case operators above, and must match exactly:
// "searchbox" is not found.
const payload::NameTable& selectorDisplayTypes() {
  static const payload::NameTable table =
      payload::NameTable::positional({"SearchList", "SearchBox", "CheckBox", "Radio", "ButtonGroup"});
  return table;
}

}  // namespace tv::convert
