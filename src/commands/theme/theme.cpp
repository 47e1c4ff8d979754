// The theme commands' runs.
#include "commands/theme/theme.h"

#include <ostream>

#include "base/format.h"
#include "base/strutil.h"
#include "runtime/project_lock.h"
#include "theme/cache.h"
#include "theme/resolve.h"

namespace tv::commands {

namespace {

// Runs the sync with standard error as its writer.
Error syncThemes(const std::string& dir, const ThemeDeps& deps) {
  // Both callers take the project lock before they get here; this helper takes none itself. The
  // local shared_ptr keeps the client alive while theme::Sync works through the raw pointer.
  Result<std::shared_ptr<const clifetch::Doer>> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  if (Error e = theme::Sync(dir, client->get(), &deps.io.err)) return errorf("sync: %w", e);
  return Error();
}

}  // namespace

// An empty first argument counts as a missing one: `theme list ""` looks in the current directory
// instead of passing an empty path on.
std::string resolveDir(const std::vector<std::string>& args) {
  if (!args.empty() && !args[0].empty()) return args[0];
  return ".";
}

// Writing the preference is the last step, and every refusal or failure before it returns early. A
// bad id, a failed sync or an unmatched keyword therefore never reaches WritePreference.
Error RunThemePreference(const ThemePreferenceOptions& opts, const ThemeDeps& deps) {
  const std::string& dir = opts.dir;
  // Held by a local until the function returns, so the sync, the index lookup and the write all
  // happen under one lock.
  Result<files::DirLock> lock = runtime::lockProjectForWriting(dir, deps.io.err);
  if (!lock) return lock.error();
  // Clearing wins over the other flags: `--clear --theme-id x` clears and returns before the id is
  // looked at.
  if (opts.clear) {
    Result<bool> pref = theme::RemovePreference(dir);
    if (!pref) return errorf("clear preference: %w", pref.error());
    // The two removals are separate steps. An error here means that RemovePreference has already
    // succeeded, so the preference is not restored.
    Result<bool> applied = theme::RemoveApplied(dir);
    if (!applied) return errorf("clear applied: %w", applied.error());
    // Each bool tells whether there was something to remove. With *pref false and *applied true,
    // the third text is chosen; with both false, the last.
    const char* prefix = *pref && *applied ? "Preference and applied snapshot cleared. "
                         : *pref           ? "Preference cleared. "
                         : *applied        ? "No preference to clear; applied snapshot cleared. "
                                           : "Nothing to clear (no .preference.json / .applied.json under themes/). ";
    deps.io.err << prefix << "New projects use built-in simple.json; checkout projects restore each page's base theme.\n";
    return Error();
  }
  if (opts.themeID.empty() && opts.keywords.empty()) {
    return Error::New("at least one of --theme-id / --keywords must be provided (or use --clear)");
  }
  // An empty id is allowed here because the check above has then made sure that keywords were
  // given.
  if (!opts.themeID.empty() && !theme::IsValidThemeID(opts.themeID)) {
    return errorf("invalid themeId %q (letters, digits, _-, max %d chars, no / \\ ..)", opts.themeID,
                  theme::kMaxThemeIDLength);
  }
  // The sync comes before the lookups below, so that they read the index as it stands after the
  // sync and a newly listed theme can be chosen in the same call.
  if (opts.sync) {
    if (Error e = syncThemes(dir, deps)) return e;
  }
  if (!opts.themeID.empty()) {
    Result<std::vector<theme::IndexEntry>> index = theme::ReadIndex(dir);
    // An unreadable or empty index gives nothing to compare with, so the id is then saved on its
    // format check alone. Only a list with entries can refuse it.
    if (index && !index->empty()) {
      std::vector<std::string> ids;
      bool known = false;
      // The loop goes on after a match because the error message needs the full list of ids.
      for (const theme::IndexEntry& e : *index) {
        ids.push_back(e.ThemeID);
        known = known || e.ThemeID == opts.themeID;
      }
      if (!known) return errorf("themeId %q 不在主题列表中，可用: %s", opts.themeID, strutil::join(ids, ", "));
    }
  }
  // Keywords are matched only when they stand alone. If an id is given too, they are stored beside
  // it without this check.
  if (opts.themeID.empty()) {
    // Keywords that match no synced theme would drop the earlier choice for
    // the built-in theme at the next build: refused now, naming them.
    Result<std::vector<theme::IndexEntry>> index = theme::ReadIndex(dir);
    if (index && !index->empty() && theme::MatchKeywords(opts.keywords, *index).empty()) {
      std::vector<std::string> names;
      for (const theme::IndexEntry& e : *index) names.push_back(e.ThemeName);
      return errorf("keywords %q match no theme name (%s); the preference is left as it was", opts.keywords,
                    strutil::join(names, ", "));
    }
  }
  // Both fields are handed over each time, so a flag left out goes in as an empty string, not as
  // its earlier value.
  theme::Preference pref{opts.themeID, opts.keywords};
  if (Error e = theme::WritePreference(dir, pref)) return errorf("write preference: %w", e);
  deps.io.err << "Preference saved.\n";
  return Error();
}

Error RunThemeSync(const std::string& dir, const ThemeDeps& deps) {
  Result<files::DirLock> lock = runtime::lockProjectForWriting(dir, deps.io.err);
  if (!lock) return lock.error();
  return syncThemes(dir, deps);
}

// Works from the local index without a lock or a client. An empty index is a success: the hint
// goes to err and out stays empty, header included.
Error RunThemeList(const std::string& dir, const ThemeDeps& deps) {
  Result<std::vector<theme::IndexEntry>> index = theme::ReadIndex(dir);
  if (!index) return index.error();
  if (index->empty()) {
    deps.io.err << "No themes found locally. Run `tarnvue theme sync` first.\n";
    return Error();
  }
  deps.io.out << sprintf("%-26s %-32s %s\n", "themeId", "themeName", "themeType");
  for (const theme::IndexEntry& e : *index) {
    deps.io.out << sprintf("%-26s %-32s %s\n", e.ThemeID, e.ThemeName, e.ThemeType);
  }
  return Error();
}

Error RunThemeShow(const std::string& dir, const ThemeDeps& deps) {
  Result<theme::projectThemeResolution> r = package::resolveThemeForProject(dir, deps.io.err, deps.runScripts);
  if (!r) return r.error();
  const theme::Meta& meta = r->resolved.meta;
  std::ostream& out = deps.io.out;
  out << sprintf("themeId   : %s\n", meta.ThemeID);
  out << sprintf("themeName : %s\n", meta.ThemeName);
  out << sprintf("themeType : %s\n", meta.ThemeType);
  out << sprintf("source    : %s\n", r->resolved.Source);
  // The lines above describe the single resolved theme; a page-scoped result adds one line per
  // page, with "(none)" in place of an id for a page marked NoTheme.
  if (r->PageScoped) {
    out << "pageThemes:\n";
    for (const theme::projectPageTheme& p : r->PageThemes) {
      if (p.NoTheme) {
        out << sprintf("  %s : (none)\n", p.PageName);
      } else {
        out << sprintf("  %s : %s\n", p.PageName, p.ThemeID);
      }
    }
  }
  return Error();
}

}  // namespace tv::commands
