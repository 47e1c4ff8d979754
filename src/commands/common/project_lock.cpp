// The project lock of the commands that write into a project.
#include "commands/common/project_lock.h"

#include "base/format.h"
#include "base/files/fsutil.h"
#include "runtime/project_swap.h"
#include "runtime/project_temps.h"

namespace tv::commands {

// Gets a project directory ready for writing: the lock comes first, so the check for a
// half-finished swap and the sweep of leftovers run while it is held, and a failure in either
// returns the error instead of the lock.
Result<files::DirLock> lockProjectForWriting(const std::string& given, std::ostream& err) {
  const std::string dir = given.empty() ? std::string(".") : given;
  // A path that is no directory succeeds with an empty lock.
  if (!files::isDir(dir)) return files::DirLock();
  Result<files::DirLock> lock = files::lockDir(dir, false);
  if (!lock) return errorf("lock %s: %w", dir, lock.error());
  if (Error e = runtime::checkNoUnfinishedCheckoutSwap(dir)) return e;
  if (Error e = runtime::removeProjectLeftTemps(dir, err)) return e;
  return lock;
}

void sweepProjectTemps(const std::string& path, std::ostream& err) {
  const std::string given = path.empty() ? std::string(".") : path;
  // A file path such as "app/page.js" sweeps "app".
  const std::string dir = files::isDir(given) ? given : files::dirName(given);
  (void)runtime::removeProjectLeftTemps(dir, err);
}

}  // namespace tv::commands
