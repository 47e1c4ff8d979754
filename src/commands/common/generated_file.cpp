// Generated project files: the target under --dir and the --force rule.
#include "commands/common/generated_file.h"

#include <sys/stat.h>

#include <ostream>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/strutil.h"

namespace tv::commands {

// Generated files are written in two steps. This check settles the target path and refuses an
// occupied one without changing the disk; writeGeneratedFile later takes that target, makes the
// directory, reports what it replaces and writes atomically. The caller carries the
// GeneratedFileTarget between the two, so slow work can sit in between.
Result<GeneratedFileTarget> checkGeneratedFile(const std::string& given, bool force, std::ostream& err,
                                               std::string_view name, std::string_view noticePrefix) {
  GeneratedFileTarget target;
  target.dir = given.empty() ? std::string(".") : given;
  target.path = files::joinPath(target.dir, name);
  target.name = std::string(name);
  struct stat st {};
  // Any stat failure counts as nothing there, so a directory that does not exist yet passes.
  if (::stat(target.path.c_str(), &st) != 0) return target;
  if (!force) {
    err << noticePrefix << sprintf("%s already exists. Use --force to overwrite.\n", strutil::escapeControls(target.path));
    return Error::New(std::string(name) + " already exists, use --force to overwrite");
  }
  // Reached only with force, since without it a directory already failed above as an existing
  // file.
  if (S_ISDIR(st.st_mode)) {
    return errorf("%s is a directory; remove it or write the project into another directory",
                  strutil::escapeControls(target.path));
  }
  return target;
}

namespace {

// Makes the directory and names on `err` what stands at the target.
Error prepareGeneratedFile(const GeneratedFileTarget& target, std::ostream& err) {
  if (Error e = files::makeDirAll(target.dir, 0755)) return errorf("create directory %s: %w", target.dir, e);
  const std::string shown = strutil::escapeControls(target.path);
  struct stat st {};
  // Looks again because the target may have appeared or changed since the check.
  if (::stat(target.path.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) {
      err << sprintf("Overwriting existing %s\n", shown);
    } else {
      err << sprintf("Replacing %s, which is %s, with a file\n", shown, files::fileKind(st.st_mode));
    }
  }
  return Error();
}

}  // namespace

Result<std::string> writeGeneratedFile(const GeneratedFileTarget& target, std::ostream& err, std::string_view content) {
  // The directory and the notice come before the write, so both remain even when the write fails.
  if (Error e = prepareGeneratedFile(target, err)) return e;
  if (Error e = files::atomicWriteFile(target.path, content)) return errorf("write %s: %w", target.name, e);
  return target.path;
}

Result<std::string> writeGeneratedFile(const GeneratedFileTarget& target, std::ostream& err, const PieceWriter& write) {
  if (Error e = prepareGeneratedFile(target, err)) return e;
  if (Error e = files::atomicWriteFile(target.path, write)) return errorf("write %s: %w", target.name, e);
  return target.path;
}

}  // namespace tv::commands
