// Mini-chart display settings: the keys each mini-chart type takes, the
// value rules of the top-level keys and of the nested axis, data-label,
// legend, theme, centre-text and text-style objects. The first failing rule
// is the answer.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <map>

#include "convert/chart_props/mini_chart.h"
#include "convert/chart_props/normalize.h"
#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

using KeySet = std::set<std::string, std::less<>>;

// These sets only decide which keys may appear; the value rules further down decide what each key
// may hold. A key added here without a matching rule would be accepted with any value, and a rule
// for a key missing here would never run through checkedNested, because the key is rejected first.
const KeySet kAxesKeys = {"categoryAxis", "mainAxis"};
const KeySet kAxisKeys = {"visible",        "showTitle",     "title",          "dvt",       "titleFontSize",
                          "titleColor",     "titleBold",     "titleItalic",    "titleUnderline",
                          "titlePosition",  "labelFontSize", "labelColor",     "labelBold", "labelItalic",
                          "labelUnderline", "showAxisLine",  "axisLineStyle"};
const KeySet kAxisLineKeys = {"lineType", "lineWidth", "lineColor"};
const KeySet kDataLabelsKeys = {"metric"};
const KeySet kDataLabelKeys = {"showCategory", "showSeries", "showNumber", "showPercentage", "allowOverlap",
                               "position",     "fontSize",   "color",      "bold",           "italic",
                               "underline",    "textOutline", "separator"};
// The text-style keys sit beside the legend's own keys because validateMiniChartLegendValues
// passes the same object on to validateMiniChartTextStyle. Only customLegend is an object of its
// own.
const KeySet kLegendKeys = {"showLegend", "legendPosition", "legendCrossPosition", "fontFamily", "fontSize",
                            "color",      "bold",           "italic",              "underline",  "customLegend"};
const KeySet kCustomLegendKeys = {"pagination", "showNumber", "showPercentage", "autoAlignment", "legendItemWidth"};
const KeySet kThemeKeys = {"tcId", "theme", "colors", "useSequentialPalette"};
const KeySet kCenterTextKeys = {"showCenterText", "valueType", "valueFont", "textFont"};
const KeySet kTextStyleKeys = {"fontFamily", "fontSize", "color", "bold", "italic", "underline"};

// Builds the dotted path used in messages: "axes" and "mainAxis" give "axes.mainAxis". An empty
// path would leave a leading dot, so requireBooleans avoids the call for top-level keys.
std::string at(std::string_view path, std::string_view key) {
  std::string out(path);
  out += '.';
  out += key;
  return out;
}

// A null pointer, a non-string and a string of blanks all give false. Callers with an optional key
// therefore test for absence first, while a required key can be passed straight from the lookup.
bool isNonBlankString(const json::Value* v) {
  return v != nullptr && v->isString() && !unicode::trimSpace(v->asString()).empty();
}

// The match is exact and case-sensitive. A key that is present but null also gives false, so the
// optional word settings can be left out but not set to null.
bool oneOf(const json::Value* v, std::initializer_list<std::string_view> allowed) {
  if (v == nullptr || !v->isString()) return false;
  for (std::string_view a : allowed) {
    if (v->asString() == a) return true;
  }
  return false;
}

// Both bounds are inclusive. An absent value or one that json::intFromInterface cannot turn into
// an integer gives false, so callers with an optional key check for nullptr before asking.
bool integralIn(const json::Value* v, int64_t min, int64_t max) {
  std::optional<int64_t> n = v != nullptr ? json::intFromInterface(*v) : std::nullopt;
  return n && *n >= min && *n <= max;
}

// Present keys (null included) whose value is not a boolean:
// "setMiniChartSetting().<path>.<key> must be boolean" (no path: the key).
Error requireBooleans(std::string_view path, const json::Object& obj, std::initializer_list<std::string_view> keys) {
  // The order of `keys`, not the order in the object, decides which of several bad values is
  // reported.
  for (std::string_view key : keys) {
    const json::Value* v = obj.find(key);
    if (v == nullptr || v->isBool()) continue;
    return errorf("setMiniChartSetting().%s must be boolean", path.empty() ? std::string(key) : at(path, key));
  }
  return Error();
}

// A present key that is neither a string nor null.
Error requireStringOrNull(std::string_view path, const json::Object& obj, std::string_view key) {
  // Blank strings pass here, whereas the top-level colour keys of validateMiniChartSetting reject
  // them.
  const json::Value* v = obj.find(key);
  if (v == nullptr || v->isString() || v->isNull()) return Error();
  return errorf("setMiniChartSetting().%s.%s must be a string or null", path, key);
}

// A present font size that is not a mini-chart number from 9 to 72.
Error requireFontSize(std::string_view path, const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (v == nullptr) return Error();
  // Fractions are allowed: 9.5 passes and 8.9 fails. A null value yields no number and so is an
  // error; leaving the key out is the only way to leave the size unset.
  std::optional<double> n = miniChartNumber(*v);
  if (n && *n >= 9 && *n <= 72) return Error();
  return errorf("setMiniChartSetting().%s.%s must be between 9 and 72", path, key);
}

// A nested object under key: nullptr when absent or null (not set); an
// error when it is set to something else.
Result<const json::Object*> nestedObject(const json::Object& parent, std::string_view key, std::string_view path) {
  // There are three outcomes to tell apart: an error, a success holding nullptr (nothing to check)
  // and a success holding the object. The pointer refers into `parent`, so it is valid only while
  // `parent` lives unchanged.
  const json::Value* v = parent.find(key);
  if (v == nullptr || v->isNull()) return static_cast<const json::Object*>(nullptr);
  if (!v->isObject()) return errorf("setMiniChartSetting().%s must be an object or null", path);
  return &v->asObject();
}

using ValueRule = Error (*)(std::string_view path, const json::Object& obj);

// The nested object under key at path, when it is set, after its checks:
// an object, only keys of `allowed`, and the value rule. nullptr when the
// key is absent or null.
Result<const json::Object*> checkedNested(const json::Object& parent, std::string_view key, const std::string& path,
                                          const KeySet& allowed, ValueRule rule) {
  Result<const json::Object*> nested = nestedObject(parent, key, path);
  // The error test has to come before the dereference. Both an error and a "not set" nullptr go
  // back to the caller as they are, so callers must also test for nullptr before using the object.
  if (!nested || *nested == nullptr) return nested;
  // Unknown keys are reported before bad values, so the value rule only sees objects whose keys
  // are all in `allowed`.
  if (Error err = rejectUnsupportedMiniChartFields(path, **nested, allowed)) return err;
  if (Error err = rule(path, **nested)) return err;
  return nested;
}

// Walks two levels down, from the axes object to each axis and then to its axisLineStyle,
// extending the path at each step. It expects an object; null and other kinds are dealt with by
// the callers.
Error checkAxes(const json::Object& axes) {
  if (Error err = rejectUnsupportedMiniChartFields("axes", axes, kAxesKeys)) return err;
  for (std::string_view name : {"categoryAxis", "mainAxis"}) {
    std::string path = at("axes", name);
    Result<const json::Object*> axis = checkedNested(axes, name, path, kAxisKeys, validateMiniChartAxisValues);
    if (!axis) return axis.error();
    // An axis that is absent or null has no line style to descend into, and dereferencing it below
    // would be invalid.
    if (*axis == nullptr) continue;
    // A lineWidth of 6 on the main axis fails here with the path "axes.mainAxis.axisLineStyle",
    // giving the message "setMiniChartSetting().axes.mainAxis.axisLineStyle.lineWidth must be an
    // integer between 1 and 5".
    Result<const json::Object*> line = checkedNested(**axis, "axisLineStyle", at(path, "axisLineStyle"),
                                                     kAxisLineKeys, validateMiniChartAxisLineStyle);
    if (!line) return line.error();
  }
  return Error();
}

Error checkDataLabels(const json::Object& labels) {
  if (Error err = rejectUnsupportedMiniChartFields("dataLabels", labels, kDataLabelsKeys)) return err;
  // The object pointer is dropped because nothing lies deeper than metric. This relies on error()
  // of a successful Result reading as no error.
  return checkedNested(labels, "metric", "dataLabels.metric", kDataLabelKeys, validateMiniChartDataLabelValues).error();
}

// The legend's own values are checked before customLegend, so when both are wrong the outer one is
// reported.
Error checkLegend(const json::Object& legend) {
  if (Error err = rejectUnsupportedMiniChartFields("chartLegend", legend, kLegendKeys)) return err;
  if (Error err = validateMiniChartLegendValues("chartLegend", legend)) return err;
  return checkedNested(legend, "customLegend", "chartLegend.customLegend", kCustomLegendKeys,
                       validateMiniChartCustomLegendValues)
      .error();
}

// showCenterText and valueType must hold a real value when present, while valueFont and textFont
// may be null, since checkedNested treats null as not set.
Error checkCenterText(const json::Object& center) {
  if (Error err = rejectUnsupportedMiniChartFields("centerTextSetting", center, kCenterTextKeys)) return err;
  if (const json::Value* show = center.find("showCenterText"); show != nullptr && !show->isBool()) {
    return Error::New("setMiniChartSetting().centerTextSetting.showCenterText must be boolean");
  }
  if (const json::Value* type = center.find("valueType"); type != nullptr && !oneOf(type, {"percent", "number"})) {
    return Error::New("setMiniChartSetting().centerTextSetting.valueType must be percent or number");
  }
  for (std::string_view key : {"valueFont", "textFont"}) {
    Result<const json::Object*> font =
        checkedNested(center, key, at("centerTextSetting", key), kTextStyleKeys, validateMiniChartTextStyle);
    if (!font) return font.error();
  }
  return Error();
}

// Takes a list that may mix plain colour strings with objects carrying color, type and interval.
// Unlike the nested settings objects, null is not accepted as "not set". Indexes in the messages
// start at 0.
Error checkIntervalColors(const json::Value& value) {
  if (!value.isArray() || value.asArray().empty()) {
    return Error::New("setMiniChartSetting().intervalColors must be a non-empty color array");
  }
  const json::Array& list = value.asArray();
  for (size_t i = 0; i < list.size(); ++i) {
    const json::Value& entry = list[i];
    if (entry.isString()) {
      if (unicode::trimSpace(entry.asString()).empty()) {
        return errorf("setMiniChartSetting().intervalColors[%d] must be a non-empty color string", i);
      }
      continue;
    }
    // The kind test comes first so that members are looked up only on an object. An object with a
    // missing or blank color gets the same message as an entry of the wrong kind.
    if (!entry.isObject() || !isNonBlankString(entry.get("color"))) {
      return errorf("setMiniChartSetting().intervalColors[%d] must be a color string or interval-color object", i);
    }
    if (!oneOf(entry.get("type"), {"interval", "more_than", "less_than"})) {
      return errorf("setMiniChartSetting().intervalColors[%d].type must be interval, more_than, or less_than", i);
    }
    const json::Value* interval = entry.get("interval");
    // For {"color": "red", "type": "interval", "interval": [0, 50]} the size is 2 and both numbers
    // are then checked. With [0, 50, 100] the size is 3 and the entry fails here, before its
    // numbers are looked at.
    if (interval == nullptr || !interval->isArray() || interval->asArray().empty() || interval->asArray().size() > 2) {
      return errorf("setMiniChartSetting().intervalColors[%d].interval must contain one or two numbers", i);
    }
    for (size_t j = 0; j < interval->asArray().size(); ++j) {
      if (!chartFiniteNumber(&interval->asArray()[j])) {
        return errorf("setMiniChartSetting().intervalColors[%d].interval[%d] must be a number", i, j);
      }
    }
  }
  return Error();
}

}  // namespace

// Three JSON number kinds are read. Strings, booleans and null fall to the default branch, so the
// quoted text "12" is not a number here.
std::optional<double> miniChartNumber(const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Int:
      return static_cast<double>(v.asInt());
    case json::Kind::Double:
      return std::isfinite(v.asDouble()) ? std::optional<double>(v.asDouble()) : std::nullopt;
    case json::Kind::Number: {
      const std::string& text = v.numberText();
      double d = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      // The whole text must be consumed: "12px" parses as 12 but stops early and is refused. The
      // finite test is still needed because from_chars also accepts words such as "inf" and "nan",
      // and a value too large for a double comes back as an error code.
      if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(d)) return std::nullopt;
      return d;
    }
    default:
      return std::nullopt;
  }
}

Error rejectUnsupportedMiniChartFields(std::string_view path, const json::Object& obj, const KeySet& allowed) {
  // The first unlisted key in the object's iteration order is the one named. An empty object
  // passes.
  for (const auto& [key, value] : obj) {
    if (allowed.count(key) == 0) return errorf("setMiniChartSetting().%s does not support field %q", path, key);
  }
  return Error();
}

// Checks run from the outside in: allowed keys, top-level values, kinds of the nested objects,
// their contents, then intervalColors and mainFontSize. The order decides which message a script
// with several mistakes receives, so moving a step changes the answer.
Result<json::Object> validateMiniChartSetting(std::string_view type, const json::Object& config) {
  const KeySet* keys = miniChartSettingKeys(type);
  if (keys == nullptr) return Error::New("setMiniChartSetting() cannot resolve the selected field's mini-chart type");
  // After this loop the keys present are all ones the type takes. The rules below can therefore
  // look up any key without asking whether it belongs to the type; one that does not is simply
  // absent.
  for (const auto& [key, value] : config) {
    if (keys->count(key) == 0) {
      return errorf("setMiniChartSetting() field %q is not supported for %s mini charts", key, type);
    }
  }
  // The empty path makes the messages name the bare key, as in "setMiniChartSetting().showArea
  // must be boolean".
  if (Error err = requireBooleans("", config, {"skipNulls", "showArea", "showPoint", "showAsSpline", "showDataLabel",
                                               "mainBold", "mainItalic", "mainUnderline"})) {
    return err;
  }
  // Null is accepted for these three, but a string of blanks is not.
  for (std::string_view key : {"color", "background", "mainLabelValueColor"}) {
    const json::Value* v = config.find(key);
    if (v != nullptr && !v->isNull() && !isNonBlankString(v)) {
      return errorf("setMiniChartSetting().%s must be a non-empty string or null", key);
    }
  }
  for (std::string_view key : {"opacity", "gapBetweenGroup", "gapInGroup"}) {
    const json::Value* v = config.find(key);
    if (v != nullptr && !integralIn(v, 0, 100)) {
      return errorf("setMiniChartSetting().%s must be an integer between 0 and 100", key);
    }
  }
  // Progress charts have tighter upper limits with the same lower ones. A width of 400 passes for
  // a line chart (up to 1000) but fails for progress (up to 300); a height of 100 is the largest
  // for progress, against 500 for the rest.
  const bool progress = type == "progress";
  if (const json::Value* v = config.find("width"); v != nullptr && !integralIn(v, 50, progress ? 300 : 1000)) {
    return errorf("setMiniChartSetting().width must be an integer between 50 and %d", progress ? 300 : 1000);
  }
  if (const json::Value* v = config.find("height"); v != nullptr && !integralIn(v, 30, progress ? 100 : 500)) {
    return errorf("setMiniChartSetting().height must be an integer between 30 and %d", progress ? 100 : 500);
  }
  // INT64_MAX as the upper bound leaves only the lower one in effect: 0 passes and -1 fails.
  if (const json::Value* v = config.find("limit"); v != nullptr && !integralIn(v, 0, INT64_MAX)) {
    return Error::New("setMiniChartSetting().limit must be a non-negative integer");
  }
  // The allowed words depend on the chart type: "gradient" passes for line but fails for column,
  // which takes "transparent_gradient" or "color_gradient". Any other type fails whatever the
  // value.
  if (const json::Value* v = config.find("colorType")) {
    bool ok = type == "line"     ? oneOf(v, {"solid", "gradient"})
              : type == "column" ? oneOf(v, {"solid", "transparent_gradient", "color_gradient"})
                                 : false;
    if (!ok) return errorf("setMiniChartSetting().colorType is invalid for %s mini charts", type);
  }
  if (const json::Value* v = config.find("lineStyle");
      v != nullptr && !oneOf(v, {"Solid_1", "Solid_2", "Solid_3", "Dash_2"})) {
    return Error::New("setMiniChartSetting().lineStyle must be Solid_1, Solid_2, Solid_3, or Dash_2");
  }
  // This pass looks only at kinds, and it is needed because validateMiniChartNestedSettings skips
  // whatever is not an object: without it, axes set to 5 would go through unreported. It also
  // means that theme set to 5 is reported before an unknown key inside axes.
  for (std::string_view key : {"axes", "dataLabels", "chartLegend", "theme", "centerTextSetting"}) {
    Result<const json::Object*> nested = nestedObject(config, key, key);
    if (!nested) return nested.error();
  }
  if (Error err = validateMiniChartNestedSettings(config)) return err;
  if (const json::Value* v = config.find("intervalColors")) {
    if (Error err = checkIntervalColors(*v)) return err;
  }
  // "auto" must match exactly. Numbers go through integralIn rather than requireFontSize, which is
  // used for the nested font sizes and accepts fractions and refuses null.
  if (const json::Value* v = config.find("mainFontSize"); v != nullptr && !v->isNull()) {
    bool ok = (v->isString() && v->asString() == "auto") || integralIn(v, 9, 72);
    if (!ok) return Error::New("setMiniChartSetting().mainFontSize must be null, auto, or an integer between 9 and 72");
  }
  // Reached only when no rule has failed, so a failure never hands back partial settings.
  return json::cloneInterfaceMapDeep(config);
}

Error validateMiniChartNestedSettings(const json::Object& config) {
  // Absent, null and wrong-kind values all come back as nullptr and are skipped. A caller that
  // needs wrong kinds reported has to check them beforehand, as validateMiniChartSetting does.
  auto objectUnder = [&config](std::string_view key) -> const json::Object* {
    const json::Value* v = config.find(key);
    return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
  };
  if (const json::Object* axes = objectUnder("axes")) {
    if (Error err = checkAxes(*axes)) return err;
  }
  if (const json::Object* labels = objectUnder("dataLabels")) {
    if (Error err = checkDataLabels(*labels)) return err;
  }
  if (const json::Object* legend = objectUnder("chartLegend")) {
    if (Error err = checkLegend(*legend)) return err;
  }
  // The theme holds no further objects, so its two checks run here directly, again with keys
  // before values.
  if (const json::Object* theme = objectUnder("theme")) {
    if (Error err = rejectUnsupportedMiniChartFields("theme", *theme, kThemeKeys)) return err;
    if (Error err = validateMiniChartThemeValues("theme", *theme)) return err;
  }
  if (const json::Object* center = objectUnder("centerTextSetting")) {
    if (Error err = checkCenterText(*center)) return err;
  }
  return Error();
}

// axisLineStyle is not looked at here; checkAxes descends into it after this rule has passed.
// Calling this function alone leaves the line style unchecked.
Error validateMiniChartAxisValues(std::string_view path, const json::Object& axis) {
  if (Error err = requireBooleans(path, axis, {"visible", "showTitle", "titleBold", "titleItalic", "titleUnderline",
                                               "labelBold", "labelItalic", "labelUnderline", "showAxisLine"})) {
    return err;
  }
  // Null is an error for these two texts, while the colours just below accept it.
  for (std::string_view key : {"title", "dvt"}) {
    if (const json::Value* v = axis.find(key); v != nullptr && !v->isString()) {
      return errorf("setMiniChartSetting().%s.%s must be a string", path, key);
    }
  }
  for (std::string_view key : {"titleColor", "labelColor"}) {
    if (Error err = requireStringOrNull(path, axis, key)) return err;
  }
  for (std::string_view key : {"titleFontSize", "labelFontSize"}) {
    if (Error err = requireFontSize(path, axis, key)) return err;
  }
  if (const json::Value* v = axis.find("titlePosition"); v != nullptr && !oneOf(v, {"outside", "top"})) {
    return errorf("setMiniChartSetting().%s.titlePosition must be outside or top", path);
  }
  return Error();
}

// Runs on the axisLineStyle object itself, with `path` already including that name. Width limits
// are inclusive, so 1 and 5 pass and 6 fails.
Error validateMiniChartAxisLineStyle(std::string_view path, const json::Object& style) {
  if (const json::Value* v = style.find("lineType"); v != nullptr && !oneOf(v, {"solid", "dashed", "dotted"})) {
    return errorf("setMiniChartSetting().%s.lineType must be solid, dashed, or dotted", path);
  }
  if (const json::Value* v = style.find("lineWidth"); v != nullptr && !integralIn(v, 1, 5)) {
    return errorf("setMiniChartSetting().%s.lineWidth must be an integer between 1 and 5", path);
  }
  return requireStringOrNull(path, style, "lineColor");
}

// Covers the dataLabels.metric object. Booleans come first, then the two word lists, then font
// size and colour, and the first failure ends the check.
Error validateMiniChartDataLabelValues(std::string_view path, const json::Object& label) {
  if (Error err = requireBooleans(path, label, {"showCategory", "showSeries", "showNumber", "showPercentage",
                                                "allowOverlap", "bold", "italic", "underline", "textOutline"})) {
    return err;
  }
  if (const json::Value* v = label.find("position");
      v != nullptr && !oneOf(v, {"outside", "top", "middle", "bottom", "left", "center", "right"})) {
    return errorf("setMiniChartSetting().%s.position must be outside, top, middle, bottom, left, center, or right",
                  path);
  }
  // The separator is given as a word, not as the character: "comma" passes and "," fails.
  if (const json::Value* v = label.find("separator");
      v != nullptr && !oneOf(v, {"comma", "colon", "semicolon", "period", "linefeed", "space"})) {
    return errorf("setMiniChartSetting().%s.separator must be comma, colon, semicolon, period, linefeed, or space",
                  path);
  }
  if (Error err = requireFontSize(path, label, "fontSize")) return err;
  return requireStringOrNull(path, label, "color");
}

// customLegend is left to checkLegend, which checks it after this rule.
Error validateMiniChartLegendValues(std::string_view path, const json::Object& legend) {
  if (Error err = requireBooleans(path, legend, {"showLegend"})) return err;
  if (const json::Value* v = legend.find("legendPosition");
      v != nullptr && !oneOf(v, {"top", "bottom", "left", "right"})) {
    return errorf("setMiniChartSetting().%s.legendPosition must be top, bottom, left, or right", path);
  }
  if (const json::Value* v = legend.find("legendCrossPosition");
      v != nullptr && !oneOf(v, {"center", "top", "bottom", "left", "right"})) {
    return errorf("setMiniChartSetting().%s.legendCrossPosition must be center, top, bottom, left, or right", path);
  }
  // Font family, size, colour and the style flags lie directly on the legend object, so the same
  // object is checked a second time as a text style.
  return validateMiniChartTextStyle(path, legend);
}

Error validateMiniChartCustomLegendValues(std::string_view path, const json::Object& legend) {
  if (Error err = requireBooleans(path, legend, {"pagination", "showNumber", "showPercentage", "autoAlignment"})) {
    return err;
  }
  // Zero is refused, and there is no practical upper limit.
  if (const json::Value* v = legend.find("legendItemWidth"); v != nullptr && !integralIn(v, 1, INT64_MAX)) {
    return errorf("setMiniChartSetting().%s.legendItemWidth must be an integer greater than or equal to 1", path);
  }
  return Error();
}

Error validateMiniChartThemeValues(std::string_view path, const json::Object& theme) {
  for (std::string_view key : {"tcId", "theme"}) {
    if (const json::Value* v = theme.find(key); v != nullptr && !isNonBlankString(v)) {
      return errorf("setMiniChartSetting().%s.%s must be a non-empty string", path, key);
    }
  }
  if (Error err = requireBooleans(path, theme, {"useSequentialPalette"})) return err;
  // An empty array passes because `ok` stays true, but null fails the array test. A single blank
  // or non-string colour fails the whole list, and the message does not say which one, unlike
  // intervalColors.
  if (const json::Value* v = theme.find("colors")) {
    bool ok = v->isArray();
    if (ok) {
      for (const json::Value& color : v->asArray()) ok = ok && isNonBlankString(&color);
    }
    if (!ok) return errorf("setMiniChartSetting().%s.colors must be an array of non-empty strings", path);
  }
  return Error();
}

// Shared by valueFont, textFont and the legend itself, so a change to a rule here affects all
// three. A null color is accepted; a null fontFamily or fontSize is not.
Error validateMiniChartTextStyle(std::string_view path, const json::Object& style) {
  if (const json::Value* v = style.find("fontFamily"); v != nullptr && !isNonBlankString(v)) {
    return errorf("setMiniChartSetting().%s.fontFamily must be a non-empty string", path);
  }
  if (Error err = requireFontSize(path, style, "fontSize")) return err;
  if (Error err = requireStringOrNull(path, style, "color")) return err;
  return requireBooleans(path, style, {"bold", "italic", "underline"});
}

}  // namespace tv::convert
