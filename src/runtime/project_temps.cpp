// The sweep of a project's folders for what stopped runs left.
#include "runtime/project_temps.h"

#include <sys/stat.h>

#include "base/files/fsutil.h"

namespace tv::runtime {

Error removeProjectLeftTemps(const std::string& dir, std::ostream& err) {
  Error first = files::removeLeftTemps(dir, err);
  for (std::string_view name : kProjectWriteFolders) {
    const std::string folder = files::joinPath(dir, name);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    Error e = files::removeLeftTemps(folder, err);
    if (e && !first) first = std::move(e);
  }
  return first;
}

}  // namespace tv::runtime
