// Attached-card edit family: the settings of an existing
// COMBINATION selector (setCombinationSetting): clearing, display and the
// initial condition tree, which is checked here against the fields the
// stored meta binds (at most 200 conditions, compositions at most five deep).
#include "convert/attached/family.h"

#include <set>

#include "convert/attached/edit_tables.h"
#include "convert/attached/selector_edit.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// Counts conditions over the whole tree, not per composition; compositions and operators do not
// count.
constexpr int kMaxConditions = 200;
// Top-level nodes have depth 0, so compositions pass at depths 0 to 4 and fail at 5. A plain
// condition inside the fifth composition sits at depth 5 and still passes.
constexpr int kMaxCompositionDepth = 5;

Error wrap(const std::string& id, const Error& e) { return errorf("attached combination selector %s: %w", id, e); }

// A missing member and one that is not text both give empty text, so callers reject the two alike.
std::string textOfMember(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

}  // namespace

// Checks one node and, for a composition, walks its children depth first, stopping at the first
// error. `bound` holds trimmed, non-empty fdIds. `count` is shared by the whole walk and only
// grows; the caller compares it with the limit.
Error validateAttachedCombinationConditionNode(const json::Value& node, const std::set<std::string>& bound, int depth,
                                               int& count) {
  if (!node.isObject()) return errorf("defaultValue.conditions must contain condition or composition objects");
  const json::Object& obj = node.asObject();
  const std::string type = textOfMember(obj, "type");
  if (type == "condition") {
    ++count;
    static const json::Object kEmpty;
    const json::Value* valueMember = obj.find("value");
    // A missing or non-object value becomes an empty object. Its fdId then reads as empty text,
    // which is never in `bound`, so the node fails with the field error below.
    const json::Object& value = valueMember != nullptr && valueMember->isObject() ? valueMember->asObject() : kEmpty;
    if (bound.count(std::string(unicode::trimSpace(textOfMember(value, "fdId")))) == 0) {
      return errorf("condition field must be one of source.fieldSeq");
    }
    const json::Value* filterType = value.find("filterType");
    if (filterType == nullptr || !filterType->isString() ||
        !selectorFilterOperators().contains(filterType->asString())) {
      return errorf("condition.filterType is invalid");
    }
    const json::Value* filterValue = value.find("filterValue");
    if (filterValue == nullptr || !filterValue->isArray()) return errorf("condition.filterValue must be an array");
    // "not" is optional, but when present it must be a real boolean; null or a text fails.
    if (const json::Value* negated = obj.find("not"); negated != nullptr && !negated->isBool()) {
      return errorf("condition.not must be boolean");
    }
    return Error();
  }
  if (type == "composition") {
    if (depth >= kMaxCompositionDepth) return errorf("default condition nesting cannot exceed 5 levels");
    const json::Value* valueMember = obj.find("value");
    static const json::Array kNone;
    const json::Array& entries = valueMember != nullptr && valueMember->isArray() ? valueMember->asArray() : kNone;
    // Nodes and operators alternate and a node stands at both ends, so the length is odd: "A and
    // B" has 3 entries. A single node passes; an empty or missing list has 0 entries and fails
    // here.
    if (entries.size() % 2 == 0) return errorf("composition must alternate condition/composition nodes and operators");
    for (size_t i = 0; i < entries.size(); ++i) {
      if (i % 2 == 0) {
        if (Error e = validateAttachedCombinationConditionNode(entries[i], bound, depth + 1, count)) return e;
        continue;
      }
      const json::Value& op = entries[i];
      // Each operator is checked on its own, so one composition may mix "and" with "or".
      const bool isOperator = op.isObject() && textOfMember(op.asObject(), "type") == "operator" &&
                              (textOfMember(op.asObject(), "value") == "and" ||
                               textOfMember(op.asObject(), "value") == "or");
      if (!isOperator) return errorf("composition operators must be and or or");
    }
    return Error();
  }
  // Also reached by a node without a type and by an operator standing where a node belongs.
  return errorf("defaultValue.conditions has unsupported node type %q", type);
}

// Collects the fdIds that the stored selector binds, then checks every top-level node against
// them. The top-level list has no operators between its nodes, unlike a composition's. An empty
// list passes as long as at least one field is bound.
Error validateAttachedCombinationConditions(const json::Object& meta, const json::Array& conditions) {
  const json::Value* source = meta.find("source");
  if (source == nullptr || !source->isObject()) return errorf("source is required");
  std::set<std::string> bound;
  if (const json::Value* fields = source->asObject().find("fieldSeq"); fields != nullptr && fields->isArray()) {
    for (const json::Value& field : fields->asArray()) {
      if (!field.isObject()) continue;
      std::string id(unicode::trimSpace(textOfMember(field.asObject(), "fdId")));
      if (!id.empty()) bound.insert(std::move(id));
    }
  }
  if (bound.empty()) return errorf("source.fieldSeq must contain bound fields");
  int count = 0;
  for (const json::Value& node : conditions) {
    if (Error e = validateAttachedCombinationConditionNode(node, bound, 0, count)) return e;
  }
  // Tested after the walk, so an error in a node is reported before this one. Exactly 200
  // conditions pass, 201 fail.
  if (count > kMaxConditions) return errorf("defaultValue.conditions cannot contain more than 200 conditions");
  return Error();
}

// Applies the setting to a decoded copy of the meta and stores it only at the end, so an error at
// any step leaves the card's meta as it was. A missing or empty setting does nothing. Sections
// that are absent keep their stored values.
Error applyAttachedCombinationSetting(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Object* setting = intentObject(edit.result(), "combinationSetting");
  if (setting == nullptr || setting->empty()) return Error();
  const std::string& id = payload.Card.CdID;
  if (payload.Card.CdType != payload::CardType::Selector) {
    return errorf("attached card %s setCombinationSetting() requires a SELECTOR card (cdType=%d), got cdType=%d", id,
                  payload::cardTypeCode(payload::CardType::Selector), payload.Card.CdType);
  }
  if (Error e = rejectAttachedSelectorSettingKeys(setting, {"selection", "display", "defaultValue"}, "config")) {
    return wrap(id, e);
  }
  Result<json::Object> decoded = decodeAttachedSelectorMeta(payload, "combination selector");
  if (!decoded) return decoded.error();
  json::Object& meta = *decoded;
  if (attachedSelectorType(meta) != "COMBINATION") {
    return errorf("attached combination selector %s: setCombinationSetting() requires selectorType COMBINATION, got %s",
                  id, storedSelectorType(meta));
  }
  // All three sections are fetched and their keys checked before the first change to the meta. A
  // section's pointer is null when there is nothing to apply, hence the null tests further down.
  Result<const json::Object*> selection = attachedSelectorSettingMap(*setting, "selection");
  if (!selection) return wrap(id, selection.error());
  Result<const json::Object*> display = attachedSelectorSettingMap(*setting, "display");
  if (!display) return wrap(id, display.error());
  Result<const json::Object*> defaultValue = attachedSelectorSettingMap(*setting, "defaultValue");
  if (!defaultValue) return wrap(id, defaultValue.error());
  if (Error e = rejectAttachedSelectorSettingKeys(*selection, {"canClear"}, "selection")) return wrap(id, e);
  if (Error e = rejectAttachedSelectorSettingKeys(*display, {"type", "showColumnName"}, "display")) return wrap(id, e);
  if (Error e = rejectAttachedSelectorSettingKeys(*defaultValue, {"conditions"}, "defaultValue")) return wrap(id, e);

  if (*selection != nullptr) {
    if (Error e = applyAttachedSelectorCanClear(meta, **selection)) return wrap(id, e);
  }
  // An empty display object changes nothing, so the stored display is not even looked up.
  if (*display != nullptr && !(*display)->empty()) {
    Result<json::Object*> target = attachedSelectorMetaMap(meta, "display");
    if (!target) return wrap(id, target.error());
    if (const json::Value* v = (*display)->find("type")) {
      if (!v->isString() || (v->asString() != "DEFAULT" && v->asString() != "STANDARD")) {
        return errorf("attached combination selector %s: display.type must be DEFAULT or STANDARD", id);
      }
      (*target)->set("type", v->asString());
    }
    // The setting's key is showColumnName, but the meta stores it as showColName.
    if (const json::Value* v = (*display)->find("showColumnName")) {
      Result<bool> b = attachedSelectorBool(*v, "display.showColumnName");
      if (!b) return wrap(id, b.error());
      (*target)->set("showColName", *b);
    }
  }
  if (*defaultValue != nullptr) {
    // A defaultValue without "conditions" leaves the stored default alone.
    if (const json::Value* conditions = (*defaultValue)->find("conditions")) {
      if (!conditions->isArray()) {
        return errorf("attached combination selector %s: defaultValue.conditions must be an array", id);
      }
      if (Error e = validateAttachedCombinationConditions(meta, conditions->asArray())) return wrap(id, e);
      // The condition array itself becomes the meta's defaultValue, without the "conditions"
      // wrapper, and replaces the earlier default as a whole. An empty array therefore stores an
      // empty default. The deep copy keeps the meta separate from the edit's result.
      meta.set("defaultValue", json::cloneInterfaceDeep(*conditions));
    }
  }
  payload.Card.setText(payload.Card.Meta, encodeEditedText(meta));
  return Error();
}

}  // namespace tv::convert
