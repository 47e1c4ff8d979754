// Directory access of the script runner beyond the shared file helpers: a
// listing that tells regular files from other entries (links are not
// followed) and a stat that tells a missing path from one that cannot be
// examined.
#pragma once

#include <string>
#include <vector>

#include "shared/base/error.h"

namespace tv::exporter {

// One entry of a directory listing, with the entry's own type.
struct DirEntry {
  std::string name;
  bool isDir = false;
  bool isRegular = false;
};
// The entries of a directory sorted by name, byte by byte. Errors read like
// "open <dir>: no such file or directory".
Result<std::vector<DirEntry>> listDirectory(const std::string& dir);

// What a stat of the path (following links) found; errors other than a
// missing path read like "stat <path>: permission denied".
enum class PathKind { Missing, File, Directory };
Result<PathKind> statPath(const std::string& path);

}  // namespace tv::exporter
