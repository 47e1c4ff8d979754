// The theme cache files: their JSON records, reading them back (a missing
// file is nothing recorded) and replacing them whole with mode 0600.
#include "theme/cache.h"

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/timefmt.h"

namespace tv::theme {

namespace {

// Payload of a theme file that holds another theme's ID.
struct themeMismatch : ErrorPayload {};

// Reads a cache file; a missing file gives nullopt without error.
Result<std::optional<std::string>> readIfExists(const std::string& path) {
  Result<std::string> data = files::readRegularFile(path);
  if (!data) {
    // Only absence becomes nullopt; other read failures are passed on, so an unreadable file is
    // not taken for an empty record.
    if (files::isNotExist(data.error())) return std::optional<std::string>();
    return data.error();
  }
  return std::optional<std::string>(std::move(*data));
}

// The object of a cache file's JSON (null reads as an empty object).
Result<json::Object> decodeObject(const std::string& text) {
  Result<json::Value> v = json::parse(text);
  if (!v) return v.error();
  json::Object obj;
  if (Error e = json::recordObject(*v, "object", obj)) return e;
  return obj;
}

}  // namespace

// loadLocalTheme turns an ID into a file name, so the allowed set leaves out dots and slashes:
// "../x" fails at its first character. The explicit ranges do not depend on the locale, and a
// length of exactly kMaxThemeIDLength passes.
bool IsValidThemeID(std::string_view id) {
  if (id.empty() || id.size() > static_cast<size_t>(kMaxThemeIDLength)) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string themesDir(const std::string& dir) { return files::joinPath(dir, kThemesDirName); }

std::string themesPath(const std::string& dir, const std::string& name) {
  return files::joinPath({dir, kThemesDirName, name});
}

// ---- records -----------------------------------------------------------------

json::Value toJSON(const IndexEntry& e) {
  json::RecordWriter w;
  w.add("themeId", e.ThemeID).add("themeName", e.ThemeName).addIfNotEmpty("themeType", e.ThemeType);
  return w.value();
}

// A preference with both fields empty still writes a record, so it reads back as a Preference and
// not as nullopt.
json::Value toJSON(const Preference& p) {
  json::RecordWriter w;
  w.addIfNotEmpty("themeId", p.ThemeID).addIfNotEmpty("keywords", p.Keywords);
  return w.value();
}

json::Value toJSON(const Applied& a) {
  json::RecordWriter w;
  w.add("themeId", a.ThemeID).add("themeName", a.ThemeName).add("appliedAt", a.AppliedAt);
  w.addIfNotEmpty("keywords", a.Keywords).addIfNotEmpty("scope", a.Scope);
  return w.value();
}

// ---- preference and applied record ------------------------------------------------

Result<std::optional<Preference>> ReadPreference(const std::string& dir) {
  Result<std::optional<std::string>> data = readIfExists(themesPath(dir, kPreferenceFile));
  if (!data) return data.error();
  if (!*data) return std::optional<Preference>();
  Result<json::Object> obj = decodeObject(**data);
  Preference p;
  // A JSON failure and a wrong field type meet in err, so both get the "parse" prefix with the
  // file name. obj is read only when it holds a value.
  Error err = obj.ok() ? json::FieldReader(*obj, "Preference").str("themeId", p.ThemeID).str("keywords", p.Keywords).error()
                       : obj.error();
  if (err) return errorf("parse %s: %w", kPreferenceFile, err);
  return std::optional<Preference>(std::move(p));
}

// No preference means deleting the file. Whether one was there is ignored, so clearing twice
// succeeds.
Error WritePreference(const std::string& dir, const std::optional<Preference>& pref) {
  if (!pref) {
    Result<bool> removed = RemovePreference(dir);
    return removed.ok() ? Error() : removed.error();
  }
  if (Error e = ensureThemesDir(dir)) return e;
  return writeJSONAtomic(themesPath(dir, kPreferenceFile), toJSON(*pref));
}

Result<bool> RemovePreference(const std::string& dir) { return removeIfExists(themesPath(dir, kPreferenceFile)); }

// Works as ReadPreference does; appliedAt stays text and is not checked as a time.
Result<std::optional<Applied>> ReadApplied(const std::string& dir) {
  Result<std::optional<std::string>> data = readIfExists(themesPath(dir, kAppliedFile));
  if (!data) return data.error();
  if (!*data) return std::optional<Applied>();
  Result<json::Object> obj = decodeObject(**data);
  Applied a;
  Error err = obj.ok() ? json::FieldReader(*obj, "Applied")
                             .str("themeId", a.ThemeID)
                             .str("themeName", a.ThemeName)
                             .str("appliedAt", a.AppliedAt)
                             .str("keywords", a.Keywords)
                             .str("scope", a.Scope)
                             .error()
                       : obj.error();
  if (err) return errorf("parse %s: %w", kAppliedFile, err);
  return std::optional<Applied>(std::move(a));
}

Error WriteApplied(const std::string& dir, const Applied& applied) {
  if (Error e = ensureThemesDir(dir)) return e;
  return writeJSONAtomic(themesPath(dir, kAppliedFile), toJSON(applied));
}

Result<bool> RemoveApplied(const std::string& dir) { return removeIfExists(themesPath(dir, kAppliedFile)); }

// ---- index and sync record ---------------------------------------------------------

Result<std::vector<IndexEntry>> ReadIndex(const std::string& dir) {
  Result<std::optional<std::string>> data = readIfExists(themesPath(dir, kIndexFile));
  if (!data) return data.error();
  std::vector<IndexEntry> entries;
  // A missing file, a null and an empty list all give an empty vector.
  if (!*data) return entries;
  Result<json::Value> v = json::parse(**data);
  Error err = v.error();
  if (!err && !v->isNull()) {
    if (!v->isArray()) {
      err = json::kindMismatchError(*v, "[]IndexEntry");
    } else {
      for (const json::Value& item : v->asArray()) {
        IndexEntry e;
        const json::Object* obj = nullptr;
        err = json::recordObject(item, "IndexEntry", obj);
        if (!err) {
          err = json::FieldReader(obj, "IndexEntry")
                    .str("themeId", e.ThemeID)
                    .str("themeName", e.ThemeName)
                    .str("themeType", e.ThemeType)
                    .error();
        }
        // One bad item fails the whole read; the entries gathered so far are not returned.
        if (err) break;
        entries.push_back(std::move(e));
      }
    }
  }
  if (err) return errorf("parse %s: %w", kIndexFile, err);
  return entries;
}

// Keeps the order given and replaces the file, so callers pass the full list. No ensureThemesDir
// call is needed, since writeAtomic checks and creates the folder itself.
Error writeIndex(const std::string& dir, const std::vector<IndexEntry>& entries) {
  json::Array list;
  for (const IndexEntry& e : entries) list.push_back(toJSON(e));
  return writeJSONAtomic(themesPath(dir, kIndexFile), json::Value(std::move(list)));
}

Error writeSyncMeta(const std::string& dir, std::chrono::system_clock::time_point syncedAt, int count, int skipped) {
  json::RecordWriter w;
  w.add("syncedAt", formatRFC3339Local(syncedAt)).add("count", json::Value(count));
  // Written when non-zero, so a missing "skipped" means 0, while "count" is written even at 0.
  if (skipped != 0) w.add("skipped", json::Value(skipped));
  return writeJSONAtomic(themesPath(dir, kSyncMetaFile), w.value());
}

// ---- theme files -------------------------------------------------------------------

Result<loadedTheme> loadLocalTheme(const std::string& dir, const std::string& themeId) {
  if (!IsValidThemeID(themeId)) return errorf("invalid themeId %q", themeId);
  Result<std::string> data = files::readRegularFile(themesPath(dir, themeId + ".json"));
  // Passed on unwrapped, so isThemeNotFound can recognise a missing file.
  if (!data) return data.error();

  Result<json::Value> v = json::parse(*data);
  loadedTheme t;
  // The optional tells a missing list, refused further down, from an empty one, which is accepted.
  std::optional<json::Array> settings;
  Error err = v.error();
  if (!err) {
    const json::Object* obj = nullptr;
    err = json::recordObject(*v, "theme", obj);
    if (!err) {
      err = json::FieldReader(obj, "theme")
                .str("themeId", t.meta.ThemeID)
                .str("themeName", t.meta.ThemeName)
                .str("themeImageUrl", t.meta.ThemeImageURL)
                .str("themeType", t.meta.ThemeType)
                .array("themeSettings", settings)
                .error();
    }
    if (!err && settings) {
      // Replaces null items in place, so each item of a loaded theme is an object. Any other kind
      // stops the load and names its index: a number in third place is reported as
      // themeSettings[2].
      for (size_t i = 0; i < settings->size(); ++i) {
        json::Value& item = (*settings)[i];
        if (item.isNull()) {
          item = json::Value::object();
        } else if (!item.isObject()) {
          err = json::fieldError("theme", sprintf("themeSettings[%d]", i),
                                 "expected object, got " + json::kindName(item));
          break;
        }
      }
    }
  }
  if (err) return errorf("parse theme %s: %w", themeId, err);
  // A file without an ID takes the one asked for. A different ID is refused, as may happen where
  // file names ignore case: asking for "abc" can open ABC.json, which holds "ABC". The typed
  // payload lets isThemeNotFound treat that as a missing theme.
  if (t.meta.ThemeID.empty()) {
    t.meta.ThemeID = themeId;
  } else if (t.meta.ThemeID != themeId) {
    return Error::Typed(sprintf("theme %s: file holds themeId %q", themeId, t.meta.ThemeID),
                        std::make_shared<themeMismatch>());
  }
  // Tested after the ID, so a file of another theme counts as not found even when it has no
  // settings.
  if (!settings) return errorf("theme %s: missing themeSettings", themeId);
  t.ThemeSettings = std::move(*settings);
  return t;
}

// Parse errors and missing settings give false, so a damaged theme file is told apart from an
// absent one.
bool isThemeNotFound(const Error& e) { return files::isNotExist(e) || e.as<themeMismatch>() != nullptr; }

// ---- writing -----------------------------------------------------------------------

Error refuseLinkedDir(const std::string& dir) {
  // A linked cache folder would take writes somewhere outside the project.
  if (files::isSymlink(dir)) return errorf("%s is a symbolic link; the theme cache is not written through it", dir);
  return Error();
}

Error ensureThemesDir(const std::string& dir) {
  // Checked before creating, because a link to an existing directory could pass as the folder
  // already being there.
  if (Error e = refuseLinkedDir(themesDir(dir))) return e;
  return files::makeDirAll(themesDir(dir), 0755);
}

Error writeAtomic(const std::string& path, std::string_view bytes) {
  const std::string dir = files::dirName(path);
  // Repeated here because writeIndex and writeSyncMeta arrive without calling ensureThemesDir.
  if (Error e = refuseLinkedDir(dir)) return e;
  if (Error e = files::makeDirAll(dir, 0755)) return e;
  return files::atomicWriteFileSynced(path, bytes, 0600);
}

Error writeJSONAtomic(const std::string& path, const json::Value& value) {
  // The joined string is a temporary that lives until the call returns, long enough for the
  // string_view parameter.
  return writeAtomic(path, json::writeIndented(value) + "\n");
}

Result<bool> removeIfExists(const std::string& path) {
  // A delete through a linked folder would remove a file elsewhere, so it is refused like a write.
  if (Error e = refuseLinkedDir(files::dirName(path))) return e;
  if (Error e = files::removeFile(path)) {
    // Gives false for a file that was already gone; the delete is tried directly, with no separate
    // existence test that could go stale.
    if (files::isNotExist(e)) return false;
    return e;
  }
  return true;
}

}  // namespace tv::theme
