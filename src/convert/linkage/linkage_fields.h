// The fields of a card link: each side of a linkTo mapping, given as a field
// name or a field reference object, becomes a concrete field. The source
// must be a clickable dimension of the source chart (a row field or the
// first column field), the target any field of the target card's dataset;
// the two must be of compatible type groups, and date fields must agree in
// their granularity, a plain date target being narrowed to the source's date
// part (its fdId + "_" + the lower-cased granularity, type SUB_DATE).
// Everything here only reads payloads and schemas.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// One side of a mapping as the script gave it.
struct linkageFieldIntent {
  bool ByName = false;
  bool FieldRef = false;
  std::string Label;  // the text messages name it by
  std::string Name;
  std::string Alias;
  std::string FdID;
  std::string FdType;  // upper case
  std::string DsID;
  std::string Granularity;  // canonical
  std::string ParentFdName;
};

struct linkageResolvedField {
  std::string Name;
  std::string FdID;
  std::string DsID;
  std::string FdType;
  std::string MetaType;
  std::string Granularity;
  std::string ParentName;
};

// A field of the source chart's "row" or "column" zone.
struct linkageZoneField : linkageResolvedField {
  std::string Alias;
  size_t ColumnIndex = 0;
  std::string ZoneName;
};

struct linkageZoneFields {
  std::vector<linkageZoneField> Row;
  std::vector<linkageZoneField> Column;
};

// A non-blank text (by name) or an object (field reference); anything else
// fails with "must be a non-empty string or field ref".
Result<linkageFieldIntent> parseLinkageFieldIntent(const json::Value& value);
// Reads the text members fdId, name, alias, fdType, dsId (or dsID),
// granularity and parentFdName; "field ref must include fdId".
Result<linkageFieldIntent> parseLinkageFieldIntentMap(const json::Object& obj);
// The first member among the keys holding a non-blank text, trimmed; "".
std::string firstStringFromMap(const json::Object& obj, const std::vector<std::string_view>& keys);

// Completes a field reference from the card's dataset: its type (and name)
// from the schema, the granularity of a SUB_DATE fdId, and the date part a
// DATE or TIMESTAMP reference with a granularity stands for. A by-name
// intent is returned unchanged.
linkageFieldIntent normalizeFieldRefIntent(const std::string& cardDsID, const SchemaMap& schemas,
                                           linkageFieldIntent intent);

Result<linkageResolvedField> resolveSourceField(const payload::CardPayload& source, linkageFieldIntent intent,
                                                const SchemaMap& schemas);
Result<linkageResolvedField> resolveTargetField(const payload::CardPayload& target, linkageFieldIntent intent,
                                                const SchemaMap& schemas);

// The card's row and column zone fields (meta chartMain.zoneData).
Result<linkageZoneFields> sourceZoneFields(const payload::CardPayload& card, const std::string& dsID);
// One zone's fields; an absent (nullptr) or null value gives none.
Result<std::vector<linkageZoneField>> linkageZoneFieldsFromRaw(const json::Value* raw, std::string_view zone,
                                                               const std::string& dsID);

// Every column as a resolved field, each DATE or TIMESTAMP column followed
// by its eight date parts (YEAR ... SECOND without DAY); none for no schema.
std::vector<linkageResolvedField> schemaFieldsForRef(const runtime::DatasetSchema* schema);
linkageResolvedField schemaFieldToResolved(const std::string& dsID, const runtime::SchemaField& column);
// The trimmed alias when it is not blank, else the trimmed name.
std::string displayFieldName(std::string_view name, std::string_view alias);

// The target field to map the source onto, or why the pair cannot link.
Result<linkageResolvedField> alignAndValidateLinkageFields(const linkageResolvedField& source,
                                                           const linkageResolvedField& target);

// "number", "date", "string" or "bool"; nullopt for any other type.
std::optional<std::string> fdTypeGroup(std::string_view fdType);
// The trimmed upper-cased type, "<empty>" for a blank one.
std::string printableFDType(std::string_view fdType);
Result<std::string> dateGranularity(const linkageResolvedField& field);
bool canAlignTargetDateGranularity(const linkageResolvedField& field);
linkageResolvedField withDateGranularity(const linkageResolvedField& field, std::string_view granularity);
// The granularity an fdId's date-part suffix names (upper case), or "".
std::string granularityFromSyntheticFdID(std::string_view fdID);
bool hasSyntheticGranularitySuffix(std::string_view fdID, std::string_view granularity);
// Trimmed and upper-cased.
std::string normalizeGranularity(std::string_view granularity);
// The label of a granularity ("月" for MONTH); other values unchanged.
std::string granularityLabel(std::string_view granularity);

}  // namespace tv::convert
