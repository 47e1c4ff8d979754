// The theme steps of the build road and the page themes of theme show.
#include "theme/project_flow.h"

#include <algorithm>
#include <ostream>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/strutil.h"
#include "base/timefmt.h"
#include "runtime/project.h"
#include "runtime/script_order.h"
#include "theme/design.h"
#include "theme/page_theme.h"

namespace tv::theme {

namespace {

// The length test must come first, since size() - 3 would wrap around for shorter names. The match
// is case-sensitive: "a.js" passes, "a.JS" does not, and a bare ".js" does.
bool isJSName(const std::string& name) { return name.size() >= 3 && name.compare(name.size() - 3, 3, ".js") == 0; }

// True when the directory directly holds a non-directory entry named *.js.
bool holdsScript(const std::string& dir) {
  Result<std::vector<files::DirEntry>> entries = files::readDir(dir);
  // An unreadable directory counts as holding no scripts instead of raising an error.
  if (!entries) return false;
  for (const files::DirEntry& e : *entries) {
    if (!e.isDir && isJSName(e.name)) return true;
  }
  return false;
}

}  // namespace

// Looks at the directory itself and one level below: pages/a.js counts, pages/x/a.js does not. The
// top level is checked in full first, so subdirectories are read only when it has no script.
bool projectContainsScripts(const std::string& dir) {
  Result<std::vector<files::DirEntry>> entries = files::readDir(dir);
  if (!entries) return false;
  for (const files::DirEntry& e : *entries) {
    if (!e.isDir && isJSName(e.name)) return true;
  }
  for (const files::DirEntry& e : *entries) {
    // Hidden directories and the three names below are skipped, so a project whose only .js files
    // lie in them does not count as having scripts.
    if (!e.isDir || e.name.empty() || e.name[0] == '.') continue;
    if (e.name == "themes" || e.name == "charts" || e.name == "node_modules") continue;
    if (holdsScript(files::joinPath(dir, e.name))) return true;
  }
  return false;
}

Result<projectPageThemes> resolveProjectPageThemes(const runtime::RunResults* results, const Resolved* theme) {
  projectPageThemes out;
  // Themes other than the fallback give an empty list with PageScoped left at its default, as
  // there is nothing to report page by page.
  if (results == nullptr || theme == nullptr || !theme->IsFallback()) return out;
  for (const auto& page : results->Pages) {
    if (!page) continue;
    projectPageTheme pt;
    pt.PageName = page->Name;
    if (strutil::trimAsciiSpace(page->BasePath).empty()) {
      pt.ThemeID = kFallbackThemeID;
      out.Pages.push_back(std::move(pt));
      continue;
    }
    // One page with a base path is enough to make the whole result page-scoped; pages without one
    // are still listed, with the built-in theme's ID.
    out.PageScoped = true;
    const std::string& dir = strutil::trimAsciiSpace(page->ScriptDir).empty() ? results->ScriptDir : page->ScriptDir;
    Result<std::optional<basePageSnapshot>> snapshot = loadBasePageSnapshot(dir, page->BasePath, page->ProjectDir);
    // A single base page that fails to load fails the whole call; pages already gathered are
    // discarded.
    if (!snapshot) return errorf("page %s: resolve checkout base theme: %w", page->Name, snapshot.error());
    const basePageSnapshot* snap = *snapshot ? &**snapshot : nullptr;
    if (snap != nullptr && snap->HasRawTheme) {
      std::optional<Resolved> base = resolvedThemeFromBasePage(snap);
      // A raw theme can exist and still be rejected by resolvedThemeFromBasePage, for instance for
      // a blank ID. The placeholder keeps such a page apart from one with no theme at all.
      pt.ThemeID = base ? base->meta.ThemeID : "(base theme)";
    } else {
      pt.NoTheme = true;
    }
    out.Pages.push_back(std::move(pt));
  }
  return out;
}

void logResolvedTheme(const Resolved* theme, std::ostream& err) {
  if (theme == nullptr) return;
  if (theme->IsFallback()) {
    err << sprintf("Theme: %s (source=built-in simple.json)\n", theme->meta.ThemeName);
    return;
  }
  err << sprintf("Theme: %s [%s] (source=%s)\n", theme->meta.ThemeName, theme->meta.ThemeID, theme->Source);
}

// The first page with a base path prints one line for the whole run and returns, so the usual
// theme line does not appear as well.
void logResolvedThemeForResults(const Resolved* theme, const runtime::RunResults* results, std::ostream& err) {
  if (theme != nullptr && theme->IsFallback() && results != nullptr) {
    for (const auto& page : results->Pages) {
      if (page && !page->BasePath.empty()) {
        err << "Theme: checkout base preserved for attached page(s); built-in simple applies only to new pages\n";
        return;
      }
    }
  }
  logResolvedTheme(theme, err);
}

Result<Resolved> applyDesignRules(const std::string& dir, const Resolved* theme, std::ostream& err) {
  // Rejected rule entries are written to err as warnings and the build goes on; only a failure of
  // ApplyToTheme itself becomes an error here.
  Result<Resolved> patched = ApplyToTheme(dir, theme, &err);
  if (!patched) return errorf("apply design rules: %w", patched.error());
  return patched;
}

void persistAppliedTheme(const std::string& dir, const Resolved* theme, std::ostream& err,
                         std::optional<std::chrono::system_clock::time_point> now) {
  // Fallback and checkout themes are not recorded. Otherwise a later build could find them as this
  // project's applied theme, and resolveCheckoutTheme would no longer adapt them to the base
  // pages.
  if (theme == nullptr || theme->Source == kSourceFallback || theme->Source == kSourceCheckout) return;
  Applied applied;
  applied.ThemeID = theme->meta.ThemeID;
  applied.ThemeName = theme->meta.ThemeName;
  applied.AppliedAt = formatRFC3339Local(now.value_or(std::chrono::system_clock::now()));
  // resolveCheckoutTheme tests for this exact word, so the two must change together.
  applied.Scope = "project";
  // A failed write is reported as a warning and does not fail the caller.
  if (Error e = WriteApplied(dir, applied)) err << sprintf("⚠ theme: write .applied.json: %v\n", e);
}

// Builds a project description for this one check. Callers that already hold one should use the
// overload below.
Error enforceSubdirThemeIsolation(const std::string& dir) {
  runtime::Project project(dir);
  return enforceSubdirThemeIsolation(project);
}

Error enforceSubdirThemeIsolation(runtime::Project& described) {
  const std::string& dir = described.path();
  Result<runtime::MultiSubdirProject> project = described.layout(dir);
  if (!project) return project.error();
  // The check concerns multi-subdirectory projects alone; in any other layout a themes directory
  // is accepted.
  if (!project->isMulti) return Error();
  std::vector<std::string> withThemes;
  for (const std::string& sub : project->subdirs) {
    Result<const std::vector<files::DirEntry>*> entries = described.entries(files::joinPath(dir, sub));
    // A subdirectory that cannot be listed is passed over, so it does not appear in the error.
    if (!entries) continue;
    for (const files::DirEntry& e : **entries) {
      if (e.name == kThemesDirName && e.isDir) {
        withThemes.push_back(sub);
        break;
      }
    }
  }
  if (withThemes.empty()) return Error();
  // Sorted so that the message and its hints come out in the same order whatever order the layout
  // lists the subdirectories in.
  std::sort(withThemes.begin(), withThemes.end());
  std::string place = dir.empty() || dir == "." ? "this directory" : dir;
  std::vector<std::string> hints;
  for (const std::string& sub : withThemes) {
    hints.push_back(sprintf("cd %s && tarnvue <preview|pack|publish> .", files::joinPath(dir, sub)));
  }
  return errorf("multi-subdir project under %s contains per-subdir themes/ in %v; per-subdir themes only take effect "
                "when the command is run from inside that subdir. Run each subdir separately: %s",
                place, withThemes, strutil::join(hints, ", "));
}

}  // namespace tv::theme
