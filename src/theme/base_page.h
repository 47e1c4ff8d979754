// The read-only base snapshot of a checked-out page (.tarnvue/base/page.json
// and the like), read in any of the shapes checkout may leave: a page
// payload, the page as the server's API returns it (under "response" or
// "data"), or a bare page record. Theme resolution of checked-out pages and
// page assembly read it through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "base/json/json_stored_texts.h"

namespace tv::theme {

struct basePageSnapshot {
  std::string PgID;                     // never empty
  std::string Name;                     // as stored
  std::string Description;              // trimmed; empty when absent
  std::string StoredDescription;        // the description byte for byte as stored
  json::Object Meta;                    // the page meta; empty when the base has none
  json::StoredTextForms StoredTexts;    // the meta's texts that read otherwise than stored
  std::string RawTheme;                 // exact JSON text of the meta's "theme" member
  bool HasRawTheme = false;             // the meta has a "theme" member (null included)
  std::optional<std::string> Settings;  // page settings as JSON text; absent when missing or null
  int64_t PgType = 0;
  std::string StoredPgType;  // the page type JSON exactly as stored ("PAGE", 0); empty when absent
  std::string ParentDirID;  // trimmed
  std::string DirPath;      // the directory path JSON exactly as stored; empty when absent
  std::string Ctime;        // the creation time as stored; empty when absent or not a text
  // The IDs of the page's cards in their stored order: the card list of a
  // page answer, or a payload's cdIds (else its relations).
  std::vector<std::string> CardOrder;
};

// Reads the base snapshot a page names. A blank base path gives none; a
// path not beginning with "/" is joined to the page's script directory.
// The file must lie inside the project's top folder (`projectDir`, else the
// script directory), links followed, as card bases do.
// Errors: "read base page JSON %s: %w", "normalize base page JSON %s: %w".
Result<std::optional<basePageSnapshot>> loadBasePageSnapshot(const std::string& scriptDir,
                                                             const std::string& basePath,
                                                             const std::string& projectDir = {});

// One base page file's bytes in any accepted shape.
Result<basePageSnapshot> normalizeBasePageSnapshot(std::string_view bytes);

struct basePageMeta {
  json::Object Meta;
  json::StoredTextForms StoredTexts;
  std::string RawTheme;
  bool HasRawTheme = false;
};
// A page meta JSON object with the exact text of its "theme" member.
Result<basePageMeta> decodeBasePageMeta(std::string_view metaJSON);

// The page type code of a bare page record's "pgType" (a number truncated,
// a numeric text, or a name such as "LARGE_SCREEN"); anything else gives 0.
int64_t parseOnlinePageType(const json::Value& v);


}  // namespace tv::theme
