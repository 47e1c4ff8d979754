// The local build road of preview, pack and diff.
#include "commands/common/local_build.h"

#include "commands/common/client.h"

namespace tv::commands {

Result<LocalBuild> runLocalBuild(const std::string& projectPath, ThemeLogLine logLine, const LocalBuildDeps& deps) {
  if (Error e = package::statProjectPath(projectPath)) return e;
  package::BuildRoadOptions opts;
  opts.err = &deps.io.err;
  opts.subdirThemes = package::SubdirThemeCheck::FoldersOnly;
  opts.newClient = deps.newClient;
  opts.snapshotNotice = &deps.io.err;
  opts.loadAhead = true;
  opts.themeLogLine = logLine;
  // Listed and read once for the steps of the road.
  runtime::Project project(projectPath);
  return package::runBuildRoad(project, opts);
}

LocalBuildDeps localBuildDepsOf(const cli::Command& cmd) {
  return LocalBuildDeps{apiClientFactory<clifetch::Doer>(), streamsOf(cmd)};
}

}  // namespace tv::commands
