// The project directory of a build command.
#include "commands/common/project_dir.h"

#include "base/format.h"
#include "base/strutil.h"

namespace tv::commands {

// Settles the directory as plain text, without looking at the disk. A blank flag counts as absent,
// so "app" with a flag of " app " gives "app".
Result<std::string> resolveProjectDir(const std::vector<std::string>& args, const std::string& dirFlag) {
  const std::string flag = strutil::trimAsciiSpace(dirFlag);
  if (args.empty()) {
    if (flag.empty()) return Error::New("需要指定工程目录: 位置参数 [dir] 或 -d/--dir");
    return flag;
  }
  const std::string& positional = args[0];
  if (flag.empty()) return positional;
  // Spellings are compared, not locations: "app" and "./app" are refused.
  if (positional != flag) return errorf("位置参数 (%s) 与 --dir (%s) 不一致，请只指定一个", positional, flag);
  return flag;
}

}  // namespace tv::commands
