// The steps every build command shares around the result conversion:
// running a project given as a directory or as one script, printing the
// problems the scripts reported, printing the payload validation errors, and
// refusing a build whose resource IDs were not all set by the scripts.
// Everything these print goes to the error stream they are given (standard
// error in the commands); the returned errors carry only the counts.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "convert/stages.h"
#include "runtime/frameworks_ahead.h"
#include "runtime/project.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::package {

// "stat <path>: <cause>" when the project path (a directory or a single
// script) cannot be looked up, else no error: the first step of the roads
// that build a project, before anything lists it.
Error statProjectPath(const std::string& path);

// Runs a project directory (RunDirectory), or a single script file: after
// the "theme-colors.js" beside it when that is a file other than the script
// itself. Error: "stat <path>: <cause>" when the path cannot be looked up;
// the run's own errors unchanged.
Result<std::shared_ptr<runtime::RunResults>> runScriptsFromPath(const std::string& path);
// The same for the command's description of the project (project.path()),
// the run starting from `ahead`'s VM when one is given.
Result<std::shared_ptr<runtime::RunResults>> runScriptsFromPath(runtime::Project& project,
                                                                runtime::FrameworksAhead* ahead = nullptr);

// "Validation warnings:" with "  ⚠ %s" lines, the stale template-base
// warnings, then "Validation errors:" with "  ✗ %s" lines. Error:
// "validation failed with %d error(s)" when the scripts reported errors.
Error printValidationMessages(const runtime::RunResults& results, std::ostream& err);

// "Payload validation errors:" with "  ✗ %s" lines. Error: "payload
// validation failed with %d error(s)" when there are any.
Error printPayloadValidationErrors(const std::vector<std::string>& messages, std::ostream& err);

// Prints the block listing every generated ID with the suggested .setId()
// call. Error: "%d resource(s) missing .setId(); all cards, selectors, and
// pages must have explicit IDs" when some ID was not explicit.
Error checkIDAssignments(const std::vector<convert::idAssignment>& assignments, std::ostream& err);

}  // namespace tv::package
