// Running a project directory: a single project goes through RunScripts in
// its run order; a multi-subdirectory project runs each subproject in a
// fresh interpreter (optionally sharing one theme-colors.js from the top)
// and merges their results into one RunResults.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "runtime/project.h"
#include "runtime/runner.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::runtime {

// Runs a project directory. Errors: those of DetectMultiSubdirProject,
// orderedScriptFiles and the run, unwrapped; "no .js files found in %s" when
// a single project has no script.
Result<std::shared_ptr<RunResults>> RunDirectory(const std::string& dir);
Result<std::shared_ptr<RunResults>> RunDirectory(const std::string& dir, const RunOptions& options);
// The same over the command's description of the project directory
// (project.path()): its listings, order and texts.
Result<std::shared_ptr<RunResults>> RunProject(Project& project, const RunOptions& options = {});

// Runs the named subdirectories one after another and merges them.
Result<std::shared_ptr<RunResults>> runMultiSubdirProject(const std::string& dir,
                                                          std::vector<std::string> subdirs,
                                                          const RunOptions& options = {});
Result<std::shared_ptr<RunResults>> runMultiSubdirProject(Project& project, const std::string& dir,
                                                          std::vector<std::string> subdirs,
                                                          const RunOptions& options = {});

// The run order with every theme-colors.js left out and the shared snapshot
// inserted after the last schema.js, metrics.js or dynamic-parameters.js
// (at the start when there is none).
std::vector<std::string> useSharedThemeColors(const std::vector<std::string>& paths,
                                              const std::string& shared);

// What one multi-subdirectory run remembers between subprojects.
struct MergeState {
  std::map<std::string, size_t> parameterIndex;  // dpId -> position in merged Parameters
  std::set<std::string> warnedParameters;        // dpIds already warned about
};

// Appends one subproject's results to the merged results.
void mergeRunResults(RunResults& merged, const RunResults& sub, const std::string& name, MergeState& state);

// Appends one error per resource ID used twice across the merged results,
// walking the result kinds in the order of RunResults (each record, then its
// nested cards); a kind's row says whether it takes part and how it is
// labelled.
void validateMergedResourceIDs(RunResults& merged);

}  // namespace tv::runtime
