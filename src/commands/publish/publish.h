// The publish command's run: resolves the project directory, makes the
// run's server client (its binary named on standard error) and runs the
// publish road with it, waiting on the injected clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "bridge/clifetch/client.h"
#include "commands/commands.h"
#include "commands/common/clock.h"
#include "commands/common/streams.h"
#include "snapshots/measured_write.h"

namespace tv::commands {

struct PublishOptions {
  std::vector<std::string> args;   // [dir]
  std::string dir;                 // -d/--dir
  std::string pageParentDir;       // --page-parent-dir
  bool allowOverwrite = false;     // --allow-overwrite
  bool dryRun = false;             // --dry-run
  Duration timeout = std::chrono::minutes(2);  // --timeout of the import wait
};

// The run's server client with the path of the sibling client's executable.
struct PublishClient {
  std::shared_ptr<const clifetch::UploadDoer> client;
  std::string binPath;
};
using PublishClientFactory = std::function<Result<PublishClient>()>;

struct PublishDeps {
  PublishClientFactory newClient;
  Clock clock;  // of the waits (backup export, import task)
  Streams io;
  // The measured road a missing theme-colour snapshot is written through.
  snapshots::MeasuredSnapshotWriter writeSnapshot;
};

// Prints "CLI: <binary>" and everything the road says on err; nothing on out.
Error RunPublish(const PublishOptions& opts, const PublishDeps& deps);

// The real client (getAPIClient) and its binary path.
PublishClientFactory publishClientFactory();

// "publish [dir]" waiting on this clock; PublishCmd() uses the system's.
CommandPtr newPublishCmd(Clock clock);

}  // namespace tv::commands
