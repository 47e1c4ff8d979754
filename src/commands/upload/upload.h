// The upload command's run: imports a ZIP resource package that already
// exists, without running any script. The package is read in memory (never
// extracted), its card metas' customSort lists normalised, its payloads
// validated, its pages guarded against overwriting, and then it is
// uploaded, its import waited for and its pages moved into the directories
// their payloads name.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "base/format.h"
#include "commands/commands.h"
#include "commands/common/client.h"
#include "commands/common/clock.h"
#include "commands/common/streams.h"

namespace tv::commands {

struct UploadOptions {
  std::string packagePath;      // the one argument
  bool allowOverwrite = false;  // --allow-overwrite
  bool dryRun = false;          // --dry-run
  Duration timeout = std::chrono::minutes(2);  // --timeout of the import wait
};

struct UploadDeps {
  ClientFactory<clifetch::UploadDoer> newClient;
  Clock clock;  // of the waits (backup export, import task)
  Streams io;
};

// The client is made before the file is read (a dry run included);
// everything goes to err.
Error RunUpload(const UploadOptions& opts, const UploadDeps& deps);

// "upload [package.zip]" waiting on this clock; UploadCmd() uses the system's.
CommandPtr newUploadCmd(Clock clock);

}  // namespace tv::commands
