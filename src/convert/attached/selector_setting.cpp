// Attached-card edit family: the selector settings of an existing
// plain selector (setSelectorSetting). The script only records the wish;
// here every rule that depends on the stored selector type is applied to the
// card's meta, which is written back only when every check passed.
#include "convert/attached/family.h"

#include <algorithm>

#include "convert/attached/edit_tables.h"
#include "convert/attached/selector_edit.h"
#include "convert/selector/selector_payload.h"
#include "payload/code_tables.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// A sub-object counts only when it has keys.
bool present(const json::Object* obj) { return obj != nullptr && !obj->empty(); }

// The error of a shared routine, wrapped with the card.
Error wrap(const std::string& cardID, const Error& e) { return errorf("attached selector %s: %w", cardID, e); }

// The pointers are borrowed from the setting object, which must outlive this struct. A null member
// means the section was absent or had no keys, and the apply functions for selection, display,
// calendar and timeMacro run only when their member is set.
struct Sections {
  const json::Object* selection = nullptr;
  const json::Object* display = nullptr;
  const json::Object* defaultValue = nullptr;
  const json::Object* calendar = nullptr;
  const json::Object* timeMacro = nullptr;
};

// The shapes of the sub-objects and their keys.
Result<Sections> readSections(const json::Object& setting, const std::string& id, bool textMatch) {
  Sections s;
  const std::pair<std::string_view, const json::Object**> order[] = {{"selection", &s.selection},
                                                                     {"display", &s.display},
                                                                     {"defaultValue", &s.defaultValue},
                                                                     {"calendar", &s.calendar},
                                                                     {"timeMacro", &s.timeMacro}};
  // The shape of all five sections is checked before any of their keys. An empty section ends up
  // as null, so a setting with an empty calendar object on a selector that is not a CALENDAR does
  // not run into the calendar type error.
  for (const auto& [key, slot] : order) {
    Result<const json::Object*> obj = attachedSelectorSettingMap(setting, key);
    if (!obj) return wrap(id, obj.error());
    *slot = present(*obj) ? *obj : nullptr;
  }
  if (Error e = rejectAttachedSelectorSettingKeys(
          s.selection, {"multiple", "showSelectAll", "canClear", "firstPickLink"}, "selection")) {
    return wrap(id, e);
  }
  if (Error e = rejectAttachedSelectorSettingKeys(s.display, {"type", "showColumnName"}, "display")) return wrap(id, e);
  if (Error e =
          rejectAttachedSelectorSettingKeys(s.defaultValue, {"type", "values", "displayValues"}, "defaultValue")) {
    return wrap(id, e);
  }
  // A narrower second pass for TEXT_MATCH. The key type gets through the general check above and
  // fails here with the TEXT_MATCH wording, while an unknown key has already failed with the
  // general one.
  if (textMatch) {
    if (Error e = rejectAttachedSelectorSettingKeys(s.defaultValue, {"values"}, "defaultValue")) {
      return errorf("attached selector %s: TEXT_MATCH %w", id, e);
    }
  }
  if (Error e = rejectAttachedSelectorSettingKeys(s.calendar, {"granularities", "defaultGranularity"}, "calendar")) {
    return wrap(id, e);
  }
  if (Error e = rejectAttachedSelectorSettingKeys(s.timeMacro, {"options", "defaultName"}, "timeMacro")) {
    return wrap(id, e);
  }
  return s;
}

// The default value of the selector types other than TEXT_MATCH.
Error applyDefault(json::Object& meta, const Sections& s, const std::string& id, const std::string& type,
                   json::Object*& defaults) {
  // The caller also comes here for calendar settings and for firstPickLink, even when no
  // defaultValue was given, which is why the message names more than the default value.
  if (type == "TIME_MACRO" || type == "PARAMETER") {
    return errorf("attached selector %s: defaultValue/calendar settings are not supported by %s selectors", id, type);
  }
  Result<json::Object*> obj = attachedSelectorMetaMap(meta, "defaultValue");
  if (!obj) return wrap(id, obj.error());
  // The object is handed out before the early return below, because the firstPickLink and calendar
  // steps work on it even when the call has no defaultValue section.
  defaults = *obj;
  if (s.defaultValue == nullptr) return Error();
  const json::Value* typeValue = s.defaultValue->find("type");
  std::string mode;
  // The mode stays empty when no type is given. That is legal and means that only values, if there
  // are any, change the default.
  if (typeValue != nullptr) {
    if (!typeValue->isString() || (typeValue->asString() != "FIRST_PICK" && typeValue->asString() != "FIXED_VALUE" &&
                                   typeValue->asString() != "ALL")) {
      return errorf("attached selector %s: setSelectorSetting().defaultValue.type %q is invalid", id, *typeValue);
    }
    mode = typeValue->asString();
  }
  Result<std::optional<json::Array>> values = attachedSelectorValueArray(*s.defaultValue, "values");
  if (!values) return wrap(id, values.error());
  Result<std::optional<json::Array>> displayValues = attachedSelectorValueArray(*s.defaultValue, "displayValues");
  if (!displayValues) return wrap(id, displayValues.error());
  // Labels cannot come without values, and values go only with FIXED_VALUE or with no type at all.
  // Values given together with ALL or FIRST_PICK would contradict the mode, so they are refused.
  if (values->has_value() || displayValues->has_value()) {
    if (!values->has_value()) {
      return errorf("attached selector %s: defaultValue.displayValues requires values in the same call", id);
    }
    if (typeValue != nullptr && mode != "FIXED_VALUE") {
      return errorf("attached selector %s: defaultValue.values requires type FIXED_VALUE", id);
    }
  }
  // Labels pair with values by position: three values with two labels fail. An explicitly empty
  // label list is exempt from the count and is stored as empty.
  if (displayValues->has_value() && !(*displayValues)->empty() && (*displayValues)->size() != (*values)->size()) {
    return errorf("attached selector %s: defaultValue.displayValues count (%d) must match values count (%d)", id,
                  (*displayValues)->size(), (*values)->size());
  }
  json::Object& dv = *defaults;
  // ALL is not stored under its own name. It becomes FIXED_VALUE with empty lists, so the meta
  // alone no longer tells that ALL was asked for.
  if (mode == "ALL") {
    dv.set("valueType", "FIXED_VALUE");
    dv.set("value", json::Value::array());
    dv.set("displayValue", json::Value::array());
    dv.set("expr", json::Value::array());
    dv.erase("firstPickLink");
  } else if (mode == "FIRST_PICK") {
    // Unlike the other two modes, this one leaves a stored firstPickLink in place, since the link
    // belongs to FIRST_PICK. The selection step may still overwrite it.
    dv.set("valueType", "FIRST_PICK");
    dv.set("value", json::Value::array());
    dv.set("displayValue", json::Value::array());
    dv.set("expr", json::Value::array());
  } else if (mode == "FIXED_VALUE") {
    // Without values in the same call, the value lists already in the meta stay as they are; only
    // the mode changes and the link is dropped.
    dv.set("valueType", "FIXED_VALUE");
    dv.erase("firstPickLink");
  }
  // Giving values alone also switches the selector to FIXED_VALUE, so a stored FIRST_PICK does not
  // survive them.
  if (values->has_value()) {
    dv.set("valueType", "FIXED_VALUE");
    dv.set("value", json::cloneInterfaceDeep(json::Value(**values)));
    // When labels are left out, the values serve as their own labels: values ["a", "b"] give
    // displayValue ["a", "b"]. An empty label list that was given is used as it is.
    const json::Array& shown = displayValues->has_value() ? **displayValues : **values;
    dv.set("displayValue", json::cloneInterfaceDeep(json::Value(shown)));
    dv.erase("firstPickLink");
  }
  return Error();
}

// The selection switches.
Error applySelection(json::Object& meta, const Sections& s, const std::string& id, const std::string& type,
                     json::Object* defaults, std::optional<int64_t>& chartType) {
  // The caller must have checked that the selection section is present. The same holds for the
  // display, calendar and time-macro functions and their sections.
  const json::Object& sel = *s.selection;
  if (const json::Value* v = sel.find("multiple")) {
    if (type != "DS_ELEMENTS") {
      return errorf("attached selector %s: selection.multiple is only valid for DS_ELEMENTS selectors", id);
    }
    Result<bool> b = attachedSelectorBool(*v, "selection.multiple");
    if (!b) return wrap(id, b.error());
    meta.set("multiSelect", *b);
    // The chart type lives on the card and not in the meta, so it is passed back for the caller to
    // store once the remaining sections have been accepted: 47 for multiple selection, 46 for
    // single.
    chartType = *b ? 47 : 46;
  }
  if (const json::Value* v = sel.find("showSelectAll")) {
    if (type != "DS_ELEMENTS") {
      return errorf("attached selector %s: selection.showSelectAll is only valid for DS_ELEMENTS selectors", id);
    }
    Result<bool> b = attachedSelectorBool(*v, "selection.showSelectAll");
    if (!b) return wrap(id, b.error());
    Result<json::Object*> display = attachedSelectorMetaMap(meta, "display");
    if (!display) return wrap(id, display.error());
    (*display)->set("showSelectAll", *b);
  }
  if (Error e = applyAttachedSelectorCanClear(meta, sel)) return wrap(id, e);
  if (const json::Value* v = sel.find("firstPickLink")) {
    Result<bool> b = attachedSelectorBool(*v, "selection.firstPickLink");
    if (!b) return wrap(id, b.error());
    // The default-value rules ran (a firstPickLink key makes them needed),
    // so the default object exists.
    const json::Value* valueType = defaults != nullptr ? defaults->find("valueType") : nullptr;
    // The test reads the value type after the default-value step, so one call can set type
    // FIRST_PICK and the link together. Under FIRST_PICK either boolean is stored. Under another
    // type, true is an error and false just removes the key.
    if (valueType != nullptr && valueType->isString() && valueType->asString() == "FIRST_PICK") {
      defaults->set("firstPickLink", *b);
    } else if (*b) {
      return errorf("attached selector %s: selection.firstPickLink=true requires defaultValue.type FIRST_PICK", id);
    } else if (defaults != nullptr) {
      defaults->erase("firstPickLink");
    }
  }
  return Error();
}

// The display.
Error applyDisplay(json::Object& meta, const Sections& s, const std::string& id, const std::string& type) {
  Result<json::Object*> display = attachedSelectorMetaMap(meta, "display");
  if (!display) return wrap(id, display.error());
  if (const json::Value* v = s.display->find("type")) {
    if (type != "DS_ELEMENTS") {
      return errorf("attached selector %s: display.type is only valid for DS_ELEMENTS selectors", id);
    }
    // The string check has to come first, because asString() is meant for string values only.
    if (!v->isString() || !selectorDisplayTypes().contains(v->asString())) {
      return errorf("attached selector %s: display.type %q is invalid", id, *v);
    }
    (*display)->set("type", v->asString());
  }
  if (const json::Value* v = s.display->find("showColumnName")) {
    Result<bool> b = attachedSelectorBool(*v, "display.showColumnName");
    if (!b) return wrap(id, b.error());
    (*display)->set("showColName", *b);
  }
  return Error();
}

// The calendar granularities.
Error applyCalendar(json::Object& meta, const Sections& s, const std::string& id, const std::string& type,
                    json::Object* defaults) {
  if (type != "CALENDAR") {
    return errorf("attached selector %s: calendar settings are only valid for CALENDAR selectors", id);
  }
  // The type is CALENDAR from here on, and a calendar section makes the caller run the
  // default-value step first. That is what guarantees a non-null defaults for the dereferences
  // below.
  const json::Object& cal = *s.calendar;
  Result<std::optional<std::vector<std::string>>> given = attachedSelectorGranularities(cal, "granularities");
  if (!given) return wrap(id, given.error());
  std::vector<std::string> list;
  if (given->has_value()) {
    list = **given;
  } else {
    // With no list in this call, the stored list is used to check the default granularity. It is
    // only read here; granularityOptions is rewritten further down only for a given list.
    Result<std::optional<std::vector<std::string>>> stored = attachedSelectorGranularities(meta, "granularityOptions");
    if (!stored) return errorf("attached selector %s: existing granularityOptions: %w", id, stored.error());
    if (stored->has_value()) list = **stored;
  }
  std::string defaultGranularity;
  if (const json::Value* v = cal.find("defaultGranularity")) {
    // A value that is not a string and a text that cleans to nothing both end up empty and share
    // one error. The cleaned form is what gets compared and stored.
    defaultGranularity = v->isString() ? cleanGranularity(v->asString()) : std::string();
    if (defaultGranularity.empty()) {
      return errorf("attached selector %s: calendar.defaultGranularity %q is invalid", id, *v);
    }
  } else if (const json::Value* stored = defaults->find("granularity"); stored != nullptr && stored->isString()) {
    defaultGranularity = stored->asString();
  }
  // The check also covers a default that was stored earlier. If DAY is stored and the call offers
  // only MONTH without naming a new default, the call fails, since the selector would otherwise
  // keep a default outside its own list.
  if (!defaultGranularity.empty() && std::find(list.begin(), list.end(), defaultGranularity) == list.end()) {
    return errorf("attached selector %s: calendar.defaultGranularity %s must be included in calendar.granularities",
                  id, defaultGranularity);
  }
  if (given->has_value()) {
    json::Array options;
    for (const std::string& g : list) options.push_back(json::Value(g));
    meta.set("granularityOptions", json::Value(std::move(options)));
  }
  // An empty name means neither the call nor the meta had a default, and then no granularity key
  // is written.
  if (!defaultGranularity.empty()) defaults->set("granularity", defaultGranularity);
  return Error();
}

// The time-macro options.
Error applyTimeMacro(json::Object& meta, const Sections& s, const std::string& id, const std::string& type) {
  if (type != "TIME_MACRO") {
    return errorf("attached selector %s: timeMacro settings are only valid for TIME_MACRO selectors", id);
  }
  const json::Object& tm = *s.timeMacro;
  const json::Value* options = tm.find("options");
  // The default name is checked against the options that will hold after this call: the given ones
  // if there are any, otherwise those in the meta.
  const json::Value* inForce = options != nullptr ? options : meta.find("options");
  Result<std::set<std::string>> names = attachedSelectorTimeMacroNames(inForce);
  if (!names) return wrap(id, names.error());
  std::string defaultName;
  const json::Value* given = tm.find("defaultName");
  if (given != nullptr) {
    if (!given->isString()) return errorf("attached selector %s: timeMacro.defaultName must be a string", id);
    defaultName = given->asString();
  } else if (const json::Value* stored = meta.find("defaultValue"); stored != nullptr && stored->isString()) {
    defaultName = stored->asString();
  }
  // Replacing the options can fail because of a default that is already stored: dropping its entry
  // requires a new defaultName in the same call. An empty name skips the check, so passing an
  // empty string clears the default.
  if (!defaultName.empty() && names->count(defaultName) == 0) {
    return errorf("attached selector %s: timeMacro.defaultName %q is not present in timeMacro.options", id,
                  defaultName);
  }
  if (options != nullptr) meta.set("options", json::cloneInterfaceDeep(*options));
  // For this selector type defaultValue is a plain string, not the object with valueType and value
  // that applyDefault edits. A default taken from the meta is not written again.
  if (given != nullptr) meta.set("defaultValue", defaultName);
  return Error();
}

}  // namespace

// The general order is type rules, filter fields, section shapes, default value, and then the
// other sections. The default value has to precede selection and calendar because both use the
// object it hands over. A missing or empty setting is a success without any change.
Error applyAttachedSelectorSetting(payload::CardPayload& payload, AttachedEdit& edit) {
  const json::Object* settingPtr = intentObject(edit.result(), "selectorSetting");
  if (settingPtr == nullptr || settingPtr->empty()) return Error();
  const json::Object& setting = *settingPtr;
  const std::string& id = payload.Card.CdID;
  if (payload.Card.CdType != payload::CardType::Selector) {
    return errorf("attached card %s setSelectorSetting() requires a SELECTOR card (cdType=%d), got cdType=%d", id,
                  payload::cardTypeCode(payload::CardType::Selector), payload.Card.CdType);
  }
  if (Error e = rejectAttachedSelectorSettingKeys(&setting, selectorSettingKeys(), "config")) {
    return wrap(id, e);
  }
  Result<json::Object> decoded = decodeAttachedSelectorMeta(payload, "selector");
  if (!decoded) return decoded.error();
  json::Object& meta = *decoded;
  const std::string type = attachedSelectorType(meta);

  // The type may only be named, never changed.
  if (const json::Value* v = setting.find("type")) {
    // Trimming only detects a blank type. The comparison that follows is exact, so the right name
    // with a space around it is refused as a change of type.
    if (!v->isString() || unicode::trimSpace(v->asString()).empty()) {
      return errorf("attached selector %s: setSelectorSetting().type must be a non-empty string", id);
    }
    if (v->asString() != type) {
      return errorf(
          "attached selector %s: setSelectorSetting() cannot change selector type from %s to %s; edit in place "
          "without rebinding, or create a new selector",
          id, type, v->asString());
    }
  }
  // This comes after the type comparison, so a call that names a wrong type for a combination
  // selector gets the error about changing the type instead.
  if (type == "COMBINATION") {
    return errorf(
        "attached combination selector %s: setSelectorSetting() is not supported; use setCombinationSetting()", id);
  }
  // The filter operator.
  if (const json::Value* v = setting.find("filterType")) {
    if (!v->isString() || !selectorFilterOperators().contains(v->asString())) {
      return errorf("attached selector %s: setSelectorSetting().filterType %q is invalid", id, *v);
    }
    if (type == "TIME_MACRO" || type == "PARAMETER") {
      return errorf("attached selector %s: filterType is not supported by %s selectors", id, type);
    }
    // TEXT_MATCH accepts only part of the general operators. The general check above has already
    // turned away unknown names, so this error concerns operators that exist but do not fit the
    // type.
    if (type == "TEXT_MATCH" && !textMatchFilterOperators().contains(v->asString())) {
      return errorf(
          "attached selector %s: TEXT_MATCH only supports EQ, NE, CONTAINS, NOT_CONTAINS, STARTSWITH, ENDSWITH, "
          "NOT_STARTSWITH, or NOT_ENDSWITH; got %s",
          id, v->asString());
    }
    meta.set("filterType", v->asString());
  }
  // The filter level.
  if (const json::Value* v = setting.find("filterLevel")) {
    if (type == "PARAMETER") {
      return errorf("attached selector %s: filterLevel is not supported by PARAMETER selectors", id);
    }
    if (!v->isString() || !payload::filterLevels().contains(v->asString())) {
      return errorf("attached selector %s: setSelectorSetting().filterLevel %q is invalid", id, *v);
    }
    // Like filterType above, this changes only the decoded meta, so a failure in a later section
    // discards it.
    meta.set("filterLevel", v->asString());
  }
  Result<Sections> sections = readSections(setting, id, type == "TEXT_MATCH");
  if (!sections) return sections.error();
  const Sections& s = *sections;

  // The default value.
  json::Object* defaults = nullptr;
  // TEXT_MATCH keeps its default as a bare list of strings directly under defaultValue. It
  // therefore bypasses applyDefault, which works on an object there, and defaults stays null for
  // this type.
  if (type == "TEXT_MATCH") {
    if (s.selection != nullptr && s.selection->contains("firstPickLink")) {
      return errorf("attached selector %s: selection.firstPickLink is not supported by TEXT_MATCH selectors", id);
    }
    if (s.defaultValue != nullptr) {
      Result<std::optional<json::Array>> values = attachedSelectorValueArray(*s.defaultValue, "values");
      if (!values) return wrap(id, values.error());
      // The list is a copy, so it can be moved into the meta after the string check without
      // disturbing the recorded setting.
      json::Array list = values->value_or(json::Array{});
      for (const json::Value& v : list) {
        if (!v.isString()) return errorf("attached selector %s: TEXT_MATCH default values must be strings", id);
      }
      meta.set("defaultValue", json::cloneInterfaceDeep(json::Value(std::move(list))));
    }
  } else if (s.defaultValue != nullptr || (s.selection != nullptr && s.selection->contains("firstPickLink")) ||
             s.calendar != nullptr) {
    // Calendar settings need the default object even when no default value is given, because the
    // default granularity is kept in it. A selection with only canClear does not lead here, so the
    // types that applyDefault refuses are not rejected at this point.
    if (Error e = applyDefault(meta, s, id, type, defaults)) return e;
  }

  // Stays empty unless selection.multiple was given, and then the card's chart type is left alone.
  std::optional<int64_t> chartType;
  if (s.selection != nullptr) {
    if (Error e = applySelection(meta, s, id, type, defaults, chartType)) return e;
  }
  if (s.display != nullptr) {
    if (Error e = applyDisplay(meta, s, id, type)) return e;
  }
  if (s.calendar != nullptr) {
    if (Error e = applyCalendar(meta, s, id, type, defaults)) return e;
  }
  if (s.timeMacro != nullptr) {
    if (Error e = applyTimeMacro(meta, s, id, type)) return e;
  }
  // The calendar default check.
  if (type == "CALENDAR" && (setting.contains("filterType") || s.defaultValue != nullptr || s.calendar != nullptr)) {
    // The check runs after every section has been applied, because operator, values and
    // granularity have to fit each other in their final state. A call that touches only the
    // display or selection skips it.
    const bool valuesGiven = s.defaultValue != nullptr && s.defaultValue->contains("values");
    const json::Value* mode = s.defaultValue != nullptr ? s.defaultValue->find("type") : nullptr;
    // ALL must be passed along separately, since in the meta it looks the same as a FIXED_VALUE
    // default with empty lists.
    const bool isAll = mode != nullptr && mode->isString() && mode->asString() == "ALL";
    if (Error e = validateAttachedCalendarMeta(meta, valuesGiven, isAll)) return wrap(id, e);
  }
  payload.Card.setText(payload.Card.Meta, encodeEditedText(meta));
  if (chartType) payload.Card.ChartType = *chartType;
  return Error();
}

}  // namespace tv::convert
