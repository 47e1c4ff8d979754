// Attached-card edit family: the summary of an existing card
// (setSummary) replaces the meta's top-level summary whole, starting from
// the defaults of the card's kind.
#include "convert/attached/family.h"

#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"

namespace tv::convert {

namespace {

// The summary of a card without one: metric charts name their metric by
// id, the other kinds by fdId with a type and an aggregation.
json::Object defaultSummary(int64_t cdType) {
  json::Object summary;
  if (payload::isMetricCardType(cdType)) {
    for (const char* key : {"id", "name", "label"}) summary.set(key, "");
  } else {
    for (const char* key : {"fdId", "name", "label"}) summary.set(key, "");
    summary.set("fdType", "STRING");
    summary.set("aggrType", "NUL");
  }
  summary.set("summaryType", "NONE");
  summary.set("metaType", "NONE");
  return summary;
}

}  // namespace

Error applyAttachedSummary(payload::CardPayload& payload, AttachedEdit& edit) {
  if (!intentFlag(edit.result(), "summarySet")) return Error();
  if (isBlankText(payload.Card.Meta)) {
    return errorf("attached card %s has no card.meta for summary updates", payload.Card.CdID);
  }
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta for summary");
  if (!meta) return meta.error();
  json::Object summary = defaultSummary(payload.Card.CdType);
  if (const json::Object* given = intentObject(edit.result(), "summary")) {
    const json::Value* type = given->find("summaryType");
    if (type == nullptr || !type->isString() || type->asString() != "NONE") {
      for (const auto& [key, value] : *given) summary.set(key, json::cloneInterfaceDeep(value));
    }
  }
  meta->set("summary", json::Value(std::move(summary)));
  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

}  // namespace tv::convert
