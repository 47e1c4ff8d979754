// Attached-card edit family: after the props merge and the zone
// edits, the custom legend options (chartLegend.customLegend) are cut down
// to those the card's chart can show with its final zones. It acts only
// when the script set chartLegend.customLegend.
#include "convert/attached/family.h"

#include <string_view>

#include "convert/attached/edit_tables.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "payload/code_tables.h"

namespace tv::convert {

namespace {

// The zone's field list when it is a non-empty list, else nullptr.
const json::Array* fieldsOf(const json::Object* zoneData, std::string_view zone) {
  const json::Value* v = zoneData != nullptr ? zoneData->find(zone) : nullptr;
  return v != nullptr && v->isArray() && !v->asArray().empty() ? &v->asArray() : nullptr;
}

std::string firstFieldText(const json::Array& fields, std::string_view key) {
  return json::stringMember(fields.front(), key);
}

// A pie without split shows the per-slice legend options when it has no
// colour field, or when its colour field is its first row field unaggregated.
bool pieLegendAllowed(std::string_view chartType, const json::Object* zoneData) {
  if (chartType != "PIE" || fieldsOf(zoneData, "split") != nullptr) return false;
  const json::Array* colorBy = fieldsOf(zoneData, "colorBy");
  if (colorBy == nullptr) return true;
  const json::Array* row = fieldsOf(zoneData, "row");
  if (row == nullptr) return false;
  const json::Value* aggr = colorBy->front().get("aggrType");
  return firstFieldText(*row, "fdId") == firstFieldText(*colorBy, "fdId") && aggr != nullptr && aggr->isString() &&
         aggr->asString() == "NUL";
}

}  // namespace

Error normalizeAttachedCustomLegend(payload::CardPayload& payload, AttachedEdit& edit) {
  if (json::objectMember(json::objectMember(intentObject(edit.result(), "props"), "chartLegend"), "customLegend") ==
      nullptr) {
    return Error();
  }
  if (isBlankText(payload.Card.Meta)) {
    return errorf("attached card %s has no card.meta for legend updates", payload.Card.CdID);
  }
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta for legend");
  if (!meta) return meta.error();
  json::Object& chartMain = json::objectAt(*meta, "chartMain");
  json::Object& props = json::objectAt(chartMain, "props");
  json::Object* legend = json::objectMember(props, "chartLegend");
  const json::Object* old = json::objectMember(legend, "customLegend");
  if (old == nullptr) return Error();

  const std::string_view chartType = attachedChartTypeName(payload);
  const bool pieAllowed = pieLegendAllowed(chartType, json::objectMember(chartMain, "zoneData"));
  json::Object kept;
  for (std::string_view key : {"pagination", "showNumber", "showPercentage", "autoAlignment", "legendItemWidth"}) {
    const json::Value* value = old->find(key);
    if (value == nullptr) continue;
    const bool paginates = customLegendPaginationChartTypes().contains(chartType);
    const bool keep = key == "pagination" ? paginates && (chartType != "PIE" || pieAllowed) : pieAllowed;
    if (keep) kept.set(key, *value);
  }
  if (kept.empty()) {
    legend->erase("customLegend");
  } else {
    legend->set("customLegend", json::Value(std::move(kept)));
  }
  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

}  // namespace tv::convert
