// The online check of global parameters that publishing runs before an
// import: every parameter the card payloads reference must still exist on
// the server with the same identity; changed settings are only reported.
#pragma once

#include <iosfwd>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/parameter_store.h"
#include "shared/base/error.h"

namespace tv::commands {

// What the card payloads of a build reference: every global parameter they
// carry (by dpId) and the dpIds that some card ties to a formula reference.
struct DynamicParameterReferences {
  std::map<std::string, DynamicParameter> ByID;
  std::set<std::string> FormulaBound;
};

// Checks the referenced parameters against the server's active ones; the
// project's own entries (`projectParams`, as dynamic-parameters.js
// registered them) win over the copies inside the cards. Differences in
// changeable settings print a warning on `err`. No reference: no request.
Error validateOnlineDynamicParameters(const parameterClient& client, const DynamicParameterReferences& refs,
                                      const std::vector<DynamicParameter>& projectParams, std::ostream& err);

}  // namespace tv::commands
