// The shared checks of the edits of existing selectors, and the calendar
// default check of CALENDAR selectors.
#include "convert/attached/selector_edit.h"

#include <algorithm>
#include <chrono>

#include "convert/attached/family.h"
#include "convert/selector/selector_payload.h"
#include "base/format.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// The first key (in key order) that `allowed` refuses, as an error.
template <typename Allowed>
Error rejectUnknownSettingKeys(const json::Object* obj, std::string_view path, const Allowed& allowed) {
  // A section that the script left out has no keys to refuse.
  if (obj == nullptr) return Error();
  for (const auto& [key, value] : *obj) {
    if (!allowed(std::string_view(key))) return errorf("setSelectorSetting().%s has unknown field %q", path, key);
  }
  return Error();
}

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

}  // namespace

// Gives the text exactly as stored, for messages; a missing or non-string type gives an empty
// string.
std::string storedSelectorType(const json::Object& meta) {
  const json::Value* v = meta.find("selectorType");
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

std::string attachedSelectorType(const json::Object& meta) {
  std::string stored = storedSelectorType(meta);
  // Trimming only decides whether the type is blank. Any other text is returned with its spaces,
  // so a padded type does not equal the plain name.
  return trimmed(stored).empty() ? std::string("DS_ELEMENTS") : stored;
}

Result<json::Object> decodeAttachedSelectorMeta(const payload::CardPayload& payload, std::string_view label) {
  const std::string& id = payload.Card.CdID;
  if (isBlankText(payload.Card.Meta)) return errorf("attached %s %s has no card.meta", label, id);
  // The label and the ID are part of the context given to the decoder, so callers need not add
  // them to its error.
  return decodeEditedText(payload.Card.Meta, sprintf("decode attached %s %s meta", label, id));
}

// Has three outcomes: nullptr for a missing key, an error for a value that is not an object, and
// otherwise a pointer into the setting, which must outlive its use.
Result<const json::Object*> attachedSelectorSettingMap(const json::Object& setting, std::string_view key) {
  const json::Value* v = setting.find(key);
  if (v == nullptr) return static_cast<const json::Object*>(nullptr);
  if (!v->isObject()) return errorf("setSelectorSetting().%s must be an object", key);
  return &v->asObject();
}

// Unlike attachedSelectorSettingMap, this one creates a missing object, so calling it can change
// the meta. The pointer leads into the meta, and writes through it are edits of the meta.
Result<json::Object*> attachedSelectorMetaMap(json::Object& meta, std::string_view key) {
  json::Value* v = meta.find(key);
  if (v == nullptr) {
    meta.set(key, json::Value::object());
    // Looked up again so that the pointer refers to the value now held by the meta.
    v = meta.find(key);
  }
  if (!v->isObject()) return errorf("existing selector meta.%s must be an object", key);
  return &v->asObject();
}

Error rejectAttachedSelectorSettingKeys(const json::Object* obj, std::initializer_list<std::string_view> allowed,
                                        std::string_view path) {
  return rejectUnknownSettingKeys(obj, path, [&](std::string_view key) {
    return std::find(allowed.begin(), allowed.end(), key) != allowed.end();
  });
}

Error rejectAttachedSelectorSettingKeys(const json::Object* obj, const payload::NameTable& allowed,
                                        std::string_view path) {
  return rejectUnknownSettingKeys(obj, path, [&](std::string_view key) { return allowed.contains(key); });
}

Result<bool> attachedSelectorBool(const json::Value& value, std::string_view path) {
  // Nothing is converted: the string "true" and the number 1 are refused.
  if (!value.isBool()) return errorf("setSelectorSetting().%s must be boolean", path);
  return value.asBool();
}

Error applyAttachedSelectorCanClear(json::Object& meta, const json::Object& selection) {
  const json::Value* v = selection.find("canClear");
  if (v == nullptr) return Error();
  // Checked before props is fetched, so that a bad value does not leave a newly created props
  // behind.
  Result<bool> b = attachedSelectorBool(*v, "selection.canClear");
  if (!b) return b.error();
  Result<json::Object*> props = attachedSelectorMetaMap(meta, "props");
  if (!props) return props.error();
  (*props)->set("canClear", *b);
  return Error();
}

Result<std::optional<json::Array>> attachedSelectorValueArray(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  // An empty optional means that the key is missing, which callers can tell from an array given
  // with no values.
  if (v == nullptr) return std::optional<json::Array>();
  if (!v->isArray()) return errorf("setSelectorSetting().defaultValue.%s must be an array", key);
  return std::optional<json::Array>(v->asArray());
}

Result<std::optional<std::vector<std::string>>> attachedSelectorGranularities(const json::Object& obj,
                                                                              std::string_view key) {
  const json::Value* v = obj.find(key);
  if (v == nullptr) return std::optional<std::vector<std::string>>();
  if (!v->isArray() || v->asArray().empty()) {
    return errorf("setSelectorSetting().calendar.%s must be a non-empty array", key);
  }
  std::vector<std::string> out;
  for (const json::Value& item : v->asArray()) {
    // An item that is not a string is treated like a name that cleans to nothing, so both end in
    // the same error.
    std::string clean = item.isString() ? cleanGranularity(item.asString()) : std::string();
    if (clean.empty()) return errorf("setSelectorSetting().calendar.%s contains invalid granularity %q", key, item);
    // Repeats are dropped after cleaning and the first occurrence keeps its place, so two
    // spellings that clean to the same name count once.
    if (std::find(out.begin(), out.end(), clean) == out.end()) out.push_back(clean);
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

Result<std::set<std::string>> attachedSelectorTimeMacroNames(const json::Value* options) {
  if (options == nullptr || !options->isArray() || options->asArray().empty()) {
    return errorf("setSelectorSetting().timeMacro.options must be a non-empty array");
  }
  std::set<std::string> names;
  const json::Array& list = options->asArray();
  for (size_t i = 0; i < list.size(); ++i) {
    if (!list[i].isObject()) return errorf("setSelectorSetting().timeMacro.options[%d] must be an object", i);
    const json::Object& option = list[i].asObject();
    const json::Value* name = option.find("name");
    const json::Value* expr = option.find("expr");
    // The expr array is required but may be empty; only the type of its items is checked below.
    if (name == nullptr || !name->isString() || trimmed(name->asString()).empty() || expr == nullptr ||
        !expr->isArray()) {
      return errorf("setSelectorSetting().timeMacro.options[%d] requires a name and expr array", i);
    }
    const json::Array& exprs = expr->asArray();
    for (size_t j = 0; j < exprs.size(); ++j) {
      if (!exprs[j].isString()) {
        return errorf("setSelectorSetting().timeMacro.options[%d].expr[%d] must be a string", i, j);
      }
    }
    // value may be left out, but if present it must be an array of strings.
    if (const json::Value* value = option.find("value")) {
      if (!value->isArray()) return errorf("setSelectorSetting().timeMacro.options[%d].value must be an array", i);
      const json::Array& values = value->asArray();
      for (size_t j = 0; j < values.size(); ++j) {
        if (!values[j].isString()) {
          return errorf("setSelectorSetting().timeMacro.options[%d].value[%d] must be a string", i, j);
        }
      }
    }
    // Names are compared untrimmed, so two that differ only in outer spaces count as different;
    // insert reports a repeat by a false second.
    if (!names.insert(name->asString()).second) {
      return errorf("setSelectorSetting().timeMacro.options contains duplicate name %q", name->asString());
    }
  }
  return names;
}

// ---- default paths ------------------------------------------------------------------------

Result<const json::Array*> attachedTreePaths(const json::Object& section, std::string_view key) {
  const json::Value* v = section.find(key);
  if (v == nullptr) return static_cast<const json::Array*>(nullptr);
  if (!v->isArray()) return errorf("defaultValue.%s must be an array of non-empty paths", key);
  const json::Array& paths = v->asArray();
  // An empty outer list passes, while each path in it needs at least one value. Callers rely on
  // this check when they later read the entries as arrays without testing them.
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!paths[i].isArray() || paths[i].asArray().empty()) {
      return errorf("defaultValue.%s[%d] must be a non-empty array", key, i);
    }
    const json::Array& path = paths[i].asArray();
    for (size_t j = 0; j < path.size(); ++j) {
      if (!path[j].isString() && !path[j].isNumber()) {
        return errorf("defaultValue.%s[%d][%d] must be a string or number", key, i, j);
      }
    }
  }
  return &paths;
}

// Both lists must have passed attachedTreePaths, since their entries are read as arrays unchecked.
// [[a, b], [c]] matches [[x, y], [z]] but not [[x], [y, z]], although both hold three values.
bool treePathsMatchShape(const json::Array& paths, const json::Array& displayPaths) {
  if (paths.size() != displayPaths.size()) return false;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].asArray().size() != displayPaths[i].asArray().size()) return false;
  }
  return true;
}

json::Array layerTreeDisplayPaths(const json::Array& paths) {
  json::Array out;
  for (const json::Value& path : paths) {
    json::Array display;
    if (path.isArray()) {
      for (const json::Value& value : path.asArray()) {
        if (value.isString()) {
          const std::string& text = value.asString();
          // Cuts at the first marker, so "East$lt$2" becomes "East". Without a marker find returns
          // npos, and substr then keeps the whole text.
          display.push_back(json::Value(text.substr(0, text.find("$lt$"))));
        } else {
          display.push_back(value);
        }
      }
    }
    // Added even when the path was not an array, so that each display path keeps the position of
    // its path.
    out.push_back(json::Value(std::move(display)));
  }
  return out;
}

// ---- calendar defaults ------------------------------------------------------------------

namespace {

namespace chr = std::chrono;
// The product is 86,400,000,000,000, beyond 32 bits, hence the cast before multiplying.
constexpr int64_t kNanosPerDay = int64_t(86400) * 1000000000;

// A whole number as a decimal reading accepts it: an optional sign, then
// digits only.
std::optional<int> readInt(std::string_view s) {
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  // Refuses both an empty text and a lone sign.
  if (i == s.size()) return std::nullopt;
  int value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    // There is no overflow check: the callers below pass at most four characters, so the value
    // stays within 9999.
    value = value * 10 + (s[i] - '0');
  }
  return negative ? -value : value;
}

// Digits only, at least one.
std::optional<int> readDigits(std::string_view s) {
  // Used for the month and day forms, where a sign must not pass as part of a number: "2024-+5" is
  // refused, although readInt would read "+5" as 5.
  if (s.empty()) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int64_t dayNumber(int year, unsigned month, unsigned day) {
  // Counts days from 1 January 1970, which is day 0; earlier dates are negative. The date is not
  // checked here, so callers must pass one that exists.
  return chr::sys_days(chr::year(year) / chr::month(month) / chr::day(day)).time_since_epoch().count();
}

// An instant is a day number and the nanoseconds passed within that day.
AttachedCalendarInstant startOf(int64_t day) { return {day, 0}; }
// One nanosecond before the start of `nextDay`.
AttachedCalendarInstant justBefore(int64_t nextDay) { return {nextDay - 1, kNanosPerDay - 1}; }

// Monday 1 .. Sunday 7.
int isoWeekday(int64_t day) {
  // The ISO encoding gives Sunday as 7, not 0, which the week arithmetic below depends on. Day 0,
  // a Thursday, gives 4.
  const unsigned w = chr::weekday(chr::sys_days(chr::days(day))).iso_encoding();
  return static_cast<int>(w);
}

// The Monday of ISO week 1 of the year.
int64_t isoWeekOneMonday(int year) {
  // 4 January lies in ISO week 1 of its year, so stepping back to its Monday finds the start of
  // that week. In 2024 it is a Thursday, and three days back is 1 January.
  const int64_t jan4 = dayNumber(year, 1, 4);
  return jan4 - (isoWeekday(jan4) - 1);
}

// The ISO week number of 28 December: the year's number of weeks.
int isoWeeksInYear(int year) {
  // 28 December falls in the last ISO week. For 2020, week 1 starts on 30 December 2019, 364 days
  // earlier, which gives 364 / 7 + 1 = 53 weeks.
  return static_cast<int>((dayNumber(year, 12, 28) - isoWeekOneMonday(year)) / 7) + 1;
}

}  // namespace

std::optional<AttachedCalendarPeriod> parseAttachedCalendarPeriod(std::string_view text) {
  // The length alone picks the form, except that quarters and months share seven characters. The
  // text is not trimmed, so padding makes it a different form or an invalid one.
  switch (text.size()) {
    case 4: {
      std::optional<int> year = readInt(text);
      if (!year) return std::nullopt;
      // The end is the start of 31 December, whereas quarters, months and weeks end one nanosecond
      // before the next period.
      return AttachedCalendarPeriod{startOf(dayNumber(*year, 1, 1)), startOf(dayNumber(*year, 12, 31)), "YEAR"};
    }
    case 7: {
      // Tested before the month form, which has the same length.
      if (text.substr(4, 2) == "-Q") {
        std::optional<int> year = readInt(text.substr(0, 4));
        std::optional<int> quarter = readInt(text.substr(6, 1));
        if (!year || !quarter || *quarter < 1 || *quarter > 4) return std::nullopt;
        // The first month of the quarter: quarter 3 gives 3 * 3 - 2 = 7, so 2024-Q3 runs from 1
        // July to just before 1 October.
        const unsigned first = static_cast<unsigned>(3 * *quarter - 2);
        const int64_t start = dayNumber(*year, first, 1);
        // The fourth quarter ends at the next year's 1 January, since first + 3 would be month 13.
        const int64_t next = *quarter == 4 ? dayNumber(*year + 1, 1, 1) : dayNumber(*year, first + 3, 1);
        return AttachedCalendarPeriod{startOf(start), justBefore(next), "QUARTER"};
      }
      std::optional<int> year = readDigits(text.substr(0, 4));
      std::optional<int> month = readDigits(text.substr(5, 2));
      // The optionals are tested before they are read, so the order of these conditions matters.
      if (text[4] != '-' || !year || !month || *month < 1 || *month > 12) return std::nullopt;
      const int64_t start = dayNumber(*year, static_cast<unsigned>(*month), 1);
      // December likewise rolls over into the next year.
      const int64_t next =
          *month == 12 ? dayNumber(*year + 1, 1, 1) : dayNumber(*year, static_cast<unsigned>(*month + 1), 1);
      return AttachedCalendarPeriod{startOf(start), justBefore(next), "MONTH"};
    }
    case 8: {
      if (text.substr(4, 2) != "-W") return std::nullopt;
      std::optional<int> year = readInt(text.substr(0, 4));
      std::optional<int> week = readInt(text.substr(6, 2));
      // Week 53 passes only in years that have one: 2020-W53 is valid and 2021-W53 is not.
      if (!year || !week || *week < 1 || *week > isoWeeksInYear(*year)) return std::nullopt;
      const int64_t jan4 = dayNumber(*year, 1, 4);
      // Equals the Monday of week 1 plus 7 * (week - 1) days. For 2024-W10, 4 January is weekday
      // 4, so the offset is 70 - 4 - 6 = 60 days, which gives Monday, 4 March.
      const int64_t start = jan4 + (7 * int64_t(*week) - isoWeekday(jan4) - 6);
      return AttachedCalendarPeriod{startOf(start), justBefore(start + 7), "WEEK"};
    }
    case 10: {
      std::optional<int> year = readDigits(text.substr(0, 4));
      std::optional<int> month = readDigits(text.substr(5, 2));
      std::optional<int> day = readDigits(text.substr(8, 2));
      if (text[4] != '-' || text[7] != '-' || !year || !month || !day) return std::nullopt;
      const chr::year_month_day date{chr::year(*year), chr::month(static_cast<unsigned>(*month)),
                                     chr::day(static_cast<unsigned>(*day))};
      // Refuses dates that the calendar lacks, such as 2023-02-29 or a month 13, before they are
      // turned into a day number.
      if (!date.ok()) return std::nullopt;
      const int64_t start = chr::sys_days(date).time_since_epoch().count();
      return AttachedCalendarPeriod{startOf(start), startOf(start), "DAY"};
    }
    default:
      return std::nullopt;
  }
}

Error validateAttachedCalendarDefaultCount(const json::Array& values, std::string_view op) {
  const int64_t count = static_cast<int64_t>(values.size());
  // The list filters take any number of values from one up; the others below need an exact count,
  // which is two for BT, none for the null tests and one for the rest.
  if (op == "IN" || op == "NI") {
    if (count == 0) return errorf("CALENDAR default with %s filter requires at least 1 value", op);
    return Error();
  }
  int64_t required = 1;
  if (op == "BT") required = 2;
  if (op == "IS_NULL" || op == "NOT_NULL") required = 0;
  if (count != required) {
    return errorf("CALENDAR default with %s filter requires exactly %d values, got %d", op, required, count);
  }
  return Error();
}

Error validateAttachedCalendarMeta(json::Object& meta, bool valuesGiven, bool isAll) {
  // A missing defaultValue is created empty in the meta, and the checks then run on it as on a
  // stored one.
  Result<json::Object*> defaults = attachedSelectorMetaMap(meta, "defaultValue");
  if (!defaults) return defaults.error();
  json::Object& dv = **defaults;
  if (const json::Value* valueType = dv.find("valueType"); valueType != nullptr && valueType->isString()) {
    // Only fixed values are checked. A missing or empty type counts as fixed, and any other type
    // ends the check with success.
    if (!valueType->asString().empty() && valueType->asString() != "FIXED_VALUE") return Error();
  }
  json::Array values;
  if (const json::Value* stored = dv.find("value")) {
    if (!stored->isArray()) return errorf("existing CALENDAR defaultValue.value must be an array");
    values = stored->asArray();
  }
  // An empty list is fine unless the script itself gave values and did not ask for all. In that
  // case it goes on to the count check, which refuses it for BT but accepts it for IS_NULL.
  if (values.empty() && !(valuesGiven && !isAll)) return Error();
  // A meta without a usable filterType is checked as a range, which needs two values.
  std::string op = "BT";
  if (const json::Value* filterType = meta.find("filterType");
      filterType != nullptr && filterType->isString() && !filterType->asString().empty()) {
    op = filterType->asString();
  }
  if (Error e = validateAttachedCalendarDefaultCount(values, op)) return e;
  std::vector<AttachedCalendarPeriod> periods;
  for (const json::Value& value : values) {
    if (!value.isString()) return errorf("CALENDAR default value %q must be a date string", value);
    std::optional<AttachedCalendarPeriod> period = parseAttachedCalendarPeriod(value.asString());
    if (!period) {
      return errorf("invalid CALENDAR default value %q; use YYYY-MM-DD, YYYY-MM, YYYY-Qn, YYYY-Wnn, or YYYY",
                    value.asString());
    }
    periods.push_back(std::move(*period));
  }
  // Reached without values for the null tests; front() below needs at least one.
  if (periods.empty()) return Error();
  const std::string& granularity = periods.front().Granularity;
  for (const AttachedCalendarPeriod& period : periods) {
    if (period.Granularity != granularity) {
      return errorf("CALENDAR default values must use the same granularity, got %s and %s", granularity,
                    period.Granularity);
    }
  }
  // Compares the start of the first period with the end of the second, so a range from 2024-05 to
  // 2024-05 passes, while 2024-06 to 2024-05 is refused. The counts and granularities have been
  // checked by now.
  if (op == "BT" && periods.size() == 2 && periods[0].Start > periods[1].End) {
    return errorf("CALENDAR default range start %q must be before or equal to end %q", values[0].asString(),
                  values[1].asString());
  }
  std::string defaultGranularity;
  if (const json::Value* g = dv.find("granularity"); g != nullptr && g->isString()) {
    defaultGranularity = cleanGranularity(g->asString());
  }
  // A granularity that is missing or cleans to nothing sets no limit on the values.
  if (!defaultGranularity.empty() && defaultGranularity != granularity) {
    return errorf("CALENDAR default value granularity %s does not match default granularity %s", granularity,
                  defaultGranularity);
  }
  // A meta without the key allows every granularity. With the key present the optional below is
  // set, so it can be read directly, but an empty or malformed stored list is an error.
  if (meta.contains("granularityOptions")) {
    Result<std::optional<std::vector<std::string>>> options = attachedSelectorGranularities(meta, "granularityOptions");
    if (!options) return errorf("existing granularityOptions: %w", options.error());
    if (std::find((*options)->begin(), (*options)->end(), granularity) == (*options)->end()) {
      return errorf("CALENDAR default value granularity %s must be included in calendar.granularities",
                    granularity);
    }
  }
  return Error();
}

}  // namespace tv::convert
