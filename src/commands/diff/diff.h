// The diff command's run: the local half of the build road (no package, no
// upload), then the change summary against the checkout bases as one JSON
// document on standard output.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "commands/common/local_build.h"

namespace tv::commands {

struct DiffOptions {
  std::vector<std::string> args;  // [dir]
  std::string dir;                // -d/--dir
};

// Errors: those of the build steps (the script run as "run scripts: %w"),
// the explicit-ID check and the change summary; nothing is printed on
// standard output then.
Error RunDiff(const DiffOptions& opts, const LocalBuildDeps& deps);

}  // namespace tv::commands
