/*
 * Turns a number format description into the definition stored beside it on a chart axis. The axis
 * pass hands each description to convertChartNumberFormat, which fills in the defaults of its type
 * on a copy, derives specifier, locale and unit from that copy, and passes the same copy on for
 * the spreadsheet code. Called directly, the spreadsheet conversion sees no defaults and can give
 * a different code for the same description. Only the axis pass changes its argument.
 */
#include "convert/chart_props/number_format.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {
namespace {

// Spreadsheet number formats show at most 30 decimal places; a larger count
// (which would otherwise make a text of that many zeros) is held to it.
constexpr int64_t kMaxExcelDecimalPlaces = 30;

enum class FormatType { None, Unknown, Number, Percentage, Currency, Advanced };

// Display units and their multipliers (key as written, case counts).
const std::map<std::string, int64_t, std::less<>>& unitMultipliers() {
  static const std::map<std::string, int64_t, std::less<>> units = {
      {"k", 1000}, {"K", 1000}, {"M", 1000000}, {"万", 10000}, {"亿", 100000000}};
  return units;
}

// Keeps a missing value apart from an empty text. The currency code relies on this: an empty
// prefix means no symbol, a missing one means look further.
std::optional<json::Text> stringMember(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (v != nullptr && v->isString()) return v->asString();
  return std::nullopt;
}

// A missing or non-boolean value matches neither true nor false. Testing for "not false" therefore
// treats showPrefixUnit as on when absent, and testing for "true" treats useThousandsSeparator as
// off.
bool boolMemberIs(const json::Object& o, std::string_view key, bool want) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isBool() && v->asBool() == want;
}

FormatType typeOf(const json::Object& format) {
  std::optional<json::Text> text = stringMember(format, "formatType");
  // None means there is no text under formatType; any text outside the four names, a blank one
  // included, is Unknown. The two are handled differently by both conversions.
  if (!text) return FormatType::None;
  std::string type = unicode::toUpper(unicode::trimSpace(*text));
  if (type == "NUMBER") return FormatType::Number;
  if (type == "PERCENTAGE") return FormatType::Percentage;
  if (type == "CURRENCY") return FormatType::Currency;
  if (type == "ADVANCED") return FormatType::Advanced;
  return FormatType::Unknown;
}

// Goes by the presence of the key, so an explicit null is kept: a currency with decimalPlaces null
// gets no 2 and ends up with the specifier "$,.0f".
void setDefault(json::Object& o, std::string_view key, json::Value v) {
  if (!o.contains(key)) o.set(key, std::move(v));
}

json::Value optionalIntValue(const json::Object& o, std::string_view key) {
  std::optional<int64_t> n = optionalInt(o, key);
  return n ? json::Value(*n) : json::Value();
}

json::Value stringOrNull(const json::Object& o, std::string_view key) {
  std::optional<json::Text> s = stringMember(o, key);
  return s ? json::Value(*s) : json::Value();
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::optional<int64_t> optionalInt(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (v == nullptr || v->isNull()) return std::nullopt;
  return json::intFromInterface(*v);
}

json::Object normalizeChartNumberFormatDefaults(const json::Object& format) {
  json::Object out = json::cloneInterfaceMapDeep(format);
  switch (typeOf(format)) {
    case FormatType::Number:
      // The null is deliberate in effect: a plain number without decimalPlaces gets a null
      // specifier later, not one with zero places.
      setDefault(out, "decimalPlaces", json::Value());
      setDefault(out, "useThousandsSeparator", true);
      setDefault(out, "showPrefixUnit", true);
      break;
    case FormatType::Currency:
      setDefault(out, "decimalPlaces", 2);
      setDefault(out, "useThousandsSeparator", true);
      if (!out.contains("prefix") && !out.contains("currencySymbol")) out.set("prefix", "￥");
      setDefault(out, "showPrefixUnit", true);
      break;
    case FormatType::Percentage:
      setDefault(out, "decimalPlaces", 2);
      setDefault(out, "divideDataBy", 1);
      setDefault(out, "useThousandsSeparator", false);
      break;
    default:
      break;
  }
  return out;
}

json::Value convertChartExcelNumberFormat(const json::Object& format) {
  FormatType type = typeOf(format);
  if (type == FormatType::Unknown) return json::Value();
  // A description without a type is coded as a number, so one that has only a suffix still gets a
  // usable code.
  if (type == FormatType::None) type = FormatType::Number;

  // Zero, negative and missing counts all give "0". With 2 places and the separator on, the body
  // is "#,###" plus "0.00", that is "#,###0.00".
  int64_t places = std::min(optionalInt(format, "decimalPlaces").value_or(0), kMaxExcelDecimalPlaces);
  std::string digits = places <= 0 ? "0" : "0." + std::string(static_cast<size_t>(places), '0');
  std::string grouping = boolMemberIs(format, "useThousandsSeparator", true) ? "#,###" : "";
  std::string body = grouping + digits;

  if (std::optional<json::Text> unit = stringMember(format, "prefixUnit")) {
    if (*unit == "K" || *unit == "k") {
      // In spreadsheet codes each trailing comma divides the shown value by 1000, so one stands
      // for thousands and two for millions.
      body += ",";
    } else if (*unit == "M") {
      body += ",,";
    } else if (*unit == "万") {
      // Commas scale only by thousands, so a literal dot is set between the digits instead: 12345
      // is scaled to 12 and shown as 1.2. This replaces the grouping and decimal places chosen
      // above.
      body = "0\".\"0,";
    } else if (*unit == "亿") {
      // The same device with two commas and two digits after the dot: 123456789 is scaled to 123
      // and shown as 1.23.
      body = "0\".\"00,,";
    }
    if (unitMultipliers().count(*unit) != 0 && !boolMemberIs(format, "showPrefixUnit", false)) {
      body += quoted(*unit);
    }
  }

  std::optional<json::Text> prefix = stringMember(format, "prefix");
  switch (type) {
    case FormatType::Advanced:
      // Replaces the whole body, so the unit, grouping and decimal places have no effect on this
      // type.
      body = "#,###0.00";
      break;
    case FormatType::Currency:
      if (!prefix) {
        std::optional<json::Text> symbol = stringMember(format, "currencySymbol");
        // Applies only when the prefix is missing. A given prefix is added in quotes below, and an
        // empty one leaves the amount with no symbol at all.
        body = (symbol.has_value() && !symbol->empty() ? std::string(*symbol) : std::string("$")) + body;
      }
      break;
    case FormatType::Percentage:
      // Built afresh from the parts, which drops the unit scaling and unit text added above.
      body = grouping + digits + "%";
      break;
    default:
      break;
  }

  std::string out;
  if (prefix.has_value() && !prefix->empty()) out += quoted(*prefix);
  out += body;
  if (std::optional<json::Text> suffix = stringMember(format, "suffix")) out += quoted(*suffix);
  return json::Value(std::move(out));
}

json::Value convertChartNumberFormat(const json::Object* format) {
  if (format == nullptr) return json::Value();
  // Defaults go into a copy, so the description held by the caller stays as written.
  json::Object f = normalizeChartNumberFormatDefaults(*format);
  FormatType type = typeOf(f);
  if (type == FormatType::Unknown) return json::Value();
  if (type == FormatType::None && !stringMember(f, "suffix")) return json::Value();

  std::optional<int64_t> places = optionalInt(f, "decimalPlaces");
  // With the separator on and 2 places this is ",.2", which becomes "$,.2f" for a currency.
  std::string base = std::string(boolMemberIs(f, "useThousandsSeparator", true) ? "," : "") + "." +
                     std::to_string(places.value_or(0));
  json::Value specifier;
  switch (type) {
    case FormatType::Number:
      if (places) specifier = base + "f";
      break;
    case FormatType::Currency:
      specifier = "$" + base + "f";
      break;
    case FormatType::Percentage:
      specifier = base + "%";
      break;
    case FormatType::Advanced: {
      std::optional<json::Text> custom = stringMember(f, "customFormat");
      specifier = custom.has_value() && !custom->empty() ? std::string(*custom) : std::string(",.2f");
      break;
    }
    default:
      break;
  }

  json::Value locale;
  if (type == FormatType::Currency) {
    std::optional<json::Text> symbol = stringMember(f, "prefix");
    // The symbol is read only when the prefix is missing. With neither key given, the defaults
    // have set the prefix, so the currency pair is ["￥", ""].
    if (!symbol) symbol = stringMember(f, "currencySymbol");
    if (symbol.has_value() && !symbol->empty()) {
      json::Object currency;
      currency.set("currency", json::Array{json::Value(*symbol), json::Value("")});
      locale = json::Value(std::move(currency));
    }
  }

  json::Value prefixUnit;
  json::Value divideDataBy;
  std::optional<json::Text> unit = stringMember(f, "prefixUnit");
  // Comparing with end() from a separate call is valid because unitMultipliers hands out the same
  // static map each time.
  auto known = unit.has_value() ? unitMultipliers().find(*unit) : unitMultipliers().end();
  if (known != unitMultipliers().end()) {
    // A known unit overrides a divideDataBy in the description: "K" with divideDataBy 10 gives
    // 1000. Turning showPrefixUnit off hides only the unit text, not the division.
    divideDataBy = known->second;
    if (!boolMemberIs(f, "showPrefixUnit", false)) prefixUnit = *unit;
  } else {
    // "auto" lands here, as it is not in the unit map; it is reported through isAuto below.
    divideDataBy = optionalIntValue(f, "divideDataBy");
  }

  json::Object defn;
  defn.set("suffix", stringOrNull(f, "suffix"));
  defn.set("divideDataBy", divideDataBy);
  defn.set("decimalPlaces", optionalIntValue(f, "decimalPlaces"));
  defn.set("suffixSizePercent", optionalIntValue(f, "suffixSizePercent"));
  defn.set("prefix", stringOrNull(f, "prefix"));
  defn.set("specifier", specifier);
  defn.set("locale", locale);
  defn.set("prefixUnit", prefixUnit);
  defn.set("isAuto", unit.has_value() && *unit == "auto");
  defn.set("excelFormat", convertChartExcelNumberFormat(f));
  return json::Value(std::move(defn));
}

void normalizeChartAxisFormats(json::Object& props) {
  json::Value* axes = props.find("axes");
  if (axes == nullptr || !axes->isObject()) return;
  for (std::string_view name : {"baseAxis", "mainAxis", "secondaryAxis"}) {
    json::Value* axis = axes->asObject().find(name);
    if (axis == nullptr || !axis->isObject()) continue;
    json::Object& a = axis->asObject();
    const json::Value* format = a.find("format");
    // A formatDefn that is already there is kept even if it is null, so running this again changes
    // nothing.
    if (format == nullptr || a.contains("formatDefn")) continue;
    json::Value defn = convertChartNumberFormat(format->isObject() ? &format->asObject() : nullptr);
    a.set("formatDefn", std::move(defn));
  }
}

}  // namespace tv::convert
