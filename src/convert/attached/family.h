// The edit families of an existing card (attachCard) and what they share.
//
// The attached-card driver (attached_driver.h) runs the families in one
// fixed order, each one stage. Every stage has the same shape:
//
//   Error applyAttached<Family>(payload::CardPayload& payload, AttachedEdit& edit);
//
// It reads its intents from `edit.result()` (the registered record, see the
// intent readers below), edits `payload` and returns no error, or its own
// message (returned unwrapped by the driver, which then gives no payload).
// A family whose intent is empty leaves the payload alone. The driver hands
// each stage a copy of the payload and keeps it only when the stage
// succeeds, so a failing stage never leaves a half-edited payload behind.
//
// Stored JSON texts (card meta, settings, dataset info) are edited through
// decodeEditedText / encodeEditedText: decoded with every number kept as
// its literal text, edited as a tree and written back compact with keys in
// byte order. Texts a family does not touch stay byte for byte.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"
#include "base/json/json_stored_texts.h"

namespace tv::convert {

// What a family stage gets besides the payload: the attached result, the
// script directory relative paths start from, the run's dataset schemas,
// and what earlier stages left for later ones.
class AttachedEdit {
 public:
  AttachedEdit(const runtime::AttachedCardResult& result, std::string scriptDir, const SchemaMap& schemas)
      : result_(&result), scriptDir_(std::move(scriptDir)), schemas_(&schemas) {}

  // The result whose intents the families apply: the registered one, or the
  // copy with planned zone operations once the calculated-field plan made one.
  const runtime::AttachedCardResult& result() const { return *result_; }
  const std::string& cardID() const { return result_->CardID; }
  const std::string& scriptDir() const { return scriptDir_; }
  const SchemaMap& schemas() const { return *schemas_; }

  // Replaces the result for the later stages by a changed copy (kept alive
  // here); the registered result itself is never changed.
  void replaceResult(std::shared_ptr<const runtime::AttachedCardResult> copy) {
    replaced_ = std::move(copy);
    result_ = replaced_.get();
  }

  // The card's dataset schema (the dataset-schema stage), or nullptr when
  // there is none.
  const runtime::DatasetSchema* Schema = nullptr;
  // The calculated fields that the calculated-field plan made (field
  // objects), for the stage that writes them into the dataset info; absent
  // when no plan was made.
  std::optional<json::Array> CalculatedFieldPlan;

 private:
  const runtime::AttachedCardResult* result_;
  std::shared_ptr<const runtime::AttachedCardResult> replaced_;
  std::string scriptDir_;
  const SchemaMap* schemas_;
};

// The signature of every family stage.
using AttachedFamilyStage = Error (*)(payload::CardPayload& payload, AttachedEdit& edit);

// ---- the families, in the driver's order (attachedFamilies()) ----------------------------

Error applyAttachedDataLabelSwitchesOn(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedProps(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedThemeColorOps(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedDataLabelSwitchesOff(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedSettings(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedSelectorParameterBinding(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedSelectorSetting(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedTreeSetting(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedLayerTreeSetting(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedCombinationSetting(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedSummary(payload::CardPayload& payload, AttachedEdit& edit);
Error lookUpAttachedDatasetSchema(payload::CardPayload& payload, AttachedEdit& edit);
Error planAttachedCalculatedFields(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedZoneOps(payload::CardPayload& payload, AttachedEdit& edit);
Error writeAttachedCalculatedFields(payload::CardPayload& payload, AttachedEdit& edit);
Error normalizeAttachedChartPropertiesStage(payload::CardPayload& payload, AttachedEdit& edit);
Error normalizeAttachedCustomLegend(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedGrandTotal(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedContentOps(payload::CardPayload& payload, AttachedEdit& edit);
Error applyAttachedCurrencySymbols(payload::CardPayload& payload, AttachedEdit& edit);

// The split setting of the meta's props (chartMain.props.splitSetting),
// shared by the props and settings families: `value` must be an object; the defaults
// isolatedChartTooltip true and titleFormat {"fontFamily": "sans-serif"}
// are filled first, then the value is deep-merged over it.
Error applyAttachedCardSplitSetting(payload::CardPayload& payload, const json::Value& value);
// Takes splitSetting (when present) out of a props or settings patch and
// applies it so.
Error takeAttachedSplitSetting(payload::CardPayload& payload, json::Object& patch);

// One family stage with the name that tests and messages use.
struct AttachedFamily {
  std::string_view Name;
  AttachedFamilyStage Apply;
};
// The stages in the order the driver runs them.
const std::array<AttachedFamily, 20>& attachedFamilies();

// ---- intent readers (the record's keys, see the attachCard builder) ----------------------

// The member as the kind asked for; nullptr when it is missing, null or of
// another kind.
const json::Object* intentObject(const runtime::AttachedCardResult& result, std::string_view key);
const json::Array* intentList(const runtime::AttachedCardResult& result, std::string_view key);
// A boolean member; false when missing or of another kind.
bool intentFlag(const runtime::AttachedCardResult& result, std::string_view key);
// True when the member is a non-empty object or list, or true.
bool hasIntent(const runtime::AttachedCardResult& result, std::string_view key);

// The name of the card's chart type code ("PIE"); "" for a card without
// one or with a code the chart type codes lack.
std::string_view attachedChartTypeName(const payload::CardPayload& payload);

// ---- stored JSON texts -------------------------------------------------------------------

// True when the text is absent or holds only white space.
bool isBlankText(const payload::Opt<SharedText>& text);
bool isBlankText(const payload::Opt<payload::CardText>& text);

// Decodes a stored JSON text for editing (numbers kept as their literal
// text). The text must be one JSON object: invalid JSON, another kind of
// value, the literal null or anything after the value fails as
// "<context>: <cause>", e.g. "decode attached card meta: ...". An absent
// text reads as "" and fails the same way; callers that accept a missing
// text test isBlankText first.
Result<json::Object> decodeEditedText(const payload::Opt<SharedText>& text, std::string_view context);
Result<json::Object> decodeEditedText(const payload::Opt<payload::CardText>& text, std::string_view context);
// The tree written back: compact, object keys in byte order, every exact
// number as it was read.
std::string encodeEditedText(const json::Object& tree);
// Puts the stored forms back into a text of `card` (json::StoredTextForms::
// restore); a text absent, or with no stored form to put back, is left as
// it is.
void restoreStoredForms(payload::CardMetaPayload& card, payload::Opt<payload::CardText>& text,
                        const json::StoredTextForms& stored);

}  // namespace tv::convert
