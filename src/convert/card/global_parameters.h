// Global parameters in card meta: the rebuild of a card's parameter entries
// (chartMain.props.dynamicParameters) from its meta, its dataset
// configuration and the `[DYNAMIC_PARAMS.<name>]` references of its
// formulas; the script-given default values written into them; and the
// readers that find which global parameters a build's card payloads
// reference (for the online parameter check before an import). All share
// one formula-reference walk.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"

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

// One default value a script set for a global parameter on a card
// (`dynamicParameterDefaultOps` of a card result).
struct DynamicParameterDefaultValueOp {
  std::string DPID;          // dpId
  std::string DefaultValue;  // defaultValue
  bool InheritParent = false;  // inheritParent
};

Error decodeJSON(const json::Value& v, DynamicParameterDefaultValueOp& out);

// The entry key: dpId "|" fdId, where a missing or non-string member counts
// as empty. "|" marks an entry that is never written.
std::string dynamicParameterEntryKey(const json::Value& entry);

// The formula references of a card's zone data resolved against the run's
// global parameters by name.
struct FormulaParameterMaps {
  std::vector<json::Value> Entries;  // one per ordinary reference, in the order found
  std::set<std::string> Keys;        // their entry keys
  std::set<std::string> FormulaFields;
  std::set<std::pair<std::string, std::string>> RawReferences;  // (fdId, name)
};

// Fails for an ordinary reference without fdId, or whose name no global
// parameter (or more than one) has.
Result<FormulaParameterMaps> formulaParameterMaps(const json::Value& zoneData,
                                                  const std::vector<DynamicParameter>& parameters);

// Rebuilds chartMain.props.dynamicParameters of the card's meta from the
// existing entries, the dataset-configuration entries and the formula
// references, in that order (sorted by key when the meta had none); the
// meta is rewritten only when one of these exists. An error leaves the
// meta as it was. It reads the trees kept beside the meta and dataset-info
// texts and lets go of them.
Error ApplyDynamicParametersToCardPayload(payload::CardPayload* payload,
                                          const std::vector<DynamicParameter>& parameters);

// Writes the default values into every entry of the op's dpId, in op order;
// an op whose dpId the card does not list fails. Nothing happens without
// ops; an error leaves the meta as it was.
Error ApplyDynamicParameterDefaultValues(payload::CardPayload* payload,
                                         const std::vector<DynamicParameterDefaultValueOp>& ops);

// The object elements of config.dynamicParameters of a dataset-info text; a
// missing or blank text gives none, an undecodable one fails with
// "decode dsInfo: %w".
Result<std::vector<json::Value>> datasetParameterMaps(const payload::Opt<SharedText>& dsInfo);
// The same read through the value kept beside the text.
Result<std::vector<json::Value>> datasetParameterMaps(const payload::Opt<SharedText>& dsInfo,
                                                      const json::ParsedText& parsed);

// Every global parameter the payloads carry, by dpId (later ones win). Null
// entries are skipped; nothing here fails.
std::map<std::string, DynamicParameter> CollectDynamicParameterReferences(
    const std::vector<const payload::CardPayload*>& payloads);

// The dpIds that some card's parameter entries tie to a formula reference of
// that card.
std::set<std::string> CollectFormulaDynamicParameterIDs(const std::vector<const payload::CardPayload*>& payloads);

}  // namespace tv::convert
