// Theme resolution (preference, keywords, applied record, built-in theme),
// the sync of the server's theme list and the keyword rules.
#include "theme/resolve.h"

#include <ostream>
#include <set>

#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "theme/builtin_data.h"

namespace tv::theme {

namespace {

void warn(std::ostream* w, const std::string& text) {
  if (w != nullptr) *w << "⚠ theme: " << text << "\n";
}

// Clones value by value through clone(), which is what lets Resolved keep its promise that a
// changed copy leaves the source theme alone.
json::Array cloneArray(const json::Array& items) {
  json::Array out;
  out.reserve(items.size());
  for (const json::Value& v : items) out.push_back(v.clone());
  return out;
}

std::optional<json::Object> cloneOptional(const std::optional<json::Object>& o) {
  if (!o) return std::nullopt;
  return json::cloneInterfaceMapDeep(*o);
}

// Moves the loaded data in, so the caller's theme is used up. AppliedScope and both patches stay
// empty here; resolve sets the scope itself for an applied theme.
Resolved fromLoaded(loadedTheme t, const char* source) {
  Resolved r;
  r.meta = std::move(t.meta);
  r.ThemeSettings = std::move(t.ThemeSettings);
  r.Source = source;
  return r;
}

// Parsed on the first call and then shared by later ones, so callers must clone it before handing
// it out, as Fallback does. Data that fails to parse or is not an array gives an empty list
// instead of an error.
const json::Array& fallbackSettings() {
  static const json::Array settings = [] {
    Result<json::Value> v = json::parse(kFallbackThemeSettingsJSON);
    return v && v->isArray() ? v->asArray() : json::Array();
  }();
  return settings;
}

}  // namespace

// Written out by hand because the settings and the two patches need an explicit deep copy. A field
// added to Resolved must be added here too, or copies will silently lose it.
Resolved::Resolved(const Resolved& other)
    : meta(other.meta),
      ThemeSettings(cloneArray(other.ThemeSettings)),
      Source(other.Source),
      AppliedScope(other.AppliedScope),
      DesignRulePatch(cloneOptional(other.DesignRulePatch)),
      PageMetaPatch(cloneOptional(other.PageMetaPatch)) {}

Resolved& Resolved::operator=(const Resolved& other) {
  // The temporary is an rvalue, so this picks the defaulted move assignment and does not call
  // itself. The deep copy is complete before the target changes.
  if (this != &other) *this = Resolved(other);
  return *this;
}

Resolved Fallback() {
  Resolved r;
  r.meta = Meta{kFallbackThemeID, "简约", "/tarnwerk-store/images/simple.png", "DEFAULT"};
  r.ThemeSettings = cloneArray(fallbackSettings());
  r.Source = kSourceFallback;
  return r;
}

// ---- resolution ----------------------------------------------------------------

Resolved resolve(const std::string& dir, const SyncClient* client, std::ostream* warnings) {
  // An unreadable preference is reported and then treated like an absent one, so the applied
  // record and the built-in theme still get their turn.
  Result<std::optional<Preference>> pref = ReadPreference(dir);
  if (!pref) {
    warn(warnings, sprintf("%v", pref.error()));
    pref = std::optional<Preference>();
  }
  if (*pref && !(*pref)->ThemeID.empty()) {
    // With a client this may already sync the whole list. If the ID is still missing afterwards,
    // the keywords of the same preference are tried next.
    if (auto t = loadOrSync(dir, (*pref)->ThemeID, client, warnings)) return fromLoaded(std::move(*t), kSourcePreference);
    warn(warnings, sprintf("preference themeId %q not available, falling back to keywords", (*pref)->ThemeID));
  }
  if (*pref && !(*pref)->Keywords.empty()) {
    const std::string& keywords = (*pref)->Keywords;
    // Must come before ReadIndex, since it may be what fills the index the keywords are matched
    // against.
    ensureIndex(dir, client, warnings);
    Result<std::vector<IndexEntry>> index = ReadIndex(dir);
    // An unreadable index counts as empty, which leads to the same branches below as a project
    // that has not been synced.
    std::vector<IndexEntry> entries = index ? std::move(*index) : std::vector<IndexEntry>();
    std::string matched = MatchKeywords(keywords, entries);
    if (!matched.empty()) {
      if (auto t = loadOrSync(dir, matched, client, warnings)) {
        // Starts from a copy of the preference so that its other fields, the keywords among them,
        // survive the write. With the matched ID stored, the next run takes the ID branch above
        // and skips the matching. A failed write costs just a warning, as the theme itself is
        // already loaded.
        Preference updated = **pref;
        updated.ThemeID = matched;
        if (Error e = WritePreference(dir, updated)) warn(warnings, sprintf("write preference back: %v", e));
        return fromLoaded(std::move(*t), kSourcePreference);
      }
    } else if (!entries.empty()) {
      // These messages are for a keyword search that matched nothing. An empty index with a client
      // present adds no line here, because ensureIndex has already reported a failed sync. A match
      // whose theme cannot be loaded also drops through to the applied record.
      warn(warnings, sprintf("keywords %q matched no theme in .index.json", keywords));
    } else if (client == nullptr) {
      warn(warnings, sprintf("keywords %q present but .index.json is empty; run `tarnvue theme sync` first, or use "
                             "`theme preference --sync` to write preference and refresh in one step",
                             keywords));
    }
  }

  Result<std::optional<Applied>> applied = ReadApplied(dir);
  if (!applied) {
    warn(warnings, sprintf("%v", applied.error()));
    applied = std::optional<Applied>();
  }
  if (*applied && !(*applied)->ThemeID.empty()) {
    // Loads from the cache directly and not through loadOrSync, so an applied record does not
    // cause a request to the server even when a client is given.
    Result<loadedTheme> t = loadLocalTheme(dir, (*applied)->ThemeID);
    if (t) {
      Resolved r = fromLoaded(std::move(*t), kSourceApplied);
      r.AppliedScope = (*applied)->Scope;
      return r;
    }
    warn(warnings, sprintf("applied themeId %q not available locally, falling back to built-in simple",
                           (*applied)->ThemeID));
  }
  return Fallback();
}

std::optional<loadedTheme> loadOrSync(const std::string& dir, const std::string& themeId, const SyncClient* client,
                                      std::ostream* warnings) {
  // The ID becomes part of a file name in the cache, so it is checked before any path is built
  // from it.
  if (!IsValidThemeID(themeId)) {
    warn(warnings, sprintf("invalid themeId %q in preference", themeId));
    return std::nullopt;
  }
  Result<loadedTheme> t = loadLocalTheme(dir, themeId);
  if (t) return std::move(*t);
  // A theme that is merely missing is the normal reason to sync and gets no line. Other read
  // errors are reported, and the sync is still tried because it may rewrite the file.
  if (!isThemeNotFound(t.error())) warn(warnings, sprintf("read %s: %v", themeId, t.error()));
  if (client == nullptr) return std::nullopt;
  if (Error e = Sync(dir, client, warnings)) {
    warn(warnings, sprintf("sync failed: %v", e));
    return std::nullopt;
  }
  // A successful sync does not prove that the server lists this ID, hence the second load. If that
  // fails too, the result is empty without a warning, and reporting is left to the caller.
  t = loadLocalTheme(dir, themeId);
  if (t) return std::move(*t);
  return std::nullopt;
}

void ensureIndex(const std::string& dir, const SyncClient* client, std::ostream* warnings) {
  Result<std::vector<IndexEntry>> index = ReadIndex(dir);
  // A filled index is taken as it is, however old; refreshing it is left to Sync.
  if ((index && !index->empty()) || client == nullptr) return;
  if (Error e = Sync(dir, client, warnings)) warn(warnings, sprintf("sync failed: %v", e));
}

// ---- sync ------------------------------------------------------------------------

Result<json::Array> parseList(std::string_view body) {
  std::string_view trimmed = unicode::trimSpace(body);
  if (trimmed.empty()) return Error::New("empty response");
  // The ordered parser matters because Sync writes these entries to disk, where their keys should
  // stand in the server's order.
  Result<json::Value> v = json::parseOrdered(trimmed);
  if (v) {
    if (v->isObject()) {
      if (const json::Value* resp = v->asObject().find("response")) {
        // A null "response" is a valid empty list, so Sync goes on and writes an empty index. A
        // missing one, or one of another type, ends in the error below, as does text that is not
        // JSON.
        if (resp->isNull()) return json::Array();
        if (resp->isArray()) return resp->asArray();
      }
    } else if (v->isArray()) {
      return v->asArray();
    }
  }
  return Error::New("response is neither array nor {\"response\": array}");
}

// Writes the theme files first, then the index, then the sync record, so the index is not replaced
// until the files it names are written. An error on the way returns at once and leaves the files
// written so far in place.
Error Sync(const std::string& dir, const SyncClient* client, std::ostream* warnings,
           std::optional<std::chrono::system_clock::time_point> now) {
  if (client == nullptr) return Error::New("theme: sync requires a non-nil client");
  if (Error e = ensureThemesDir(dir)) return e;
  Result<std::string> body = client->Do("GET", "/api/theme-setting/list", "");
  if (!body) return errorf("call /api/theme-setting/list: %w", body.error());
  Result<json::Array> list = parseList(*body);
  if (!list) return errorf("parse list: %w", list.error());

  std::vector<IndexEntry> index;
  int kept = 0, skipped = 0;
  for (const json::Value& element : *list) {
    IndexEntry entry;
    std::string imageURL;
    const json::Object* obj = nullptr;
    Error err = json::recordObject(element, "themeListEntry", obj);
    if (!err) {
      err = json::FieldReader(obj, "themeListEntry")
                .str("themeId", entry.ThemeID)
                .str("themeName", entry.ThemeName)
                .str("themeImageUrl", imageURL)
                .str("themeType", entry.ThemeType)
                .error();
    }
    // A bad entry is counted and passed over, so one malformed theme does not block the others. A
    // failed file write further down does end the sync.
    if (err) {
      ++skipped;
      warn(warnings, sprintf("skip unparseable list entry: %v", err));
      continue;
    }
    if (!IsValidThemeID(entry.ThemeID)) {
      ++skipped;
      warn(warnings, sprintf("skip invalid themeId %q (safe segment: [A-Za-z0-9_-] len≤%d, no / \\ ..)", entry.ThemeID,
                             kMaxThemeIDLength));
      continue;
    }
    // Writes the whole element as received, not just the fields read above, since the theme's
    // settings are needed when it is loaded from the cache.
    if (Error e = writeAtomic(themesPath(dir, entry.ThemeID + ".json"), json::writeIndented(element) + "\n")) {
      return errorf("write %s: %w", entry.ThemeID, e);
    }
    ++kept;
    index.push_back(std::move(entry));
  }
  if (Error e = writeIndex(dir, index)) return e;
  if (Error e = writeSyncMeta(dir, now.value_or(std::chrono::system_clock::now()), kept, skipped)) return e;

  // Blue and blue name one file where letter case is not told apart: the
  // later one's file wins there, and loading the other then finds a file
  // with a different themeId (not found).
  std::set<std::pair<std::string, std::string>> warned;
  for (size_t i = 0; i < index.size(); ++i) {
    for (size_t j = i + 1; j < index.size(); ++j) {
      const std::string& a = index[i].ThemeID;
      const std::string& b = index[j].ThemeID;
      // The set holds pairs already reported, because a list may repeat an ID: Blue, blue, blue
      // yields the pair (Blue, blue) twice but one warning. Equal IDs are not a letter-case clash
      // and are passed over.
      if (a != b && strutil::lower(a) == strutil::lower(b) && warned.emplace(a, b).second) {
        warn(warnings, sprintf("themeIds %q and %q differ only in letter case; on a case-insensitive file system "
                               "they share one file",
                               a, b));
      }
    }
  }

  // Written directly and not through warn, since this is a summary without the warning prefix. Two
  // good entries and one bad one give "Theme list synced: 2 kept, 1 skipped".
  if (warnings != nullptr) {
    *warnings << "Theme list synced: " << kept << " kept";
    if (skipped > 0) *warnings << ", " << skipped << " skipped";
    *warnings << "\n";
  }
  return Error();
}

// ---- keywords --------------------------------------------------------------------

std::vector<std::string> SplitKeywords(std::string_view text) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::string_view t = unicode::trimSpace(text);
  std::string piece;
  auto flush = [&] {
    // Trims again because a piece can still carry blanks that are not among the separators tested
    // below. Lower-casing comes before the duplicate check, so "Dark, blue,DARK" gives dark and
    // blue.
    std::string kw = unicode::toLower(unicode::trimSpace(piece));
    piece.clear();
    if (!kw.empty() && seen.insert(kw).second) out.push_back(std::move(kw));
  };
  size_t i = 0;
  while (i < t.size()) {
    unicode::Rune r = unicode::decodeRune(t, i);
    // The last two code points are "、" and "，". Bytes that do not decode are no separators and
    // stay in the piece unchanged.
    bool sep = r.valid && (r.cp == '\t' || r.cp == '\n' || r.cp == '\r' || r.cp == ' ' || r.cp == ',' ||
                           r.cp == 0x3001 || r.cp == 0xFF0C);
    if (sep) {
      flush();
    } else {
      piece.append(t.substr(i, r.len));
    }
    i += r.len;
  }
  // The last keyword has no separator after it, so it is still in the piece when the loop ends.
  flush();
  return out;
}

std::string MatchKeywords(std::string_view text, const std::vector<IndexEntry>& index) {
  std::vector<std::string> keywords = SplitKeywords(text);
  if (keywords.empty() || index.empty()) return "";
  std::string best;
  int bestScore = 0;
  for (const IndexEntry& e : index) {
    std::string name = unicode::toLower(unicode::trimSpace(e.ThemeName));
    if (name.empty()) continue;
    int score = 0;
    for (const std::string& kw : keywords) {
      // A plain substring test: a keyword counts once per name however often it occurs, and it may
      // match inside a longer word.
      if (name.find(kw) != std::string::npos) ++score;
    }
    // Strictly greater keeps the earliest entry on a tie and rules out a score of 0. For "dark
    // blue", the names Dark, Dark Blue and Blue Dark score 1, 2 and 2, and the second wins.
    if (score > bestScore) {
      bestScore = score;
      best = e.ThemeID;
    }
  }
  return best;
}

}  // namespace tv::theme
