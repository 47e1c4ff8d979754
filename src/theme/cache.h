// The project's theme cache: the directory themes/ with one file per theme
// synced from the server (<themeId>.json), the index of the synced themes
// (.index.json), the record of the last sync (.sync-meta.json), the user's
// preference (.preference.json) and the theme the last publish or pack
// applied (.applied.json).
//
// The cache is a plain directory the user may edit or delete: a missing
// file reads as nothing recorded. Every file is replaced whole (a temporary
// file flushed and renamed over it) and ends with permission bits 0600.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::theme {

inline constexpr const char* kThemesDirName = "themes";
inline constexpr const char* kPreferenceFile = ".preference.json";
inline constexpr const char* kAppliedFile = ".applied.json";
inline constexpr const char* kIndexFile = ".index.json";
inline constexpr const char* kSyncMetaFile = ".sync-meta.json";

// Longest theme ID that may name a cache file.
inline constexpr int kMaxThemeIDLength = 32;

// True for 1 to 32 characters, each an ASCII letter, digit, "_" or "-".
// Only such IDs ever name a file, so a name can never leave themes/.
bool IsValidThemeID(std::string_view id);

// The head of a theme.
struct Meta {
  std::string ThemeID;        // themeId
  std::string ThemeName;      // themeName
  std::string ThemeImageURL;  // themeImageUrl, omitted from JSON when empty
  std::string ThemeType;      // themeType, omitted from JSON when empty
};

// A theme read from its cache file.
struct loadedTheme {
  Meta meta;
  json::Array ThemeSettings;  // items {"key": ..., "value": ...}, in file order
};

struct IndexEntry {
  std::string ThemeID;
  std::string ThemeName;
  std::string ThemeType;  // omitted when empty
};

struct Preference {
  std::string ThemeID;   // omitted when empty
  std::string Keywords;  // as typed; omitted when empty
};

struct Applied {
  std::string ThemeID;
  std::string ThemeName;
  std::string AppliedAt;  // RFC 3339 local time
  std::string Keywords;   // omitted when empty
  std::string Scope;      // "project"; omitted when empty
};

// <dir>/themes and <dir>/themes/<name>.
std::string themesDir(const std::string& dir);
std::string themesPath(const std::string& dir, const std::string& name);

// Preference: a missing file is none; "parse .preference.json: ..." when it
// does not decode.
Result<std::optional<Preference>> ReadPreference(const std::string& dir);
// No preference (nullopt) removes the file.
Error WritePreference(const std::string& dir, const std::optional<Preference>& pref);
// True when a file was deleted; false without error when there was none.
Result<bool> RemovePreference(const std::string& dir);

Result<std::optional<Applied>> ReadApplied(const std::string& dir);
Error WriteApplied(const std::string& dir, const Applied& applied);
Result<bool> RemoveApplied(const std::string& dir);

// A missing index is an empty list.
Result<std::vector<IndexEntry>> ReadIndex(const std::string& dir);
Error writeIndex(const std::string& dir, const std::vector<IndexEntry>& entries);
Error writeSyncMeta(const std::string& dir, std::chrono::system_clock::time_point syncedAt, int count, int skipped);

// Reads themes/<themeId>.json. "invalid themeId %q" before any file access
// for an ID that may not name a file; read failures come back unchanged (a
// missing file stays recognisable through isThemeNotFound). A file that
// names another themeId (a case-insensitive file system shares one file
// between Blue and blue) also counts as not found.
Result<loadedTheme> loadLocalTheme(const std::string& dir, const std::string& themeId);
// True for the failures of loadLocalTheme that mean "no such theme here".
bool isThemeNotFound(const Error& e);

// "<dir> is a symbolic link; the theme cache is not written through it" when
// the folder is a link: nothing in themes/ is written or removed through one.
Error refuseLinkedDir(const std::string& dir);
Error ensureThemesDir(const std::string& dir);
// Refuses a linked parent, creates it (0755), then replaces the file atomically with mode 0600.
Error writeAtomic(const std::string& path, std::string_view bytes);
// Two-space indented JSON, one trailing newline, written atomically.
Error writeJSONAtomic(const std::string& path, const json::Value& value);
// True when the file was there and is now gone.
Result<bool> removeIfExists(const std::string& path);

// The JSON records of the cache files (keys in the order of the file formats).
json::Value toJSON(const IndexEntry& e);
json::Value toJSON(const Preference& p);
json::Value toJSON(const Applied& a);

}  // namespace tv::theme
