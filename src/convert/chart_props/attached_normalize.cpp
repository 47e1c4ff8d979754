// Chart-property checks and normalisation of existing cards.
#include "convert/chart_props/attached_normalize.h"

#include <initializer_list>
#include <optional>

#include "convert/chart_props/attached_types.h"
#include "convert/chart_props/mini_chart.h"
#include "convert/chart_props/normalize.h"
#include "convert/chart_props/number_format.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

using Names = std::initializer_list<std::string_view>;

// Checks a script's chart-property edits to an existing card and then applies just the
// normalisations those edits call for. normalizeAttachedChartProperties drives it: it decodes the
// card's meta, validates the patch against chart type and field layout, fills icon defaults,
// applies mini-chart operations and runs the follow-up steps. All changes go to the decoded meta,
// which shares nothing with the stored text until the last step writes it back, so an error or an
// edit that touches nothing relevant leaves the stored meta as it was. The remaining functions are
// the single checks and steps, along with the lookup of the dataset source type that mini charts
// need.
bool among(std::string_view name, Names names) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// Names are compared whole, so "setBarSetting" does not match a recorded
// "setBarSetting.showPoint"; callers must ask for the exact entry.
bool called(const std::vector<std::string>& calls, std::string_view name) {
  for (const std::string& c : calls) {
    if (c == name) return true;
  }
  return false;
}

// The first of the keys that the object has, or "".
std::string_view firstKey(const json::Object* obj, Names keys) {
  // The order of the list decides which key an error message names when several are present. An
  // absent object reads as having none of the keys.
  if (obj == nullptr) return {};
  for (std::string_view k : keys) {
    if (obj->contains(k)) return k;
  }
  return {};
}

// A boolean member's value; nullopt for anything else.
std::optional<bool> boolMember(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  // Nullopt keeps a missing or non-boolean member apart from an explicit false, which the callers
  // compare against.
  if (v == nullptr || !v->isBool()) return std::nullopt;
  return v->asBool();
}

// The source kinds that attachedMiniChartSourceTypesConflict counts as direct; two different kinds
// from this list do not conflict with each other.
const Names kDirectKinds = {"WEB_SERVICE", "DIRECT_SERVER_FILE", "DIRECT_CONNECT_DATABASE"};
// An operation on one of these zones makes the auxiliary lines be reconciled again. "metric" is in
// the list and also sets a flag of its own in the driver.
const Names kAxisZones = {"row", "column", "metric", "metricAdditional", "metric_additional", "sizeBy", "size"};
const Names kStackedTooltip = {"STACKED_BAR",         "STACKED_COLUMN",        "STACKED_SPLIT_BAR",
                               "STACKED_SPLIT_COLUMN", "PERCENT_STACKED_BAR", "PERCENT_STACKED_COLUMN"};
const Names kTooltipOrder = {"STACKED_BAR",          "STACKED_COLUMN",
                             "STACKED_SPLIT_BAR",    "STACKED_SPLIT_COLUMN",
                             "PERCENT_STACKED_BAR",  "PERCENT_STACKED_COLUMN",
                             "MULTI_LINE",           "GROUPED_COLUMN",
                             "GROUPED_BAR",          "STACKED_AREA",
                             "PERCENT_STACKED_AREA", "STACKED_COLUMN_WITH_LINE",
                             "STACKED_COLUMN_WITH_SYMBOL", "GROUPED_COLUMN_WITH_LINE",
                             "GROUPED_COLUMN_WITH_SYMBOL", "RADAR_LINE"};

}  // namespace

// Answers for one axis at a time. Bubble and scatter charts have a baseAxis in place of a
// categoryAxis, so exactly one of those two is supported for a given chart type.
bool chartAxisSupported(std::string_view chartType, std::string_view axis, bool auxiliaryLine,
                        const json::Object& zoneData, const json::Value& zoneInfo) {
  const bool scatter = chartType == "BASIC_BUBBLE" || chartType == "BASIC_SCATTER_PLOT";
  if (axis == "categoryAxis") return !scatter;
  if (axis == "baseAxis") return scatter;
  if (axis == "mainAxis") return true;
  if (axis == "navigator") return !among(chartType, {"BOX_PLOT", "RADAR_LINE", "BUTTERFLY"});
  if (axis == "secondaryAxis") {
    // A Pareto chart has its secondary axis whatever the field layout, so the zone checks below
    // are skipped.
    if (chartType == "PARETO") return true;
    if (chartMetricAdditionalPlotOn(zoneInfo) != "secondary") return false;
    // An auxiliary line needs just the secondary plot setting, whereas an axis setting also needs
    // at least one field object in metric_additional.
    if (auxiliaryLine) return true;
    const json::Value* fields = zoneData.find("metric_additional");
    if (fields == nullptr || !fields->isArray()) return false;
    for (const json::Value& f : fields->asArray()) {
      if (f.isObject()) return true;
    }
    return false;
  }
  // Axis names not handled above are let through; the callers in the code here pass names from
  // fixed lists.
  return true;
}

Error validateChartAxisPatch(std::string_view chartType, const json::Object& patch, const json::Object& zoneData,
                             const json::Value& zoneInfo) {
  if (const json::Object* axes = json::objectMember(patch, "axes")) {
    for (std::string_view axis : {"categoryAxis", "baseAxis", "mainAxis", "secondaryAxis", "navigator"}) {
      // The presence of the key is what counts, whatever its value. The first unsupported axis in
      // list order ends the check.
      if (axes->contains(axis) && !chartAxisSupported(chartType, axis, false, zoneData, zoneInfo)) {
        return errorf("setAxis() does not support %s for ChartType.%s with the current field layout", axis,
                      chartType);
      }
    }
  }
  if (const json::Object* lines = json::objectMember(patch, "auxiliaryLine")) {
    for (std::string_view axis : {"mainAxis", "secondaryAxis", "baseAxis"}) {
      if (lines->contains(axis) && !chartAxisSupported(chartType, axis, true, zoneData, zoneInfo)) {
        return errorf("setAuxiliaryLine() does not support %s for ChartType.%s with the current field layout", axis,
                      chartType);
      }
    }
  }
  return Error();
}

// Returns the first violation, so a patch with several problems reports one at a time. The calls
// list matters because one patch key can come from more than one script method, and the message
// has to name the method that was called.
Error validateAttachedChartPropertyFields(std::string_view chartType, const json::Object& patch,
                                          const std::vector<std::string>& calls) {
  const std::string type(chartType);
  // Sub-calls of setBarSetting and setComboSetting.
  if (called(calls, "setBarSetting.showPoint") && chartType != "PARETO") {
    return Error::New("setBarSetting().showPoint is only supported for ChartType.PARETO");
  }
  const Names lineCombos = {"GROUPED_COLUMN_WITH_LINE", "STACKED_COLUMN_WITH_LINE"};
  const Names symbolCombos = {"GROUPED_COLUMN_WITH_SYMBOL", "STACKED_COLUMN_WITH_SYMBOL"};
  if (called(calls, "setComboSetting.line") && !among(chartType, lineCombos)) {
    return errorf("setComboSetting().line is not supported for ChartType.%s", type);
  }
  if (called(calls, "setComboSetting.symbol") && !among(chartType, symbolCombos)) {
    return errorf("setComboSetting().symbol is not supported for ChartType.%s", type);
  }
  // Line settings.
  if (const json::Object* line = json::objectMember(patch, "miscLineSetting")) {
    // Goes by the key alone, so even an empty secondSetting is refused outside MULTI_LINE.
    if (line->contains("secondSetting") && chartType != "MULTI_LINE") {
      return Error::New("setLineSetting().secondSetting is only supported for ChartType.MULTI_LINE");
    }
    std::string_view key = firstKey(line, {"showArea", "colorType"});
    if (!key.empty() && among(chartType, {"STACKED_AREA", "PERCENT_STACKED_AREA"})) {
      return errorf("setLineSetting().%s is not supported for ChartType.%s", key, type);
    }
  }
  // Bar settings.
  const json::Object* bar = json::objectMember(patch, "miscBarSetting");
  if (bar != nullptr && bar->contains("gapInGroup") && chartType == "BUTTERFLY") {
    return Error::New("setBarSetting().gapInGroup is not supported for ChartType.BUTTERFLY");
  }
  // This looks at the keys that ended up in the bar settings, in addition to the named sub-calls
  // checked above, and reports them in terms of setComboSetting.
  if (called(calls, "setComboSetting") && bar != nullptr) {
    if (!firstKey(bar, {"skipNulls", "showPoint", "pointShape", "pointSize", "showAsSpline", "lineStyle"}).empty() &&
        !among(chartType, lineCombos)) {
      return errorf("setComboSetting().line is not supported for ChartType.%s", type);
    }
    if (!firstKey(bar, {"symbols", "symbolSize"}).empty() && !among(chartType, symbolCombos)) {
      return errorf("setComboSetting().symbol is not supported for ChartType.%s", type);
    }
  }
  // Group totals.
  if (patch.contains("groupTotal") && !among(chartType, {"GROUPED_COLUMN", "GROUPED_BAR", "STACKED_COLUMN",
                                                         "STACKED_BAR", "STACKED_SPLIT_COLUMN", "STACKED_SPLIT_BAR"})) {
    return errorf("setAuxiliaryLine().groupTotal is not supported for ChartType.%s", type);
  }
  // Maps.
  if (const json::Object* map = json::objectMember(patch, "highmapSetting"); map != nullptr &&
                                                                               called(calls, "setMapSetting")) {
    std::string_view key = firstKey(map, {"region", "province", "city", "customRegion"});
    if (!key.empty() && chartType == "WORLD_MAP") {
      return errorf("setMapSetting().%s is not supported for ChartType.WORLD_MAP", key);
    }
    const json::Object* area = json::objectMember(*map, "area");
    // The patch stores the colour under area.hover, but the message uses the script's name for it,
    // hoverColor.
    if (area != nullptr && area->contains("hover") && !among(chartType, {"WORLD_MAP", "BASIC_MAP"})) {
      return errorf("setMapSetting().hoverColor is not supported for ChartType.%s", type);
    }
    key = firstKey(map, {"symbol", "symbolSize"});
    if (!key.empty() && chartType != "POINT_MAP") {
      return errorf("setMapSetting().%s is not supported for ChartType.%s", key, type);
    }
  }
  // Tooltips.
  if (const json::Object* tooltip = json::objectMember(patch, "tooltip")) {
    if (tooltip->contains("maxNumber") && among(chartType, {"FUNNEL", "HORIZONTAL_FUNNEL", "BOX_PLOT"})) {
      return errorf("setTooltip().maxNumber is not supported for ChartType.%s", type);
    }
    if (tooltip->contains("onlyTooltipSeries") &&
        among(chartType, {"ACTIVITY_GAUGE", "WORD_CLOUD", "FUNNEL", "HORIZONTAL_FUNNEL", "BOX_PLOT"})) {
      return errorf("setTooltip().onlyTooltipSeries is not supported for ChartType.%s", type);
    }
    if (tooltip->contains("hideTooltipColor") &&
        among(chartType, {"SINGLE_VALUE", "KPI_CARD", "FUNNEL", "HORIZONTAL_FUNNEL", "WORD_CLOUD", "BOX_PLOT"})) {
      return errorf("setTooltip().hideTooltipColor is not supported for ChartType.%s", type);
    }
    if (tooltip->contains("hideTooltipTotal") && !among(chartType, kStackedTooltip)) {
      return errorf("setTooltip().hideTooltipTotal is not supported for ChartType.%s", type);
    }
    if (tooltip->contains("showNumber") && chartType != "PIE") {
      return errorf("setTooltip().showNumber is not supported for ChartType.%s", type);
    }
    if (tooltip->contains("order") && !among(chartType, kTooltipOrder)) {
      return errorf("setTooltip().order is not supported for ChartType.%s", type);
    }
  }
  // Table settings.
  const bool scroll = chartType == "SCROLL_TABLE";
  if (const json::Object* table = json::objectMember(patch, "miscPivotTableSetting")) {
    auto unsupported = [&](std::string_view key) {
      return errorf("setTableSetting().%s is not supported for ChartType.%s", key, type);
    };
    // Each group of keys is tested on its own and key is reused between them. The message names
    // the first key found in the group that failed.
    std::string_view key = firstKey(table, {"treeDisplay", "treeDisplayName", "isAutoShrinkGroupedTable"});
    if (!key.empty() && chartType != "GROUPED_TABLE") return unsupported(key);
    key = firstKey(table, {"isDefaultExpandedGroupedTable", "defaultExpandCols"});
    if (!key.empty() && !among(chartType, {"GROUPED_TABLE", "LAYER_TREE_TABLE"})) return unsupported(key);
    key = firstKey(table, {"lineNumberTitle", "lineNumberType", "lineNumberStyle"});
    if (!key.empty() && !among(chartType, {"PIVOT_TABLE", "SCROLL_TABLE"})) return unsupported(key);
    const json::Value* vAlign = table->find("vAlign");
    // Just the string "TOP" is refused for these two tables; other vAlign values pass this check.
    if (vAlign != nullptr && vAlign->isString() && vAlign->asString() == "TOP" &&
        among(chartType, {"DETAIL_TABLE", "SCROLL_TABLE"})) {
      return errorf("setTableSetting().vAlign TOP is not supported for ChartType.%s", type);
    }
    if (scroll) {
      key = firstKey(table, {"pagination", "pageSize", "textWrap", "accumulatedLineNumber", "skipTotalRow"});
      if (!key.empty()) return errorf("setTableSetting().%s is not supported for ChartType.SCROLL_TABLE", key);
      if (const json::Value* fixed = table->find("fixedHeaderInfo")) {
        // The size test makes the match exact: { X: false } passes, while { X: false, Y: true }, {
        // X: true } and an empty object are refused.
        const bool onlyXFalse = fixed->isObject() && fixed->asObject().size() == 1 &&
                                boolMember(fixed->asObject(), "X") == std::optional<bool>(false);
        if (!onlyXFalse) {
          return Error::New("setTableSetting().fixedHeaderInfo must be { X: false } for ChartType.SCROLL_TABLE");
        }
      }
    }
    if (chartType == "LAYER_TREE_TABLE") {
      key = firstKey(table, {"pagination", "pageSize", "accumulatedLineNumber", "skipTotalRow"});
      if (!key.empty()) return errorf("setTableSetting().%s is not supported for ChartType.LAYER_TREE_TABLE", key);
    }
    if (table->contains("wordBreak") && !scroll) return unsupported("wordBreak");
  }
  // Table appearance.
  if (const json::Object* appearance = json::objectMember(patch, "pivot_appearance")) {
    const json::Value* colorType = appearance->find("colorType");
    const bool textColor = colorType != nullptr && colorType->isString();
    const Names scrollColors = {"light-blue", "purple", "lake-blue", "green", "yellow"};
    // These five colours exist for scroll tables alone. A colorType that is not a string skips
    // both colour checks.
    if (!scroll && textColor && among(colorType->asString(), scrollColors)) {
      return errorf("setTableSetting().appearance.colorType %s is only supported for ChartType.SCROLL_TABLE",
                    colorType->asString());
    }
    if (scroll) {
      std::string_view key = firstKey(appearance, {"theme", "border", "selectedColor", "fontFamily", "fontSize"});
      if (!key.empty()) {
        return errorf("setTableSetting().appearance.%s is not supported for ChartType.SCROLL_TABLE", key);
      }
      // Together with "grey", the five names make up the strings a scroll table accepts.
      if (textColor && colorType->asString() != "grey" && !among(colorType->asString(), scrollColors)) {
        return errorf("setTableSetting().appearance.colorType %s is not supported for ChartType.SCROLL_TABLE",
                      colorType->asString());
      }
    }
    if (const json::Object* divider = json::objectMember(*appearance, "divider")) {
      // The two divider forms exclude each other by chart type: row, column and color go with
      // scroll tables, and colors with the other types.
      std::string_view key = firstKey(divider, {"row", "column", "color"});
      if (!key.empty() && !scroll) {
        return errorf("setTableSetting().appearance.divider.%s is only supported for ChartType.SCROLL_TABLE", key);
      }
      if (divider->contains("colors") && scroll) {
        return Error::New("setTableSetting().appearance.divider.colors is not supported for ChartType.SCROLL_TABLE");
      }
    }
  }
  // Table headers.
  if (const json::Object* headers = json::objectMember(patch, "pivot_headers")) {
    std::string_view key = firstKey(headers, {"rowSize", "rowStyle"});
    if (scroll && !key.empty()) {
      return errorf("setTableSetting().headers.%s is not supported for ChartType.SCROLL_TABLE", key);
    }
    if (!scroll && headers->contains("columnEnabled")) {
      return Error::New("setTableSetting().headers.columnEnabled is only supported for ChartType.SCROLL_TABLE");
    }
  }
  // Special values.
  if (const json::Object* special = json::objectMember(patch, "specialValue")) {
    std::string_view key = firstKey(special, {"hideEmptyCol", "hideEmptyRow"});
    if (!key.empty() && chartType != "PIVOT_TABLE") {
      return errorf("setSpecialValue().%s is only supported for ChartType.PIVOT_TABLE", key);
    }
  }
  return Error();
}

// Completes an icon that the patch switches on, and reports whether a default was added so that
// the driver knows the meta must be written. For chart types other than KPI_CARD and SINGLE_VALUE
// it does nothing.
bool normalizeAttachedEnabledKPIIcon(json::Object& props, const json::Object& patch, std::string_view chartType) {
  std::string_view key;
  if (chartType == "KPI_CARD") key = "mainKpiSetting";
  if (chartType == "SINGLE_VALUE") key = "singleValueSetting";
  if (key.empty()) return false;
  const json::Object* patchIcon = json::objectMember(json::objectMember(patch, key), "icon");
  // An icon edit that does not set show to true gets no defaults, so hiding an icon or changing
  // its colour adds no keys.
  if (patchIcon == nullptr || boolMember(*patchIcon, "show") != std::optional<bool>(true)) return false;
  json::Object& icon = json::objectAt(json::objectAt(props, key), "icon");
  bool added = false;
  auto fill = [&](std::string_view name, json::Value value) {
    // Keys already on the card are kept, including one whose value is null. If the icon has show
    // and iconId, then groupId, size, position and margin are filled in.
    if (icon.contains(name)) return;
    icon.set(name, std::move(value));
    added = true;
  };
  fill("show", true);
  fill("groupId", "default_line");
  fill("iconId", "bar_chart");
  // A single-value card gets an explicit null size. The key is still added and counts as a change.
  fill("size", chartType == "KPI_CARD" ? json::Value(24) : json::Value());
  fill("position", "left");
  fill("margin", 10);
  return added;
}

// Keeps the linked line-number settings of a table consistent after an edit. It reacts to the
// values in the patch and not to those already on the card, so a setting the script left alone
// triggers nothing.
void normalizeAttachedTableLinkedSettings(json::Object& props, const json::Object& patch, std::string_view chartType) {
  if (chartType == "LAYER_TREE_TABLE" || chartType == "SCROLL_TABLE") return;
  const json::Object* given = json::objectMember(patch, "miscPivotTableSetting");
  if (given == nullptr) return;
  json::Object& target = json::objectAt(props, "miscPivotTableSetting");
  std::optional<bool> accumulated = boolMember(*given, "accumulatedLineNumber");
  if (boolMember(*given, "pagination") == std::optional<bool>(false)) {
    target.set("accumulatedLineNumber", false);
    // The local copy is lowered as well, so a patch with pagination false and
    // accumulatedLineNumber true does not enter the branch that resets skipTotalRow.
    accumulated = false;
  }
  // Skipping the total row and accumulated numbering exclude each other, and skipTotalRow wins if
  // the patch sets both. A patch of just { accumulatedLineNumber: true } sets skipTotalRow to
  // false instead.
  if (boolMember(*given, "skipTotalRow") == std::optional<bool>(true)) {
    target.set("accumulatedLineNumber", false);
  } else if (accumulated == std::optional<bool>(true)) {
    target.set("skipTotalRow", false);
  }
  // Comes last so that it overrides the rule above: without line numbers skipTotalRow ends up
  // false, even if the same patch set it to true.
  if (boolMember(*given, "showLineNumber") == std::optional<bool>(false)) target.set("skipTotalRow", false);
}

void normalizeAttachedChartAxisFormats(json::Object& props, const json::Object& axesPatch) {
  const json::Object* axes = json::objectMember(props, "axes");
  if (axes == nullptr) return;
  // The touched axis objects, shared, under a props of their own.
  json::Object touched;
  // Confines the normaliser to axes named in the patch; the formats of the other axes stay as the
  // card had them. An axis that is absent from props or is not an object is passed over.
  for (const auto& [name, value] : axesPatch) {
    if (const json::Value* axis = axes->find(name); axis != nullptr && axis->isObject()) touched.set(name, *axis);
  }
  json::Object scratch;
  scratch.set("axes", json::Value(std::move(touched)));
  // Nothing is copied back from scratch, so this relies on its axis values being the same objects
  // as those in props. Deep copies here would lose the changes.
  normalizeChartAxisFormats(scratch);
}

// Compares two source kinds by a single trait, direct or not. WEB_SERVICE against
// DIRECT_SERVER_FILE is no conflict, while WEB_SERVICE against a kind outside kDirectKinds is one.
bool attachedMiniChartSourceTypesConflict(std::string_view baseType, std::string_view schemaType) {
  // An unknown type on either side, or no type on the card's side, gives nothing to compare and so
  // no conflict.
  if (baseType.empty() || baseType == "UNKNOWN_DATABASE_SOURCE_TYPE" || schemaType == "UNKNOWN_DATABASE_SOURCE_TYPE") {
    return false;
  }
  const bool baseDirect = among(strutil::trimAsciiSpace(baseType), kDirectKinds);
  const bool schemaDirect = among(strutil::trimAsciiSpace(schemaType), kDirectKinds);
  return baseDirect != schemaDirect;
}

// Reads the source and display types from the card's dataset info and lets
// miniChartDatasetSourceType combine them.
std::string attachedDatasetSourceType(const payload::CardPayload& payload) {
  std::string sourceType, displayType;
  const SharedText::Whole dsInfo = json::textOr(payload.Card.DsInfo);
  if (payload.Card.DsInfo.hasValue() && !strutil::trimAsciiSpace(dsInfo.view()).empty()) {
    // A dataset info that cannot be decoded, or that is JSON null, is not an error here; both
    // types stay empty and the card's own display type is tried next.
    Result<std::optional<json::Object>> info = json::decodeAttachedJSONMap(dsInfo.view());
    if (info && *info) {
      if (const json::Object* config = json::objectMember(**info, "config")) {
        sourceType = strutil::trimAsciiSpace(json::stringMember(*config, "sourceType"));
      }
      displayType = strutil::trimAsciiSpace(json::stringMember(**info, "displayType"));
    }
  }
  // The numeric display type is a fallback for when the dataset info names none; a code without a
  // name in the table leaves the text empty.
  if (displayType.empty() && payload.Card.DisplayType.hasValue()) {
    if (std::optional<std::string_view> name = payload::dataSourceTypeCodes().nameOf(*payload.Card.DisplayType)) {
      displayType = std::string(*name);
    }
  }
  return miniChartDatasetSourceType(sourceType, displayType);
}

namespace {

// The run's schema of the card's dataset (by the card's dsId), or nullptr.
const runtime::DatasetSchema* attachedCardSchema(const payload::CardPayload& payload, const SchemaMap& schemas) {
  const std::string dsID = strutil::trimAsciiSpace(payload.Card.DsID.valueOr(""));
  // A card without a dsId is never looked up, even if the map had an entry under an empty key. The
  // returned pointer belongs to the schema map, which has to outlive its use.
  auto found = dsID.empty() ? schemas.end() : schemas.find(dsID);
  return found == schemas.end() ? nullptr : found->second.get();
}

}  // namespace

// The run's schema takes precedence over the card's own record. If the two conflict, a special
// type name is returned in place of either, and that name is what applyMiniChartOps receives.
std::string attachedMiniChartDatasetSourceType(const payload::CardPayload& payload, const SchemaMap& schemas) {
  const std::string baseType = attachedDatasetSourceType(payload);
  const runtime::DatasetSchema* schema = attachedCardSchema(payload, schemas);
  if (schema == nullptr) return baseType;
  const std::string schemaType = miniChartDatasetSourceType(schema->SourceType, schema->DisplayType);
  return attachedMiniChartSourceTypesConflict(baseType, schemaType) ? "CONFLICTING_DATASET_SOURCE_TYPE" : schemaType;
}

Error normalizeAttachedChartProperties(payload::CardPayload& payload, const runtime::AttachedCardResult& result,
                                       const SchemaMap& schemas) {
  // Kinds with chart properties and a meta.
  const int64_t kind = payload.Card.CdType;
  // Cards of other kinds, and cards without a meta text, are left alone and count as success.
  if (!payload::hasChartPropertiesCardType(kind)) return Error();
  if (!payload.Card.Meta.hasValue() || strutil::trimAsciiSpace(payload.Card.Meta->whole().view()).empty()) return Error();
  const std::string& cardID = payload.Card.CdID;

  // The meta, its parts and the chart type.
  Result<std::optional<json::Object>> decoded = json::decodeAttachedJSONMap(payload.Card.Meta->whole().view());
  if (!decoded) return errorf("decode attached card meta for chart properties: %w", decoded.error());
  // Decoding may succeed and still give no object, namely for the JSON text null; this has to be
  // caught before the dereference below.
  if (!*decoded) {
    return Error::New("decode attached card meta for chart properties: the JSON text is null, not an object");
  }
  json::Object& meta = **decoded;
  // chartMain, props and zoneData are references into meta, so the steps below edit the decoded
  // meta directly. meta must not be replaced or moved while they are in use.
  json::Object& chartMain = json::objectAt(meta, "chartMain");
  json::Object& props = json::objectAt(chartMain, "props");
  json::Object& zoneData = json::objectAt(chartMain, "zoneData");
  const json::Value* zoneInfoFound = chartMain.find("zoneInfo");
  const json::Value zoneInfo = zoneInfoFound != nullptr ? *zoneInfoFound : json::Value();
  const json::Object* config = json::objectMember(chartMain, "config");
  const std::string chartType(payload::chartTypeNameOfCode(payload.Card.ChartType.hasValue()
                                                               ? std::optional<int64_t>(*payload.Card.ChartType)
                                                               : std::nullopt));
  const json::Value* patchValue = result.Raw.find("props");
  const json::Object emptyPatch;
  // A named empty object stands in for a missing patch, because the reference has to stay valid to
  // the end of the function.
  const json::Object& patch = patchValue != nullptr && patchValue->isObject() ? patchValue->asObject() : emptyPatch;
  const std::vector<std::string> calls = attachedChartPropertyCalls(result);

  // Checks of the patch.
  if (Error e = validateChartAxisPatch(chartType, patch, zoneData, zoneInfo)) {
    return errorf("attached card %s %w", cardID, e);
  }
  if (Error e = validateAttachedChartPropertyFields(chartType, patch, calls)) {
    return errorf("attached card %s %w", cardID, e);
  }

  // Icon defaults and what the edit touched.
  const bool iconAdded = normalizeAttachedEnabledKPIIcon(props, patch, chartType);
  // The flags record what the patch touched by key presence alone, whatever the values. An axes
  // object without entries counts as untouched.
  const json::Object* axesPatch = json::objectMember(patch, "axes");
  const size_t axisKeys = axesPatch != nullptr ? axesPatch->size() : 0;
  const bool tableSetting = patch.contains("miscPivotTableSetting");
  const bool splitSetting = patch.contains("splitSetting");
  const bool centerText = patch.contains("centerTextSetting");
  const bool auxiliaryLine = patch.contains("auxiliaryLine");
  bool metricZone = false, axisZone = false;
  if (const json::Value* ops = result.Raw.find("zoneOps"); ops != nullptr && ops->isArray()) {
    for (const json::Value& op : ops->asArray()) {
      const std::string zone = json::stringMember(op, "zoneId");
      // An operation on "metric" sets both flags, so it leads to the pie centre text and the
      // auxiliary lines being reworked as well as the mini charts being reconciled.
      metricZone = metricZone || zone == "metric";
      axisZone = axisZone || among(zone, kAxisZones);
    }
  }

  // Mini charts.
  Result<std::vector<MiniChartOp>> miniOps = decodeMiniChartOps(result.Raw.find("miniChartOps"));
  if (!miniOps) return errorf("attached card %s %w", cardID, miniOps.error());
  Result<bool> miniChanged =
      applyMiniChartOps(chartType, zoneData, zoneInfo, props, config, *miniOps,
                        attachedMiniChartDatasetSourceType(payload, schemas), attachedCardSchema(payload, schemas));
  if (!miniChanged) return errorf("attached card %s %w", cardID, miniChanged.error());
  // Follows the mini-chart operations so that the settings are reconciled with the zone data those
  // operations leave.
  if (metricZone) reconcileMiniChartSettings(props, zoneData);

  // Nothing the edit can have changed: the meta stays as it was.
  if (!iconAdded && axisKeys == 0 && !tableSetting && !splitSetting && !centerText && !auxiliaryLine && !metricZone &&
      !axisZone && !*miniChanged) {
    return Error();
  }

  // The normalisations of new cards that the edit made necessary.
  if (tableSetting) normalizeAttachedTableLinkedSettings(props, patch, chartType);
  // axisKeys is above zero only if axesPatch is not null, so the dereference is covered by the
  // test.
  if (axisKeys > 0) normalizeAttachedChartAxisFormats(props, *axesPatch);
  // Split settings depend on the axes as well, so an edit of either one runs this step, after the
  // axis formats are done.
  if (axisKeys > 0 || splitSetting) normalizeChartSplitSettingForFixedAxis(props);
  if (centerText || metricZone) normalizeChartPieCenterText(props, zoneData);
  if (auxiliaryLine || axisZone) {
    // The last argument tells the step whether the script itself set auxiliary lines or whether it
    // runs just because the fields of an axis zone changed.
    if (Error e = reconcileChartAuxiliaryLines(props, zoneData, zoneInfo, payload::isMetricCardType(kind), auxiliaryLine)) {
      return errorf("attached card %s %w", cardID, e);
    }
  }

  // The meta written back.
  payload.Card.setText(payload.Card.Meta, json::writeCompact(json::Value(std::move(meta))));
  return Error();
}

}  // namespace tv::convert
