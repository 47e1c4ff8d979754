// Attached-card edit family: the calculated fields that the
// calculated-field plan made new, appended to the card's dataset info as columns.
#include <cstdint>
#include <utility>

#include "convert/attached/family.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"

namespace tv::convert {

// Turns each entry of edit.CalculatedFieldPlan into a dataset column placed after the existing
// ones, then writes the whole dataset info back. planAttachedCalculatedFields has to run first,
// since it fills the plan; it leaves out fields the card already persists, so those get no second
// column. Without a plan, or with an empty one, DsInfo stays untouched.
Error writeAttachedCalculatedFields(payload::CardPayload& payload, AttachedEdit& edit) {
  if (!edit.CalculatedFieldPlan.has_value() || edit.CalculatedFieldPlan->empty()) return Error();
  const std::string& cardID = payload.Card.CdID;
  // The planner read the same text, so it decodes.
  Result<json::Object> dsInfo = decodeEditedText(
      payload.Card.DsInfo, sprintf("decode attached card %s dsInfo for calculated-field add", cardID));
  if (!dsInfo) return dsInfo.error();
  json::Array columns;
  // A missing or non-array "columns" counts as an empty list.
  if (const json::Value* existing = dsInfo->find("columns"); existing != nullptr && existing->isArray()) {
    columns = existing->asArray();
  }
  for (const json::Value& field : *edit.CalculatedFieldPlan) {
    json::Object column;
    column.set("name", json::stringMember(field, "name"));
    column.set("fdType", json::stringMember(field, "fdType"));
    column.set("fdId", json::stringMember(field, "fdId"));
    column.set("metaType", json::stringMember(field, "metaType"));
    // Taken before the push, so seqNo equals the column's index: after 5 existing columns the
    // first new field gets 5, the next 6.
    column.set("seqNo", static_cast<int64_t>(columns.size()));
    const json::Value* aggregated = field.get("isAggregated");
    column.set("isAggregated", aggregated != nullptr && aggregated->isBool() && aggregated->asBool());
    column.set("calculationType", json::stringMember(field, "calculationType"));
    column.set("formula", json::stringMember(field, "formula"));
    column.set("isEncrypt", false);
    column.set("isDetectionSensitive", false);
    column.set("isSensitive", false);
    // An empty alias is left out instead of being stored as empty text.
    if (std::string alias = json::stringMember(field, "alias"); !alias.empty()) column.set("alias", alias);
    columns.push_back(json::Value(std::move(column)));
  }
  dsInfo->set("columns", json::Value(std::move(columns)));
  payload.Card.DsInfo = encodeEditedText(*dsInfo);
  return Error();
}

}  // namespace tv::convert
