// Selector linkage settings: the `settings` object of a selector card, whose
// one key `asFilter` names the cards and selectors the selector filters and
// maps its field onto a field of each of them:
//   {"asFilter": {"columnMappings": [{"sourceField": {dsId, fdId, name},
//                                     "targetFields": [{cdId, dsId, fdId, name}, ...]}, ...],
//                 "targetCdIds": [cdId, ...]}}
// The settings of a selector that links nothing are {}. Card-to-card links
// and edits of existing selector cards write the same record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/selector/selector_record.h"
#include "payload/card_payload.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// A field found on a link target: its fdId, display name and dataset ID.
struct SelectorTargetField {
  std::string FdID;
  std::string Name;
  std::string DsID;
};

// The settings of a selector card. COMBINATION selectors, and TREE
// selectors with a path, are linked field by field; all others plainly.
// The card ID is not used. A link of a plain selector that names a field
// the target card's dataset does not have is kept and, with `warnings`,
// told there.
Result<json::Object> buildSelectorSettings(const SelectorRecord& selector, const std::string& cardID,
                                           const LinkTargetList& linkTargets, const SelectorsByID& selectors,
                                           const SchemaMap& schemas, std::vector<std::string>* warnings = nullptr);

// Field-by-field linking of COMBINATION selectors and TREE selectors with a path.
Result<json::Object> buildFieldMappedSelectorSettings(const SelectorRecord& selector, const LinkTargetList& linkTargets,
                                                      const SchemaMap& schemas);

// The field of a link target card that a selector filters: on a metric
// chart by its zone fields, else by the columns of the card's dataset (a
// TIME_MACRO selector takes the first DATE or TIMESTAMP column; other types
// the column named, then aliased, `wanted`). Nothing found gives empty fdId
// and name with the card's dsId.
SelectorTargetField findSelectorTargetField(const payload::CardPayload& card, std::string_view wanted,
                                            std::string_view sourceFdID, std::string_view selectorType,
                                            const SchemaMap& schemas);
SelectorTargetField findMetricChartTargetField(const payload::CardPayload& card, std::string_view wanted,
                                               std::string_view sourceFdID, std::string_view selectorType);
bool metricChartFieldMatches(const json::Object& field, std::string_view wanted, std::string_view sourceFdID);

// The field of a cascade target selector, by name, alias or fdId in the
// target's dataset.
Result<SelectorTargetField> findSelectorTargetSelectorField(const runtime::SelectorResult& target,
                                                            std::string_view wanted, const json::Object& sourceField,
                                                            const SchemaMap& schemas);

// Chart cards, list view cards and metric charts: the kinds a selector can
// filter.
bool isSelectorLinkTargetKind(const payload::CardPayload& card);

// The label of a card's kind in linkage messages ("chart card", ...);
// "unknown card" for none.
std::string selectorTargetKind(const payload::CardPayload* card);

// Appends one target field under the mapping of this source field (by its
// fdId), starting a new mapping when there is none.
void addColumnMapping(json::Array& columnMappings, const json::Object& sourceField, const std::string& cdID,
                      const std::string& dsID, const std::string& fdID, const std::string& name);

}  // namespace tv::convert
