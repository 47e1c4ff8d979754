// The dir commands' runs: each makes the server client (failure "auth: %w")
// and runs its directory operation, printing on the run's standard output.
#pragma once

#include <string>

#include "base/error.h"
#include "commands/common/client.h"
#include "commands/common/streams.h"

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

struct DirDeps {
  ClientFactory<clifetch::Doer> newClient;
  Streams io;
};

Error RunDirCreate(const DirCreateOptions& opts, const DirDeps& deps);
Error RunDirRename(const DirRenameOptions& opts, const DirDeps& deps);
Error RunDirMove(const DirMoveOptions& opts, const DirDeps& deps);
Error RunDirDelete(const DirDeleteOptions& opts, const DirDeps& deps);

}  // namespace tv::commands
