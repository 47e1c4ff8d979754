// The family table of the attached-card driver, the intent readers and the
// editing of stored JSON texts that every family shares.
#include "convert/attached/family.h"

#include "convert/stages.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"

namespace tv::convert {

// The order carries meaning: label defaults precede props so explicit keys win, and switches off
// follow props so they win in turn. The schema lookup precedes the calculated-field plan, and
// later stages see any result that replaceResult put in place. The array size is part of the type
// and is repeated in the header; with fewer entries than the size, the remaining ones would hold a
// null Apply.
const std::array<AttachedFamily, 20>& attachedFamilies() {
  static const std::array<AttachedFamily, 20> families = {{
      {"data-label switches on", &applyAttachedDataLabelSwitchesOn},
      {"props", &applyAttachedProps},
      {"theme colour operations", &applyAttachedThemeColorOps},
      {"data-label switches off", &applyAttachedDataLabelSwitchesOff},
      {"card settings", &applyAttachedSettings},
      {"selector parameter binding", &applyAttachedSelectorParameterBinding},
      {"selector settings", &applyAttachedSelectorSetting},
      {"tree settings", &applyAttachedTreeSetting},
      {"layer-tree settings", &applyAttachedLayerTreeSetting},
      {"combination settings", &applyAttachedCombinationSetting},
      {"summary", &applyAttachedSummary},
      {"dataset schema", &lookUpAttachedDatasetSchema},
      {"calculated-field plan", &planAttachedCalculatedFields},
      {"zone and metric-group operations", &applyAttachedZoneOps},
      {"calculated fields in the dataset info", &writeAttachedCalculatedFields},
      {"chart-property normalisation", &normalizeAttachedChartPropertiesStage},
      {"custom legend", &normalizeAttachedCustomLegend},
      {"grand totals", &applyAttachedGrandTotal},
      {"custom-chart content", &applyAttachedContentOps},
      {"currency symbols", &applyAttachedCurrencySymbols},
  }};
  return families;
}

// The returned pointer refers into the result's own record, so it must not outlive that result.
const json::Object* intentObject(const runtime::AttachedCardResult& result, std::string_view key) {
  const json::Value* v = result.Raw.find(key);
  return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
}

const json::Array* intentList(const runtime::AttachedCardResult& result, std::string_view key) {
  const json::Value* v = result.Raw.find(key);
  return v != nullptr && v->isArray() ? &v->asArray() : nullptr;
}

// Only a boolean true counts: the text "true" or the number 1 gives false.
bool intentFlag(const runtime::AttachedCardResult& result, std::string_view key) {
  const json::Value* v = result.Raw.find(key);
  return v != nullptr && v->isBool() && v->asBool();
}

// Looks at emptiness only, not at the members: {"a": null} counts as an intent, while {}, [],
// false, a number or a text does not.
bool hasIntent(const runtime::AttachedCardResult& result, std::string_view key) {
  const json::Value* v = result.Raw.find(key);
  if (v == nullptr) return false;
  if (v->isObject()) return !v->asObject().empty();
  if (v->isArray()) return !v->asArray().empty();
  return v->isBool() && v->asBool();
}

std::string_view attachedChartTypeName(const payload::CardPayload& payload) {
  const payload::Opt<int64_t>& code = payload.Card.ChartType;
  return payload::chartTypeNameOfCode(code.hasValue() ? std::optional<int64_t>(*code) : std::nullopt);
}

namespace {

// Tells apart two failures: text that does not decode, whose cause is wrapped after the context,
// and the literal null, which decodes to an empty optional and gets its own message, such as
// "decode attached card meta: the JSON text is null, not an object".
Result<json::Object> decodeEdited(std::string_view text, std::string_view context) {
  Result<std::optional<json::Object>> tree = json::decodeAttachedJSONMap(text);
  if (!tree) return errorf("%s: %w", context, tree.error());
  if (!*tree) return errorf("%s: the JSON text is null, not an object", context);
  // The first star unwraps the Result and the second the optional; the move avoids copying the
  // whole tree.
  return std::move(**tree);
}

}  // namespace

// Only absence and white space count as blank. The text "null" is not blank, so it passes this
// test and fails later in decodeEditedText.
bool isBlankText(const payload::Opt<SharedText>& text) {
  return !text.hasValue() || strutil::trimAsciiSpace(text->whole().view()).empty();
}

bool isBlankText(const payload::Opt<payload::CardText>& text) {
  return !text.hasValue() || strutil::trimAsciiSpace(text->whole().view()).empty();
}

// The two overloads differ only in the stored text type and its textOr; both end in decodeEdited,
// so their error messages have the same form.
Result<json::Object> decodeEditedText(const payload::Opt<SharedText>& text, std::string_view context) {
  return decodeEdited(json::textOr(text).view(), context);
}

Result<json::Object> decodeEditedText(const payload::Opt<payload::CardText>& text, std::string_view context) {
  return decodeEdited(payload::textOr(text).view(), context);
}

std::string encodeEditedText(const json::Object& tree) { return json::writeCompact(json::Value(tree)); }

// `text` is expected to be a field of `card`, since the new value is stored through the card's
// setText. The restore works on a string copy, and the early return skips setText altogether,
// which leaves the stored text untouched.
void restoreStoredForms(payload::CardMetaPayload& card, payload::Opt<payload::CardText>& text,
                        const json::StoredTextForms& stored) {
  if (!text.hasValue() || stored.empty()) return;
  std::string restored = text->str();
  stored.restore(restored);
  card.setText(text, std::move(restored));
}

}  // namespace tv::convert
