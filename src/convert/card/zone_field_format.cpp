// Zone-field formats and calculated-field IDs.
#include "convert/card/zone_field_format.h"

#include <array>

#include "runtime/randutil.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// Decides the fieldFormat of a zone field and gives calculated fields their IDs.
// buildZoneFieldFormat prefers what the script supplied and falls back on a default number format
// for metric-like fields of the metric zones, chosen by whether the alias or name reads like a
// percentage. assignCalcFieldIDs is independent of the formats and writes FdID into the fields it
// is given.
constexpr std::array<std::string_view, 3> kPercentageMarkers = {"占比", "比例", "率"};
constexpr std::array<std::string_view, 9> kNumericFieldTypes = {"INT",    "BYTE",    "LONG",    "FLOAT",  "SHORT",
                                                                "DOUBLE", "NUMBER",  "DECIMAL", "INTEGER"};

// Metric fields of the metric zones get a default number format.
bool needsDefaultFormat(std::string_view zoneID, const ZoneField& field) {
  return (zoneID == "metric" || zoneID == "metric_additional") && isMetricLikeField(field);
}

json::Value numberFormatObject(json::Value numberFormat) {
  json::Object o;
  o.set("numberFormat", std::move(numberFormat));
  return json::Value(std::move(o));
}

}  // namespace

bool isMetricMetaType(std::string_view metaType) { return strutil::upper(metaType) == "METRIC"; }

bool isPercentageLikeFieldName(std::string_view name) {
  std::string_view trimmed = unicode::trimSpace(name);
  if (trimmed.empty()) return false;
  for (std::string_view marker : kPercentageMarkers) {
    // A plain substring search: the marker may stand anywhere in the name, so 利率 and 占比(%) both
    // match.
    if (trimmed.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::string defaultFormatFieldName(const ZoneField& field) {
  std::string_view alias = unicode::trimSpace(field.Alias);
  // The alias decides alone when it is not blank: a field named 占比 with the alias "Sales" gets the
  // plain number format.
  if (!alias.empty()) return std::string(alias);
  return std::string(unicode::trimSpace(field.Name));
}

json::Value defaultNumberFormatForField(const ZoneField& field) {
  json::Object f;
  if (isPercentageLikeFieldName(defaultFormatFieldName(field))) {
    f.set("formatType", "PERCENTAGE");
    f.set("decimalPlaces", 2);
    f.set("useThousandsSeparator", false);
    f.set("divideDataBy", 1);
  } else {
    f.set("formatType", "NUMBER");
    f.set("decimalPlaces", 2);
    f.set("useThousandsSeparator", true);
    f.set("prefixUnit", "auto");
    f.set("showPrefixUnit", true);
  }
  f.set("prefix", "");
  f.set("suffix", "");
  return json::Value(std::move(f));
}

bool isMetricLikeField(const ZoneField& field) {
  // A given meta type settles the matter, so a DIM field of type INT is not metric-like. The field
  // type counts only when the meta type is empty.
  if (!field.MetaType.empty()) return isMetricMetaType(field.MetaType);
  std::string type = strutil::upper(field.FdType);
  for (std::string_view numeric : kNumericFieldTypes) {
    if (type == numeric) return true;
  }
  return false;
}

std::optional<json::Value> buildZoneFieldFormat(std::string_view zoneID, const ZoneField& field) {
  const bool needsDefault = needsDefaultFormat(zoneID, field);
  const bool hasNumberFormat = !field.NumberFormat.isNull();
  if (field.FieldFormat.isObject()) {
    // An existing numberFormat is never overwritten, even if the field also has a NumberFormat of
    // its own.
    if (field.FieldFormat.asObject().contains("numberFormat") || (!hasNumberFormat && !needsDefault)) {
      return field.FieldFormat.clone();
    }
    // A copy of the script's object: the script keeps its own.
    json::Value copy = field.FieldFormat.clone();
    copy.asObject().set("numberFormat",
                        hasNumberFormat ? field.NumberFormat.clone() : defaultNumberFormatForField(field));
    return copy;
  }
  // A format that is neither null nor an object is passed on as a copy, with nothing added to it.
  if (!field.FieldFormat.isNull()) return field.FieldFormat.clone();
  if (hasNumberFormat) return numberFormatObject(field.NumberFormat.clone());
  if (needsDefault) return numberFormatObject(defaultNumberFormatForField(field));
  // Reached when the field has no format at all and no default applies, such as a METRIC field in
  // the sorting zone, which gets {}.
  if (isMetricMetaType(field.MetaType)) return json::Value::object();
  return std::nullopt;
}

void assignCalcFieldIDs(std::map<std::string, std::vector<ZoneField>>& zones) {
  std::map<std::string, std::string> given;  // name "|" formula → ID
  for (auto& [zone, fields] : zones) {
    for (ZoneField& field : fields) {
      if (field.Formula.empty() || !field.FdID.empty()) continue;
      // The map entry starts empty and is filled at its first use. Two fields named "Margin" with
      // the formula "a-b" in different zones thus get one ID, while a different formula gets
      // another.
      std::string& id = given[field.Name + "|" + field.Formula];
      if (id.empty()) id = runtime::GenerateResourceID();
      field.FdID = id;
    }
  }
}

}  // namespace tv::convert
