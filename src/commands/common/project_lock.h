// What a command does before it writes into a project directory: it takes
// the project lock and refuses a project that an interrupted checkout left
// half replaced; and what the commands that write without the lock sweep.
#pragma once

#include <iosfwd>
#include <string>

#include "base/error.h"
#include "runtime/project_lock.h"

namespace tv::commands {

// The project lock every command that writes into a project takes first
// (runtime/project_lock.h): a project an interrupted checkout left half
// replaced is refused.
using runtime::lockProjectForWriting;

// What the commands that write into a project without its lock (the build
// road of preview, pack, diff and the checks; publish) do first: remove the
// temporary files that stopped runs recorded in the project folder (the
// folder of `path`, or the folder itself) and its themes/, templates/,
// .tarnvue/ and charts/, with the same proof as the lock's sweep
// (runtime::removeProjectLeftTemps; a live run's record is never taken). A folder
// that cannot be swept is left as it is: the command's own writes say why.
void sweepProjectTemps(const std::string& path, std::ostream& err);

}  // namespace tv::commands
