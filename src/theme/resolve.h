// Which dashboard theme a build uses: the theme the project's preference
// names, else the one its keywords match in the synced index, else the one
// the last publish or pack applied, else the built-in simple theme. Also the
// sync of the server's theme list into the cache, and the keyword rules.
//
// Resolution never fails: every problem is one "⚠ theme: " line on the
// warnings stream and the next choice is tried.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"
#include "theme/cache.h"

namespace tv::theme {

// Where a build's theme came from.
inline constexpr const char* kSourcePreference = "preference";
inline constexpr const char* kSourceApplied = "applied";
inline constexpr const char* kSourceFallback = "fallback";
inline constexpr const char* kSourceCheckout = "checkout";

inline constexpr const char* kFallbackThemeID = "default_1";

// The theme of a build. Copies are deep: a holder may change what it got
// without touching anybody else's theme.
struct Resolved {
  Meta meta;
  json::Array ThemeSettings;  // items {"key": ..., "value": ...} in the theme's order
  std::string Source;
  std::string AppliedScope;                     // scope of the .applied.json that chose it
  std::optional<json::Object> DesignRulePatch;  // the compiled design-rule patch applied to it
  std::optional<json::Object> PageMetaPatch;    // the "meta" part of that patch

  Resolved() = default;
  Resolved(const Resolved& other);
  Resolved& operator=(const Resolved& other);
  Resolved(Resolved&&) = default;
  Resolved& operator=(Resolved&&) = default;

  bool IsFallback() const { return Source == kSourceFallback; }
};

// The built-in simple theme, a new record on every call.
Resolved Fallback();

// What sync needs of the server client.
using SyncClient = clifetch::Doer;

// The theme of a project directory. `client` may be null (offline: no sync),
// `warnings` may be null (lines discarded).
Resolved resolve(const std::string& dir, const SyncClient* client, std::ostream* warnings);

// The cached theme of that ID; with a client, one sync when it is missing.
std::optional<loadedTheme> loadOrSync(const std::string& dir, const std::string& themeId, const SyncClient* client,
                                      std::ostream* warnings);

// Syncs when the index is missing, unreadable or empty and a client is given.
void ensureIndex(const std::string& dir, const SyncClient* client, std::ostream* warnings);

// Copies the server's theme list into the cache: one file per theme with a
// valid ID, the index in list order and the sync record. `now` gives the
// time recorded (the system clock when absent).
Error Sync(const std::string& dir, const SyncClient* client, std::ostream* warnings,
           std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

// The list entries of a theme-setting list body: {"response": [...]} or a
// bare array; each entry as decoded, its key order kept.
Result<json::Array> parseList(std::string_view body);

// Keywords of a preference: split at blanks, "," "、" and "，", trimmed,
// lower-cased, each once at its first place.
std::vector<std::string> SplitKeywords(std::string_view text);

// The ID of the index entry whose name contains the most keywords (the
// earliest on a tie; none when no entry contains any).
std::string MatchKeywords(std::string_view text, const std::vector<IndexEntry>& index);

}  // namespace tv::theme
