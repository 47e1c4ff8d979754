// The online check of the global parameters a build's cards reference.
#include "publish/parameter_check.h"

#include <map>
#include <ostream>
#include <set>

#include "convert/card/global_parameters.h"
#include "base/format.h"
#include "base/json/json_helpers.h"

namespace tv::publish {

namespace {

// Where a parameter came from when a dataset's answer names it: "; it is
// in the dynamicParameters of dataset ds_x (schema.js), which the card
// 急诊量 reads". Empty when no card's dataset lists it.
std::string datasetSource(const std::vector<const payload::CardPayload*>& payloads, const std::string& dpId) {
  for (const payload::CardPayload* p : payloads) {
    if (p == nullptr) continue;
    Result<std::vector<json::Value>> entries = convert::datasetParameterMaps(p->Card.DsInfo);
    if (!entries) continue;
    for (const json::Value& entry : *entries) {
      if (json::stringMember(entry, "dpId") != dpId) continue;
      const std::string dataset = p->Card.DsID.hasValue() ? *p->Card.DsID : std::string();
      return sprintf("; it is in the dynamicParameters of dataset %s (schema.js keeps them as the server's answer "
                     "gives them), which the card %s reads, and each must exist as a global parameter: `tarnvue "
                     "parameter list` shows those there are",
                     dataset.empty() ? "?" : dataset, p->Card.Name);
    }
  }
  return "";
}

}  // namespace

Error validateOnlineDynamicParameters(const parameterClient& client,
                                      const std::vector<const payload::CardPayload*>& payloads,
                                      const std::vector<DynamicParameter>& projectParams, std::ostream& err) {
  std::map<std::string, DynamicParameter> referencedByID = convert::CollectDynamicParameterReferences(payloads);
  std::set<std::string> formulaBound = convert::CollectFormulaDynamicParameterIDs(payloads);
  if (referencedByID.empty() && formulaBound.empty()) return Error();

  Result<std::vector<DynamicParameter>> active = snapshots::queryDynamicParameters(client, "", "", false);
  if (!active) return errorf("validate global parameters: %w", active.error());
  std::map<std::string, const DynamicParameter*> serverByID;
  std::map<std::string, std::vector<const DynamicParameter*>> serverByName;
  for (const auto& p : *active) {
    serverByID[p.DPID] = &p;
    serverByName[p.Name].push_back(&p);
  }

  std::map<std::string, const DynamicParameter*> project;
  for (const auto& p : projectParams) project[p.DPID] = &p;

  // std::map walks the dpIds in ascending byte order.
  for (const auto& [dpId, referenced] : referencedByID) {
    auto own = project.find(dpId);
    const DynamicParameter& expected = own != project.end() ? *own->second : referenced;

    auto found = serverByID.find(dpId);
    if (found == serverByID.end()) {
      return errorf("global parameter %s is missing or deleted%s", dpId, datasetSource(payloads, dpId));
    }
    const DynamicParameter& server = *found->second;
    if (server.Name != expected.Name || server.ValueType != expected.ValueType ||
        server.Multiple != expected.Multiple) {
      return errorf("global parameter %s is incompatible with the project snapshot (name/type/multiple changed)", dpId);
    }
    if (formulaBound.count(dpId) != 0) {
      auto named = serverByName.find(expected.Name);
      if (named == serverByName.end() || named->second.size() != 1 || named->second.front()->DPID != dpId) {
        return errorf("global parameter name %q does not uniquely resolve to %s", expected.Name, dpId);
      }
    }
    if (server.DefaultValue != expected.DefaultValue || server.Description != expected.Description ||
        server.Customize != expected.Customize || server.OptionValue != expected.OptionValue) {
      err << sprintf(
          "Warning: global parameter %s (%s) has mutable settings that differ from the project snapshot; run "
          "`tarnvue parameter sync %s -d <dir>` to refresh.\n",
          dpId, expected.Name, dpId);
    }
  }
  return Error();
}

}  // namespace tv::publish
