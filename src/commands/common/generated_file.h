// Writing a file a command generates into the project directory (--dir),
// with the --force rule for a file that is already there.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/piece_writer.h"

namespace tv::commands {

// Where a generated file goes and whether it may be written, decided before
// anything is asked of the server: <dir>/<name> ("." when `dir` is empty).
// Something already there is replaced only with `force`; without it
// "<noticePrefix><path> already exists. Use --force to overwrite." goes to
// `err` and the command fails with "<name> already exists, use --force to
// overwrite". A directory there is refused even with `force` ("<path> is a
// directory; remove it or write the project into another directory").
struct GeneratedFileTarget {
  std::string dir;
  std::string path;
  std::string name;
};
Result<GeneratedFileTarget> checkGeneratedFile(const std::string& dir, bool force, std::ostream& err,
                                               std::string_view name, std::string_view noticePrefix);

// Writes `content` to the target (the directory is made when missing) and
// gives the path written. What stands there already is named on `err`
// first: "Overwriting existing <path>" for a file, "Replacing <path>, which
// is a FIFO (a socket, a device), with a file" for anything else; the path
// is shown with its control characters escaped.
Result<std::string> writeGeneratedFile(const GeneratedFileTarget& target, std::ostream& err, std::string_view content);
// The same for a text that `write` hands on piece by piece (its error is
// returned, and nothing is written then).
Result<std::string> writeGeneratedFile(const GeneratedFileTarget& target, std::ostream& err, const PieceWriter& write);

}  // namespace tv::commands
