// Grand totals: the record and its application to the card meta.
#include "convert/card/grand_total.h"

#include "base/format.h"
#include "base/json/json_tree.h"

namespace tv::convert {

namespace {

using json::objectAt;

// setting.hasGrandTotal of the first zone description of the zone.
void markZoneDescription(json::Array& zoneInfo, std::string_view zoneID, bool show) {
  for (json::Value& description : zoneInfo) {
    if (!description.isObject()) continue;
    const json::Value* id = description.get("zoneId");
    if (id == nullptr || !id->isString() || id->asString() != zoneID) continue;
    objectAt(description.asObject(), "setting").set("hasGrandTotal", show);
    return;
  }
}

// One total: its zone description flag and its position under
// props.grandTotal.<side>.position.
void applyItem(const GrandTotalItemConfig& item, json::Array& zoneInfo, json::Object& grandTotal,
               std::string_view zoneID, std::string_view side, std::string_view shownPosition) {
  if (item.Show.has_value()) markZoneDescription(zoneInfo, zoneID, *item.Show);
  std::string position = item.Position;
  if (position.empty() && item.Show == true) position = shownPosition;
  if (!position.empty()) objectAt(grandTotal, side).set("position", position);
}

}  // namespace

Error decodeJSON(const json::Value& v, GrandTotalItemConfig& out) {
  out = GrandTotalItemConfig{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "GrandTotalItemConfig", obj)) return err;
  json::FieldReader r(obj, "GrandTotalItemConfig");
  r.boolean("show", out.Show).str("position", out.Position);
  return r.error();
}

Error decodeJSON(const json::Value& v, GrandTotalConfig& out) {
  out = GrandTotalConfig{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "GrandTotalConfig", obj)) return err;
  json::FieldReader r(obj, "GrandTotalConfig");
  r.optRecord("rowTotal", out.RowTotal)
      .optRecord("columnTotal", out.ColumnTotal)
      .object("subtotalStyle", out.SubtotalStyle)
      .object("grandTotalStyle", out.GrandTotalStyle);
  return r.error();
}

Error applyGrandTotalConfig(std::string_view chartType, json::Array& zoneInfo, json::Object& props,
                            const GrandTotalConfig* grandTotal) {
  if (grandTotal == nullptr) return Error();
  if (chartType != "PIVOT_TABLE" && chartType != "GROUPED_TABLE") {
    return errorf("grand total only supports PIVOT_TABLE and GROUPED_TABLE, got %s", chartType);
  }
  json::Object& target = objectAt(props, "grandTotal");
  // The row total is the column at the right; the column total is the row
  // at the bottom (at the top in grouped tables).
  if (grandTotal->RowTotal.hasValue()) {
    applyItem(*grandTotal->RowTotal, zoneInfo, target, "column", "onColumn", "RIGHT");
  }
  if (grandTotal->ColumnTotal.hasValue()) {
    applyItem(*grandTotal->ColumnTotal, zoneInfo, target, "row", "onRow",
              chartType == "GROUPED_TABLE" ? "TOP" : "BOTTOM");
  }
  // The styles are copied in, so the card meta shares nothing with the record.
  if (grandTotal->SubtotalStyle) {
    json::deepMergeMap(objectAt(target, "subtotalStyle"), json::cloneInterfaceMapDeep(*grandTotal->SubtotalStyle));
  }
  if (grandTotal->GrandTotalStyle) {
    json::deepMergeMap(objectAt(target, "grandtotalStyle"), json::cloneInterfaceMapDeep(*grandTotal->GrandTotalStyle));
  }
  return Error();
}

}  // namespace tv::convert
