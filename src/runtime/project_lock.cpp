// The project lock of the runs that write into a project.
#include "runtime/project_lock.h"

#include "base/files/fsutil.h"
#include "base/format.h"
#include "runtime/project_swap.h"
#include "runtime/project_temps.h"

namespace tv::runtime {

Result<files::DirLock> lockProjectForWriting(const std::string& given, std::ostream& err,
                                             const std::function<Error()>& settle) {
  const std::string dir = given.empty() ? std::string(".") : given;
  if (!files::isDir(dir)) return files::DirLock();
  Result<files::DirLock> lock = files::lockDir(dir, false);
  if (!lock) return errorf("lock %s: %w", dir, lock.error());
  // Runs with the lock held, so that no other run holding it can be halfway through the swap
  // looked at here. An error from this step or the next ends the call without handing the lock to
  // the caller.
  if (Error e = settle ? settle() : checkNoUnfinishedCheckoutSwap(dir)) return e;
  if (Error e = removeProjectLeftTemps(dir, err)) return e;
  return lock;
}

}  // namespace tv::runtime
