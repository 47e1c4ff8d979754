// The runs of the reference checks: each builds the project's reference
// index without publishing (the theme-colour snapshot is the one step that
// may talk to the server), then lists dataset references or reports what a
// dataset or metric switch still leaves behind.
#pragma once

#include <string>

#include "base/error.h"
#include "refcheck/report.h"
#include "commands/common/local_build.h"

namespace tv::commands {

struct CheckDatasetUsageOptions {
  std::string dir;     // <dir>
  std::string ds;      // --ds
  std::string format;  // -f/--format
};

// The listing on standard output (JSON when the format is exactly "json"),
// a warning on standard error for each card text it could not read.
Error RunCheckDatasetUsage(const CheckDatasetUsageOptions& opts, const LocalBuildDeps& deps);

// The switch reports on standard output. The options are checked before
// the build; --strict fails after the report when it holds a HIGH issue.
Error RunCheckDatasetSwitch(refcheck::lintOptions opts, const LocalBuildDeps& deps);
Error RunCheckMetricSwitch(refcheck::lintOptions opts, const LocalBuildDeps& deps);

}  // namespace tv::commands
