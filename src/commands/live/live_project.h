// The runs of `live project validate` and `live project publish`: the
// bundle on standard input is materialised into a temporary project (every
// bundle failure ends the run before a client is made), the publish road
// runs on it with the live path checks, the result object is printed and
// the directory is removed.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>

#include "base/error.h"
#include "base/format.h"
#include "commands/common/client.h"
#include "commands/common/clock.h"
#include "commands/common/streams.h"
#include "snapshots/measured_write.h"

namespace tv::publish {
struct publishProjectResult;
}

namespace tv::commands {

struct LiveProjectOptions {
  bool validate = false;       // `validate`: always a dry run, nothing uploaded
  std::string pageParentDir;   // --page-parent-dir
  bool allowOverwrite = false; // --allow-overwrite
  bool dryRun = false;         // --dry-run
  Duration timeout = std::chrono::minutes(2);  // --timeout of the import wait
};

struct LiveProjectDeps {
  std::istream& in;
  ClientFactory<clifetch::UploadDoer> newClient;
  Clock clock;
  Streams io;
  // The measured road a missing theme-colour snapshot is written through.
  snapshots::MeasuredSnapshotWriter writeSnapshot;
};

Error RunLiveProject(const LiveProjectOptions& opts, const LiveProjectDeps& deps);

// The result object: mode, files, sourceBytes, cards and the registered
// pages, each under the ID the import gave it, with its web address when
// known. Keys sorted, indented by two blanks, a line break after it.
void writeLiveProjectResult(std::ostream& out, const std::string& mode, int files, int64_t bytes,
                            const publish::publishProjectResult& result, const clifetch::IdentityDoer& client);

}  // namespace tv::commands
