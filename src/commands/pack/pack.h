// The pack command's run: the local half of the build road, payload
// validation, the image and template attachments, the ZIP resource package
// written into a file (replaced atomically: the archive is written in the
// temporary file beside it and renamed into place, so a failed pack leaves
// an earlier package as it was and no temporary file; a device or a pipe
// gets it copied from a file of the temporary folder), the applied-theme
// record, and the explicit-ID check last, after the package is saved.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "commands/common/local_build.h"

namespace tv::commands {

struct PackOptions {
  std::vector<std::string> args;  // [dir]
  std::string dir;                // -d/--dir
  std::string output;             // -o/--output
};

Error RunPack(const PackOptions& opts, const LocalBuildDeps& deps);

// The package file when no --output is given: the base name of the
// project's absolute path ("tarnvue" for ".", "/" or nothing) followed by
// "_package.zip", in the current working directory.
std::string defaultPackagePath(const std::string& projectDir);

}  // namespace tv::commands
