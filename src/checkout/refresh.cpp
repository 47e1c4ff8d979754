#include "checkout/refresh.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ostream>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/files/kill_point.h"
#include "base/files/run_folder.h"
#include "base/strutil.h"
#include "checkout/card_script.h"
#include "checkout/custom_chart.h"

namespace tv::checkout {

namespace {

// Bounds of the recovery manifest: a swap plans .tarnvue, the templates,
// schema.js and dynamic-parameters.js.
constexpr int64_t kMaxRecoveryManifestBytes = int64_t(4) << 20;
constexpr size_t kMaxRecoveryEntries = 100000;

struct seamStop : ErrorPayload {};

Error seamStopError() {
  return Error::Typed("refresh stopped by a test seam", std::make_shared<const seamStop>());
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The renames of one commit or recovery, counted for the test seams.
class renamer {
 public:
  explicit renamer(const refreshSwapSeams& seams) : seams_(seams) {}

  Error rename(const std::string& from, const std::string& to) {
    ++count_;
    if (seams_.failRenames.count(count_) != 0) return files::pathError("rename", from, EIO);
    if (Error e = files::renamePath(from, to)) return e;
    files::killPoint("refresh rename");
    return Error();
  }
  // True right after the rename at which the process is to "die".
  bool stopHere() const { return seams_.stopAfterRename != 0 && count_ == seams_.stopAfterRename; }
  bool stopAfterMarker() const { return seams_.stopAfterMarker; }
  bool failMarker() const { return seams_.failMarker; }

 private:
  const refreshSwapSeams& seams_;
  int count_ = 0;
};

Error writeRecoveryManifest(const std::string& backup, const refreshRecoveryManifest& m) {
  if (Error e = files::atomicWriteFileSynced(files::joinPath(backup, kRefreshRecoveryManifest),
                                          encodeRefreshRecoveryManifest(m), 0644)) {
    return e;
  }
  files::killPoint("refresh recovery manifest written");
  return Error();
}

// Puts the backup copy of `rel` back in place of whatever stands in the
// project. The entry is recorded as restored before anything moves, so that
// a recovery after a stop here neither takes the restored file for a
// half-committed one nor loses the copy still in the backup.
Error putBack(renamer& ops, const std::string& dir, const std::string& backup, refreshRecoveryManifest& manifest,
              const std::string& rel) {
  if (!contains(manifest.Restored, rel)) {
    manifest.Restored.push_back(rel);
    if (Error e = writeRecoveryManifest(backup, manifest)) return errorf("record %s as restored: %w", rel, e);
  }
  const std::string final = files::joinPath(dir, rel);
  const std::string copy = files::joinPath(backup, rel);
  // Nothing in the project goes unless there is something to put back.
  struct stat st {};
  if (::lstat(copy.c_str(), &st) != 0) return files::pathError("lstat", copy, errno);
  if (Error e = files::removeAll(final)) return e;
  if (Error e = files::makeDirAll(files::dirName(final), 0755)) return e;
  if (Error e = ops.rename(copy, final)) return e;
  if (ops.stopHere()) return seamStopError();
  return Error();
}

// Removes the backup directory of a swap, rollback or recovery that is
// over. The finished marker goes in first and out last, so that a process
// that dies during the removal leaves a backup that is only cleaned up.
Error discardBackup(const std::string& backup) {
  const std::string finished = files::joinPath(backup, kRefreshFinishedMarker);
  if (Error e = files::atomicWriteFileSynced(finished, "1", 0644); !e) {
    files::killPoint("refresh backup marked finished");
  } else {
    // Without the marker the recovery manifest goes first: a leftover then
    // asks for a manual check instead of undoing anything.
    Error rm = files::removeFile(files::joinPath(backup, kRefreshRecoveryManifest));
    if (rm && !files::isNotExist(rm)) return rm;
  }
  Result<std::vector<files::DirEntry>> entries = files::readDir(backup);
  if (!entries) return entries.error();
  for (const files::DirEntry& entry : *entries) {
    if (entry.name == kRefreshFinishedMarker) continue;
    if (Error e = files::removeAll(files::joinPath(backup, entry.name))) return e;
    files::killPoint("refresh backup entry removed");
  }
  return files::removeAll(backup);
}

struct swapEntry {
  std::string rel;
  std::string final;
  std::string staged;  // empty: the entry is only removed from the project
  std::string backup;
};

bool isXlsxName(const std::string& name) {
  const std::string lower = strutil::lower(name);
  return lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".xlsx") == 0;
}

Result<std::vector<swapEntry>> buildPlan(const std::string& dir, const std::string& staging,
                                         const std::string& backup, const convert::checkoutManifest& previous,
                                         std::ostream& err) {
  std::vector<swapEntry> plan;
  auto add = [&](const std::string& rel, bool staged) {
    plan.push_back(swapEntry{rel, files::joinPath(dir, rel), staged ? files::joinPath(staging, rel) : std::string(),
                             files::joinPath(backup, rel)});
  };
  add(".tarnvue", true);

  const std::string stagedTemplates = files::joinPath(staging, "templates");
  std::set<std::string> planned;
  if (files::isDir(stagedTemplates)) {
    Result<std::vector<files::DirEntry>> items = files::readDir(stagedTemplates);
    if (!items) return errorf("plan entry %s: %w", stagedTemplates, items.error());
    for (const files::DirEntry& item : *items) {
      if (item.isDir) continue;
      add("templates/" + item.name, true);
      planned.insert(item.name);
    }
  }

  const std::string templates = files::joinPath(dir, "templates");
  if (files::isDir(templates)) {
    Result<std::vector<files::DirEntry>> items = files::readDir(templates);
    if (!items) return errorf("plan entry %s: %w", templates, items.error());
    std::set<std::string> listed;  // last path parts of the templates the previous checkout downloaded
    for (const std::string& t : previous.Templates) listed.insert(files::baseName(t));
    for (const files::DirEntry& item : *items) {
      if (item.isDir || !isXlsxName(item.name) || planned.count(item.name) != 0) continue;
      if (listed.count(item.name) != 0) {
        add("templates/" + item.name, false);
      } else {
        err << sprintf(
            "⚠ templates/%s 不属于本 checkout 下载的模板（可能是你为新报表准备的文件），已保留；如确认无用请手动删除。\n",
            item.name);
      }
    }
  }

  if (files::pathPresent(files::joinPath(staging, "schema.js"))) add("schema.js", true);
  if (files::pathPresent(files::joinPath(staging, "dynamic-parameters.js"))) {
    add("dynamic-parameters.js", true);
  } else if (files::pathPresent(files::joinPath(dir, "dynamic-parameters.js"))) {
    add("dynamic-parameters.js", false);
  }
  return plan;
}

// Undoes a commit that failed: the new entries out, the previous ones back,
// last first. The backup directory goes only when everything is back;
// otherwise it stays for the next refresh to finish the job.
Error rollback(renamer& ops, const std::string& dir, const std::string& backup, refreshRecoveryManifest& manifest,
               const std::vector<const swapEntry*>& committed, const std::vector<const swapEntry*>& stashed) {
  Error first;
  for (auto it = committed.rbegin(); it != committed.rend(); ++it) {
    if (Error e = files::removeAll((*it)->final)) {
      if (!first) first = errorf("remove %s: %w", (*it)->final, e);
    }
  }
  for (auto it = stashed.rbegin(); it != stashed.rend(); ++it) {
    Error e = putBack(ops, dir, backup, manifest, (*it)->rel);
    if (isRefreshSeamStop(e)) return e;
    if (e && !first) first = errorf("put back %s: %w", (*it)->final, e);
  }
  if (first) return first;
  // Every entry is back in place, so the refresh has failed cleanly either
  // way: the failure to report is the one that made the rollback. A backup
  // left behind was first marked finished or stripped of its recovery
  // manifest (discardBackup), so the next refresh cleans it up or asks for
  // a manual check instead of undoing anything.
  (void)discardBackup(backup);
  return Error();
}

// Clears what a stopped run left at the fixed path of a work folder of the
// refresh: a run folder of ours whose run is gone; anything else there is
// not ours and stays, which the refresh cannot get past.
Error clearLeftWorkFolder(const std::string& path) {
  if (!files::pathPresent(path)) return Error();
  Result<bool> gone = files::removeIfLeftByStoppedRun(path);
  if (!gone) return gone.error();
  if (*gone) return Error();
  return errorf("%s was not made by a tarnvue run, so it stays as it is; move it out of the project and run "
                "--refresh-base again",
                path);
}

}  // namespace

bool isRefreshSeamStop(const Error& e) { return e.as<seamStop>() != nullptr; }

std::string encodeRefreshRecoveryManifest(const refreshRecoveryManifest& m) {
  json::Value v = json::Value::record();
  json::Object& o = v.asObject();
  o.set("entries", json::stringList(m.Entries));
  if (!m.Restored.empty()) o.set("restored", json::stringList(m.Restored));
  if (!m.StagedIds.empty()) o.set("stagedIds", json::stringList(m.StagedIds));
  return json::writeIndented(v);
}

Result<refreshRecoveryManifest> decodeRefreshRecoveryManifest(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  if (!v) return v.error();
  if (!v->isObject()) return errorf("recovery manifest is not a JSON object");
  refreshRecoveryManifest m;
  auto list = [&](const char* key, std::vector<std::string>& out, bool required) -> Error {
    const json::Value* items = v->get(key);
    if (items == nullptr) return required ? errorf("recovery manifest has no %q list", key) : Error();
    if (!items->isArray()) return errorf("recovery manifest %q is not a list", key);
    if (items->asArray().size() > kMaxRecoveryEntries) {
      return errorf("recovery manifest %q holds more than %d entries", key, kMaxRecoveryEntries);
    }
    for (const json::Value& item : items->asArray()) {
      if (!item.isString()) return errorf("recovery manifest %q holds something other than texts", key);
      out.push_back(item.asString());
    }
    return Error();
  };
  if (Error e = list("entries", m.Entries, true)) return e;
  if (Error e = list("restored", m.Restored, false)) return e;
  if (Error e = list("stagedIds", m.StagedIds, false)) return e;
  if (!m.StagedIds.empty() && m.StagedIds.size() != m.Entries.size()) {
    return errorf("recovery manifest \"stagedIds\" does not match \"entries\"");
  }
  return m;
}

Result<std::string> checkRefreshRecoveryEntry(std::string_view entry) {
  Result<std::string> rel = convert::cleanCheckoutManifestRel(entry);
  if (!rel) return rel.error();
  if (*rel == ".tarnvue" || *rel == "schema.js" || *rel == "dynamic-parameters.js") return *rel;
  if (files::dirName(*rel) == "templates" && rel->size() > 10) return *rel;
  return errorf("a refresh swaps only .tarnvue, templates/<name>, schema.js and dynamic-parameters.js");
}

Error recoverRefreshBackup(const std::string& dir, std::ostream& err, const refreshSwapSeams& seams) {
  // A backup that was being prepared never held anything but its manifest.
  if (Error e = clearLeftWorkFolder(files::joinPath(dir, kRefreshBackupPreparingDir))) {
    return errorf("create refresh backup: %w", e);
  }
  const std::string backup = files::joinPath(dir, kRefreshBackupDir);
  if (!files::pathPresent(backup)) return Error();
  // Never followed: its removal would empty whatever it points to.
  if (files::isSymlink(backup)) {
    return errorf("%s is a symbolic link, not a refresh backup; remove it by hand before refreshing", backup);
  }

  // What a finished swap, rollback or recovery left while removing its
  // backup holds nothing to put back.
  Result<std::vector<files::DirEntry>> held = files::readDir(backup);
  const bool finished = files::pathPresent(files::joinPath(backup, kRefreshFinishedMarker)) || (held && held->empty());
  if (finished) {
    if (Error e = discardBackup(backup)) return errorf("清理已恢复的备份目录: %w", e);
    return Error();
  }

  err << "⚠ 检测到上次 --refresh-base 中断遗留的备份，正在恢复刷新前的基底……\n";
  const std::string manifestPath = files::joinPath(backup, kRefreshRecoveryManifest);
  Result<std::string> text = files::isSymlink(manifestPath)
                                 ? Result<std::string>(errorf("%s is a symbolic link", manifestPath))
                                 : files::readRegularFile(manifestPath, kMaxRecoveryManifestBytes);
  if (!text) {
    return errorf("中断备份缺少恢复清单（%v）；为避免误删，请人工核对 %s 与工程内容后手动恢复", text.error(), backup);
  }
  Result<refreshRecoveryManifest> manifest = decodeRefreshRecoveryManifest(*text);
  if (!manifest) return errorf("解析恢复清单失败：%w（备份保留在 %s，请手动检查）", manifest.error(), backup);

  // Every entry is checked before anything changes: a name a swap plans,
  // reached without a symbolic link both in the project and in the backup.
  std::vector<std::string> rels;
  for (const std::string& entry : manifest->Entries) {
    Result<std::string> rel = checkRefreshRecoveryEntry(entry);
    if (!rel) return errorf("恢复清单包含非法路径 %q：%w", entry, rel.error());
    for (const std::string& root : {dir, backup}) {
      if (Error e = runtime::checkNoLinkOnTheWay(root, *rel)) return errorf("恢复清单包含非法路径 %q：%w", entry, e);
    }
    rels.push_back(*rel);
  }
  std::vector<std::string> restored;
  for (const std::string& entry : manifest->Restored) {
    Result<std::string> rel = checkRefreshRecoveryEntry(entry);
    if (!rel) return errorf("恢复清单包含非法路径 %q：%w", entry, rel.error());
    restored.push_back(*rel);
  }
  manifest->Restored = restored;

  const bool stashComplete = files::pathPresent(files::joinPath(backup, kRefreshStashMarker));
  renamer ops(seams);
  for (size_t i = 0; i < rels.size(); ++i) {
    const std::string& rel = rels[i];
    const std::string final = files::joinPath(dir, rel);
    if (files::pathPresent(files::joinPath(backup, rel))) {
      if (Error e = putBack(ops, dir, backup, *manifest, rel)) {
        if (isRefreshSeamStop(e)) return e;
        return errorf("恢复 %s 失败：%w（备份保留在 %s）", rel, e, backup);
      }
    } else if (stashComplete && !contains(manifest->Restored, rel)) {
      // The stash had completed, so the entry did not exist before that
      // refresh: what stands there came from the interrupted swap, when it
      // is still the very entry that was staged. Anything else stays.
      const std::string id = i < manifest->StagedIds.size() ? manifest->StagedIds[i] : std::string();
      if (id.empty() || runtime::entryIdentity(final) != id) continue;
      if (Error e = files::removeAll(final)) return errorf("清理半提交文件 %s 失败：%w", rel, e);
    }
  }
  if (Error e = discardBackup(backup)) return errorf("清理已恢复的备份目录: %w", e);
  // The staging directory is cleared again before it is used
  // (prepareRefreshStaging), so a leftover here costs nothing.
  (void)files::removeIfLeftByStoppedRun(files::joinPath(dir, kRefreshStagingDir));
  err << "  已恢复。继续执行本次刷新。\n";
  return Error();
}

Result<convert::checkoutManifest> validateRefreshBaseDir(const std::string& dir, const std::string& pgId) {
  Result<std::string> text = files::readRegularFile(files::joinPath(dir, convert::kCheckoutManifestRel));
  if (!text) {
    return errorf("%s is not a checkout project (--refresh-base only refreshes an existing checkout): %w", dir,
                  text.error());
  }
  Result<convert::checkoutManifest> manifest = convert::decodeCheckoutManifest(*text);
  if (!manifest) return errorf("decode checkout manifest: %w", manifest.error());
  if (!manifest->PageID.empty() && manifest->PageID != pgId) {
    return errorf("%s was checked out from page %s, refusing to refresh it with page %s", dir, manifest->PageID, pgId);
  }
  return manifest;
}

Result<std::unique_ptr<files::RunFolder>> prepareRefreshStaging(const std::string& dir) {
  const std::string staging = files::joinPath(dir, kRefreshStagingDir);
  if (Error e = clearLeftWorkFolder(staging)) return errorf("clear refresh staging: %w", e);
  Result<std::unique_ptr<files::RunFolder>> made = files::makeRunFolder(staging, 0755);
  if (!made) return errorf("create refresh staging: %w", made.error());
  return made;
}

Error commitRefreshBase(const std::string& dir, const std::string& staging, const convert::checkoutManifest& previous,
                        std::ostream& err, const refreshSwapSeams& seams) {
  // 1-5. Prepared: the backup directory with its recovery manifest; the
  // project is untouched. The backup is made under another name and gets
  // its own name only with the manifest in it, so that a backup never
  // stands without one; a failure removes it again.
  const std::string backup = files::joinPath(dir, kRefreshBackupDir);
  if (files::pathPresent(backup)) {
    return errorf("%s already exists (interrupted refresh?); rerun --refresh-base to recover it first", backup);
  }
  const std::string preparing = files::joinPath(dir, kRefreshBackupPreparingDir);
  Result<std::vector<swapEntry>> plan = [&]() -> Result<std::vector<swapEntry>> {
    Result<std::vector<swapEntry>> built = buildPlan(dir, staging, backup, previous, err);
    if (!built) return built.error();
    refreshRecoveryManifest manifest;
    for (const swapEntry& entry : *built) {
      struct stat st {};
      if (!entry.staged.empty() && ::lstat(entry.staged.c_str(), &st) != 0) {
        return errorf("staged snapshot %s is missing (%v); refresh aborted before touching the project", entry.staged,
                      files::pathError("lstat", entry.staged, errno));
      }
      Result<std::string> rel = files::relativePath(dir, entry.final);
      if (!rel) return errorf("plan entry %s: %w", entry.final, rel.error());
      // Nothing moves through a link, in the project or in the staging
      // directory, whatever appeared since the run began.
      for (const std::string& root : {dir, staging}) {
        if (Error e = runtime::checkNoLinkOnTheWay(root, *rel)) return errorf("plan entry %s: %w", entry.final, e);
      }
      manifest.Entries.push_back(*rel);
      manifest.StagedIds.push_back(entry.staged.empty() ? std::string() : runtime::entryIdentity(entry.staged));
    }
    // A run folder until it has its name: a half-made backup that a
    // failure or a signal leaves goes with it, and one that a killed run
    // left is cleared by the next refresh.
    if (Error e = clearLeftWorkFolder(preparing)) return errorf("create refresh backup: %w", e);
    Result<std::unique_ptr<files::RunFolder>> made = files::makeRunFolder(preparing, 0755);
    if (!made) return errorf("create refresh backup: %w", made.error());
    if (Error e = writeRecoveryManifest(preparing, manifest)) return errorf("write recovery manifest: %w", e);
    if (Error e = files::renamePath(preparing, backup)) return errorf("create refresh backup: %w", e);
    (*made)->release();
    // A backup is no run folder: its recovery manifest says what becomes
    // of it, and it must never pass for a stopped run's leftover once this
    // run lets go of it.
    if (Error e = files::dropRunFolderMark(**made, backup)) return errorf("create refresh backup: %w", e);
    files::killPoint("refresh backup in place");
    return built;
  }();
  // Nothing of the project has moved yet, and the plan's failure is the one
  // to report.
  if (!plan) return plan.error();

  refreshRecoveryManifest manifest;
  for (const swapEntry& entry : *plan) {
    manifest.Entries.push_back(entry.rel);
    manifest.StagedIds.push_back(entry.staged.empty() ? std::string() : runtime::entryIdentity(entry.staged));
  }
  renamer ops(seams);
  std::vector<const swapEntry*> stashed, committed;
  auto fail = [&](const std::string& what, const Error& cause, const char* rolledBack) -> Error {
    Error rb = rollback(ops, dir, backup, manifest, committed, stashed);
    if (isRefreshSeamStop(rb)) return rb;
    if (!rb) return errorf("%s: %w%s", what, cause, rolledBack);
    return errorf("%s: %w; rollback incomplete: %s; the previous files stay in %s, rerun --refresh-base to restore them",
                  what, cause, rb.message(), backup);
  };

  // 6. Stashing: the previous entries into the backup.
  for (const swapEntry& entry : *plan) {
    if (!files::pathPresent(entry.final)) continue;
    if (Error e = files::makeDirAll(files::dirName(entry.backup), 0755)) {
      return fail(sprintf("prepare backup for %s", entry.final), e, "");
    }
    if (Error e = ops.rename(entry.final, entry.backup)) return fail(sprintf("stash %s", entry.final), e, "");
    stashed.push_back(&entry);
    if (ops.stopHere()) return seamStopError();
  }

  // 7. Stashed.
  const std::string marker = files::joinPath(backup, kRefreshStashMarker);
  Error markerErr = ops.failMarker() ? files::pathError("open", marker, EIO) : files::createFileExclusive(marker, "1", 0644);
  if (markerErr) return fail("write stash marker", markerErr, "");
  files::killPoint("refresh stash marker written");
  if (ops.stopAfterMarker()) return seamStopError();

  // 8. Swapping: the new entries into place.
  for (const swapEntry& entry : *plan) {
    if (entry.staged.empty()) continue;
    if (Error e = files::makeDirAll(files::dirName(entry.final), 0755)) {
      return fail(sprintf("prepare %s", entry.final), e, "");
    }
    if (Error e = ops.rename(entry.staged, entry.final)) {
      return fail(sprintf("swap %s", entry.final), e, " (rolled back to the previous base)");
    }
    committed.push_back(&entry);
    if (ops.stopHere()) return seamStopError();
  }

  // 9. Done: the backup is marked finished before it goes. The swap is
  // complete, so a failure to remove the backup does not fail the refresh;
  // a leftover, marked finished or stripped of its recovery manifest, is
  // cleaned up or left to a manual check by the next refresh.
  (void)discardBackup(backup);
  return files::removeAll(staging);
}

Result<std::unique_ptr<refreshBaseRun>> startRefreshBase(const std::string& dir, const std::string& pgId,
                                                         std::ostream& err) {
  if (Error e = recoverRefreshBackup(dir, err)) return e;
  if (Error e = runtime::checkSwapFolders(dir)) return e;
  Result<convert::checkoutManifest> previous = validateRefreshBaseDir(dir, pgId);
  if (!previous) return previous.error();
  Result<std::unique_ptr<files::RunFolder>> staging = prepareRefreshStaging(dir);
  if (!staging) return staging.error();
  auto run = std::make_unique<refreshBaseRun>();
  run->dir = dir;
  run->staging = (*staging)->path();
  run->previous = std::move(*previous);
  run->cleanup = std::move(*staging);
  return run;
}

Result<std::string> renderRefreshCardScript(const std::string& cardId, const std::string& name,
                                            const std::string& basePath, std::string_view answer) {
  Result<std::optional<checkoutCustomChart>> chart = decodeCheckoutCustomChart(answer);
  if (!chart) return errorf("decode custom chart %s: %w", cardId, chart.error());
  return renderAttachedCardJS(cardId, name, basePath);
}

Error finishRefreshBase(refreshBaseRun& run, const std::string& pgId, const std::string& pageName,
                        const checkoutSchemaOutcome& schema, std::ostream& out, std::ostream& err) {
  // The swap plans schema.js only when the staging directory holds one, and
  // templates only for a page whose checkout has or now gets a report.
  const bool schemaRefreshed = files::pathPresent(files::joinPath(run.staging, "schema.js"));
  const bool templatesRefreshed =
      !run.previous.Templates.empty() || files::isDir(files::joinPath(run.staging, "templates"));
  {
    // The swap is not stopped half way by SIGINT, SIGTERM or SIGHUP.
    files::InterruptsDeferred deferred;
    if (Error e = commitRefreshBase(run.dir, run.staging, run.previous, err)) return e;
  }
  const std::string projectSchema = files::joinPath(run.dir, "schema.js");
  if (schemaRefreshed) {
    printCheckoutSchemaWritten(schema, run.dir, out, err);
  } else if (schema.wanted && files::pathPresent(projectSchema)) {
    warnPreviousSchemaKept(projectSchema, err);
  }
  err << sprintf("Refreshed base snapshots for page %s (%s) in %s: .tarnvue/raw, .tarnvue/base%s%s\n", pgId,
                 strutil::escapeControls(pageName), run.dir, templatesRefreshed ? ", templates/" : "",
                 schemaRefreshed ? ", schema.js" : "");
  if (!templatesRefreshed) {
    err << "⚠ card_*.js / page.js 未改动。已发布过的编辑现在已包含在新基底里，请从脚本中删除它们，只保留未发布的新增量。\n";
    return Error();
  }
  err << "⚠ card_*.js / page.js 未改动。已发布过的 editSheet/addSheet 操作现在已包含在新基底里——\n"
         "  继续保留会被重复应用（如 insertRows 插两次行）。请删除已发布的旧操作，只保留未发布的新增量，\n"
         "  并核对 .setTemplateVersion(N) 大于线上当前版本（publish 成功后 CLI 会自动 bump）。\n";
  return Error();
}

}  // namespace tv::checkout
