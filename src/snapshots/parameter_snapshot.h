// The project's global-parameter snapshot dynamic-parameters.js: the
// renderer, reading it back through the script runner, replacing or
// dropping single entries, and writing it for a list of dpIds.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "snapshots/parameter_store.h"
#include "base/error.h"

namespace tv::snapshots {

inline constexpr const char* kDynamicParametersFile = "dynamic-parameters.js";

// <dir>/dynamic-parameters.js.
std::string dynamicParameterSnapshotPath(const std::string& dir);

// The complete file text for the entries (sorted by dpId; types and options
// normalised); fails on an entry of an unsupported value type, and on
// entries a build could not read back: "dynamic-parameters.js would define
// <n> global parameter(s) with <m> options in all that a build reads back as
// ...; nothing was written" (scripttext::ExportCost::pastOneRead).
Result<std::string> renderDynamicParameterSnapshot(std::vector<DynamicParameter> params);

// The entries the file declares; a missing file is an empty list when
// `missingOK`, else an error; a problem its run reports fails as "invalid
// <path>: <problems>".
Result<std::vector<DynamicParameter>> loadDynamicParameterSnapshot(const std::string& dir, bool missingOK);
// The same for a command that writes the file again with the entries of the
// dpIds `replaced` made anew (all the file declares when `replaceAll`): a
// problem the run reports of one of those entries does not stop it, since
// nothing of that entry is kept (what the new file holds is judged by the
// build of it, before it is written); a problem of any other entry, or of
// none, fails as above, since rewriting the file would lose or keep it.
Result<std::vector<DynamicParameter>> loadDynamicParameterSnapshotToReplace(const std::string& dir, bool missingOK,
                                                                            const std::set<std::string>& replaced,
                                                                            bool replaceAll = false);
// Replaces the file (atomically) with exactly these entries.
Error writeDynamicParameterSnapshot(const std::string& dir, const std::vector<DynamicParameter>& params);
// The entries the file will hold with the parameter added, or in place of
// the entry of its dpId; a missing file holds none.
Result<std::vector<DynamicParameter>> dynamicParametersWith(const std::string& dir, const DynamicParameter& param);
// The entries the file will hold without those of that dpId; the file must
// exist.
Result<std::vector<DynamicParameter>> dynamicParametersWithout(const std::string& dir, const std::string& dpId);
// Writes the server's records of these dpIds (deleted ones included), in one
// read; no dpIds writes an empty snapshot without a request.
Error writeDynamicParameterSnapshotByIDs(const parameterClient& client, const std::string& dir,
                                         const std::vector<std::string>& dpIds);

}  // namespace tv::snapshots
