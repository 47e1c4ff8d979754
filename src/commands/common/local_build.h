// The local half of the build road that preview, pack and diff share, run
// without a server client of their own (package/build_road.h): subdirectory
// theme isolation for a folder, the theme-colour snapshot (the only step
// that may make a client), the scripts and their validation messages, the
// theme (resolution without sync, checkout adjustment, log line, design
// rules) and the result conversion, with the frameworks loaded ahead.
#pragma once

#include <string>

#include "base/error.h"
#include "commands/common/streams.h"
#include "package/build_road.h"
#include "package/build_run.h"
#include "snapshots/theme_colors.h"

namespace tv::commands {

struct LocalBuildDeps {
  // Makes the server client when the theme-colour snapshot needs one.
  snapshots::ThemeColorClientFactory newClient;
  Streams io;
  // The measured road a missing theme-colour snapshot is written through.
  snapshots::MeasuredSnapshotWriter writeSnapshot;
};

// Which theme line the road prints: package::ThemeLogLine::UnlessFallback
// (preview, diff) or ForResults (pack).
using ThemeLogLine = package::ThemeLogLine;

// The project directory, the results, the package defaults, the
// design-ruled theme the conversion used and the converted results.
using LocalBuild = package::BuildRoad;

// With `movedPageDirs` (diff and preview, which show what a publish
// changes), a run in which a checked-out page moves to another directory
// reads the server's page tree once, as publish does, so that page gets the
// directory path publish writes.
// Errors: those of the steps, the script run as "run scripts: %w", "fetch
// page directory tree: %w".
Result<LocalBuild> runLocalBuild(const std::string& projectPath, ThemeLogLine logLine, const LocalBuildDeps& deps,
                                 bool movedPageDirs = false);

// The real dependencies of a running command: the run's client made
// through getAPIClient, and its streams.
LocalBuildDeps localBuildDepsOf(const cli::Command& cmd);

}  // namespace tv::commands
