// The project's global-parameter snapshot dynamic-parameters.js: the
// renderer, reading it back through the script runner, replacing or
// dropping single entries, and writing it for a list of dpIds.
#pragma once

#include <string>
#include <vector>

#include "snapshots/parameter_store.h"
#include "base/error.h"

namespace tv::snapshots {

// <dir>/dynamic-parameters.js.
std::string dynamicParameterSnapshotPath(const std::string& dir);

// The complete file text for the entries (sorted by dpId; types and options
// normalised); fails on an entry of an unsupported value type.
Result<std::string> renderDynamicParameterSnapshot(std::vector<DynamicParameter> params);

// The entries the file declares; a missing file is an empty list when
// `missingOK`, else an error.
Result<std::vector<DynamicParameter>> loadDynamicParameterSnapshot(const std::string& dir, bool missingOK);
// Replaces the file (atomically) with exactly these entries.
Error writeDynamicParameterSnapshot(const std::string& dir, const std::vector<DynamicParameter>& params);
// Adds the parameter or replaces the entry of its dpId; creates a missing file.
Error upsertDynamicParameterSnapshot(const std::string& dir, const DynamicParameter& param);
// Drops the entries of that dpId; the file must exist.
Error removeDynamicParameterSnapshot(const std::string& dir, const std::string& dpId);
// Writes the server's records of these dpIds (deleted ones included), in one
// read; no dpIds writes an empty snapshot without a request.
Error writeDynamicParameterSnapshotByIDs(const parameterClient& client, const std::string& dir,
                                         const std::vector<std::string>& dpIds);

}  // namespace tv::snapshots
