// Attached-card edit family: the settings of an existing
// LAYER_TREE selector (setLayerTreeSetting): selection and default paths,
// whose values carry their level ("<value>$lt$<level>", added by the script).
#include "convert/attached/family.h"

#include "convert/attached/selector_edit.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// Puts the card's ID in front of errors from the shared selector helpers, whose own messages name
// only the setting or meta key.
Error wrap(const std::string& id, const Error& e) { return errorf("attached layer tree selector %s: %w", id, e); }

}  // namespace

// Works on a decoded copy of the meta and stores it in the last step, so an error on the way
// leaves the card's text as it was.
Error applyAttachedLayerTreeSetting(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Object* setting = intentObject(edit.result(), "layerTreeSetting");
  if (setting == nullptr || setting->empty()) return Error();
  const std::string& id = payload.Card.CdID;
  if (payload.Card.CdType != payload::CardType::TreeSelector) {
    return errorf("attached card %s setLayerTreeSetting() requires a TREE_SELECTOR card (cdType=%d), got cdType=%d",
                  id, payload::cardTypeCode(payload::CardType::TreeSelector), payload.Card.CdType);
  }
  if (Error e = rejectAttachedSelectorSettingKeys(setting, {"selection", "defaultValue"}, "config")) return wrap(id, e);
  Result<json::Object> decoded = decodeAttachedSelectorMeta(payload, "layer tree selector");
  // Returned without wrap, since the message already carries the label and the card's ID.
  if (!decoded) return decoded.error();
  json::Object& meta = *decoded;
  // A missing or blank type reads as DS_ELEMENTS and is refused here too, while the message shows
  // the text as stored, which may be empty.
  if (attachedSelectorType(meta) != "LAYER_TREE") {
    return errorf("attached layer tree selector %s: setLayerTreeSetting() requires selectorType LAYER_TREE, got %s", id,
                  storedSelectorType(meta));
  }
  // A missing source or field is created empty in the decoded copy, so such a card fails at the
  // layerTreeId check below; one of another type fails right here.
  Result<json::Object*> source = attachedSelectorMetaMap(meta, "source");
  if (!source) return wrap(id, source.error());
  Result<json::Object*> field = attachedSelectorMetaMap(**source, "field");
  if (!field) return wrap(id, field.error());
  const json::Value* layerTreeID = (*field)->find("layerTreeId");
  if (layerTreeID == nullptr || !layerTreeID->isString() || unicode::trimSpace(layerTreeID->asString()).empty()) {
    return errorf("attached layer tree selector %s source.field has no layerTreeId", id);
  }

  // Both sections are checked for type and for unknown keys before either is applied. A null
  // pointer means the script left the section out, which the key check accepts.
  Result<const json::Object*> selection = attachedSelectorSettingMap(*setting, "selection");
  if (!selection) return wrap(id, selection.error());
  Result<const json::Object*> defaultValue = attachedSelectorSettingMap(*setting, "defaultValue");
  if (!defaultValue) return wrap(id, defaultValue.error());
  if (Error e = rejectAttachedSelectorSettingKeys(*selection, {"multiple", "canClear"}, "selection")) {
    return wrap(id, e);
  }
  if (Error e = rejectAttachedSelectorSettingKeys(*defaultValue, {"paths", "displayPaths"}, "defaultValue")) {
    return wrap(id, e);
  }
  if (*selection != nullptr) {
    if (const json::Value* v = (*selection)->find("multiple")) {
      Result<bool> b = attachedSelectorBool(*v, "selection.multiple");
      if (!b) return wrap(id, b.error());
      // The multiple switch sits directly on the meta, while canClear goes under its props.
      meta.set("multiSelect", *b);
    }
    if (Error e = applyAttachedSelectorCanClear(meta, **selection)) return wrap(id, e);
  }
  if (*defaultValue != nullptr) {
    Result<const json::Array*> paths = attachedTreePaths(**defaultValue, "paths");
    if (!paths) return wrap(id, paths.error());
    Result<const json::Array*> displayPaths = attachedTreePaths(**defaultValue, "displayPaths");
    if (!displayPaths) return wrap(id, displayPaths.error());
    // An empty paths list is not null: it passes and stores an empty default.
    if (*displayPaths != nullptr && *paths == nullptr) {
      return errorf("attached layer tree selector %s: defaultValue.displayPaths requires paths in the same call", id);
    }
    if (*paths != nullptr) {
      // attachedTreePaths has already made sure that every entry is itself an array, which the
      // shape comparison relies on.
      if (*displayPaths != nullptr && !treePathsMatchShape(**paths, **displayPaths)) {
        return errorf("attached layer tree selector %s: defaultValue.displayPaths must match paths shape", id);
      }
      meta.set("valueType", "FIXED_VALUE");
      meta.set("defaultValue", json::cloneInterfaceDeep(json::Value(**paths)));
      // Without display paths the labels come from the values: [["East$lt$1", "Paris$lt$2"]] is
      // stored whole as the default and shown as [["East", "Paris"]].
      meta.set("defaultDisplayValue", *displayPaths != nullptr
                                          ? json::cloneInterfaceDeep(json::Value(**displayPaths))
                                          : json::Value(layerTreeDisplayPaths(**paths)));
    }
  }
  payload.Card.setText(payload.Card.Meta, encodeEditedText(meta));
  return Error();
}

}  // namespace tv::convert
