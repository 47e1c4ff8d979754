// The build road: the one way from a project's scripts to its payloads that
// every command which builds takes (preview, pack and diff through the local
// build, publish, the checkout self-check, the reference checks, theme show).
// In order: subdirectory theme isolation, the theme-colour snapshot, the
// scripts, their validation messages, the caller's own step on the results,
// the theme (resolution, checkout adjustment, log line, design rules), the
// result conversion with the package defaults and a fresh source user, and
// the warnings of what checked-out cards leave behind
// (convert::checkoutLeftovers), so every road that builds a checkout tells
// them.
//
// The roads differ only where BuildRoadOptions says so; each option says
// which caller departs from the default and why.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "convert/driver.h"
#include "package/inherited_validation.h"
#include "payload/packager_config.h"
#include "runtime/project.h"
#include "runtime/run_results.h"
#include "snapshots/theme_colors.h"
#include "theme/project_flow.h"
#include "theme/resolve.h"

namespace tv::package {

// Whether the road refuses per-subdirectory themes/ in a multi-subdirectory
// project (theme::enforceSubdirThemeIsolation).
enum class SubdirThemeCheck {
  Always,
  // The local build: a single script is a project of its own in its
  // directory, whose neighbours are not subprojects of it.
  FoldersOnly,
  // The checkout self-check (a one-folder project the checkout has just
  // written) and theme show (which builds nothing).
  Never,
};

// What the road does with the messages the scripts reported.
enum class ScriptMessages {
  // printValidationMessages: warnings and errors on `err`, errors end the road.
  Print,
  // The reference checks print only their report: errors end the road as
  // "validation failed with %d error(s): %s" (the errors joined by "; "),
  // warnings are not shown.
  FailWithoutPrinting,
  // theme show asks only which theme the project resolves to.
  Ignore,
};

// Which theme line the road prints, after the checkout adjustment.
enum class ThemeLogLine {
  None,            // the checkout self-check, the reference checks, theme show
  UnlessFallback,  // logResolvedTheme, only for a theme other than the built-in one (preview, diff)
  ForResults,      // logResolvedThemeForResults (pack, publish)
};

struct BuildRoad;

// Runs a project's scripts (given as the project's path) into run results.
using ProjectScriptRunner = std::function<Result<std::shared_ptr<runtime::RunResults>>(const std::string& path)>;

struct BuildRoadOptions {
  // Where the road prints: validation messages, theme warnings, the theme
  // line and design-rule warnings. Required.
  std::ostream* err = nullptr;

  SubdirThemeCheck subdirThemes = SubdirThemeCheck::Always;
  // A single script is a project of its own in its directory, which holds
  // its theme cache and design rules. theme show takes the path it is given
  // as the project's directory, whatever it names.
  bool singleScriptProject = true;

  // Whether the theme-colour snapshot is made when the scripts need one
  // (the only step that may make a server client). Off for the checkout
  // self-check, which makes no server request, and for theme show, which
  // only reads.
  bool themeColorSnapshot = true;
  // The server client the road may use: publish hands in its own, which
  // then also serves the theme resolution (a missing theme is synced).
  // Without one, the theme is resolved from the local cache alone.
  const clifetch::Doer* client = nullptr;
  // Makes a client when the theme-colour snapshot needs one (the local
  // build and the reference checks, which hold no client of their own).
  snapshots::ThemeColorClientFactory newClient;
  // The measured road the theme-colour snapshot is written through (the
  // command's); without it a missing snapshot is refused, naming the sync
  // that writes it.
  snapshots::MeasuredSnapshotWriter writeSnapshot;
  // Where the theme-colour snapshot's notice goes: publish keeps it apart
  // from the rest of its output.
  std::ostream* snapshotNotice = nullptr;

  // The local build (preview, pack, diff) loads the frameworks on a thread of
  // their own while the project is listed, checked and read, and maps in the
  // heap's fresh memory ahead of its use; the other roads load them in the
  // run as they always did.
  bool loadAhead = false;

  // Runs the scripts instead of runScriptsFromPath: theme show takes its
  // runner from its dependencies, so its tests can hand in results.
  ProjectScriptRunner runScripts;
  // theme show also reports the theme of a folder that holds no scripts
  // (projectContainsScripts): nothing is run then, and the road ends after
  // the theme resolution.
  bool scriptsOnlyWhenPresent = false;
  // How a failed run is wrapped ("<context>: %w"; empty leaves it as it
  // is): the checkout self-check says "run generated scripts", theme show
  // "run project scripts".
  std::string runScriptsContext = "run scripts";

  ScriptMessages scriptMessages = ScriptMessages::Print;

  // The caller's own step between the validation messages and the theme:
  // publish gives pages its parent directory, holds a live project's paths
  // inside it and fetches the page directory tree into `PageDirPaths`
  // (before the theme resolution, whose sync may ask the server too).
  std::function<Error(BuildRoad& road)> afterScripts;

  // The reference checks build with the built-in theme (their references
  // do not depend on the theme), so their only possible server request is
  // the theme-colour snapshot.
  bool projectTheme = true;
  // theme show resolves the theme before it runs the scripts, so its
  // warnings come first and also when the scripts fail.
  bool themeBeforeScripts = false;
  ThemeLogLine themeLogLine = ThemeLogLine::None;
  // The design rules over the theme; the reference checks and theme show
  // leave them out (theme show reports the theme as it resolves).
  bool designRules = true;
  // theme show ends after the theme.
  bool convert = true;
  // How a failed checkout adjustment or conversion is wrapped
  // ("<context>: %w"); empty leaves it as it is. The reference checks say
  // "build payload" (the adjustment was once a step of their conversion).
  std::string convertContext;
};

// What the road made.
struct BuildRoad {
  // The project's directory: the project path, or a single script's
  // directory (which holds its theme cache and design rules).
  std::string ProjectDir;
  // The run's results; none when theme show found no scripts.
  std::shared_ptr<runtime::RunResults> Results;
  // The theme the conversion used: resolved (or the built-in one), adjusted
  // for checked-out pages, then with the design rules.
  theme::Resolved Theme;
  // A directory ID of the server's page tree -> the JSON text of its path;
  // filled by publish's own step.
  std::map<std::string, std::string> PageDirPaths;
  payload::PackagerConfig Config;
  convert::ConvertedResults Converted;
  // The inherited findings the road has listed (those of the page check);
  // payload validation lists its own through it, so that each stored value
  // is listed once.
  InheritedListing Inherited;
};

// Walks the road over the command's description of the project. Errors:
// those of the steps, unchanged but for the run ("<runScriptsContext>: %w"),
// the messages of ScriptMessages, the checkout adjustment and the conversion
// ("<convertContext>: %w").
Result<BuildRoad> runBuildRoad(runtime::Project& project, const BuildRoadOptions& opts);

// theme show's road: the theme a project directory resolves to without
// contacting the server (warnings on `err`), adjusted for checked-out pages
// when the directory holds scripts, which are then run by `runScripts`, with
// the theme of each page. Error: "run project scripts: %w" and those of the
// checkout adjustment and the page themes.
Result<theme::projectThemeResolution> resolveThemeForProject(const std::string& dir, std::ostream& err,
                                                             const ProjectScriptRunner& runScripts);

}  // namespace tv::package
