// The build road, step by step.
#include "package/build_road.h"

#include <optional>
#include <ostream>
#include <utility>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/heap_headroom.h"
#include "base/strutil.h"
#include "convert/page/checkout_leftovers.h"
#include "package/build_run.h"
#include "package/inherited_validation.h"
#include "runtime/frameworks_ahead.h"
#include "theme/page_theme.h"
#include "theme/project_flow.h"

namespace tv::package {

namespace {

Error wrapped(const std::string& context, const Error& e) {
  if (context.empty()) return e;
  return errorf("%s: %w", context, e);
}

}  // namespace

Result<BuildRoad> runBuildRoad(runtime::Project& project, const BuildRoadOptions& opts) {
  std::ostream& err = *opts.err;
  // The frameworks load on a thread of their own meanwhile, and another
  // maps in the heap's fresh memory ahead of its use; both end with the road.
  std::optional<memory::HeapHeadroom> headroom;
  std::optional<runtime::FrameworksAhead> ahead;
  if (opts.loadAhead) {
    headroom.emplace();
    ahead.emplace();
  }
  const std::string& path = project.path();
  BuildRoad road;
  const bool singleScript = opts.singleScriptProject && files::fileExists(path) && !files::isDir(path);
  road.ProjectDir = singleScript ? files::dirName(path) : path;

  if (opts.subdirThemes == SubdirThemeCheck::Always ||
      (opts.subdirThemes == SubdirThemeCheck::FoldersOnly && !singleScript)) {
    if (Error e = theme::enforceSubdirThemeIsolation(project)) return e;
  }
  if (opts.themeColorSnapshot) {
    auto made = snapshots::ensureThemeColorsSnapshotForProject(project, opts.client, opts.newClient,
                                                                opts.writeSnapshot, opts.snapshotNotice);
    if (!made) return made.error();
  }

  // The theme as the project's cache and preferences give it (no request
  // without a client), or the built-in one.
  std::optional<theme::Resolved> resolved;
  auto resolveTheme = [&] {
    resolved = opts.projectTheme ? theme::resolve(road.ProjectDir, opts.client, &err) : theme::Fallback();
  };
  if (opts.themeBeforeScripts) resolveTheme();
  if (opts.scriptsOnlyWhenPresent && !theme::projectContainsScripts(path)) {
    if (!resolved) resolveTheme();
    road.Theme = std::move(*resolved);
    return road;
  }

  auto ran = opts.runScripts ? opts.runScripts(path) : runScriptsFromPath(project, ahead ? &*ahead : nullptr);
  if (!ran) return wrapped(opts.runScriptsContext, ran.error());
  road.Results = std::move(*ran);
  runtime::RunResults& results = *road.Results;
  const std::vector<inheritedFinding> inherited = judgeStoredPageFindings(results);
  switch (opts.scriptMessages) {
    case ScriptMessages::Print:
      road.Inherited.print(inherited, err);
      if (Error e = printValidationMessages(results, err)) return e;
      break;
    case ScriptMessages::FailWithoutPrinting:
      if (!results.ValidationErrors.empty()) {
        return errorf("validation failed with %d error(s): %s", results.ValidationErrors.size(),
                      strutil::join(results.ValidationErrors, "; "));
      }
      break;
    case ScriptMessages::Ignore:
      break;
  }
  if (opts.afterScripts) {
    if (Error e = opts.afterScripts(road)) return e;
  }

  // Pages checked out from the server keep their look; the conversion takes
  // the adjusted theme as it is.
  if (!resolved) resolveTheme();
  auto checkout = theme::resolveCheckoutTheme(road.Results.get(), resolved);
  if (!checkout) return wrapped(opts.convertContext, checkout.error());
  const theme::Resolved* chosen = checkout->has_value() ? &**checkout : &*resolved;
  if (opts.themeLogLine == ThemeLogLine::ForResults) {
    theme::logResolvedThemeForResults(chosen, road.Results.get(), err);
  } else if (opts.themeLogLine == ThemeLogLine::UnlessFallback && !chosen->IsFallback()) {
    theme::logResolvedTheme(chosen, err);
  }
  if (opts.designRules) {
    auto ruled = theme::applyDesignRules(road.ProjectDir, chosen, err);
    if (!ruled) return ruled.error();
    road.Theme = std::move(*ruled);
  } else {
    road.Theme = *chosen;
  }
  if (!opts.convert) return road;

  road.Config = convert::newRunPackagerConfig();
  auto converted = convert::convertResults(results, road.Config, road.PageDirPaths, road.Theme);
  if (!converted) return wrapped(opts.convertContext, converted.error());
  road.Converted = std::move(*converted);
  for (const std::string& w : road.Converted.Warnings) err << "⚠ " << w << "\n";
  // What compiling a report on its template base left as it found, and
  // the template cells whose expressions the engine would not read whole.
  for (const auto& report : results.ComplexReports) {
    if (report == nullptr) continue;
    for (const std::vector<std::string>* list : {&report->CompileWarnings, &report->TemplateWarnings}) {
      for (const std::string& w : *list) err << sprintf("⚠ card %s (%s): %s\n", report->CardID, report->Name, w);
    }
  }
  // What the stored cards hold and the build does not send is told on
  // every road that builds a checkout, before anything is published.
  for (const std::string& line : convert::checkoutLeftovers(results, road.Converted.CardPayloads)) {
    err << "⚠ " << line << "\n";
  }
  return road;
}

Result<theme::projectThemeResolution> resolveThemeForProject(const std::string& dir, std::ostream& err,
                                                             const ProjectScriptRunner& runScripts) {
  BuildRoadOptions opts;
  opts.err = &err;
  opts.subdirThemes = SubdirThemeCheck::Never;
  opts.singleScriptProject = false;
  opts.themeColorSnapshot = false;
  opts.runScripts = runScripts;
  opts.scriptsOnlyWhenPresent = true;
  opts.runScriptsContext = "run project scripts";
  opts.scriptMessages = ScriptMessages::Ignore;
  opts.themeBeforeScripts = true;
  opts.designRules = false;
  opts.convert = false;
  runtime::Project project(dir);
  auto built = runBuildRoad(project, opts);
  if (!built) return built.error();
  theme::projectThemeResolution out;
  out.resolved = std::move(built->Theme);
  if (!built->Results) return out;
  auto pages = theme::resolveProjectPageThemes(built->Results.get(), &out.resolved);
  if (!pages) return pages.error();
  out.PageThemes = std::move(pages->Pages);
  out.PageScoped = pages->PageScoped;
  return out;
}

}  // namespace tv::package
