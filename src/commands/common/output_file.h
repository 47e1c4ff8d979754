// The file a command writes its output into (-o/--output).
#pragma once

#include <string>

#include "base/error.h"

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

}  // namespace tv::commands
