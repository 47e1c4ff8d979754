// Path access of the script runner beyond the shared file helpers: a stat
// that tells a missing path from one that cannot be examined, and the folder
// that holds the files a project's scripts name.
#pragma once

#include <string>

#include "base/error.h"

namespace tv::runtime {

// What a stat of the path (following links) found; errors other than a
// missing path read like "stat <path>: permission denied".
enum class PathKind { Missing, File, Directory };
Result<PathKind> statPath(const std::string& path);

// The name by which a run tells of the script at `path` (its messages, its
// errors, the time limit): the file name with its control characters, line
// feeds included, written as escapes, so that a name cannot make a line of
// its own in what is printed.
std::string scriptName(const std::string& path);

// The folder that the files a registered record names (card and page
// bases, content files, templates) must lie inside, links followed: the
// project's top folder when the run recorded one (so that the subprojects
// of a multi-subdirectory project share files beside them), else the
// record's script directory; "." when both are blank.
std::string projectFileRoot(const std::string& projectDir, const std::string& scriptDir);

}  // namespace tv::runtime
