// Attached-card edit family: the global parameter an existing
// PARAMETER selector sets (bindParameter). The script resolved the parameter;
// here the binding is written into the card's meta and chart type. Only a
// selector that is a PARAMETER selector already can be re-bound.
#include "convert/attached/family.h"

#include "convert/attached/selector_edit.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// Missing keys and values of another kind both read as an empty string. The checks in the binding
// code then reject such a dpId, name, valueType or defaultValueType, while a missing defaultValue
// passes and is stored as empty text.
std::string textMember(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

bool flagMember(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isBool() && v->asBool();
}

// A list member, copied deep; an empty list when absent or of another kind.
json::Value listMember(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isArray() ? json::cloneInterfaceDeep(*v) : json::Value::array();
}

}  // namespace

Error applyAttachedSelectorParameterBinding(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Object* binding = intentObject(edit.result(), "selectorParameterBinding");
  if (binding == nullptr) return Error();
  const std::string& id = payload.Card.CdID;
  if (payload.Card.CdType != payload::CardType::Selector) {
    return errorf("attached card %s bindParameter() requires a SELECTOR card (cdType=%d), got cdType=%d", id,
                  payload::cardTypeCode(payload::CardType::Selector), payload.Card.CdType);
  }
  // All edits go into this decoded meta. The card itself is touched only by the last two
  // assignments, so an error return anywhere before them leaves it as it was.
  Result<json::Object> decoded = decodeAttachedSelectorMeta(payload, "selector");
  if (!decoded) return decoded.error();
  json::Object& meta = *decoded;
  const std::string type = attachedSelectorType(meta);
  if (type != "PARAMETER") {
    return errorf("attached selector %s: bindParameter() requires a PARAMETER selector, got %s", id, type);
  }
  // Stands in for a parameter that is missing or not an object. Its dpId reads as empty, so the
  // check below reports the error and no null pointer is followed. It is static because param
  // keeps a reference to it.
  static const json::Object kEmpty;
  const json::Value* paramValue = binding->find("parameter");
  const json::Object& param = paramValue != nullptr && paramValue->isObject() ? paramValue->asObject() : kEmpty;
  const std::string dpID = textMember(param, "dpId");
  const std::string name = textMember(param, "name");
  // Trimming serves the test only: a dpId or name with spaces around it is accepted and stored
  // with them.
  if (unicode::trimSpace(dpID).empty() || unicode::trimSpace(name).empty()) {
    return errorf("attached selector %s: bindParameter() requires a parameter with dpId and name", id);
  }
  const std::string valueType = textMember(param, "valueType");
  if (valueType != "STRING" && valueType != "NUMBER" && valueType != "DATE") {
    return errorf("attached selector %s: bindParameter() parameter valueType %q is invalid", id, valueType);
  }
  const std::string defaultValueType = textMember(*binding, "defaultValueType");
  if (defaultValueType != "FIXED_VALUE" && defaultValueType != "TIME_MACRO") {
    return errorf("attached selector %s: bindParameter() defaultValueType %q is invalid", id, defaultValueType);
  }
  const bool customize = flagMember(param, "customize");
  const bool multiple = flagMember(param, "multiple");
  // The default text belongs to the parameter, whereas the list used for FIXED_VALUE is read from
  // the binding itself.
  const std::string defaultText = textMember(param, "defaultValue");

  Result<json::Object*> target = attachedSelectorMetaMap(meta, "parameter");
  if (!target) return errorf("attached selector %s: %w", id, target.error());
  (*target)->set("dpId", dpID);
  (*target)->set("name", name);
  (*target)->set("valueType", valueType);
  (*target)->set("defaultValue", defaultText);
  (*target)->set("customize", customize);
  (*target)->set("multiple", multiple);
  (*target)->set("optionValue", listMember(param, "optionValue"));
  (*target)->set("inheritParent", flagMember(param, "inheritParent"));

  Result<json::Object*> defaults = attachedSelectorMetaMap(meta, "defaultValue");
  if (!defaults) return errorf("attached selector %s: %w", id, defaults.error());
  // One of value and expr carries the default and the other is emptied, so nothing of the earlier
  // kind remains. With TIME_MACRO and a parameter default of "X", value becomes [] and expr
  // becomes ["X"]; with FIXED_VALUE the binding's list goes into value and expr becomes [].
  if (defaultValueType == "FIXED_VALUE") {
    (*defaults)->set("valueType", "FIXED_VALUE");
    (*defaults)->set("value", listMember(*binding, "defaultValue"));
    (*defaults)->set("expr", json::Value::array());
  } else {
    (*defaults)->set("valueType", "TIME_MACRO");
    (*defaults)->set("value", json::Value::array());
    (*defaults)->set("expr", json::Value(json::Array{json::Value(defaultText)}));
  }
  (*defaults)->erase("displayValue");
  (*defaults)->erase("firstPickLink");
  (*defaults)->erase("granularity");

  // The choices are held twice, here and as the parameter's optionValue, and each place gets its
  // own deep copy. A parameter without a list resets both to an empty one.
  meta.set("options", listMember(param, "optionValue"));

  Result<json::Object*> display = attachedSelectorMetaMap(meta, "display");
  if (!display) return errorf("attached selector %s: %w", id, display.error());
  // Only a STRING parameter without customize gets a search control. With multiple set it is
  // SearchBox, otherwise SearchList; a NUMBER or DATE parameter loses any stored type.
  if (valueType == "STRING" && !customize) {
    (*display)->set("type", multiple ? "SearchBox" : "SearchList");
  } else {
    (*display)->erase("type");
  }

  payload.Card.setText(payload.Card.Meta, encodeEditedText(meta));
  // The chart type has to agree with the multiple flag just stored in the meta: 47 when it is
  // true, 46 when it is false.
  payload.Card.ChartType = multiple ? 47 : 46;
  return Error();
}

}  // namespace tv::convert
