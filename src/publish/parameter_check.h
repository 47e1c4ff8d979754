// The online check of global parameters that publishing runs before an
// import: every parameter the card payloads reference must still exist on
// the server with the same identity; changed settings are only reported.
#pragma once

#include <iosfwd>
#include <vector>

#include "snapshots/parameter_store.h"
#include "payload/card_payload.h"
#include "base/error.h"

namespace tv::publish {

using runtime::DynamicParameter;
using snapshots::parameterClient;

// Checks the global parameters that the build's card payloads reference
// against the server's active ones; the project's own entries
// (`projectParams`, as dynamic-parameters.js registered them) win over the
// copies inside the cards. Differences in changeable settings print a
// warning on `err`. No reference: no request.
Error validateOnlineDynamicParameters(const parameterClient& client,
                                      const std::vector<const payload::CardPayload*>& payloads,
                                      const std::vector<DynamicParameter>& projectParams, std::ostream& err);

}  // namespace tv::publish
