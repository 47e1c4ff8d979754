// The theme steps of the build road (package/build_road.h) and of `theme
// show`: refusing per-subdirectory theme caches in a multi-subdirectory
// project, the log line of the chosen theme, the design rules, the record of
// the applied theme after a successful publish or pack, and the per-page
// themes of checked-out pages.
//
// The road runs them in one order: isolation, theme-colour snapshot, the
// scripts, resolution, checkout adjustment (resolveCheckoutTheme), log line,
// design rules, result conversion with the design-ruled theme; the applied
// record comes last.
#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "runtime/project.h"
#include "runtime/run_results.h"
#include "theme/resolve.h"

namespace tv::theme {

struct projectPageTheme {
  std::string PageName;
  std::string ThemeID;
  bool NoTheme = false;  // the page's checkout base carries no theme
};

// What theme show reports (package::resolveThemeForProject makes it).
struct projectThemeResolution {
  Resolved resolved;
  std::vector<projectPageTheme> PageThemes;
  bool PageScoped = false;  // at least one page comes from a checkout base
};

// The theme of each page when the build theme is the built-in one: new
// pages get "default_1", checked-out pages their base's theme.
struct projectPageThemes {
  std::vector<projectPageTheme> Pages;
  bool PageScoped = false;
};
Result<projectPageThemes> resolveProjectPageThemes(const runtime::RunResults* results, const Resolved* theme);

// True when the directory, or one of its immediate subdirectories (not
// hidden ones, themes, charts or node_modules), directly holds a .js file.
bool projectContainsScripts(const std::string& dir);

// "Theme: ..." on `err` (nothing for no theme).
void logResolvedTheme(const Resolved* theme, std::ostream& err);
// The same, but a built-in theme with checked-out pages says that the
// checkout base is kept.
void logResolvedThemeForResults(const Resolved* theme, const runtime::RunResults* results, std::ostream& err);

// ApplyToTheme with its warnings on `err`; "apply design rules: %w".
Result<Resolved> applyDesignRules(const std::string& dir, const Resolved* theme, std::ostream& err);

// Records the applied theme in themes/.applied.json (not for the built-in or
// a checkout theme); a failed write is a warning on `err`, never an error.
void persistAppliedTheme(const std::string& dir, const Resolved* theme, std::ostream& err,
                         std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

// Fails for a multi-subdirectory project whose subdirectories have their own themes/.
Error enforceSubdirThemeIsolation(const std::string& dir);
// The same over the command's description of the project (project.path()).
Error enforceSubdirThemeIsolation(runtime::Project& project);

}  // namespace tv::theme
