// The project lock of every run that writes into a project folder: a
// checkout into an existing folder and the commands that write snapshot
// files into a project.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "base/error.h"
#include "base/files/dir_lock.h"

namespace tv::runtime {

// Takes the project lock of `dir` ("." when empty) for the rest of the run,
// refusing at once while another run holds it ("lock <dir>: another tarnvue
// run is changing <dir> ..."); then settles what interrupted checkouts left
// in it: by default a project that one left half replaced is refused, with
// the message that names the command to run (checkNoUnfinishedCheckoutSwap),
// while a checkout gives `settle`, which puts it back. Last it removes the
// temporary files that stopped runs recorded in the project and in the
// folders of it that runs write into (removeProjectLeftTemps). A directory
// that is not there yet is not locked: the run makes it. Called before
// anything reaches the server, so that a refused run changes nothing there
// either.
Result<files::DirLock> lockProjectForWriting(const std::string& dir, std::ostream& err,
                                             const std::function<Error()>& settle = {});

}  // namespace tv::runtime
