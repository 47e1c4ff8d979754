// The online check of the global parameters a build's cards reference.
#include "publish/parameter_check.h"

#include <map>
#include <ostream>
#include <set>

#include "convert/card/global_parameters.h"
#include "base/format.h"

namespace tv::publish {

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
    if (found == serverByID.end()) return errorf("global parameter %s is missing or deleted", dpId);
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
