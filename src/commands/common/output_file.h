// The file a command writes its output into (-o/--output).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/piece_writer.h"

namespace tv::commands {

// The path to write the output `path` to, for a command working in the
// folder `root` (the project; for a command without one, the folder that
// holds the output). The output is refused when it is one of the files this
// run has read ("<path> is one of this command's inputs; write the output
// elsewhere"). A symbolic link is written through, so that the link stays
// and the file it leads to gets the output, when it leads to a place inside
// the folder it stands in: `root` when the link lies inside it, else the
// link's own folder. A link leading elsewhere is refused ("<path> is a
// symbolic link leading outside <folder> (to <target>); name a file inside
// it or remove the link").
Result<std::string> outputTarget(const std::string& path, const std::string& root);

// What stands at an output path, links followed.
enum class OutputKind {
  File,    // a regular file, or nothing yet: replaced whole
  Stream,  // a device, a pipe or a terminal, or the standard output or error: written into
};
// The kind of the output `path`; a directory, a socket or anything else
// that is neither is refused ("<path> is a directory; name a file, a device
// or a pipe to write the output into"), and so is one of the run's inputs.
Result<OutputKind> outputKind(const std::string& path);

// Writes a command's output to `path` (see outputTarget for `root`): a
// regular file, or a new one, is replaced whole through a temporary file
// beside it, flushed to stable storage first (outputTarget's rule for
// links), keeping the permission bits of the file it replaces (0644 under
// the umask for a new one); a device, a
// pipe or a terminal is opened and written into, never replaced or removed
// (files::writeIntoDevice); anything else is refused (outputKind). Before a
// file is replaced, the temporary files that stopped runs recorded in its
// folder are removed, one line each on `err` (files::removeLeftTemps).
Error writeOutputFile(const std::string& path, const std::string& root, std::string_view data, std::ostream& err);
// The same for an output that `write` hands on piece by piece, never held
// whole; an error of `write` is returned as it is, and nothing is replaced.
Error writeOutputFile(const std::string& path, const std::string& root, const PieceWriter& write,
                      std::ostream& err);
// The same for an output that `write` makes in a file it is given open for
// reading and writing, with the folder it stands in (an archive goes back
// into what it wrote to fill in each entry's header): the temporary file
// beside a regular file, or a new one. Only for a path whose kind is
// OutputKind::File (a device or a pipe is refused as one of the kinds no
// output is written into).
Error writeOutputFileAt(const std::string& path, const std::string& root,
                        const std::function<Error(int fd, const std::string& folder)>& write, std::ostream& err);

}  // namespace tv::commands
