// Stat of a path for the script runner.
#include "runtime/script_paths.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files/fsutil.h"
#include "base/strutil.h"

namespace tv::runtime {

Result<PathKind> statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A dangling link also gives ENOENT and so is Missing; a path that runs through a plain file
    // gives ENOTDIR and is an error.
    if (errno == ENOENT) return PathKind::Missing;
    return files::pathError("stat", path, errno);
  }
  // File means anything but a directory, a FIFO or device included.
  return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
}

std::string projectFileRoot(const std::string& projectDir, const std::string& scriptDir) {
  // Trimming serves only the blank test; the folder is returned with its spaces kept.
  if (!strutil::trimAsciiSpace(projectDir).empty()) return projectDir;
  return strutil::trimAsciiSpace(scriptDir).empty() ? std::string(".") : scriptDir;
}

std::string scriptName(const std::string& path) { return strutil::escapeControls(files::baseName(path)); }

}  // namespace tv::runtime
