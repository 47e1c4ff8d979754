// Outputs never replace an input, and links are written through only
// inside the folder they stand in.
#include "commands/common/output_file.h"

#include "base/format.h"
#include "base/fsutil.h"

namespace tv::commands {

Result<std::string> outputTarget(const std::string& path, const std::string& root) {
  if (files::wasReadThisRun(path)) return errorf("%s is one of this command's inputs; write the output elsewhere", path);
  if (!files::isSymlink(path)) return path;
  Result<std::string> dest = files::linkDestination(path);
  if (!dest) return dest.error();
  std::string folder = root;
  Result<std::string> realFolder = files::resolveLinks(folder);
  if (!realFolder) return realFolder.error();
  const std::string linkFolder = files::dirName(path);
  Result<std::string> realLinkFolder = files::resolveLinks(linkFolder);
  if (!realLinkFolder) return realLinkFolder.error();
  if (*realLinkFolder != *realFolder && !files::isWithin(*realFolder, *realLinkFolder)) {
    folder = linkFolder;
    realFolder = realLinkFolder;
  }
  if (!files::isWithin(*realFolder, *dest)) {
    return errorf("%s is a symbolic link leading outside %s (to %s); name a file inside it or remove the link", path,
                  folder, *dest);
  }
  return *dest;
}

}  // namespace tv::commands
