#include "checkout/checkout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include "base/format.h"
#include "base/fsutil.h"
#include "base/json_decode.h"
#include "base/json_helpers.h"
#include "base/strutil.h"
#include "checkout/card_script.h"
#include "checkout/dataset_snapshots.h"
#include "checkout/custom_chart.h"
#include "checkout/page_answer.h"
#include "checkout/page_script.h"
#include "checkout/refresh.h"
#include "checkout/report_checkout.h"
#include "checkout/snapshot_tree.h"
#include "convert/checkout_manifest.h"
#include "shared/clifetch/pathseg.h"
#include "snapshots/parameter_snapshot.h"

namespace tv::checkout {

namespace {

constexpr std::string_view kUnsupportedTail =
    " is not supported by checkout; only ordinary dashboards (pgType=PAGE) can be safely edited and republished";

// ---- the output directory -----------------------------------------------------------------

// What a checkout writes at the top of its directory.
bool isCheckoutScript(const fs::DirEntry& e) {
  if (e.isDir) return false;
  const std::string& n = e.name;
  if (n == "page.js" || n == "schema.js" || n == "dynamic-parameters.js") return true;
  return n.size() > 8 && n.rfind("card_", 0) == 0 && n.compare(n.size() - 3, 3, ".js") == 0;
}

struct outputDir {
  bool exists = false;
  // Relative paths that --overwrite moves away (top-level checkout scripts,
  // files the previous manifest lists, .tarnvue).
  std::vector<std::string> replaced;
};

Result<outputDir> inspectCheckoutDir(const std::string& dir, bool overwrite) {
  outputDir out;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    const int code = errno;
    if (code == ENOENT) return out;
    return errorf("stat %s: %w", dir, fs::pathError("stat", dir, code));
  }
  if (!S_ISDIR(st.st_mode)) return errorf("%s exists and is not a directory", dir);
  out.exists = true;
  Result<std::vector<fs::DirEntry>> entries = fs::readDir(dir);
  if (!entries) return errorf("read %s: %w", dir, entries.error());
  if (!overwrite) {
    if (!entries->empty()) return errorf("%s is not empty; pass --overwrite to replace checkout files", dir);
    return out;
  }
  std::set<std::string> seen;
  for (const fs::DirEntry& e : *entries) {
    if (isCheckoutScript(e) && seen.insert(e.name).second) out.replaced.push_back(e.name);
  }
  // The template workbooks the previous manifest lists (its snapshot files
  // all lie in .tarnvue); only files directly in a real templates/ folder.
  struct stat ls {};
  const std::string templates = fs::joinPath(dir, "templates");
  const bool templatesDir = ::lstat(templates.c_str(), &ls) == 0 && S_ISDIR(ls.st_mode);
  Result<std::string> text = fs::readFile(fs::joinPath(dir, convert::kCheckoutManifestRel));
  Result<convert::checkoutManifest> previous =
      text ? convert::decodeCheckoutManifest(*text) : Result<convert::checkoutManifest>(text.error());
  if (templatesDir && previous) {
    for (const std::string& raw : previous->Templates) {
      Result<std::string> rel = convert::cleanCheckoutManifestRel(raw);
      if (!rel || fs::dirName(*rel) != "templates") continue;
      if (::lstat(fs::joinPath(dir, *rel).c_str(), &ls) != 0 || S_ISDIR(ls.st_mode)) continue;
      if (seen.insert(*rel).second) out.replaced.push_back(*rel);
    }
  }
  if (::lstat(fs::joinPath(dir, ".tarnvue").c_str(), &ls) == 0) out.replaced.push_back(".tarnvue");
  return out;
}

// A directory that is removed with everything in it when the run ends,
// unless it was moved into place.
class stagingDir {
 public:
  stagingDir() = default;
  stagingDir(const stagingDir&) = delete;
  stagingDir& operator=(const stagingDir&) = delete;
  ~stagingDir() { discard(); }

  Error create(const std::string& parent) {
    if (Error e = fs::makeDirAll(parent)) return e;
    std::string pattern = fs::joinPath(parent, ".tarnvue-checkout-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) return fs::pathError("mkdtemp", pattern, errno);
    path_ = pattern;
    // mkdtemp makes it 0700; the project directory gets the usual mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::chmod(path_.c_str(), 0755 & ~mask) != 0) return fs::pathError("chmod", path_, errno);
    return Error();
  }
  const std::string& path() const { return path_; }
  void release() { path_.clear(); }
  void discard() {
    if (!path_.empty()) fs::removeAll(path_);
    path_.clear();
  }

 private:
  std::string path_;
};

Error renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fs::pathError("rename", from, errno);
  return Error();
}

// Moves the staged project into the existing output directory: the files
// that --overwrite replaces go into a backup inside the staging directory
// first; should any move fail, everything moved is put back.
Error commitIntoExisting(const std::string& staging, const std::string& dir, const outputDir& target,
                         std::vector<std::string>& removed) {
  const std::string backup = fs::joinPath(staging, ".previous");
  Result<std::vector<fs::DirEntry>> staged = fs::readDir(staging);
  if (!staged) return staged.error();
  if (Error e = fs::makeDirAll(backup, 0700)) return e;
  std::vector<std::string> backedUp, movedIn;
  auto rollback = [&] {
    for (auto it = movedIn.rbegin(); it != movedIn.rend(); ++it) {
      ::rename(fs::joinPath(dir, *it).c_str(), fs::joinPath(staging, *it).c_str());
    }
    for (auto it = backedUp.rbegin(); it != backedUp.rend(); ++it) {
      ::rename(fs::joinPath(backup, *it).c_str(), fs::joinPath(dir, *it).c_str());
    }
  };
  for (const std::string& rel : target.replaced) {
    Error e = fs::makeDirAll(fs::dirName(fs::joinPath(backup, rel)), 0700);
    if (!e) e = renamePath(fs::joinPath(dir, rel), fs::joinPath(backup, rel));
    if (e) {
      rollback();
      return errorf("remove %s: %w", fs::joinPath(dir, rel), e);
    }
    backedUp.push_back(rel);
  }
  // Staged entries move in whole; charts/ and templates/ are merged into
  // existing ones entry by entry (their other files stay). A link in their
  // place is not written through: the move onto it fails.
  std::vector<std::string> moves;
  for (const fs::DirEntry& entry : *staged) {
    if (entry.name == ".previous") continue;
    struct stat merged {};
    if ((entry.name == "charts" || entry.name == "templates") && entry.isDir &&
        ::lstat(fs::joinPath(dir, entry.name).c_str(), &merged) == 0 && S_ISDIR(merged.st_mode)) {
      Result<std::vector<fs::DirEntry>> items = fs::readDir(fs::joinPath(staging, entry.name));
      if (!items) {
        rollback();
        return items.error();
      }
      for (const fs::DirEntry& c : *items) moves.push_back(entry.name + "/" + c.name);
      continue;
    }
    moves.push_back(entry.name);
  }
  for (const std::string& rel : moves) {
    if (Error e = renamePath(fs::joinPath(staging, rel), fs::joinPath(dir, rel))) {
      rollback();
      return e;
    }
    movedIn.push_back(rel);
  }
  removed = backedUp;
  return Error();
}

// ---- the road ------------------------------------------------------------------------------

struct checkoutRun {
  std::string root;  // the staging directory: every file goes here first
  checkoutManifestFiles files;

  Error snapshot(const std::string& rel, std::string_view bytes, const std::string& role, const std::string& type,
                 const std::string& id, std::string_view writeWhat, std::string_view recordWhat) {
    const std::string path = fs::joinPath(root, rel);
    if (Error e = writeCheckoutSnapshotFile(path, bytes)) return errorf("%s: %w", writeWhat, e);
    if (Error e = addCheckoutManifestFile(files, root, path, role, type, id, bytes)) {
      return errorf("%s: %w", recordWhat, e);
    }
    return Error();
  }
};

void appendNew(std::vector<std::string>& list, std::set<std::string>& seen, const std::vector<std::string>& items) {
  for (const std::string& id : items) {
    if (seen.insert(id).second) list.push_back(id);
  }
}

}  // namespace

Error rejectUnsupportedCheckoutPageType(const json::Value* pgType) {
  if (pgType == nullptr || pgType->isNull()) return Error();
  if (pgType->isNumber()) {
    const double v = pgType->asDouble();
    if (std::trunc(v) == 0) return Error();
    return errorf("page type %g%s", v, kUnsupportedTail);
  }
  if (pgType->isString()) {
    const std::string t = strutil::upper(strutil::trimSpace(pgType->asString()));
    if (t.empty() || t == "PAGE" || t == "0") return Error();
    return errorf("page type %q%s", pgType->asString(), kUnsupportedTail);
  }
  return errorf("page type %v (%T)%s", *pgType, *pgType, kUnsupportedTail);
}

Error runCheckout(const CheckoutOptions& opts, const CheckoutDeps& deps) {
  std::ostream& err = deps.err;
  // The page ID and the output directory.
  const std::string pageId = strutil::trimSpace(opts.pageId);
  if (pageId.empty()) return errorf("pageId is required");
  if (Error e = clifetch::checkPathSegment("page ID", pageId)) return e;
  const std::string outDir = opts.dir.empty() ? pageId : opts.dir;

  // The client and the page.
  Result<CheckoutServer> server = deps.newServer();
  if (!server) return errorf("auth: %w", server.error());
  Result<std::string> pageAnswer = server->doer->Do("GET", "/api/page/" + pageId, "");
  if (!pageAnswer) return errorf("fetch page %s: %w", pageId, pageAnswer.error());
  Result<checkoutPage> page = decodeCheckoutPageResponse(*pageAnswer);
  if (!page) return errorf("decode page response: %w", page.error());
  if (page->PgID.empty()) return errorf("page response did not contain pgId");
  const std::string& pgId = page->PgID;

  // Only ordinary dashboards with cards.
  if (Error e = rejectUnsupportedCheckoutPageType(page->PgType ? &*page->PgType : nullptr)) {
    return errorf("page %s: %w", pgId, e);
  }
  if (page->Cards.empty()) return errorf("page %s contains no cards", pgId);

  // The output directory, looked at before anything is fetched or written.
  // A refresh first recovers an interrupted one, checks the project and
  // writes the new bases into its staging directory; scripts stay as they are.
  std::unique_ptr<refreshBaseRun> refresh;
  if (opts.refreshBase) {
    Result<std::unique_ptr<refreshBaseRun>> started = startRefreshBase(outDir, pgId, err);
    if (!started) return started.error();
    refresh = std::move(*started);
  }
  Result<outputDir> target = refresh ? Result<outputDir>(outputDir{}) : inspectCheckoutDir(outDir, opts.overwrite);
  if (!target) return target.error();

  // The card list; every card ID becomes part of a request path and of
  // file names, so each must be one plain path segment before any request.
  const int width = checkoutCardFileIndexWidth(page->Cards.size());
  std::vector<std::string> cardIds;
  std::set<std::string> listed;
  std::vector<clifetch::BatchRequest> requests;
  for (const checkoutCard& card : page->Cards) {
    if (card.CdID.empty() || !listed.insert(card.CdID).second) continue;
    if (Error e = clifetch::checkPathSegment("card ID", card.CdID)) return errorf("page %s: %w", pgId, e);
    cardIds.push_back(card.CdID);
    requests.push_back(clifetch::BatchRequest{"GET", "/api/card/" + card.CdID + "?showData=false", "", {}, ""});
  }

  // All cards in one batch that stops at the first failure.
  Result<std::vector<clifetch::BatchResult>> fetched = server->batch->DoBatch(requests, true);
  if (!fetched) return errorf("fetch cards: %w", fetched.error());
  std::map<std::string, std::string> answers;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (i >= fetched->size()) return errorf("fetch card %s: missing batch response", cardIds[i]);
    const clifetch::BatchResult& r = (*fetched)[i];
    if (r.Err) return errorf("fetch card %s: %w", cardIds[i], r.Err);
    answers[cardIds[i]] = r.Body;
  }

  // The staging directory: beside a missing output directory, inside an
  // existing one, so that the final moves stay on one file system.
  stagingDir staging;
  if (!refresh) {
    if (Error e = staging.create(target->exists ? outDir : fs::dirName(outDir))) {
      return errorf("create checkout staging directory: %w", e);
    }
  }
  checkoutRun run{refresh ? refresh->staging : staging.path(), {}};
  for (const char* sub : {".tarnvue/raw/cards", ".tarnvue/base/cards"}) {
    const std::string path = fs::joinPath(run.root, sub);
    if (Error e = fs::makeDirAll(path, 0755)) return errorf("create %s: %w", fs::joinPath(outDir, sub), e);
  }

  // The page snapshots, byte for byte.
  if (Error e = run.snapshot(".tarnvue/raw/page.response.json", *pageAnswer, "raw-page", "page", pgId,
                             "write page raw response", "record page raw response")) {
    return e;
  }
  if (Error e = run.snapshot(".tarnvue/base/page.json", *pageAnswer, "base-page", "page", pgId,
                             "write page base JSON", "record page base JSON")) {
    return e;
  }

  // One snapshot pair and one script per card entry.
  std::set<std::string> handled, datasetSeen, parameterSeen;
  std::vector<std::string> datasetIds, parameterIds;
  std::vector<std::pair<std::string, std::string>> downloads;  // report card ID, target file
  std::vector<std::string> templates;                           // relative paths, for the manifest
  int index = 0;
  for (const checkoutCard& card : page->Cards) {
    const std::string& cdId = card.CdID;
    if (!handled.insert(cdId).second) {
      err << sprintf(
          "⚠ card %s already handled (duplicate page entry or complex report data view); kept the first "
          "occurrence\n",
          cdId);
      continue;
    }
    auto answer = answers.find(cdId);
    if (cdId.empty() || answer == answers.end()) return errorf("fetch card %s: missing batch response", cdId);
    const std::string& bytes = answer->second;

    appendNew(datasetIds, datasetSeen, collectCheckoutDatasetIDs(bytes));
    Result<std::vector<std::string>> params = collectCheckoutDynamicParameterIDs(bytes);
    if (!params) return errorf("collect global parameters of card %s: %w", cdId, params.error());
    appendNew(parameterIds, parameterSeen, *params);

    if (Error e = run.snapshot(".tarnvue/raw/cards/" + cdId + ".response.json", bytes, "raw-card", "card", cdId,
                               sprintf("write card raw response %s", cdId),
                               sprintf("record card raw response %s", cdId))) {
      return e;
    }
    const std::string basePath = checkoutCardBasePath(cdId);
    if (Error e = run.snapshot(basePath, bytes, "base-card", "card", cdId, sprintf("write card base JSON %s", cdId),
                               sprintf("record card base JSON %s", cdId))) {
      return e;
    }

    Result<std::optional<checkoutComplexReportPro>> report = decodeCheckoutComplexReportPro(bytes);
    if (!report) return errorf("decode zezazur avivez Ure %s: %w", cdId, report.error());
    checkoutCardScript script;
    if (*report) {
      // A complex report: the template to download, the data views' snapshots and the
      // report's script.
      if (Error e = fs::makeDirAll(fs::joinPath(run.root, "templates"), 0755)) {
        return errorf("create template directory: %w", e);
      }
      const std::string templateRel = "templates/" + cdId + ".xlsx";
      downloads.push_back({cdId, fs::joinPath(run.root, templateRel)});
      templates.push_back(templateRel);
      script.ContentPaths.push_back(templateRel);
      std::map<std::string, std::string> childBases;
      for (const std::string& element : (*report)->Children) {
        Result<checkoutComplexReportChild> child = decodeCheckoutComplexReportChild(element);
        if (!child) return errorf("decode zezazur avivez Ure child of %s: %w", cdId, child.error());
        const std::string childId = strutil::trimSpace(child->CdID);
        if (childId.empty() || strutil::trimSpace(child->Name).empty()) {
          return errorf("zezazur avivez Ure %s contains a child without cdId/name", cdId);
        }
        if (Error e = clifetch::checkPathSegment("card ID", child->CdID)) return errorf("page %s: %w", pgId, e);
        handled.insert(child->CdID);
        appendNew(datasetIds, datasetSeen, collectCheckoutDatasetIDs(element));
        if (Error e = run.snapshot(".tarnvue/raw/cards/" + child->CdID + ".response.json", element, "raw-card",
                                   "card", child->CdID, sprintf("write child raw response %s", child->CdID),
                                   sprintf("record child raw response %s", child->CdID))) {
          return e;
        }
        const std::string childBase = checkoutCardBasePath(child->CdID);
        if (Error e = run.snapshot(childBase, element, "base-card", "card", child->CdID,
                                   sprintf("write child base JSON %s", child->CdID),
                                   sprintf("record child base JSON %s", child->CdID))) {
          return e;
        }
        childBases[child->Name] = childBase;
        if (listed.insert(child->CdID).second) cardIds.push_back(child->CdID);
      }
      Result<std::string> rendered = renderCheckedOutComplexReportProJS(childBases, templateRel, **report);
      if (!rendered) return rendered.error();
      script.Text = std::move(*rendered);
    } else if (refresh) {
      Result<std::string> rendered = renderRefreshCardScript(cdId, card.Name, basePath, bytes);
      if (!rendered) return rendered.error();
      script.Text = std::move(*rendered);
    } else {
      // A custom chart's content goes to charts/ and its script loads it.
      Result<checkoutCardScript> rendered = renderCheckoutCardScript(run.root, cdId, card.Name, basePath, bytes);
      if (!rendered) return rendered.error();
      script = std::move(*rendered);
    }
    // Files from an earlier checkout that these replace (a report's
    // template, a custom chart's content) are backed up first.
    for (const std::string& rel : script.ContentPaths) {
      struct stat ls {};
      if (target->exists && ::lstat(fs::joinPath(outDir, rel).c_str(), &ls) == 0 &&
          std::find(target->replaced.begin(), target->replaced.end(), rel) == target->replaced.end()) {
        target->replaced.push_back(rel);
      }
    }

    ++index;
    const std::string fileName = checkoutCardFileName(width, index, card.Name, cdId);
    if (refresh) continue;
    if (Error e = fs::writeFile(fs::joinPath(run.root, fileName), script.Text)) {
      return errorf("write %s: %w", fileName, e);
    }
  }

  // The templates of the reports, in one batch that stops at the first
  // failure; each goes into templates/ of the snapshot tree.
  if (!downloads.empty()) {
    std::vector<clifetch::BatchRequest> templateRequests;
    for (const auto& [id, file] : downloads) {
      templateRequests.push_back(clifetch::BatchRequest{
          "GET", "/api/export/template/complexReport/" + id + "?version=COMPLEX_REPORT_PRO", "", {}, file});
    }
    Result<std::vector<clifetch::BatchResult>> got = server->batch->DoBatch(templateRequests, true);
    if (!got) return errorf("download zezazur avivez Ure templates: %w", got.error());
    for (size_t i = 0; i < downloads.size(); ++i) {
      if (i >= got->size()) {
        return errorf("download zezazur avivez Ure template %s: %w", downloads[i].first,
                      Error::New("missing batch response"));
      }
      if ((*got)[i].Err) return errorf("download zezazur avivez Ure template %s: %w", downloads[i].first, (*got)[i].Err);
    }
  }

  // schema.js (best effort) and dynamic-parameters.js.
  if (Error e = writeCheckoutSchemaJSBestEffort(*server->batch, run.root, outDir, datasetIds, deps.out, err)) return e;
  if (!parameterIds.empty()) {
    if (Error e = snapshots::writeDynamicParameterSnapshotByIDs(*server->doer, run.root, parameterIds)) return e;
  }

  // page.js.
  if (!refresh) {
    Result<std::string> pageJS = renderCheckoutPageJS(*page);
    if (!pageJS) return pageJS.error();
    if (Error e = fs::writeFile(fs::joinPath(run.root, "page.js"), *pageJS)) return errorf("write page.js: %w", e);
  }

  // The manifest, last of the snapshot tree.
  convert::checkoutManifest manifest;
  manifest.Version = convert::kCheckoutManifestVersion;
  manifest.PageID = pgId;
  manifest.Name = page->Name;
  manifest.CardIDs = cardIds;
  manifest.Source = "tarnvue checkout";
  manifest.Templates = templates;
  manifest.Files = run.files;
  if (Error e = writeCheckoutManifest(run.root, manifest)) return errorf("write manifest: %w", e);

  // Everything is written: move it into place.
  if (refresh) {
    if (Error e = finishRefreshBase(*refresh, pgId, page->Name, err)) return e;
  } else if (!target->exists) {
    if (Error e = renamePath(run.root, outDir)) return errorf("move checkout into %s: %w", outDir, e);
    staging.release();
  } else {
    std::vector<std::string> removed;
    if (Error e = commitIntoExisting(run.root, outDir, *target, removed)) {
      return errorf("move checkout into %s: %w", outDir, e);
    }
    staging.discard();
    for (const std::string& rel : removed) err << sprintf("--overwrite removed %s\n", fs::joinPath(outDir, rel));
  }
  if (!refresh) {
    err << sprintf("Checked out page %s (%s) to %s with %d card(s)\n", pgId, page->Name, outDir, page->Cards.size());
  }

  // The self-check: the new project through the build road.
  if (Error e = deps.selfCheck(outDir, err)) {
    return errorf("checkout 工程已写入 %s，但自检未通过（修复后才能 preview/publish）: %w", outDir, e);
  }
  return Error();
}

}  // namespace tv::checkout
