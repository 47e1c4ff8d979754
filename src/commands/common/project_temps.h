// What the commands that write into a project without its lock sweep
// first. The lock the others take is runtime/project_lock.h's.
#pragma once

#include <iosfwd>
#include <string>

namespace tv::commands {

// What the commands that write into a project without its lock (the build
// road of preview, pack, diff and the checks; publish) do first: remove the
// temporary files that stopped runs recorded in the project folder (the
// folder of `path`, or the folder itself) and its themes/, templates/,
// .tarnvue/ and charts/, with the same proof as the lock's sweep
// (runtime::removeProjectLeftTemps; a live run's record is never taken). A folder
// that cannot be swept is left as it is: the command's own writes say why.
void sweepProjectTemps(const std::string& path, std::ostream& err);

}  // namespace tv::commands
