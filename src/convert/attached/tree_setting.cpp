// Attached-card edit family: the settings of an existing TREE
// selector (setTreeSetting): selection, display, default paths and the path
// switches, then the consistency rules those switches must keep. The meta is
// written back only when every check passed.
#include "convert/attached/family.h"

#include "convert/attached/selector_edit.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"

namespace tv::convert {

namespace {

// Puts the card id in front of errors from the shared selector helpers, which are not given the
// id. The error of decodeAttachedSelectorMeta is returned as it is, since that call receives the
// whole payload.
Error wrap(const std::string& id, const Error& e) { return errorf("attached tree selector %s: %w", id, e); }

// A missing switch, or one stored as something other than a boolean, counts as off, so the
// consistency rules are triggered by a real true only.
bool isTrue(const json::Value* v) { return v != nullptr && v->isBool() && v->asBool(); }

// Asks whether a section names a key, whatever its value: {withPath: false} counts as touching
// withPath. A section that was not given (null) names nothing.
bool hasKey(const json::Object* section, std::string_view key) { return section != nullptr && section->contains(key); }

}  // namespace

// Works on a decoded copy of the meta: first the whole setting is checked for unknown keys, then
// each section is applied, then the rules are tested against stored and new values together. An
// early return at any point therefore leaves the card's text as it was.
Error applyAttachedTreeSetting(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Object* setting = intentObject(edit.result(), "treeSetting");
  // This comes before the card type check, so a card of another type without a treeSetting passes
  // through without an error.
  if (setting == nullptr || setting->empty()) return Error();
  const std::string& id = payload.Card.CdID;
  if (payload.Card.CdType != payload::CardType::TreeSelector) {
    return errorf("attached card %s setTreeSetting() requires a TREE_SELECTOR card (cdType=%d), got cdType=%d", id,
                  payload::cardTypeCode(payload::CardType::TreeSelector), payload.Card.CdType);
  }
  if (Error e =
          rejectAttachedSelectorSettingKeys(setting, {"selection", "display", "defaultValue", "path"}, "config")) {
    return wrap(id, e);
  }
  Result<json::Object> decoded = decodeAttachedSelectorMeta(payload, "tree selector");
  if (!decoded) return decoded.error();
  json::Object& meta = *decoded;
  // The card type covers selectors that are not trees in this sense too, and only the meta tells
  // them apart, so this check has to wait for the decoding.
  if (attachedSelectorType(meta) != "TREE") {
    return errorf("attached tree selector %s: setTreeSetting() requires selectorType TREE, got %s", id,
                  storedSelectorType(meta));
  }

  // Null later means that the section has nothing to apply. The rules at the end rely on this too,
  // through hasKey.
  const json::Object* selection = nullptr;
  const json::Object* display = nullptr;
  const json::Object* defaultValue = nullptr;
  const json::Object* path = nullptr;
  // Only the first pair spells out its type, and the others take it from there. A section of the
  // wrong kind ends the call before any section is applied.
  for (const auto& [key, slot] : {std::pair<std::string_view, const json::Object**>{"selection", &selection},
                                  {"display", &display},
                                  {"defaultValue", &defaultValue},
                                  {"path", &path}}) {
    Result<const json::Object*> section = attachedSelectorSettingMap(*setting, key);
    if (!section) return wrap(id, section.error());
    *slot = *section;
  }
  // The keys of all four sections are checked before the first change, so a misspelt key is
  // reported ahead of a bad value in any section.
  if (Error e = rejectAttachedSelectorSettingKeys(selection, {"multiple", "canClear"}, "selection")) return wrap(id, e);
  if (Error e = rejectAttachedSelectorSettingKeys(display, {"type", "showExclude", "showConfirm"}, "display")) {
    return wrap(id, e);
  }
  if (Error e = rejectAttachedSelectorSettingKeys(defaultValue, {"type", "paths", "displayPaths"}, "defaultValue")) {
    return wrap(id, e);
  }
  if (Error e = rejectAttachedSelectorSettingKeys(
          path, {"withPath", "anyPathEnabled", "excludeNullValue", "autoMergePath"}, "path")) {
    return wrap(id, e);
  }

  // Selection.
  if (selection != nullptr) {
    // The script's `multiple` is stored as `multiSelect`. It has to be set before the rules below
    // run, because they read the selection mode from the meta and not from the setting.
    if (const json::Value* v = selection->find("multiple")) {
      Result<bool> b = attachedSelectorBool(*v, "selection.multiple");
      if (!b) return wrap(id, b.error());
      meta.set("multiSelect", *b);
    }
    if (Error e = applyAttachedSelectorCanClear(meta, *selection)) return wrap(id, e);
  }
  // Display.
  if (display != nullptr && !display->empty()) {
    Result<json::Object*> target = attachedSelectorMetaMap(meta, "display");
    if (!target) return wrap(id, target.error());
    if (const json::Value* v = display->find("type")) {
      // The comparison is exact, so "searchbox" or "Flat" is refused.
      if (!v->isString() || (v->asString() != "SearchBox" && v->asString() != "flat")) {
        return errorf("attached tree selector %s: display.type must be SearchBox or flat", id);
      }
      (*target)->set("type", v->asString());
    }
    for (std::string_view key : {"showExclude", "showConfirm"}) {
      if (const json::Value* v = display->find(key)) {
        Result<bool> b = attachedSelectorBool(*v, sprintf("display.%s", key));
        if (!b) return wrap(id, b.error());
        (*target)->set(key, *b);
      }
    }
  }
  // Default paths.
  if (defaultValue != nullptr && !defaultValue->empty()) {
    const json::Value* type = defaultValue->find("type");
    if (type != nullptr) {
      if (!type->isString() || (type->asString() != "FIXED_VALUE" && type->asString() != "FIRST_PICK")) {
        return errorf("attached tree selector %s: defaultValue.type must be FIXED_VALUE or FIRST_PICK", id);
      }
      meta.set("valueType", type->asString());
      // Switching to FIRST_PICK empties both stored lists, so fixed paths from before do not
      // linger. FIXED_VALUE without paths changes only valueType and keeps the stored lists.
      if (type->asString() == "FIRST_PICK") {
        meta.set("defaultValue", json::Value::array());
        meta.set("defaultDisplayValue", json::Value::array());
      }
    }
    Result<const json::Array*> paths = attachedTreePaths(*defaultValue, "paths");
    if (!paths) return wrap(id, paths.error());
    Result<const json::Array*> displayPaths = attachedTreePaths(*defaultValue, "displayPaths");
    if (!displayPaths) return wrap(id, displayPaths.error());
    // The labels can only be compared with paths given alongside them; the stored paths are not
    // consulted.
    if (*displayPaths != nullptr && *paths == nullptr) {
      return errorf("attached tree selector %s: defaultValue.displayPaths requires paths in the same call", id);
    }
    if (*paths != nullptr) {
      // Paths without a type imply FIXED_VALUE. Paths together with FIRST_PICK contradict each
      // other and are refused.
      if (type != nullptr && type->asString() != "FIXED_VALUE") {
        return errorf("attached tree selector %s: defaultValue.paths requires type FIXED_VALUE", id);
      }
      if (*displayPaths != nullptr && !treePathsMatchShape(**paths, **displayPaths)) {
        return errorf("attached tree selector %s: defaultValue.displayPaths must match paths shape", id);
      }
      meta.set("valueType", "FIXED_VALUE");
      meta.set("defaultValue", json::cloneInterfaceDeep(json::Value(**paths)));
      // Without displayPaths the paths serve as their own labels: paths [["CN","BJ"]] alone puts
      // [["CN","BJ"]] in both members. Both are cloned, so the meta shares no elements with the
      // script's setting.
      meta.set("defaultDisplayValue",
               json::cloneInterfaceDeep(json::Value(*displayPaths != nullptr ? **displayPaths : **paths)));
    }
  }
  // Path switches.
  if (path != nullptr) {
    // These switches sit at the top level of the meta under the script's own names, unlike the
    // display switches, which go into a nested object.
    for (std::string_view key : {"withPath", "anyPathEnabled", "excludeNullValue", "autoMergePath"}) {
      if (const json::Value* v = path->find(key)) {
        Result<bool> b = attachedSelectorBool(*v, sprintf("path.%s", key));
        if (!b) return wrap(id, b.error());
        meta.set(key, *b);
      }
    }
  }

  // Consistency of the meta as it now stands, checked only where this
  // setting touched what a rule reads.
  const bool withPath = isTrue(meta.find("withPath"));
  // A meta without multiSelect counts as single selection.
  const bool multi = isTrue(meta.find("multiSelect"));
  const bool setsMultiple = hasKey(selection, "multiple");
  const bool setsWithPath = hasKey(path, "withPath");
  // With anyPathEnabled and withPath stored as true, a call that only sets selection.multiple to
  // true is refused here, although it names no path switch. A call that only changes the default
  // paths skips the rule, even on a card whose stored switches already conflict.
  if ((hasKey(path, "anyPathEnabled") || setsWithPath || setsMultiple) && isTrue(meta.find("anyPathEnabled")) &&
      !(withPath && !multi)) {
    return errorf("attached tree selector %s: path.anyPathEnabled requires single selection with path.withPath=true",
                  id);
  }
  // The selection mode plays no part in this rule, so setting `multiple` alone does not trigger
  // it.
  if ((hasKey(path, "excludeNullValue") || setsWithPath) && isTrue(meta.find("excludeNullValue")) && withPath) {
    return errorf("attached tree selector %s: path.excludeNullValue is only supported when path.withPath=false", id);
  }
  // The counterpart of the anyPathEnabled rule: this switch needs multi selection where that one
  // needs single selection, so a call that sets withPath or multiple cannot leave both on.
  if ((hasKey(path, "autoMergePath") || setsWithPath || setsMultiple) && isTrue(meta.find("autoMergePath")) &&
      !(withPath && multi)) {
    return errorf("attached tree selector %s: path.autoMergePath requires multi selection with path.withPath=true",
                  id);
  }
  // The display is read again from the meta, so a showExclude stored earlier counts even when this
  // call has no display section.
  const json::Value* storedDisplay = meta.find("display");
  const json::Object* metaDisplay =
      storedDisplay != nullptr && storedDisplay->isObject() ? &storedDisplay->asObject() : nullptr;
  // Going back to single selection with showExclude stored as true fails unless the same call also
  // gives display.showExclude as false.
  if ((hasKey(display, "showExclude") || setsMultiple) && metaDisplay != nullptr &&
      isTrue(metaDisplay->find("showExclude")) && !multi) {
    return errorf("attached tree selector %s: display.showExclude requires multi selection", id);
  }
  if ((hasKey(display, "showConfirm") || setsMultiple) && metaDisplay != nullptr &&
      isTrue(metaDisplay->find("showConfirm")) && !multi) {
    return errorf("attached tree selector %s: display.showConfirm requires multi selection", id);
  }
  payload.Card.setText(payload.Card.Meta, encodeEditedText(meta));
  return Error();
}

}  // namespace tv::convert
