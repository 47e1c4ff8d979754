// Design rules: house-style defaults laid over the theme a build resolved.
// The built-in rule is always applied; a project may add design-rule.json in
// its directory. Both compile into one validated patch (a nested object
// keyed by theme-setting keys), the KPI and single-value parts are
// normalised, and the patch is merged into the theme's settings. The patch
// stays on the result so checkout code can lay the same rules over another
// base theme (RebaseTheme) or build a theme of the rules alone
// (RulesOnlyTheme).
//
// Only an unreadable or unparseable project file, or another schemaVer,
// stops a build; every rejected entry is one "⚠ " warning line.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/json.h"
#include "theme/resolve.h"

namespace tv::theme {

inline constexpr const char* kDesignRuleFile = "design-rule.json";
inline constexpr const char* kBuiltinDesignRuleName = "built-in design-rule.json";

// design-rule.json as read.
struct ruleFile {
  int64_t SchemaVer = 0;
  std::optional<json::Object> CardDefaults;
  std::optional<json::Object> ComponentDefaults;
  std::optional<json::Object> ThemePatch;
  json::Object Raw;  // the whole file, to find unsupported top-level keys
};

// A value test of a validator table.
using RuleValidator = bool (*)(const json::Value&);
// Dotted path -> validator.
using RuleTable = std::vector<std::pair<std::string_view, RuleValidator>>;

// The 33 paths the card and component defaults may set, and the 28 paths a
// project's themePatch may set.
const RuleTable& designRuleTable();
const RuleTable& themePatchTable();

// The theme with the built-in and the project's rules applied. No theme
// means the built-in theme; warnings may be null (discarded).
Result<Resolved> ApplyToTheme(const std::string& dir, const Resolved* theme, std::ostream* warnings);

// The base theme with the rules theme's design-rule patch laid over it (no
// base: the rules-only theme; no rules or an empty patch: the base).
std::optional<Resolved> RebaseTheme(const Resolved* base, const Resolved* rulesTheme);

// A theme of the design-rule patch alone (none without a non-empty patch).
std::optional<Resolved> RulesOnlyTheme(const Resolved* theme);

// <dir>/design-rule.json; nullopt when there is none.
Result<std::optional<ruleFile>> readProjectRule(const std::string& dir);
Result<ruleFile> readRuleBytes(std::string_view name, std::string_view bytes);

// One key a design rule file takes: its path as written in the file
// ("cardDefaults.title.style.textAlign", "themePatch.cardTitle.style.bold")
// and what it accepts, as warnings say it ("true or false", a list of the
// accepted words).
struct RuleKey {
  std::string path;
  std::string accepts;
};
std::vector<RuleKey> designRuleKeys();

// The validated patch of a rule; the project flag turns on the KPI layout defaults.
json::Object compileStaticPatch(const ruleFile& rule, std::ostream* warnings, bool project);
// Copies the leaves of value that the table accepts into out (path "" is the top).
void walkPatch(const std::string& path, const json::Value& value, const RuleTable& table, std::ostream* warnings,
               std::string_view label, json::Object& out);
// Normalises the patch's singleValueSetting and kpiSetting, warning per change.
void normalizeStaticPatch(json::Object& patch, std::ostream* warnings);
// A new theme: the patch merged into the items its top-level keys name.
Resolved patchResolvedTheme(const Resolved& theme, const json::Object& patch, std::ostream* warnings);

// Merges deep copies of src's members into dst (objects merge key by key,
// anything else replaces).
void mergeOverride(json::Object& dst, const json::Object& src);
// The object at the path through objects only, or nullptr.
const json::Object* mapAt(const json::Object& obj, std::string_view path);

}  // namespace tv::theme
