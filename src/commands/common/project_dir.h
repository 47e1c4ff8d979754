// The project directory of a build command: the positional [dir] or
// -d/--dir, which must agree when both are given.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace tv::commands {

// The flag value is trimmed of white space, the positional one used as it
// is. Errors: "需要指定工程目录: 位置参数 [dir] 或 -d/--dir" when neither is
// given, "位置参数 (%s) 与 --dir (%s) 不一致，请只指定一个" when they differ.
Result<std::string> resolveProjectDir(const std::vector<std::string>& args, const std::string& dirFlag);

}  // namespace tv::commands
