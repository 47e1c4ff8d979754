// What a command does before it writes into a project directory: it takes
// the project lock and refuses a project that an interrupted checkout left
// half replaced.
#pragma once

#include <iosfwd>
#include <string>

#include "base/files/dir_lock.h"
#include "base/error.h"

namespace tv::commands {

// Takes the project lock of `dir` ("." when empty) for the rest of the
// command, refusing at once while another run holds it ("lock <dir>:
// another tarnvue run is changing <dir> ..."); then refuses a project that
// an interrupted checkout left half replaced, with the message that names
// the command to run (runtime::checkNoUnfinishedCheckoutSwap), and removes
// the temporary files that stopped runs recorded in it and in the folders of
// it that runs write into (runtime::removeProjectLeftTemps). A
// directory that is not there yet is not locked: the command makes it.
// Called before anything reaches the server, so that a refused command
// changes nothing there either.
Result<files::DirLock> lockProjectForWriting(const std::string& dir, std::ostream& err);

// What the commands that write into a project without its lock (the build
// road of preview, pack, diff and the checks; publish) do first: remove the
// temporary files that stopped runs recorded in the project folder (the
// folder of `path`, or the folder itself) and its themes/, templates/,
// .tarnvue/ and charts/, with the same proof as above
// (runtime::removeProjectLeftTemps; a live run's record is never taken). A folder
// that cannot be swept is left as it is: the command's own writes say why.
void sweepProjectTemps(const std::string& path, std::ostream& err);

}  // namespace tv::commands
