// Reading a checked-out page's base snapshot in its accepted shapes.
#include "theme/base_page.h"

#include <charconv>
#include <cmath>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_growth.h"
#include "base/json/json_skip.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "payload/page_payload.h"
#include "runtime/script_paths.h"

namespace tv::theme {

namespace {

Error neitherShape() { return Error::New("base page JSON is neither PagePayload nor page API response"); }

}  // namespace

int64_t parseOnlinePageType(const json::Value& v) {
  if (v.isNumber()) {
    double d = v.asDouble();
    // Casting a double outside the int64_t range is undefined, so the bound sits just under 2^63,
    // about 9.223e18. NaN needs its own test because it compares false with any bound. Within
    // range, 7.9 becomes 7 and -1.5 becomes -1.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return 0;
    return static_cast<int64_t>(std::trunc(d));
  }
  if (!v.isString()) return 0;
  std::string name = strutil::upper(strutil::trimAsciiSpace(v.asString()));
  {
    std::string_view digits = name;
    // std::from_chars takes a leading minus but not a plus, so the plus is dropped here and "+7"
    // reads as 7.
    if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // The number must fill the whole text: "7A", "+-7" and a value too large for int64_t all fall
    // through to the names and end as 0. The non-empty test comes first because name[0] and
    // digits[0] are read after it.
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
        !(name[0] == '+' && digits[0] == '-')) {
      return n;
    }
  }
  // Names are compared with the trimmed, upper-cased text, so entries must be in upper case: "
  // large_screen " gives 7. Two spellings may share a code, as BUILDIN and BUILTIN do.
  static const std::pair<std::string_view, int64_t> kNames[] = {
      {"PAGE", 0},          {"COLLECTION", 1},     {"OVERVIEW", 2},      {"FAVORITE", 3},
      {"LINKED", 4},        {"BUILDIN", 5},        {"BUILTIN", 5},       {"LIST_VIEW", 6},
      {"LARGE_SCREEN", 7},  {"CUSTOM_REPORT", 8},  {"UNDEFINED", 9},     {"UN_DEFINED", 9},
      {"DATA_INSIGHT", 10}, {"ANALYSE_REPORT", 11}, {"ANALYZE_REPORT", 11},
  };
  for (const auto& [n, code] : kNames) {
    if (n == name) return code;
  }
  return 0;
}

Result<basePageMeta> decodeBasePageMeta(std::string_view metaJSON) {
  Result<std::optional<json::Object>> obj = json::decodeAttachedJSONMap(metaJSON);
  if (!obj) return obj.error();
  basePageMeta out;
  if (*obj) out.Meta = std::move(**obj);
  // Both this and the theme come from the source text, not the parsed object, because they record
  // how the JSON was written.
  out.StoredTexts = json::StoredTextForms::of(metaJSON);
  if (auto raw = json::objectMemberText(metaJSON, "theme")) {
    out.RawTheme = std::string(*raw);
    out.HasRawTheme = true;
  }
  return out;
}

// Calls itself on wrapped text, so a wrapper may hold a payload, a bare record or another wrapper.
// A parse failure is kept in whole and returned once the payload step has been passed over.
Result<basePageSnapshot> normalizeBasePageSnapshot(std::string_view bytes) {
  Result<json::Value> whole = json::parse(bytes);

  // A page payload with a page record.
  if (whole && whole->isObject()) {
    payload::PagePayload p;
    // decodeJSON gives an error value, so the negation means success. A decode failure or an empty
    // PgID is not reported; the object goes on to the later shapes.
    if (!payload::decodeJSON(*whole, p) && !p.Page.PgID.empty()) {
      basePageSnapshot s;
      s.PgID = p.Page.PgID;
      s.Name = p.Page.Name;
      if (p.Page.Meta.hasValue() && !strutil::trimAsciiSpace(*p.Page.Meta).empty()) {
        Result<basePageMeta> meta = decodeBasePageMeta(*p.Page.Meta);
        // With a PgID found the shape is settled, so a broken meta ends the call instead of trying
        // the other shapes.
        if (!meta) return errorf("decode PagePayload.page.meta: %w", meta.error());
        s.Meta = std::move(meta->Meta);
        s.StoredTexts = std::move(meta->StoredTexts);
        s.RawTheme = std::move(meta->RawTheme);
        s.HasRawTheme = meta->HasRawTheme;
      }
      if (p.Page.Description.hasValue()) {
        s.StoredDescription = *p.Page.Description;
        s.Description = strutil::trimAsciiSpace(*p.Page.Description);
      }
      if (p.Page.ParentDirID.hasValue()) s.ParentDirID = strutil::trimAsciiSpace(*p.Page.ParentDirID);
      if (p.Page.Settings.hasValue()) s.Settings = *p.Page.Settings;
      s.PgType = p.Page.PgType;
      s.Ctime = p.Page.Ctime.valueOr("");
      s.CardOrder = p.CdIDs;
      if (s.CardOrder.empty() && p.PageCardRels) {
        for (const payload::PageCardRelationPayload& rel : *p.PageCardRels) s.CardOrder.push_back(rel.CdID);
      }
      // Read from bytes again because the exact spelling is wanted: a stored "PAGE" keeps its
      // quotes in StoredPgType, while PgType holds the number.
      if (auto page = json::objectMemberText(bytes, "page")) {
        if (auto dirPath = json::objectMemberText(*page, "dirPath")) s.DirPath = std::string(*dirPath);
        if (auto pgType = json::objectMemberText(*page, "pgType")) s.StoredPgType = std::string(*pgType);
      }
      return s;
    }
  }

  // A page API response wrapping either shape.
  if (!whole) return whole.error();
  if (!whole->isObject()) return json::kindMismatchError(*whole, "map[string]json.RawMessage");
  // The wrapped page is read from its own text, and the tree of the whole
  // goes first: a large page is never held as two trees at once. Only a
  // response that wraps no page is read again, as a bare record.
  bool released = false;
  // "response" is tried before "data". For {"data":{"pgId":"p1"}} the first key is skipped and the
  // inner object comes back as a bare record.
  for (const char* key : {"response", "data"}) {
    std::optional<std::string_view> raw = json::objectMemberText(bytes, key);
    if (!raw || raw->empty() || *raw == "null") continue;
    if (!released) {
      *whole = json::Value();
      released = true;
    }
    Result<basePageSnapshot> nested = normalizeBasePageSnapshot(*raw);
    // A failure inside a wrapper is dropped: the next key is tried, then the outer object as a
    // bare record, whose error is the one reported.
    if (nested) return nested;
  }
  if (released) {
    // The tree was emptied above, and the reference o and the lookups below need its members
    // again.
    whole = json::parse(bytes);
    if (!whole) return whole.error();
  }

  // A bare page record.
  const json::Object& o = whole->asObject();
  basePageSnapshot s;
  std::string description, parentDirID;
  Error err = json::FieldReader(o, "page response")
                  .str("pgId", s.PgID)
                  .str("name", s.Name)
                  .str("description", description)
                  .str("parentDirId", parentDirID)
                  .error();
  if (err) return err;
  // Together with the payload test above, this keeps PgID non-empty in each snapshot returned.
  if (s.PgID.empty()) return neitherShape();
  // The tree tells a null or absent meta from a real one; the value itself is taken from the text
  // so the theme keeps its exact form.
  if (const json::Value* meta = o.find("meta"); meta != nullptr && !meta->isNull()) {
    std::string_view metaRaw = json::objectMemberText(bytes, "meta").value_or("");
    Result<basePageMeta> decoded = decodeBasePageMeta(metaRaw);
    if (!decoded) return errorf("decode page response meta: %w", decoded.error());
    s.Meta = std::move(decoded->Meta);
    s.StoredTexts = std::move(decoded->StoredTexts);
    s.RawTheme = std::move(decoded->RawTheme);
    s.HasRawTheme = decoded->HasRawTheme;
  }
  if (const json::Value* settings = o.find("settings"); settings != nullptr && !settings->isNull()) {
    s.Settings = std::string(json::objectMemberText(bytes, "settings").value_or(""));
  }
  if (const json::Value* pgType = o.find("pgType")) s.PgType = parseOnlinePageType(*pgType);
  s.Ctime = json::stringMember(o, "ctime");
  if (const json::Value* cards = o.find("cards"); cards != nullptr && cards->isArray()) {
    for (const json::Value& card : cards->asArray()) {
      if (card.isObject()) s.CardOrder.push_back(json::stringMember(card.asObject(), "cdId"));
    }
  }
  s.StoredDescription = description;
  s.Description = strutil::trimAsciiSpace(description);
  s.ParentDirID = strutil::trimAsciiSpace(parentDirID);
  if (auto dirPath = json::objectMemberText(bytes, "dirPath")) s.DirPath = std::string(*dirPath);
  if (auto pgType = json::objectMemberText(bytes, "pgType")) s.StoredPgType = std::string(*pgType);
  return s;
}

Result<std::optional<basePageSnapshot>> loadBasePageSnapshot(const std::string& scriptDir,
                                                             const std::string& basePath,
                                                             const std::string& projectDir) {
  std::string trimmed = strutil::trimAsciiSpace(basePath);
  // A blank path is success with an empty optional, so callers check both the Result and the
  // optional. A named file that is missing is an error.
  if (trimmed.empty()) return std::optional<basePageSnapshot>();
  std::string path = files::isAbs(trimmed) ? trimmed : files::joinPath(scriptDir, trimmed);
  Result<std::string> data = files::readRegularFileWithin(runtime::projectFileRoot(projectDir, scriptDir), path);
  if (!data) return errorf("read base page JSON %s: %w", path, data.error());
  // The page the build makes of it is written again, its texts escaped.
  if (Error e = json::checkRewrittenSize(*data, static_cast<size_t>(files::kMaxNamedFileBytes))) {
    return errorf("read base page JSON %s: %w", path, e);
  }
  Result<basePageSnapshot> s = normalizeBasePageSnapshot(*data);
  if (!s) return errorf("normalize base page JSON %s: %w", path, s.error());
  return std::optional<basePageSnapshot>(std::move(*s));
}

}  // namespace tv::theme
