// The link operations of an existing plain selector, applied to the
// `asFilter` of its settings: target card IDs and, per source field, the
// field filtered on each target.
#include "convert/attached/selector_links.h"

#include <algorithm>

#include "convert/attached/family.h"
#include "convert/selector/selector_payload.h"
#include "convert/selector/selector_settings.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// Link edits run on a decoded copy of the selector's settings, which goes back into the payload
// only after every operation has succeeded. ApplyAttachedSelectorLinkOps reads the recorded
// operations, resolves each target to a card ID and hands it to the remove or add helper. An add
// works out the selector's own field, looks for the matching field on the target card, then
// records the link twice under asFilter: the ID in targetCdIds and the field in columnMappings.
// These two lists have to stay in step. Each add reads the settings left by the operations before
// it, so their order matters.
constexpr std::string_view kPlaceholderFdID = "SELECTOR_FPH";

// An absent key, a value of another kind and an empty text all come back as "", so callers test
// for emptiness and cannot tell these cases apart.
std::string textMember(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// One recorded addLink or removeLink.
struct LinkOp {
  // Stays unset when the entry has no targetIndex key, which keeps "no index" apart from index 0,
  // a valid position.
  std::optional<int64_t> targetIndex;
  std::string targetID;
  // When blank, the add looks for a field with the selector's own name instead.
  std::string targetFieldName;
};

std::vector<LinkOp> linkOps(const runtime::AttachedCardResult& result, std::string_view key) {
  std::vector<LinkOp> ops;
  const json::Array* list = intentList(result, key);
  if (list == nullptr) return ops;
  for (const json::Value& entry : *list) {
    LinkOp op;
    if (entry.isObject()) {
      const json::Object& obj = entry.asObject();
      if (const json::Value* index = obj.find("targetIndex")) op.targetIndex = json::intFromInterface(*index);
      op.targetID = textMember(obj, "targetId");
      op.targetFieldName = textMember(obj, "targetFieldName");
    }
    // An entry that is no object still adds a blank op. Resolving its target then fails with "link
    // target is empty", so a malformed entry stops the edit instead of being skipped.
    ops.push_back(std::move(op));
  }
  return ops;
}

// The selector's type, its source field object, the source field's name and
// its fdId.
struct SelectorInfo {
  std::string type;
  // Goes into new column mappings as it is. Its fdId is the key by which existing mappings are
  // matched, and it can be SELECTOR_FPH while fieldID below holds the actual field ID.
  json::Object sourceField;
  std::string name;
  // Used to find the target's field, and as the target field itself when none is found. May be
  // empty.
  std::string fieldID;
};

// Combines two sources: the sourceField of the first stored column mapping that has one, and the
// card meta. The stored one is preferred for the name, the meta for the field ID. Called once per
// add, so a later add in the same run sees the mapping written by an earlier one.
Result<SelectorInfo> attachedSelectorInfo(const payload::CardPayload& payload, const json::Object& settings) {
  SelectorInfo info;
  if (const json::Value* asFilter = settings.find("asFilter"); asFilter != nullptr && asFilter->isObject()) {
    if (const json::Value* mappings = asFilter->asObject().find("columnMappings");
        mappings != nullptr && mappings->isArray()) {
      for (const json::Value& mapping : mappings->asArray()) {
        const json::Value* source = mapping.isObject() ? mapping.asObject().find("sourceField") : nullptr;
        if (source != nullptr && source->isObject()) {
          info.sourceField = source->asObject();  // a shallow copy
          break;
        }
      }
    }
  }
  json::Object meta;
  // With a blank meta the type stays empty, and the name and field ID can come only from the
  // stored mapping.
  if (!isBlankText(payload.Card.Meta)) {
    Result<std::optional<json::Object>> decoded = json::decodeAttachedJSONMap(payload.Card.Meta->whole().view());
    if (!decoded) return errorf("decode attached selector meta: %w", decoded.error());
    if (*decoded) meta = std::move(**decoded);
  }
  info.type = trimmed(textMember(meta, "selectorType"));
  std::string dsID;
  json::Object field;
  if (const json::Value* source = meta.find("source"); source != nullptr && source->isObject()) {
    dsID = textMember(source->asObject(), "dsId");
    if (const json::Value* f = source->asObject().find("field"); f != nullptr && f->isObject()) field = f->asObject();
  }
  info.name = textMember(info.sourceField, "name");
  if (info.name.empty()) info.name = textMember(field, "name");
  // Only a TIME_MACRO selector falls back to the card's name; for other types the name may stay
  // empty.
  if (info.name.empty() && info.type == "TIME_MACRO") info.name = payload.Card.Name;
  info.fieldID = textMember(field, "fdId");
  // Must come before the fallback below: only the meta's ID is converted, while an ID taken from a
  // stored mapping is used unchanged.
  if (info.type == "CALENDAR") info.fieldID = rootDateFdID(info.fieldID, textMember(field, "granularity"));
  if (info.fieldID.empty()) {
    std::string stored = textMember(info.sourceField, "fdId");
    // The placeholder names no field of a dataset, so it is not accepted as the field ID. fieldID
    // then stays empty, and an add succeeds only if a field is found on the target card.
    if (stored != kPlaceholderFdID) info.fieldID = stored;
  }
  // No stored mapping, so the source field is built from the meta. For example, a CALENDAR
  // selector with field f1 gets fdId SELECTOR_FPH here, while info.fieldID keeps the ID derived
  // from f1.
  if (info.sourceField.empty()) {
    info.sourceField.set("name", info.name);
    info.sourceField.set("fdId", info.type == "CALENDAR" || info.type == "TIME_MACRO" ? std::string(kPlaceholderFdID)
                                                                                      : info.fieldID);
    info.sourceField.set("dsId", dsID);
  } else {
    // Only missing keys are filled in. The stored fdId is left alone because changing it would
    // stop this source field from matching its own mapping, and the add would start a second one.
    if (!info.sourceField.contains("name")) info.sourceField.set("name", info.name);
    if (!info.sourceField.contains("dsId") && !dsID.empty()) info.sourceField.set("dsId", dsID);
  }
  return info;
}

// Keeps one mapping per source fdId and, inside it, one target field per card. Adding c1 with
// field a and then c1 with field b leaves a single c1 entry filtering b; adding c2 afterwards
// appends to the same targetFields list.
void attachedSelectorAddColumnMapping(json::Object& asFilter, const json::Object& sourceField,
                                      const std::string& targetID, const std::string& dsID, const std::string& fdID,
                                      const std::string& name) {
  const std::string sourceKey = textMember(sourceField, "fdId");
  json::Object target;
  target.set("name", name);
  target.set("fdId", fdID);
  target.set("dsId", dsID);
  target.set("cdId", targetID);
  json::Array mappings;
  if (const json::Value* stored = asFilter.find("columnMappings"); stored != nullptr && stored->isArray()) {
    // The edit is made on a copy of the list, so it takes effect only through the set on asFilter,
    // both in the loop and at the end.
    mappings = stored->asArray();
  }
  for (json::Value& mapping : mappings) {
    if (!mapping.isObject()) continue;
    const json::Value* source = mapping.asObject().find("sourceField");
    if (source == nullptr || !source->isObject() || textMember(source->asObject(), "fdId") != sourceKey) continue;
    json::Array fields;
    if (const json::Value* stored = mapping.asObject().find("targetFields"); stored != nullptr && stored->isArray()) {
      fields = stored->asArray();
    }
    auto same = std::find_if(fields.begin(), fields.end(), [&](const json::Value& f) {
      return f.isObject() && textMember(f.asObject(), "cdId") == targetID;
    });
    if (same != fields.end()) {
      *same = json::Value(std::move(target));
    } else {
      fields.push_back(json::Value(std::move(target)));
    }
    mapping.asObject().set("targetFields", json::Value(std::move(fields)));
    asFilter.set("columnMappings", json::Value(std::move(mappings)));
    return;
  }
  // No mapping has this source field yet, so a new one starts with this target as its only entry.
  json::Object added;
  added.set("sourceField", json::Value(json::Object(sourceField)));
  added.set("targetFields", json::Value(json::Array{json::Value(std::move(target))}));
  mappings.push_back(json::Value(std::move(added)));
  asFilter.set("columnMappings", json::Value(std::move(mappings)));
}

// Takes the card out of both lists, across the mappings of every source field. A card that was not
// linked is no error.
void attachedSelectorRemoveLink(json::Object& settings, const std::string& targetID) {
  json::Value* asFilterValue = settings.find("asFilter");
  if (asFilterValue == nullptr || !asFilterValue->isObject() || trimmed(targetID).empty()) return;
  json::Object& asFilter = asFilterValue->asObject();
  std::vector<std::string> ids;
  if (const json::Value* stored = asFilter.find("targetCdIds")) ids = json::stringSliceFromInterface(*stored);
  ids.erase(std::remove(ids.begin(), ids.end(), targetID), ids.end());
  asFilter.set("targetCdIds", json::stringSliceToInterface(ids));
  json::Array kept;
  if (const json::Value* stored = asFilter.find("columnMappings"); stored != nullptr && stored->isArray()) {
    for (const json::Value& mapping : stored->asArray()) {
      if (!mapping.isObject()) continue;
      json::Object copy = mapping.asObject();
      json::Array fields;
      if (const json::Value* targets = copy.find("targetFields"); targets != nullptr && targets->isArray()) {
        for (const json::Value& f : targets->asArray()) {
          if (f.isObject() && textMember(f.asObject(), "cdId") != targetID) fields.push_back(f);
        }
      }
      // A mapping left without targets is dropped whole, including one that had none before this
      // removal.
      if (fields.empty()) continue;
      copy.set("targetFields", json::Value(std::move(fields)));
      kept.push_back(json::Value(std::move(copy)));
    }
  }
  asFilter.set("columnMappings", json::Value(std::move(kept)));
  // Removing c1 from targetCdIds ["c1"] drops all of asFilter, so a following add rebuilds the
  // source field from the meta. The local asFilter refers into settings, so this erase has to stay
  // the last step.
  if (ids.empty()) settings.erase("asFilter");
}

// Whether the selector's asFilter already filters the target card by the
// same field from the same source field: an add that would change nothing.
bool alreadyFilters(const json::Object& asFilter, const json::Object& sourceField, const std::string& targetID,
                    const std::string& dsID, const std::string& fdID) {
  const json::Value* stored = asFilter.find("targetCdIds");
  // Both records must agree: a card listed in targetCdIds without a matching mapping, or the
  // reverse, does not count as already linked.
  if (stored == nullptr) return false;
  const std::vector<std::string> ids = json::stringSliceFromInterface(*stored);
  if (std::find(ids.begin(), ids.end(), targetID) == ids.end()) return false;
  const json::Value* mappings = asFilter.find("columnMappings");
  if (mappings == nullptr || !mappings->isArray()) return false;
  const std::string sourceKey = textMember(sourceField, "fdId");
  for (const json::Value& mapping : mappings->asArray()) {
    if (!mapping.isObject()) continue;
    const json::Value* source = mapping.asObject().find("sourceField");
    if (source == nullptr || !source->isObject() || textMember(source->asObject(), "fdId") != sourceKey) continue;
    const json::Value* fields = mapping.asObject().find("targetFields");
    if (fields == nullptr || !fields->isArray()) return false;
    for (const json::Value& f : fields->asArray()) {
      if (f.isObject() && textMember(f.asObject(), "cdId") == targetID) {
        return textMember(f.asObject(), "fdId") == fdID && textMember(f.asObject(), "dsId") == dsID;
      }
    }
    // The first mapping with this source fdId decides, because that is also the one
    // attachedSelectorAddColumnMapping would edit.
    return false;
  }
  return false;
}

// The target of an op as the script wrote it: 2 or "c1".
std::string writtenTarget(const LinkOp& op) {
  // The ID takes precedence over the index, as it does when the target is resolved.
  if (!trimmed(op.targetID).empty()) return sprintf("%q", trimmed(op.targetID));
  return op.targetIndex ? std::to_string(*op.targetIndex) : std::string();
}

// `warnings` gets a line when the selector filters the card by that field
// already, so the add changes nothing.
Error attachedSelectorAddLink(json::Object& settings, const payload::CardPayload& payload, const LinkOp& op,
                              const std::vector<std::string>& layoutCardIDs,
                              const std::map<std::string, payload::CardPayload*>& payloads,
                              const SchemaMap& schemas, std::vector<std::string>* warnings) {
  // Everything that can fail comes before the first change to settings.
  Result<std::string> targetID = resolveAttachedSelectorLinkTargetID(op.targetIndex, op.targetID, layoutCardIDs);
  if (!targetID) return targetID.error();
  const std::string& id = payload.Card.CdID;
  auto found = payloads.find(*targetID);
  if (found == payloads.end() || found->second == nullptr) {
    return errorf("attached selector %s addLink(%q) references an unknown registered card", id, *targetID);
  }
  const payload::CardPayload& target = *found->second;
  if (!isSelectorLinkTargetKind(target)) {
    return errorf(
        "attached selector %s addLink(%q) points to %s; selector linkage only supports chart, MetricChart, or DuPont "
        "child chart targets",
        id, *targetID, selectorTargetKind(&target));
  }
  Result<SelectorInfo> info = attachedSelectorInfo(payload, settings);
  if (!info) return info.error();
  std::string wanted = trimmed(op.targetFieldName);
  if (wanted.empty()) wanted = info->name;
  // Tried even when the script named no field, since wanted then holds the selector's own name and
  // the selector's field ID and type are passed along too.
  SelectorTargetField field = findSelectorTargetField(target, wanted, info->fieldID, info->type, schemas);
  const std::string targetDsID = target.Card.DsID.valueOr(std::string());
  std::string fdID, name, dsID;
  if (!field.FdID.empty()) {
    fdID = field.FdID;
    name = field.Name.empty() ? wanted : field.Name;
    dsID = field.DsID;
  } else {
    // Without a match, the selector's own field ID is assumed to apply on the target, paired with
    // the target card's dataset. The add fails only when that ID is empty as well.
    if (info->fieldID.empty()) {
      return errorf(
          "attached selector %s addLink(%q) could not infer target field; pass addLink(cardId, targetFieldName)", id,
          *targetID);
    }
    fdID = info->fieldID;
    name = wanted;
    dsID = targetDsID;
  }
  if (dsID.empty()) dsID = targetDsID;
  json::Value* asFilterValue = settings.find("asFilter");
  if (asFilterValue == nullptr || !asFilterValue->isObject()) {
    settings.set("asFilter", json::Value::object());
    // Looked up again because the earlier pointer was null or pointed at the value just replaced.
    asFilterValue = settings.find("asFilter");
  }
  json::Object& asFilter = asFilterValue->asObject();
  if (warnings != nullptr && alreadyFilters(asFilter, info->sourceField, *targetID, dsID, fdID)) {
    const std::string written = writtenTarget(op);
    warnings->push_back(sprintf("attached selector %s addLink(%s): the selector already links card %q (it filters "
                                "its field %q); nothing changes (removeLink(%s) takes the link away)",
                                id, written, *targetID, name, written));
  }
  std::vector<std::string> ids;
  if (const json::Value* stored = asFilter.find("targetCdIds")) ids = json::stringSliceFromInterface(*stored);
  // Adding a card twice keeps one ID, while the mapping below is still updated and may change the
  // filtered field.
  if (std::find(ids.begin(), ids.end(), *targetID) == ids.end()) ids.push_back(*targetID);
  asFilter.set("targetCdIds", json::stringSliceToInterface(ids));
  attachedSelectorAddColumnMapping(asFilter, info->sourceField, *targetID, dsID, fdID, name);
  return Error();
}

}  // namespace

Result<std::string> resolveAttachedSelectorLinkTargetID(std::optional<int64_t> targetIndex,
                                                        const std::string& targetID,
                                                        const std::vector<std::string>& layoutCardIDs) {
  std::string id = trimmed(targetID);
  // A given ID is returned without checking that the card exists; an add checks that itself, a
  // remove does not. With ID " c1 " and index 2 the result is c1.
  if (!id.empty()) return id;
  if (!targetIndex) return errorf("attached selector link target is empty");
  const int64_t count = static_cast<int64_t>(layoutCardIDs.size());
  // With three cards, index 3 fails and the message names positions 0-2. Negative values must be
  // caught here, before the cast to size_t turns them into huge positions.
  if (*targetIndex < 0 || *targetIndex >= count) {
    return errorf("attached selector link references card index %d but only %d layout card(s) are registered%s; "
                  "an attached selector counts every registered card, itself and the other selectors included, from "
                  "0 in the order the scripts run",
                  *targetIndex, count,
                  count == 0 ? std::string() : count == 1 ? std::string(" (position 0)") : sprintf(" (positions 0-%d)", count - 1));
  }
  id = trimmed(layoutCardIDs[static_cast<size_t>(*targetIndex)]);
  if (id.empty()) {
    return errorf("attached selector link references card index %d but that registered card has no ID", *targetIndex);
  }
  return id;
}

Error ApplyAttachedSelectorLinkOps(payload::CardPayload& payload, const runtime::AttachedCardResult& result,
                                   const std::vector<std::string>& layoutCardIDs,
                                   const std::map<std::string, payload::CardPayload*>& payloads,
                                   const SchemaMap& schemas, std::vector<std::string>* warnings) {
  const std::vector<LinkOp> adds = linkOps(result, "selectorLinkAdds");
  const std::vector<LinkOp> removes = linkOps(result, "selectorLinkRemoves");
  const bool clear = intentFlag(result, "clearSelectorLinks");
  // Comes before the card type check, so cards of other kinds pass untouched as long as they
  // record no link operation.
  if (adds.empty() && removes.empty() && !clear) return Error();
  const std::string& id = payload.Card.CdID;
  switch (payload::CardType(payload.Card.CdType)) {
    case payload::CardType::Selector:
      break;
    case payload::CardType::TreeSelector:
    case payload::CardType::MergeSelector:
    case payload::CardType::CustomSelector:
      return errorf("attached card %s is a %s; addLink/removeLink/clearLinks currently only support plain selectors",
                    id, selectorTargetKind(&payload));
    default:
      return errorf("attached card %s is %s; addLink/removeLink/clearLinks only apply to selector cards", id,
                    selectorTargetKind(&payload));
  }
  std::optional<std::string> text;
  if (payload.Card.Settings.hasValue()) text = payload.Card.Settings->str();
  Result<json::Object> settings = json::attachedCardJSONMap(text, "attached selector settings");
  if (!settings) return settings.error();
  // Also discards the stored source field, so adds after a clear take it from the meta.
  if (clear) settings->erase("asFilter");
  std::vector<std::string> told;  // kept only when every op applies
  for (const LinkOp& op : removes) {
    Result<std::string> targetID = resolveAttachedSelectorLinkTargetID(op.targetIndex, op.targetID, layoutCardIDs);
    if (!targetID) return targetID.error();
    attachedSelectorRemoveLink(*settings, *targetID);
  }
  // Adds run after the removes, so a card named in both ends up linked. Indexes mean the same card
  // in both loops, because layoutCardIDs does not change.
  for (const LinkOp& op : adds) {
    if (Error e = attachedSelectorAddLink(*settings, payload, op, layoutCardIDs, payloads, schemas, &told)) return e;
  }
  // Keeps the rule that an asFilter object is stored only when it names at least one target card.
  if (const json::Value* asFilter = settings->find("asFilter"); asFilter != nullptr && asFilter->isObject()) {
    const json::Value* ids = asFilter->asObject().find("targetCdIds");
    if (ids == nullptr || json::stringSliceFromInterface(*ids).empty()) settings->erase("asFilter");
  }
  // The only write to the payload. Every failure above returns first, which is what leaves the
  // stored settings unchanged on error.
  payload.Card.setText(payload.Card.Settings, encodeEditedText(*settings));
  if (warnings != nullptr) warnings->insert(warnings->end(), told.begin(), told.end());
  return Error();
}

}  // namespace tv::convert
