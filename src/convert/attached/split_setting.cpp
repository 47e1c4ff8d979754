// The split setting that the props and the settings of an attachCard
// script may carry, merged into the meta's props.
#include "convert/attached/family.h"

#include "base/format.h"
#include "base/json/json_tree.h"

namespace tv::convert {

// Also called by takeAttachedSplitSetting, which lifts the value out of a settings patch. Both
// checks precede the write, so a blank meta or a value that is not an object leaves the card
// unchanged.
Error applyAttachedCardSplitSetting(payload::CardPayload& payload, const json::Value& value) {
  if (isBlankText(payload.Card.Meta)) {
    return errorf("attached card %s has no card.meta for splitSetting updates", payload.Card.CdID);
  }
  if (!value.isObject()) return errorf("attached card %s splitSetting must be an object", payload.Card.CdID);
  Result<json::Object> meta = decodeEditedText(payload.Card.Meta, "decode attached card meta");
  if (!meta) return meta.error();
  json::Object& split = json::objectAt(json::objectAt(json::objectAt(*meta, "chartMain"), "props"), "splitSetting");
  // Defaults fill only missing keys and go in before the merge, so a given value wins:
  // isolatedChartTooltip false ends up as false.
  if (!split.contains("isolatedChartTooltip")) split.set("isolatedChartTooltip", true);
  if (!split.contains("titleFormat")) {
    json::Object font;
    font.set("fontFamily", "sans-serif");
    split.set("titleFormat", json::Value(std::move(font)));
  }
  json::deepMergeMap(split, value.asObject());
  payload.Card.setText(payload.Card.Meta, encodeEditedText(*meta));
  return Error();
}

Error takeAttachedSplitSetting(payload::CardPayload& payload, json::Object& patch) {
  const json::Value* split = patch.find("splitSetting");
  if (split == nullptr) return Error();
  // The copy is needed because split points into the patch, and the erase below removes what it
  // points to.
  const json::Value value = *split;
  patch.erase("splitSetting");
  return applyAttachedCardSplitSetting(payload, value);
}

}  // namespace tv::convert
