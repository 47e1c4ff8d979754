// Path access of the script runner beyond the shared file helpers: a stat
// that tells a missing path from one that cannot be examined.
#pragma once

#include <string>

#include "base/error.h"

namespace tv::runtime {

// What a stat of the path (following links) found; errors other than a
// missing path read like "stat <path>: permission denied".
enum class PathKind { Missing, File, Directory };
Result<PathKind> statPath(const std::string& path);

}  // namespace tv::runtime
