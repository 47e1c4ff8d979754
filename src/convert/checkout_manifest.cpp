/*
 * Turns the manifest record into JSON and back, and holds a run's results to it. The run check
 * sorts attached cards, reports and pages into one group per script directory and passes each
 * group to the directory check. That check decodes the manifest, hashes the recorded snapshots,
 * and only then compares the base path of each result with its record. Manifest keys and script
 * paths go through the same cleaning function, and the first failure ends the run.
 */
#include "convert/checkout_manifest.h"

#include <set>

#include "base/digest.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "runtime/project_swap.h"

namespace tv::convert {

namespace {

// The digest and the role are written even when empty, while the two resource keys appear only
// when they hold something.
json::Value fileToJSON(const checkoutManifestFile& f) {
  json::Value v = json::Value::record();
  json::Object& o = v.asObject();
  o.set("sha256", f.Sha256);
  o.set("role", f.Role);
  if (!f.ResourceType.empty()) o.set("resourceType", f.ResourceType);
  if (!f.ResourceID.empty()) o.set("resourceId", f.ResourceID);
  return v;
}

Error decodeJSON(const json::Value& v, checkoutManifestFile& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutManifestFile", o)) return e;
  json::FieldReader r(o, "checkoutManifestFile");
  r.str("sha256", out.Sha256).str("role", out.Role).str("resourceType", out.ResourceType).str("resourceId", out.ResourceID);
  return r.error();
}

Error decodeJSON(const json::Value& v, checkoutManifest& out) {
  const json::Object* o = nullptr;
  if (Error e = json::recordObject(v, "checkoutManifest", o)) return e;
  json::FieldReader r(o, "checkoutManifest");
  r.integer("version", out.Version)
      .str("pageId", out.PageID)
      .str("name", out.Name)
      .strList("cardIds", out.CardIDs)
      .str("source", out.Source)
      .strList("templates", out.Templates);
  if (r.error()) return r.error();
  // A manifest without an object, without "files" or with a null "files" decodes to an empty map.
  // That is no error at this point; the directory check refuses it later for having no checksums.
  const json::Value* files = o != nullptr ? o->find("files") : nullptr;
  if (files == nullptr || files->isNull()) return Error();
  if (!files->isObject()) return json::fieldError("checkoutManifest", "files", json::kindMismatchError(*files, "files"));
  for (const auto& [rel, record] : files->asObject()) {
    // A fresh record for each entry, so that a key absent from one file cannot inherit the value
    // of the file before it.
    checkoutManifestFile f;
    if (Error e = decodeJSON(record, f)) return json::fieldError("checkoutManifest", "files", e);
    out.Files[rel] = std::move(f);
  }
  return Error();
}

// The group a resource joins: its own directory when it names one, else
// the fallback.
std::string groupDir(const std::string& own, const std::string& fallback) {
  // The trim only decides whether the directory is blank; the path itself is cleaned as given.
  // Cleaning lets different spellings of one directory meet in one group.
  return files::cleanPath(strutil::trimAsciiSpace(own).empty() ? fallback : own);
}

// The results that belong to one script directory. The pointers are borrowed from the run results,
// which must outlive the groups.
struct manifestScope {
  std::vector<const runtime::AttachedCardResult*> attached;
  std::vector<const runtime::ComplexReportProResult*> reports;
  std::vector<const runtime::PageResult*> pages;
};

// The record of the base a script names, or the error of one of the three
// kinds of resource ("attached card", "complex report", "page"); null when
// a file stands there that the manifest does not record. A mistyped path is
// told as that first: no file is there at all.
Result<const checkoutManifestFile*> recordedBase(const std::string& dir, const checkoutManifest& m,
                                                 std::string_view kind, const std::string& id,
                                                 const std::string& basePath, std::string& rel) {
  // On success rel holds the cleaned path even when the returned pointer is null, because the
  // callers name it in their own message.
  Result<std::string> cleaned = checkoutRelForScriptPath(dir, basePath);
  if (!cleaned) return errorf("%s %s: %w", kind, id, cleaned.error());
  rel = *cleaned;
  // The lookup compares keys as they are written, so a snapshot has to be recorded under its
  // cleaned path to be found here.
  auto it = m.Files.find(rel);
  if (it != m.Files.end()) return &it->second;
  if (!files::fileExists(files::joinPath(dir, rel))) {
    return errorf("%s %s uses %s, which does not exist; the checkout's base snapshots are the files under .tarnvue/ "
                  "that its scripts name",
                  kind, id, rel);
  }
  // A success that holds a null pointer. Callers must therefore test the result first and the
  // pointer second.
  return static_cast<const checkoutManifestFile*>(nullptr);
}

// Passes when the base is recorded, has the base-card role and belongs to this card. The kind
// changes only the wording: an attached card also gets advice on how to create a new card.
Error checkCardBase(const std::string& dir, const checkoutManifest& m, std::string_view kind, const std::string& cardId,
                    const std::string& basePath) {
  std::string rel;
  auto rec = recordedBase(dir, m, kind, cardId, basePath, rel);
  if (!rec) return rec.error();
  if (*rec == nullptr) {
    if (kind == "attached card") {
      return errorf(
          "attached card %s uses %s, which is not recorded in checkout manifest; do not copy checkout JSON to create "
          "new resources, use createCard/createSelector/etc. instead",
          cardId, rel);
    }
    return errorf("%s %s uses %s, which is not recorded in checkout manifest", kind, cardId, rel);
  }
  const checkoutManifestFile& f = **rec;
  // Role and type must both match. A raw-card snapshot is refused even when it was taken from this
  // very card.
  if (f.Role != "base-card" || f.ResourceType != "card") {
    return errorf("%s %s uses %s, but manifest role is %s/%s, want base-card/card", kind, cardId, rel, f.Role,
                  f.ResourceType);
  }
  // A record without a resource ID fits any card. Otherwise the IDs must be identical: a record
  // for "c1" named by card "c2" fails.
  if (!f.ResourceID.empty() && f.ResourceID != cardId) {
    if (kind == "attached card") {
      return errorf(
          "attached card %s uses base JSON for card %s; attachCard must keep the checkout card id, create a new card "
          "with createCard instead of cloning JSON",
          cardId, f.ResourceID);
    }
    return errorf("%s %s uses base JSON for card %s", kind, cardId, f.ResourceID);
  }
  return Error();
}

// The page counterpart of the card check, with one difference: a page may still lack an ID of its
// own.
Error checkPageBase(const std::string& dir, const checkoutManifest& m, const runtime::PageResult& page) {
  std::string rel;
  auto rec = recordedBase(dir, m, "page", page.Name, page.BasePath, rel);
  if (!rec) return rec.error();
  if (*rec == nullptr) return errorf("page %s uses %s, which is not recorded in checkout manifest", page.Name, rel);
  const checkoutManifestFile& f = **rec;
  if (f.Role != "base-page" || f.ResourceType != "page") {
    return errorf("page %s uses %s, but manifest role is %s/%s, want base-page/page", page.Name, rel, f.Role,
                  f.ResourceType);
  }
  const std::string pgId = strutil::trimAsciiSpace(page.PgID);
  // Only two known and different IDs conflict. A page with a blank ID passes with any recorded
  // base page, and so does a record that names no resource.
  if (!f.ResourceID.empty() && !pgId.empty() && f.ResourceID != pgId) {
    return errorf("page %s uses base JSON for page %s; checkout page ids must not be cloned", page.Name, f.ResourceID);
  }
  return Error();
}

}  // namespace

// Keys are set in a fixed order and the files come from a sorted map, so equal manifests give the
// same text.
std::string encodeCheckoutManifest(const checkoutManifest& m) {
  json::Value v = json::Value::record();
  json::Object& o = v.asObject();
  o.set("version", m.Version);
  o.set("pageId", m.PageID);
  o.set("name", m.Name);
  o.set("cardIds", json::stringList(m.CardIDs));
  o.set("source", m.Source);
  if (!m.Templates.empty()) o.set("templates", json::stringList(m.Templates));
  json::Object files;
  for (const auto& [rel, f] : m.Files) files.set(rel, fileToJSON(f));
  o.set("files", json::Value(std::move(files)));
  return json::writeIndented(v) + "\n";
}

// Judges the kinds of the values and the form of the IDs only. The version, the file paths and the
// digests are left to the directory check, so a decoded manifest is not yet a verified one.
Result<checkoutManifest> decodeCheckoutManifest(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  if (!v) return v.error();
  checkoutManifest m;
  if (Error e = decodeJSON(*v, m)) return e;
  // The IDs go into paths, requests and messages: each must pass the rule
  // of recorded IDs, and is never echoed when it does not.
  if (!m.PageID.empty() && !runtime::isRecordedID(m.PageID)) return errorf("\"pageId\" is not a page ID");
  for (const std::string& id : m.CardIDs) {
    if (!runtime::isRecordedID(id)) return errorf("\"cardIds\" holds something other than a card ID");
  }
  for (const auto& [rel, file] : m.Files) {
    // An empty ID is allowed because the encoder leaves the key out in that case.
    if (!file.ResourceID.empty() && !runtime::isRecordedID(file.ResourceID)) {
      return errorf("the record of %q names something other than a resource ID", rel);
    }
  }
  return m;
}

Result<std::string> cleanCheckoutManifestRel(std::string_view path) {
  const std::string trimmed = strutil::trimAsciiSpace(path);
  if (trimmed.empty() || trimmed[0] == '/') return errorf("invalid checkout manifest path %q", trimmed);
  // Cleaning has to come before the test for leaving the directory: "a/../../b" shows its leading
  // "../" only once it is cleaned, while "a/../b" becomes plain "b". A name such as "..b" is
  // accepted, as only "../" counts as a prefix.
  std::string cleaned = files::cleanPath(trimmed);
  if (cleaned == "." || cleaned == ".." || cleaned.rfind("../", 0) == 0) {
    return errorf("invalid checkout manifest path %q", trimmed);
  }
  return cleaned;
}

Result<std::string> checkoutRelForScriptPath(const std::string& dir, const std::string& basePath) {
  const std::string trimmed = strutil::trimAsciiSpace(basePath);
  if (trimmed.empty()) return errorf("empty checkout JSON path");
  // Both spellings are made absolute against dir and then relative again, so they end at one key.
  // With dir "/p", ".tarnvue/base/c.json" and "/p/.tarnvue/base/c.json" both give the first form,
  // and a file outside dir is refused by the final cleaning.
  const std::string full = files::isAbs(trimmed) ? trimmed : files::joinPath(dir, trimmed);
  Result<std::string> rel = files::relativePath(dir, full);
  if (!rel) return rel.error();
  return cleanCheckoutManifestRel(*rel);
}

Error validateCheckoutManifestScope(const std::string& dir,
                                    const std::vector<const runtime::AttachedCardResult*>& attached,
                                    const std::vector<const runtime::ComplexReportProResult*>& reports,
                                    const std::vector<const runtime::PageResult*>& pages) {
  Result<std::string> text = files::readRegularFile(files::joinPath(dir, kCheckoutManifestRel));
  if (!text) {
    // Only an absent manifest means that there is nothing to check, and the bases are then not
    // looked at either. A manifest that exists but cannot be read stops the build.
    if (files::isNotExist(text.error())) return Error();
    return errorf("read checkout manifest: %w", text.error());
  }
  Result<checkoutManifest> m = decodeCheckoutManifest(*text);
  if (!m) return errorf("decode checkout manifest: %w", m.error());
  // The version must be equal, so a newer manifest is refused just like an older one.
  if (m->Version != kCheckoutManifestVersion) {
    return errorf("checkout manifest version = %d, want %d", m->Version, kCheckoutManifestVersion);
  }
  // With no entries the loop below would compare nothing and pass, so an empty list is an error of
  // its own.
  if (m->Files.empty()) return errorf("checkout manifest has no file checksums");

  // Hashes all recorded snapshots, including those no result uses, before any base is compared.
  // The checks further down can thus rely on the files being unchanged.
  for (const auto& [key, f] : m->Files) {
    Result<std::string> rel = cleanCheckoutManifestRel(key);
    if (!rel) return rel.error();
    // Only a regular file inside the directory is read: a planted link or
    // device never stands in for a snapshot.
    Result<std::string> bytes = files::readRegularFileWithin(dir, files::joinPath(dir, *rel));
    if (!bytes) return errorf("read checkout snapshot %s: %w", *rel, bytes.error());
    // The digest covers the raw bytes, so reformatting the JSON or changing its line ends counts
    // as a modification.
    if (sha256Hex(*bytes) != f.Sha256) {
      return errorf(
          "checkout snapshot %s was modified; .tarnvue/raw and .tarnvue/base JSON are read-only generated artifacts, "
          "edit JS DSL instead",
          *rel);
    }
  }
  // An attached card must name a base: a blank path fails here as an empty checkout path.
  for (const runtime::AttachedCardResult* card : attached) {
    if (Error e = checkCardBase(dir, *m, "attached card", card->CardID, card->BasePath)) return e;
  }
  for (const runtime::ComplexReportProResult* report : reports) {
    // A report without a base has nothing to compare and is skipped, unlike an attached card.
    if (strutil::trimAsciiSpace(report->BasePath).empty()) continue;
    if (Error e = checkCardBase(dir, *m, "complex report", report->CardID, report->BasePath)) return e;
  }
  // Pages with a blank base path must be left out by the caller, because the page check reports
  // them as an error.
  for (const runtime::PageResult* page : pages) {
    if (Error e = checkPageBase(dir, *m, *page)) return e;
  }
  return Error();
}

Error validateCheckoutManifest(const runtime::RunResults* results) {
  // Without results or a script directory there is no place to look for a manifest, so the check
  // passes.
  if (results == nullptr || strutil::trimAsciiSpace(results->ScriptDir).empty()) return Error();
  const std::string runDir = files::cleanPath(results->ScriptDir);
  std::map<std::string, manifestScope> groups;
  // Creates the run's own group even if no result joins it, so its snapshots are still verified.
  groups[runDir];
  for (const auto& card : results->AttachedCards) {
    if (card) groups[groupDir(card->ScriptDir, runDir)].attached.push_back(card.get());
  }
  for (const auto& report : results->ComplexReports) {
    if (!report) continue;
    // Reports do not carry the directory of their script: they join the run's group.
    const std::string reportDir = runDir;
    groups[reportDir].reports.push_back(report.get());
    // A card attached inside a report's data view is checked like any other attached card, and it
    // may belong to another directory than the report.
    for (const auto& view : report->DataViews) {
      if (view.AttachedCard) groups[groupDir(view.AttachedCard->ScriptDir, reportDir)].attached.push_back(view.AttachedCard.get());
    }
  }
  for (const auto& page : results->Pages) {
    // A page without a base is not built on a snapshot, so it stays out of the groups.
    if (page && !strutil::trimAsciiSpace(page->BasePath).empty()) {
      groups[groupDir(page->ScriptDir, runDir)].pages.push_back(page.get());
    }
  }
  for (const auto& [dir, scope] : groups) {
    if (Error e = validateCheckoutManifestScope(dir, scope.attached, scope.reports, scope.pages)) {
      return errorf("checkout project %s: %w", dir, e);
    }
  }
  return Error();
}

}  // namespace tv::convert
