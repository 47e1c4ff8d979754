// Generated project files: the target under --dir and the --force rule.
#include "commands/common/generated_file.h"

#include <sys/stat.h>

#include <ostream>

#include "base/format.h"
#include "base/fsutil.h"

namespace tv::commands {

Result<std::string> writeGeneratedFile(const std::string& given, bool force, std::ostream& err, std::string_view name,
                                       std::string_view content, std::string_view noticePrefix) {
  const std::string dir = given.empty() ? std::string(".") : given;
  if (Error e = files::makeDirAll(dir, 0755)) return errorf("create directory %s: %w", dir, e);

  std::string target = files::joinPath(dir, name);
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (force) {
      err << sprintf("Overwriting existing %s\n", target);
    } else {
      err << noticePrefix << sprintf("%s already exists. Use --force to overwrite.\n", target);
      return Error::New(std::string(name) + " already exists, use --force to overwrite");
    }
  }
  if (Error e = files::atomicWriteFile(target, content)) return errorf("write %s: %w", name, e);
  return target;
}

}  // namespace tv::commands
