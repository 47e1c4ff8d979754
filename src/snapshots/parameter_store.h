// The server's global parameters: the shared reads (the query and the
// lookups built on it), the normalisation of types and option lists, and the
// local validation that create and update run before anything is sent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runtime/run_results.h"
#include "base/error.h"
#include "bridge/clifetch/client.h"

namespace tv::snapshots {

using runtime::DynamicParameter;

// The client view the parameter functions need: single requests.
using parameterClient = clifetch::Doer;

// "date" -> "DATE", "text"/"string" -> "STRING", "number" -> "NUMBER" (any
// case, blanks around ignored); anything else trimmed and upper-cased.
std::string normalizeParameterType(const std::string& valueType);
// Entries trimmed, empty and repeated ones dropped (first occurrence kept).
std::vector<std::string> normalizeParameterOptions(const std::vector<std::string>& options);
// Type and options of a server record normalised in place.
void normalizeDynamicParameterRecord(DynamicParameter& p);
// One of the stored value types "STRING", "NUMBER" and "DATE" (exact).
bool isSupportedParameterType(const std::string& valueType);

// Checks a parameter before it is sent, normalising it in place; a date
// macro default is resolved by the server.
Error validateDynamicParameter(const parameterClient& client, DynamicParameter& p, bool creating);
// Asks the server to resolve a date macro ("invalid date macro %q: %w").
Error validateTimeMacro(const parameterClient& client, const std::string& macro);

// GET /api/dynamic-parameter/query with the filters that are set (blank
// texts and an absent deletion filter are left out).
Result<std::vector<DynamicParameter>> queryDynamicParameters(const parameterClient& client, const std::string& dpId,
                                                             const std::string& name,
                                                             std::optional<bool> freeze);
// The query path for these filters.
std::string dynamicParameterQueryPath(const std::string& dpId, const std::string& name, std::optional<bool> freeze);
// Decodes a query answer (wrapped in "response"/"data" or bare).
Result<std::vector<DynamicParameter>> decodeDynamicParameters(const std::string& body);

// One parameter by dpId, deleted ones included.
Result<DynamicParameter> getDynamicParameter(const parameterClient& client, const std::string& dpId);
// The active parameters whose name equals `name` exactly, in server order.
Result<std::vector<DynamicParameter>> getActiveDynamicParametersByExactName(const parameterClient& client,
                                                                           const std::string& name);
// Exactly one active parameter of that name.
Result<DynamicParameter> getDynamicParameterByExactName(const parameterClient& client, const std::string& name);
// Fails when an active parameter already carries exactly this name.
Error ensureDynamicParameterNameAvailable(const parameterClient& client, const std::string& name);

}  // namespace tv::snapshots
