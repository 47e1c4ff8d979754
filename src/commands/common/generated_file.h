// Writing a file a command generates into the project directory (--dir),
// with the --force rule for a file that is already there.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tv::commands {

// Writes `content` to <dir>/<name> ("." when `dir` is empty; the directory
// is made when missing) and gives the path written. An existing file is
// replaced only with `force`, after "Overwriting existing <path>" on `err`;
// without it "<noticePrefix><path> already exists. Use --force to
// overwrite." goes to `err` and the write fails with "<name> already
// exists, use --force to overwrite".
Result<std::string> writeGeneratedFile(const std::string& dir, bool force, std::ostream& err, std::string_view name,
                                       std::string_view content, std::string_view noticePrefix);

}  // namespace tv::commands
