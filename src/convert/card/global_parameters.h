// Global parameters in card meta: the readers that find which global
// parameters a build's card payloads reference (for the online parameter
// check before an import), with the formula-reference walk they share.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json.h"

namespace tv::convert {

using runtime::DynamicParameter;

// One `[DYNAMIC_PARAMS.<name>]` reference found in a formula: the fdId of the
// object holding the formula (empty when it has none), the parameter name and
// whether it was a raw-string reference (`RAW_STR_<name>`).
struct FormulaParameterReference {
  std::string FdID;
  std::string Name;
  bool Raw = false;
};

struct FormulaParameterScan {
  std::vector<FormulaParameterReference> References;  // in the order found
  std::set<std::string> FormulaFields;                // fdIds of objects holding a formula
};

// The card-meta entry of a global parameter: dpId, name, valueType,
// defaultValue, customize, multiple, optionValue ([] when it has none), and
// fdId, inheritParent and paramType only when set; never description or
// freeze.
json::Object dynamicParameterMap(const DynamicParameter& p);

// Walks a JSON value for formula references.
FormulaParameterScan collectFormulaParameterReferences(const json::Value& value);

// The object elements of config.dynamicParameters of a dataset-info text; a
// missing or blank text gives none, an undecodable one fails with
// "decode dsInfo: %w".
Result<std::vector<json::Value>> datasetParameterMaps(const payload::Opt<std::string>& dsInfo);

// Every global parameter the payloads carry, by dpId (later ones win). Null
// entries are skipped; nothing here fails.
std::map<std::string, DynamicParameter> CollectDynamicParameterReferences(
    const std::vector<const payload::CardPayload*>& payloads);

// The dpIds that some card's parameter entries tie to a formula reference of
// that card.
std::set<std::string> CollectFormulaDynamicParameterIDs(const std::vector<const payload::CardPayload*>& payloads);

}  // namespace tv::convert
