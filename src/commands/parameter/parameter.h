// Output of the parameter commands: global parameters as a text table or
// as indented JSON.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "snapshots/parameter_store.h"
#include "base/error.h"
#include "base/json.h"

namespace tv::commands {

using runtime::DynamicParameter;

// Fails with "unsupported format %q; use text or json" unless the format is
// exactly "text" or "json".
Error checkParameterFormat(const std::string& format);
// The parameters as a table (text) or a JSON list (json).
Error printDynamicParameters(std::ostream& out, const std::vector<DynamicParameter>& params,
                             const std::string& format);
// One parameter as a one-row table (text) or a JSON object (json).
Error printDynamicParameter(std::ostream& out, const DynamicParameter& param, const std::string& format);
// A value as JSON indented by two blanks, followed by a line break.
Error writeParameterJSON(std::ostream& out, const json::Value& value);

}  // namespace tv::commands
