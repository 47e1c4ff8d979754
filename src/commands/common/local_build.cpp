// The local build road of preview and pack.
#include "commands/common/local_build.h"

#include <utility>

#include "base/format.h"
#include "base/fsutil.h"
#include "base/heap_headroom.h"
#include "commands/common/client.h"
#include "package/build_run.h"
#include "theme/page_theme.h"
#include "theme/project_flow.h"

namespace tv::commands {

Result<LocalBuild> runLocalBuild(const std::string& projectPath, ThemeLogLine logLine, const LocalBuildDeps& deps) {
  std::ostream& err = deps.io.err;
  if (Error e = package::statProjectPath(projectPath)) return e;
  // The frameworks load on a thread of their own meanwhile, and another
  // maps in the heap's fresh memory ahead of its use.
  memory::HeapHeadroom headroom;
  runtime::FrameworksAhead ahead;
  LocalBuild build;
  // A single script is a project of its own in its directory, which holds
  // its theme cache and design rules.
  const bool singleScript = fs::fileExists(projectPath) && !fs::isDir(projectPath);
  build.ProjectDir = singleScript ? fs::dirName(projectPath) : projectPath;
  // Listed and read once for the steps below.
  runtime::Project project(projectPath);
  if (!singleScript) {
    if (Error e = theme::enforceSubdirThemeIsolation(project)) return e;
  }
  if (auto made = snapshots::ensureThemeColorsSnapshotForProject(project, nullptr, deps.newClient, &err); !made)
    return made.error();

  auto results = package::runScriptsFromPath(project, &ahead);
  if (!results) return errorf("run scripts: %w", results.error());
  build.Results = std::move(*results);
  if (Error e = package::printValidationMessages(*build.Results, err)) return e;

  theme::Resolved resolved = theme::resolve(build.ProjectDir, nullptr, &err);
  auto checkout = theme::resolveCheckoutTheme(build.Results.get(), resolved);
  if (!checkout) return checkout.error();
  const theme::Resolved* chosen = checkout->has_value() ? &**checkout : &resolved;
  if (logLine == ThemeLogLine::ForResults) {
    theme::logResolvedThemeForResults(chosen, build.Results.get(), err);
  } else if (!chosen->IsFallback()) {
    theme::logResolvedTheme(chosen, err);
  }
  auto ruled = theme::applyDesignRules(build.ProjectDir, chosen, err);
  if (!ruled) return ruled.error();
  build.Theme = std::move(*ruled);

  build.Config = convert::newRunPackagerConfig();
  auto converted = convert::convertResults(*build.Results, build.Config, {}, build.Theme);
  if (!converted) return converted.error();
  build.Converted = std::move(*converted);
  return build;
}

LocalBuildDeps localBuildDepsOf(const cli::Command& cmd) {
  return LocalBuildDeps{apiClientFactory<clifetch::Doer>(), streamsOf(cmd)};
}

}  // namespace tv::commands
