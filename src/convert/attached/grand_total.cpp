// Attached-card edit family: the grand totals of an existing
// pivot or grouped table (setGrandTotal). The switch of each total goes into
// the setting of its zone's description, its position and the styles into
// chartMain.props.grandTotal; a position the card already has is kept when
// the script switches a total on without naming one.
#include <optional>
#include <string>
#include <string_view>

#include "convert/attached/family.h"
#include "convert/attached/metric_group_ops.h"
#include "convert/card/grand_total.h"
#include "convert/chart_props/normalize.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// One total: the switch in its zone's description (when the card has one),
// then the position given, or the default when the total is switched on and
// the card has no position of its own.
void writeTotal(const json::Opt<GrandTotalItemConfig>& item, json::Object& chartMain, json::Object& grandTotal,
                std::string_view zoneID, std::string_view positionKey, std::string_view defaultPosition) {
  if (!item.hasValue()) return;
  if (item->Show.has_value()) {
    if (json::Object* info = attachedZoneInfoByID(chartMain, zoneID)) {
      json::objectAt(*info, "setting").set("hasGrandTotal", *item->Show);
    }
  }
  std::string position = item->Position;
  if (position.empty() && item->Show == true) {
    const json::Object* current = json::objectMember(grandTotal, positionKey);
    const bool hasOwn = current != nullptr && !strutil::trimAsciiSpace(json::stringMember(*current, "position")).empty();
    if (!hasOwn) position = defaultPosition;
  }
  if (position.empty()) return;
  json::objectAt(grandTotal, positionKey).set("position", position);
}

}  // namespace

Error applyAttachedGrandTotal(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Value* raw = edit.result().Raw.find("grandTotal");
  if (raw == nullptr || raw->isNull()) return Error();
  GrandTotalConfig config;
  if (Error e = decodeJSON(*raw, config)) return json::fieldError("AttachedCardResult", "grandTotal", e);
  const std::string& cardID = payload.Card.CdID;
  std::optional<int64_t> code;
  if (payload.Card.ChartType.hasValue()) code = *payload.Card.ChartType;
  const std::string_view chartType = payload::chartTypeNameOfCode(code);
  if (chartType != "PIVOT_TABLE" && chartType != "GROUPED_TABLE") {
    return errorf("attached card %s grand total only supports PIVOT_TABLE and GROUPED_TABLE, got %s", cardID,
                  chartType);
  }
  if (isBlankText(payload.Card.Meta)) {
    return errorf("attached card %s has no card.meta for grand total updates", cardID);
  }
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta");
  if (!meta) return meta.error();
  json::Object& chartMain = json::objectAt(*meta, "chartMain");
  const json::Object& zoneData = json::objectAt(chartMain, "zoneData");
  if (Error e = validateGrandTotalZoneData(raw, zoneData)) return errorf("attached card %s %w", cardID, e);
  json::Object& grandTotal = json::objectAt(json::objectAt(chartMain, "props"), "grandTotal");

  writeTotal(config.RowTotal, chartMain, grandTotal, "column", "onColumn", "RIGHT");
  writeTotal(config.ColumnTotal, chartMain, grandTotal, "row", "onRow",
             chartType == "GROUPED_TABLE" ? "TOP" : "BOTTOM");
  if (config.SubtotalStyle) {
    json::deepMergeMap(json::objectAt(grandTotal, "subtotalStyle"), json::cloneInterfaceMapDeep(*config.SubtotalStyle));
  }
  if (config.GrandTotalStyle) {
    json::deepMergeMap(json::objectAt(grandTotal, "grandtotalStyle"),
                       json::cloneInterfaceMapDeep(*config.GrandTotalStyle));
  }
  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

}  // namespace tv::convert
