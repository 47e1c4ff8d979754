// The sweep of the commands that write into a project without its lock.
#include "commands/common/project_temps.h"

#include "base/files/fsutil.h"
#include "runtime/project_temps.h"

namespace tv::commands {

void sweepProjectTemps(const std::string& path, std::ostream& err) {
  const std::string given = path.empty() ? std::string(".") : path;
  const std::string dir = files::isDir(given) ? given : files::dirName(given);
  (void)runtime::removeProjectLeftTemps(dir, err);
}

}  // namespace tv::commands
