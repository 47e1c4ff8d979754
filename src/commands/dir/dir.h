// The dir commands' runs: each makes the server client (failure "auth: %w")
// and runs its directory operation, printing on the run's standard output.
#pragma once

#include <string>

#include "base/error.h"
#include "commands/common/request_deps.h"

namespace tv::commands {

struct DirCreateOptions {
  std::string name;    // --name
  std::string parent;  // --parent
};

struct DirRenameOptions {
  std::string dirId;
  std::string name;  // --name
};

struct DirMoveOptions {
  std::string dirId;
  std::string parent;  // --parent
};

struct DirDeleteOptions {
  std::string dirId;
  bool yes = false;  // --yes
};

Error RunDirCreate(const DirCreateOptions& opts, const RequestDeps& deps);
Error RunDirRename(const DirRenameOptions& opts, const RequestDeps& deps);
Error RunDirMove(const DirMoveOptions& opts, const RequestDeps& deps);
Error RunDirDelete(const DirDeleteOptions& opts, const RequestDeps& deps);

}  // namespace tv::commands
