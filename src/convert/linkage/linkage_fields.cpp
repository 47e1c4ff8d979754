// Linkage field resolution and date granularity.
#include "convert/linkage/linkage_fields.h"

#include <array>
#include <map>

#include "convert/attached/zone_field_selector.h"
#include "convert/selector/selector_record.h"
#include "theme/card_theme.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }
std::string upperTrimmed(std::string_view s) { return unicode::toUpper(unicode::trimSpace(s)); }

// A member's text trimmed; a value of another kind counts as empty.
std::string textMember(const json::Object& obj, std::string_view key) {
  return trimmed(json::stringMember(obj, key));
}

bool equalFold(std::string_view a, std::string_view b) { return unicode::toUpper(a) == unicode::toUpper(b); }

struct GranularityName {
  std::string_view name;
  std::string_view label;
};

// Every granularity with its label; the order is the one in which fdId
// suffixes are tried (DAY last, so "_dayofweek" is never read as a day).
constexpr std::array<GranularityName, 9> kGranularities = {{{"YEAR", "年"},
                                                            {"QUARTER", "季度"},
                                                            {"MONTH", "月"},
                                                            {"WEEK", "周"},
                                                            {"DAYOFWEEK", "星期"},
                                                            {"HOUR", "时"},
                                                            {"MINUTE", "分"},
                                                            {"SECOND", "秒"},
                                                            {"DAY", "日"}}};

// The comparison is exact, so g must already be trimmed and upper case. Blank, NONE and DAY are
// treated alike: the plain date field is meant and no date part is built.
bool isDayOrNone(std::string_view g) { return g.empty() || g == "NONE" || g == "DAY"; }

// Gives "d1_month" for "d1" and MONTH. granularityFromSyntheticFdID and
// hasSyntheticGranularitySuffix read this form back, so the separator and the lower case must stay
// the same in all three.
std::string syntheticFdID(std::string_view fdID, std::string_view granularity) {
  return std::string(fdID) + "_" + unicode::toLower(granularity);
}

}  // namespace

// ---- intents ---------------------------------------------------------------------------------

std::string firstStringFromMap(const json::Object& obj, const std::vector<std::string_view>& keys) {
  for (std::string_view key : keys) {
    // The order of the keys is their precedence: a blank or non-text value under an earlier key
    // does not stop the search, so a blank dsId still lets dsID count.
    std::string v = textMember(obj, key);
    if (!v.empty()) return v;
  }
  return "";
}

Result<linkageFieldIntent> parseLinkageFieldIntent(const json::Value& value) {
  if (value.isString()) {
    std::string name = trimmed(value.asString());
    // A blank string leaves this branch without returning and ends at the same error as a number,
    // an array or null.
    if (!name.empty()) {
      linkageFieldIntent intent;
      intent.ByName = true;
      intent.Name = name;
      intent.Label = name;
      return intent;
    }
  } else if (value.isObject()) {
    return parseLinkageFieldIntentMap(value.asObject());
  }
  return errorf("must be a non-empty string or field ref");
}

Result<linkageFieldIntent> parseLinkageFieldIntentMap(const json::Object& obj) {
  linkageFieldIntent intent;
  intent.FieldRef = true;
  intent.FdID = textMember(obj, "fdId");
  intent.Name = textMember(obj, "name");
  intent.Alias = textMember(obj, "alias");
  // Upper case here lets the later steps compare the type directly with "DATE", "TIMESTAMP" and
  // "SUB_DATE".
  intent.FdType = unicode::toUpper(textMember(obj, "fdType"));
  intent.DsID = firstStringFromMap(obj, {"dsId", "dsID"});
  intent.Granularity = normalizeGranularity(json::stringMember(obj, "granularity"));
  intent.ParentFdName = textMember(obj, "parentFdName");
  if (intent.FdID.empty()) return errorf("field ref must include fdId");
  // This label serves until normalizeFieldRefIntent has settled the name and sets it again.
  intent.Label = intent.Name.empty() ? intent.FdID : intent.Name;
  return intent;
}

linkageFieldIntent normalizeFieldRefIntent(const std::string& cardDsID, const SchemaMap& schemas,
                                           linkageFieldIntent intent) {
  // The steps below build on each other: the type decides whether a granularity is read from the
  // fdId, and both decide whether the reference is turned into a date part. The name comes last
  // because the date part may change it.
  if (!intent.FieldRef) return intent;
  // A type given in the reference wins over the schema, and the schema is then not consulted for
  // the name either. A missing schema or an fdId without a column leaves the type blank, so no
  // date part is derived.
  if (intent.FdType.empty()) {
    if (const runtime::DatasetSchema* schema = findSchema(schemas, cardDsID)) {
      for (const runtime::SchemaField& column : schema->Columns) {
        if (column.FdID != intent.FdID) continue;
        intent.FdType = unicode::toUpper(column.FdType);
        if (intent.Name.empty()) intent.Name = displayFieldName(column.Name, column.Alias);
        break;
      }
    }
  }
  // A SUB_DATE reference to "d1_month" without a granularity gets MONTH. A granularity given in
  // the reference is kept.
  if (intent.Granularity.empty() && equalFold(intent.FdType, "SUB_DATE")) {
    intent.Granularity = granularityFromSyntheticFdID(intent.FdID);
  }
  const std::string& g = intent.Granularity;
  // A DATE reference to "d1" with MONTH becomes "d1_month" of type SUB_DATE. The suffix test keeps
  // an fdId that already ends in "_month" from growing into "d1_month_month".
  if (!isDayOrNone(g) && (intent.FdType == "DATE" || intent.FdType == "TIMESTAMP") &&
      !hasSyntheticGranularitySuffix(intent.FdID, g)) {
    intent.FdID = syntheticFdID(intent.FdID, g);
    intent.FdType = "SUB_DATE";
    // The parent's name would denote the whole date, so it gives way to the label of the part, 月
    // for MONTH. Another name set in the reference stays.
    if (intent.Name.empty() || intent.Name == intent.ParentFdName) intent.Name = granularityLabel(g);
  }
  // With neither a given nor a schema name, the fdId stands in, so that messages have something to
  // show.
  if (intent.Name.empty()) intent.Name = intent.FdID;
  intent.Label = intent.Name;
  return intent;
}

// ---- source fields -------------------------------------------------------------------------------

Result<std::vector<linkageZoneField>> linkageZoneFieldsFromRaw(const json::Value* raw, std::string_view zone,
                                                               const std::string& dsID) {
  std::vector<linkageZoneField> out;
  if (raw == nullptr || raw->isNull()) return out;
  if (!raw->isArray()) return errorf("source card zoneData.%s is not an array", zone);
  const json::Array& entries = raw->asArray();
  // One entry that is not an object fails the whole zone. Skipping it would shift nothing here,
  // but the caller would then resolve against an incomplete list.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].isObject()) return errorf("source card zoneData.%s[%d] is not an object", zone, i);
    const json::Object& entry = entries[i].asObject();
    linkageZoneField f;
    f.Name = textMember(entry, "name");
    f.FdID = textMember(entry, "fdId");
    f.FdType = unicode::toUpper(textMember(entry, "fdType"));
    f.MetaType = unicode::toUpper(textMember(entry, "metaType"));
    f.Granularity = normalizeGranularity(json::stringMember(entry, "granularity"));
    f.ParentName = textMember(entry, "parentFdName");
    f.Alias = textMember(entry, "alias");
    f.DsID = dsID;
    // The position in the zone's array, which resolveSourceField uses to accept only the first
    // column field.
    f.ColumnIndex = i;
    f.ZoneName = std::string(zone);
    out.push_back(std::move(f));
  }
  return out;
}

Result<linkageZoneFields> sourceZoneFields(const payload::CardPayload& card, const std::string& dsID) {
  Result<json::Object> meta = theme::cardMetaMap(card);
  if (!meta) return errorf("parse source card meta: %w", meta.error());
  std::optional<json::Value> zoneData = json::getNestedValue(*meta, "chartMain.zoneData");
  // zoneData itself is required, while a missing or null row or column inside it just gives an
  // empty list for that zone.
  if (!zoneData || !zoneData->isObject()) return errorf("source card meta missing chartMain.zoneData");
  linkageZoneFields out;
  Result<std::vector<linkageZoneField>> row = linkageZoneFieldsFromRaw(zoneData->get("row"), "row", dsID);
  if (!row) return row.error();
  Result<std::vector<linkageZoneField>> column = linkageZoneFieldsFromRaw(zoneData->get("column"), "column", dsID);
  if (!column) return column.error();
  out.Row = std::move(*row);
  out.Column = std::move(*column);
  return out;
}

namespace {

// What follows the refusal of a source given by `wanted`, the dataset name
// of a column that the card's row or column zone holds under its alias:
// that name, to write instead; empty otherwise.
std::string heldUnderAlias(const linkageZoneFields& zones, const std::string& wanted,
                           const runtime::DatasetSchema* schema) {
  // Without a schema there is no way from the wanted name to an fdId, which is the link between a
  // dataset column and a zone field.
  if (schema == nullptr || wanted.empty()) return "";
  for (const runtime::SchemaField& column : schema->Columns) {
    // A column without an fdId is passed over, since its blank ID would equal that of a zone field
    // that has none either.
    if (column.Name != wanted || column.FdID.empty()) continue;
    for (const auto* list : {&zones.Row, &zones.Column}) {
      for (const linkageZoneField& f : *list) {
        if (f.FdID != column.FdID) continue;
        const std::string held = displayFieldName(f.Name, f.Alias);
        // For the dataset column "revenue" with fdId "f1", shown in a zone as "Sales", the hint
        // offers "Sales". A shown name equal to the wanted one is no help, so the search goes on.
        if (!held.empty() && held != wanted) return heldUnderAliasHint(wanted, held);
      }
    }
  }
  return "";
}

}  // namespace

Result<linkageResolvedField> resolveSourceField(const payload::CardPayload& source, linkageFieldIntent intent,
                                                const SchemaMap& schemas) {
  const std::string dsID = trimmed(source.Card.DsID.valueOr(""));
  if (dsID.empty()) return errorf("source card dataset dsId is empty");
  // A reference may leave out dsId and then means the card's own dataset. By-name intents carry no
  // dsId, so they are not checked here.
  if (intent.FieldRef && !intent.DsID.empty() && intent.DsID != dsID) {
    return errorf("source field dsId %q does not match source card dataset %q", intent.DsID, dsID);
  }
  // This has to come before the matching: a reference to "d1" with MONTH must first become
  // "d1_month" to equal the fdId of a zone field holding that date part.
  intent = normalizeFieldRefIntent(dsID, schemas, std::move(intent));
  Result<linkageZoneFields> zones = sourceZoneFields(source, dsID);
  if (!zones) return zones.error();

  // The candidates point into the lists of zones, which must therefore stay unchanged until the
  // result is copied out.
  std::vector<const linkageZoneField*> candidates;
  for (const auto* list : {&zones->Row, &zones->Column}) {
    for (const linkageZoneField& f : *list) {
      // A reference is matched by fdId alone, and a name against the field's name or alias, both
      // exactly and with case. A field whose name and alias both match still counts once.
      const bool match = intent.FieldRef ? (!f.FdID.empty() && f.FdID == intent.FdID)
                                         : (f.Name == intent.Name || (!f.Alias.empty() && f.Alias == intent.Name));
      if (match) candidates.push_back(&f);
    }
  }
  if (candidates.empty()) {
    // The alias hint is for names only, as a reference does not depend on how the field is shown.
    return errorf("source field %q is not clickable; use row or supported column fields%s", intent.Label,
                  intent.FieldRef ? std::string() : heldUnderAlias(*zones, intent.Name, findSchema(schemas, dsID)));
  }
  // The same name can occur in both zones, or as one field's name and another's alias. Picking the
  // first would link a field the script may not have meant.
  if (candidates.size() > 1) {
    return errorf("source field %q is ambiguous; use a field ref with fdId/granularity", intent.Label);
  }
  const linkageZoneField& found = *candidates.front();
  // Row fields are accepted at any position, column fields only at index 0. The test follows the
  // matching so that the message can give the actual position.
  if (found.ZoneName == "column" && found.ColumnIndex > 0) {
    return errorf("source field %q is column[%d]; only the first column field is currently supported as column source",
                  intent.Label, found.ColumnIndex);
  }
  // Only a by-name match can get here with a blank fdId, since the reference match requires one.
  if (found.FdID.empty()) {
    return errorf("source field %q has empty fdId and cannot be used as linkage source", intent.Label);
  }
  if (equalFold(found.MetaType, "MPH")) {
    return errorf("source field %q is a pseudo field and cannot be used as linkage source", intent.Label);
  }
  // The assignment keeps only the linkageResolvedField part, so the alias, zone and position are
  // dropped. The shown name is therefore worked out from the alias on the next line.
  linkageResolvedField out = found;
  out.Name = displayFieldName(found.Name, found.Alias);
  return out;
}

// ---- target fields -------------------------------------------------------------------------------

std::string displayFieldName(std::string_view name, std::string_view alias) {
  std::string a = trimmed(alias);
  return a.empty() ? trimmed(name) : a;
}

linkageResolvedField schemaFieldToResolved(const std::string& dsID, const runtime::SchemaField& column) {
  linkageResolvedField f;
  f.Name = displayFieldName(column.Name, column.Alias);
  f.FdID = column.FdID;
  f.DsID = dsID;
  f.FdType = unicode::toUpper(column.FdType);
  f.MetaType = unicode::toUpper(column.MetaType);
  // Only a SUB_DATE column takes its granularity from the fdId. A plain date stays blank here,
  // which dateGranularity later reads as DAY.
  if (f.FdType == "SUB_DATE") f.Granularity = granularityFromSyntheticFdID(column.FdID);
  // A column is its own parent, so a date part made from it by withDateGranularity can name the
  // date it belongs to.
  f.ParentName = f.Name;
  return f;
}

std::vector<linkageResolvedField> schemaFieldsForRef(const runtime::DatasetSchema* schema) {
  std::vector<linkageResolvedField> out;
  if (schema == nullptr) return out;
  for (const runtime::SchemaField& column : schema->Columns) {
    linkageResolvedField base = schemaFieldToResolved(schema->DsID, column);
    const bool isDate = base.FdType == "DATE" || base.FdType == "TIMESTAMP";
    // The column goes in before its parts, and as a copy, because base.Name is still needed as
    // their parent name.
    out.push_back(base);
    if (!isDate) continue;
    for (const GranularityName& g : kGranularities) {
      // The date column just added already stands for the day, so a separate "_day" part would be
      // a second field with the same meaning.
      if (g.name == "DAY") continue;
      linkageResolvedField part;
      part.Name = std::string(g.label);
      // Built in the same way as in normalizeFieldRefIntent, so a reference to "d1" with MONTH
      // finds this entry although the schema lists only "d1".
      part.FdID = syntheticFdID(column.FdID, g.name);
      part.DsID = schema->DsID;
      part.FdType = "SUB_DATE";
      part.MetaType = "DIM";
      part.Granularity = std::string(g.name);
      part.ParentName = base.Name;
      out.push_back(std::move(part));
    }
  }
  return out;
}

Result<linkageResolvedField> resolveTargetField(const payload::CardPayload& target, linkageFieldIntent intent,
                                                const SchemaMap& schemas) {
  const std::string dsID = trimmed(target.Card.DsID.valueOr(""));
  if (dsID.empty()) return errorf("target card dataset dsId is empty");
  if (intent.FieldRef && !intent.DsID.empty() && intent.DsID != dsID) {
    return errorf("target field dsId %q does not match target card dataset %q", intent.DsID, dsID);
  }
  const runtime::DatasetSchema* schema = findSchema(schemas, dsID);
  // The target is looked up among the dataset's columns and not in the card's zones, so unlike for
  // the source a schema is indispensable.
  if (schema == nullptr) return errorf("target dataset %q schema not found", dsID);
  intent = normalizeFieldRefIntent(dsID, schemas, std::move(intent));

  std::vector<linkageResolvedField> candidates;
  // A reference can also reach the generated date parts. A name is compared with the schema's own
  // columns only, because labels such as 月 repeat for each date column and would not tell which
  // date is meant.
  if (intent.FieldRef) {
    for (linkageResolvedField& f : schemaFieldsForRef(schema)) {
      if (f.FdID == intent.FdID) candidates.push_back(std::move(f));
    }
  } else {
    for (const runtime::SchemaField& column : schema->Columns) {
      if (column.Name == intent.Name || (!column.Alias.empty() && column.Alias == intent.Name)) {
        candidates.push_back(schemaFieldToResolved(dsID, column));
      }
    }
  }
  if (candidates.empty()) {
    // A name close to one of the target dataset's columns is offered.
    std::vector<std::string> names;
    // Names are gathered only for a by-name intent; a reference failed on its fdId, for which a
    // similar name says nothing.
    if (!intent.FieldRef) {
      for (const runtime::SchemaField& column : schema->Columns) {
        names.push_back(column.Name);
        if (!column.Alias.empty()) names.push_back(column.Alias);
      }
    }
    const std::string closest = unicode::closestName(intent.Name, names);
    return errorf("target field %q not found in target dataset %q%s", intent.Label, dsID,
                  closest.empty() ? std::string() : sprintf(" — did you mean %q?", closest));
  }
  // By name, two columns match when they share it or when one's alias equals the other's name. An
  // fdId can tell them apart.
  if (candidates.size() > 1) {
    return errorf("target field %q is ambiguous; use a field ref with fdId/granularity", intent.Label);
  }
  return candidates.front();
}

// ---- types and date granularity ------------------------------------------------------------------

std::optional<std::string> fdTypeGroup(std::string_view fdType) {
  // Links are judged by group, not by exact type: INT may map to DECIMAL, but not to STRING. A
  // type missing here makes alignAndValidateLinkageFields refuse the pair, so a new type has to be
  // entered to become linkable.
  static const std::map<std::string, std::string, std::less<>> kGroups = {
      {"INT", "number"},     {"LONG", "number"},      {"BYTE", "number"},   {"SHORT", "number"},
      {"FLOAT", "number"},   {"DOUBLE", "number"},    {"NUMBER", "number"}, {"DECIMAL", "number"},
      {"INTEGER", "number"}, {"DATE", "date"},        {"SUB_DATE", "date"}, {"TIMESTAMP", "date"},
      {"STRING", "string"},  {"BOOL", "bool"},        {"BOOLEAN", "bool"},
  };
  auto it = kGroups.find(upperTrimmed(fdType));
  if (it == kGroups.end()) return std::nullopt;
  return it->second;
}

std::string printableFDType(std::string_view fdType) {
  // Shows the type in the same form in which fdTypeGroup looks it up, so a message names the value
  // that was actually tested.
  std::string t = upperTrimmed(fdType);
  return t.empty() ? "<empty>" : t;
}

std::string normalizeGranularity(std::string_view granularity) { return upperTrimmed(granularity); }

std::string granularityLabel(std::string_view granularity) {
  const std::string canonical = normalizeGranularity(granularity);
  for (const GranularityName& g : kGranularities) {
    // The comparison uses the canonical form, so " month " also gives 月, while the fallback below
    // returns the text as it was passed in.
    if (g.name == canonical) return std::string(g.label);
  }
  return std::string(granularity);
}

std::string granularityFromSyntheticFdID(std::string_view fdID) {
  const std::string id = unicode::toLower(unicode::trimSpace(fdID));
  for (const GranularityName& g : kGranularities) {
    // The underscore is part of the test: "d1_dayofweek" ends in "week" but not in "_week", so it
    // gives DAYOFWEEK. An fdId such as "birthday" names no part at all.
    if (id.ends_with("_" + unicode::toLower(g.name))) return std::string(g.name);
  }
  return "";
}

bool hasSyntheticGranularitySuffix(std::string_view fdID, std::string_view granularity) {
  // Both sides are trimmed and lower-cased, so "D1_Month" counts as carrying MONTH.
  const std::string id = unicode::toLower(unicode::trimSpace(fdID));
  return id.ends_with("_" + unicode::toLower(unicode::trimSpace(granularity)));
}

Result<std::string> dateGranularity(const linkageResolvedField& field) {
  std::string g = normalizeGranularity(field.Granularity);
  // For a type other than SUB_DATE a blank or NONE granularity means DAY, and a finer or coarser
  // one set on the field is returned as it is.
  if (unicode::toUpper(field.FdType) != "SUB_DATE") return isDayOrNone(g) ? std::string("DAY") : g;
  // A date part's own granularity comes first and the fdId suffix second. If neither gives one the
  // call fails, since taking DAY would let a month part pass as a full date.
  if (g.empty() || g == "NONE") g = granularityFromSyntheticFdID(field.FdID);
  if (g.empty() || g == "NONE") return errorf("SUB_DATE field %q must have explicit granularity", field.Name);
  return g;
}

// True only for a whole date, from which a part can still be taken. A SUB_DATE is already reduced
// to one part, and a year cannot yield a month.
bool canAlignTargetDateGranularity(const linkageResolvedField& field) {
  const std::string t = upperTrimmed(field.FdType);
  return t == "DATE" || t == "TIMESTAMP";
}

linkageResolvedField withDateGranularity(const linkageResolvedField& field, std::string_view granularity) {
  const std::string g = normalizeGranularity(granularity);
  // For the day the field itself is the answer and comes back unchanged, with its own type and
  // fdId.
  if (isDayOrNone(g)) return field;
  linkageResolvedField out;
  out.Name = granularityLabel(g);
  out.FdID = syntheticFdID(field.FdID, g);
  out.DsID = field.DsID;
  out.FdType = "SUB_DATE";
  out.MetaType = "DIM";
  out.Granularity = g;
  // For the date "Order date" with fdId "d1", WEEK gives the name 周, the fdId "d1_week" and the
  // parent "Order date". A parent already recorded is passed on instead of the field's own name.
  out.ParentName = field.ParentName.empty() ? field.Name : field.ParentName;
  return out;
}

Result<linkageResolvedField> alignAndValidateLinkageFields(const linkageResolvedField& source,
                                                           const linkageResolvedField& target) {
  // Both types must be known before the groups are compared, so that an unsupported type is
  // reported as such and not as a mismatch.
  std::optional<std::string> sourceGroup = fdTypeGroup(source.FdType);
  if (!sourceGroup) return errorf("source fdType %s is not supported", printableFDType(source.FdType));
  std::optional<std::string> targetGroup = fdTypeGroup(target.FdType);
  if (!targetGroup) return errorf("target fdType %s is not supported", printableFDType(target.FdType));
  if (*sourceGroup != *targetGroup) {
    return errorf("source fdType %s is not compatible with target fdType %s", printableFDType(source.FdType),
                  printableFDType(target.FdType));
  }
  // For numbers, strings and booleans an equal group is enough; only dates go on to the
  // granularity.
  if (*sourceGroup != "date") return target;
  Result<std::string> gs = dateGranularity(source);
  if (!gs) return gs.error();
  Result<std::string> gt = dateGranularity(target);
  if (!gt) return gt.error();
  if (*gs == *gt) return target;
  // A MONTH source with the plain date target "d1" maps to "d1_month". The change goes one way and
  // only on the target: a DAY source with a MONTH target, or MONTH with a YEAR part, ends in the
  // mismatch below.
  if (*gs != "DAY" && canAlignTargetDateGranularity(target)) return withDateGranularity(target, *gs);
  return errorf("date granularity mismatch: source %s cannot map to target %s", *gs, *gt);
}

}  // namespace tv::convert
