// The attached-card driver: one attachCard record and the base JSON it
// names become the payload of that existing card. It reads the base (inside
// the script directory), brings it into payload form, refuses legacy
// complex reports, checks the chart-property methods against the base's
// chart type, sets the identity, name and description, runs the
// edit families in their fixed order (family.h), fills the payload
// defaults, applies the run's global parameters and repairs the dataset
// info of dataset selectors from the run's schemas.
//
// The driver's own messages:
//   attached card is nil
//   attached card missing cardId
//   attached card %s missing basePath
//   read base JSON %s: %w          (also a base outside the script directory)
//   normalize base JSON %s: %w
//   the two complex-report refusals and the two selector repair errors
// Every other error is a family's or a helper's own, returned unwrapped.
// No partial payload is ever returned.
#pragma once

#include <cstdint>
#include <string>

#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::convert {

// Base files larger than this are refused unread.
inline constexpr int64_t kMaxAttachedBaseBytes = int64_t(64) << 20;

// The driver, the one entry of attached-card conversion. No schema table
// (nullptr) counts as an empty one.
Result<payload::CardPayload> attachedCardResultToPayload(const runtime::AttachedCardResult* result,
                                                         const payload::PackagerConfig& config,
                                                         const std::string& scriptDir, const SchemaMap* schemas);

// Custom cards whose meta says COMPLEX_REPORT are refused:
//   COMPLEX_REPORT_PRO card %s cannot use generic attachCard(); ...
//   legacy COMPLEX_REPORT card %s is not supported by tarnvue; ...
Error refuseLegacyComplexReport(const payload::CardPayload& payload);

// Fills userPropertiesKeyAliasMap {}, cardDataWriteBackTaskAPIs [],
// fontFamilyIdNameMap {}, payLoadType "CardPayload" and resourceVersion
// "1.0.0" where the base lacks them.
void fillAttachedPayloadDefaults(payload::CardPayload& payload);

// Rebuilds the dataset info of a dataset selector (kinds 6, 8, 12, 16; not
// PARAMETER, TIME_MACRO or MERGE_ZONE_ELEMENT selectors) whose info lacks
// dsId, storageId or columns, from the schema of its dsId.
Error repairAttachedSelectorDsInfo(payload::CardPayload& payload, const SchemaMap* schemas);

}  // namespace tv::convert
