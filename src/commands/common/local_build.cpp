// The local build road of preview, pack and diff.
#include "commands/common/local_build.h"

#include "base/json/json_helpers.h"
#include "base/unicode.h"
#include "commands/common/client.h"
#include "commands/common/project_temps.h"
#include "measure/snapshot_road.h"
#include "convert/driver.h"
#include "publish/import.h"
#include "theme/base_page.h"

namespace tv::commands {

namespace {

// Whether a checked-out page of the run names a parent directory other than
// the one its base was stored in.
bool anyCheckedOutPageMoves(const runtime::RunResults& results) {
  for (const auto& page : results.Pages) {
    if (page == nullptr || unicode::trimSpace(page->BasePath).empty()) continue;
    const std::string parent(unicode::trimSpace(json::stringMember(page->Raw, "parentDirId")));
    if (parent.empty()) continue;
    auto base = theme::loadBasePageSnapshot(convert::scopedScriptDir(page->ScriptDir, results.ScriptDir),
                                            page->BasePath, page->ProjectDir);
    if (base && *base && (*base)->ParentDirID != parent) return true;
  }
  return false;
}

}  // namespace

Result<LocalBuild> runLocalBuild(const std::string& projectPath, ThemeLogLine logLine, const LocalBuildDeps& deps,
                                 bool movedPageDirs) {
  if (Error e = package::statProjectPath(projectPath)) return e;
  // The road writes into the project (theme-colors.js, the theme cache, and
  // after it .preview.json): what stopped runs recorded there goes first.
  sweepProjectTemps(projectPath, deps.io.err);
  package::BuildRoadOptions opts;
  opts.err = &deps.io.err;
  opts.subdirThemes = package::SubdirThemeCheck::FoldersOnly;
  opts.newClient = deps.newClient;
  opts.writeSnapshot = deps.writeSnapshot;
  opts.snapshotNotice = &deps.io.err;
  opts.loadAhead = true;
  opts.themeLogLine = logLine;
  if (movedPageDirs) {
    opts.afterScripts = [&deps](package::BuildRoad& built) -> Error {
      if (!anyCheckedOutPageMoves(*built.Results)) return Error();
      auto client = deps.newClient ? deps.newClient() : Result<std::shared_ptr<const clifetch::Doer>>(
                                                            Error::New("no server client"));
      if (!client) return errorf("fetch page directory tree: %w", client.error());
      auto fetched = publish::fetchPageDirPaths(**client);
      if (!fetched) return errorf("fetch page directory tree: %w", fetched.error());
      built.PageDirPaths = std::move(*fetched);
      return Error();
    };
  }
  // Listed and read once for the steps of the road.
  runtime::Project project(projectPath);
  return package::runBuildRoad(project, opts);
}

LocalBuildDeps localBuildDepsOf(const cli::Command& cmd) {
  return LocalBuildDeps{apiClientFactory<clifetch::Doer>(), streamsOf(cmd),
                        measure::measuredSnapshotWriter(child::runningProgram())};
}

}  // namespace tv::commands
