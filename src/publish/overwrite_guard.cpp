// The overwrite guard and the backup export before an overwrite.
#include "publish/overwrite_guard.h"

#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>

#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/timefmt.h"
#include "bridge/clifetch/api_error.h"
#include "bridge/clifetch/not_found.h"
#include "bridge/clifetch/pathseg.h"
#include "bridge/pollutil/auth_error.h"
#include "publish/import.h"

namespace tv::publish {

namespace {

// Read by skipOverwriteBackup and named in the line that tells the user the backup was skipped.
constexpr std::string_view kSkipBackupEnv = "TARNVUE_SKIP_OVERWRITE_BACKUP";

// The settings both backup waits share. isFatal is left out because the two differ: the task wait
// stops on sign-in errors, the package-list wait on HTTP 401, 403 and 404.
pollutil::Options backupPollOptions(Duration budget, const pollutil::Clock& clock) {
  pollutil::Options opts;
  opts.timeout = budget;
  opts.interval = std::chrono::seconds(1);
  opts.maxInterval = std::chrono::seconds(10);
  opts.maxConsecutiveErrors = -1;
  opts.sleep = clock.sleep;
  opts.now = clock.now;
  return opts;
}

// A clock without a `now` function falls back to the steady clock, which does not jump when the
// system time is changed, so the budget arithmetic in waitForOverwriteBackup holds.
pollutil::TimePoint nowOf(const pollutil::Clock& clock) {
  return clock.now ? clock.now() : std::chrono::steady_clock::now();
}

// The local time of the backup's name: 20260305-140709.
std::string backupStamp() {
  time_t t = std::chrono::system_clock::to_time_t(stampClock());
  struct tm tm {};
  localtime_r(&t, &tm);
  // The stamp takes 15 characters and a terminating zero, well within the buffer.
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// The name and directory of a page as its detail reply gives them (the
// page itself or under "response"); empty where it says nothing.
void readOnlinePage(std::string_view reply, resourceConflict& conflict) {
  Result<json::Value> doc = json::parse(strutil::trimAsciiSpace(reply));
  // An unreadable reply leaves both fields empty. The page still counts as a conflict; the dry run
  // merely has no server name or directory to compare.
  if (!doc || !doc->isObject()) return;
  // The reply itself is the default, and an object under "response" replaces it. The pointer leads
  // into `doc`, which lives to the end of the function.
  const json::Value* page = &*doc;
  if (const json::Value* response = doc->get("response"); response != nullptr && response->isObject()) page = response;
  conflict.OnlineName = json::stringMember(*page, "name");
  conflict.OnlineDirID = json::stringMember(*page, "parentDirId");
}

}  // namespace

const Error& errBackupTaskStatusUnavailable() {
  // One shared object, so that other functions can wrap it with %w and waitForOverwriteBackup can
  // recognise it through is() and switch to the package list.
  static const Error err = Error::New("overwrite backup task-status endpoint unavailable");
  return err;
}

// These words are more than display text: overwriteBackupRequestBody sends them to the server as
// "resourceType", so rewording them changes the request. Another type, say 5, gives
// "resourceType=5".
std::string resourceKindWord(int64_t type) {
  if (type == 3) return "page";
  if (type == 7) return "card";
  return sprintf("resourceType=%d", type);
}

// ---- the guard -------------------------------------------------------------------------

Result<bool> handleOverwriteGuard(const resourceProbe& probe, const std::vector<packageResource>& resources,
                                  bool allowOverwrite, bool dryRun, const std::string& label,
                                  const std::string& heading, const pollutil::Clock& clock, std::ostream& err,
                                  const std::map<std::string, std::string>* pageDirs) {
  // The result steers the caller: true after a dry run, where the upload is skipped, false when
  // the upload may go on, and an error when it must not.
  Result<std::vector<resourceConflict>> conflicts = checkOverwriteConflicts(probe, resources);
  if (!conflicts) return conflicts.error();
  for (resourceConflict& c : *conflicts) {
    // `pageDirs` is keyed by page ID and supplies the project's directory. It is used for the dry
    // run's comparison with the server's directory; without an entry that comparison is left out.
    if (pageDirs == nullptr || c.Type != 3) continue;
    if (auto dir = pageDirs->find(c.ID); dir != pageDirs->end()) c.ParentDirID = dir->second;
  }
  // These warnings come before the dry-run return, so both modes show them. They do not affect the
  // outcome.
  warnSameNameOnlinePages(probe, resources, err);
  // The dry run is answered before allowOverwrite is looked at, so conflicts are listed without
  // failing it, and no backup is exported.
  if (dryRun) {
    printDryRunSummary(err, label, *conflicts);
    return true;
  }
  if (conflicts->empty()) return false;
  // The list is printed first because the error carries just the number of conflicts.
  if (!allowOverwrite) {
    printOverwriteConflicts(err, heading, *conflicts);
    return errorf(
        "%d existing resource(s) would be overwritten; rerun with --allow-overwrite only when this is intentional",
        conflicts->size());
  }
  printOverwriteConflicts(err, "允许覆盖以下线上资源", *conflicts);
  if (skipOverwriteBackup()) {
    err << sprintf("已设置 %s，跳过覆盖前资源包备份导出。\n", kSkipBackupEnv);
    return false;
  }
  // Pages the server cannot read are kept out of the export request. With three conflicts and one
  // of them corrupted, two are backed up; if all are corrupted, no export is started.
  std::vector<resourceConflict> readable;
  for (const auto& c : *conflicts) {
    if (!c.Corrupted) {
      readable.push_back(c);
      continue;
    }
    err << sprintf("⚠ 线上资源 %s（%s）当前无法被后端读取（疑似历史脏数据），跳过覆盖前备份，将直接用新内容覆盖修复。\n",
                   c.Name.empty() ? c.ID : c.Name, resourceKindWord(c.Type));
  }
  if (!readable.empty()) {
    Result<overwriteBackup> backup = backupOverwriteConflicts(probe, readable, clock, err);
    // A failed backup ends the guard with an error, so an overwrite of readable pages does not go
    // ahead without its backup unless the environment variable has waived it.
    if (!backup) return backup.error();
    printOverwriteBackup(err, *backup);
  }
  return false;
}

Result<std::vector<resourceConflict>> checkOverwriteConflicts(const resourceProbe& probe,
                                                              const std::vector<packageResource>& resources) {
  // Every ID is checked before the first probe, so a package holding one
  // unsafe ID makes no request at all.
  for (const auto& r : resources) {
    if (r.Type != 3 || r.ID.empty()) continue;
    if (Error e = clifetch::checkPathSegment("page ID", r.ID)) return e;
  }
  std::vector<resourceConflict> out;
  std::set<std::pair<int64_t, std::string>> seen;
  for (const auto& r : resources) {
    if (r.Type != 3 || r.ID.empty()) continue;
    Result<std::string> found = probe.Do("GET", "/api/page/" + r.ID, "");
    bool corrupted = false;
    if (!found) {
      // A page the server does not have cannot be overwritten, so it is no conflict.
      if (clifetch::isResourceNotFoundError(found.error())) continue;
      // An unreadable page does exist and is kept as a corrupted conflict. Any other error leaves
      // open whether the page exists, so the check stops instead of taking it for absent.
      if (!isResourceUnreadableError(found.error())) {
        return errorf("check existing %s %s: %w", resourceKindWord(r.Type), r.ID, found.error());
      }
      corrupted = true;
    }
    // A repeated type and ID adds no second conflict; the name from the first entry stands.
    if (!seen.insert({r.Type, r.ID}).second) continue;
    resourceConflict conflict;
    conflict.ID = r.ID;
    conflict.Type = r.Type;
    conflict.Name = r.Name;
    conflict.Corrupted = corrupted;
    // A corrupted page has no reply to read, so its online name and directory remain empty and the
    // dry run prints no "sets back" lines for it.
    if (found) readOnlinePage(*found, conflict);
    out.push_back(std::move(conflict));
  }
  // The order of the output does not depend on the order in the package. IDs compare as text, so
  // "p10" comes before "p2".
  std::stable_sort(out.begin(), out.end(), [](const resourceConflict& a, const resourceConflict& b) {
    if (a.Type != b.Type) return a.Type < b.Type;
    return a.ID < b.ID;
  });
  return out;
}

bool isResourceUnreadableError(const Error& err) {
  if (!err) return false;
  const std::string text = strutil::lower(err.message());
  // The message is lowercased first, so these markers must be written in lower case;
  // "JsResultException" in a message matches the first.
  for (const char* marker : {"jsresultexception", "jsonvalidationerror", "cannot construct instance"}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> sameNamePageWarnings(const resourceProbe& probe,
                                              const std::vector<packageResource>& resources) {
  std::vector<const packageResource*> pages;
  for (const auto& r : resources) {
    if (r.Type == 3) pages.push_back(&r);
  }
  // A package without pages saves the request for the page tree.
  if (pages.empty()) return {};
  Result<pageTreeNode> root = fetchPageTree(probe);
  // The warnings are advice, so a tree that cannot be fetched yields none and does not stop the
  // publish.
  if (!root) return {};
  std::map<std::string, std::vector<std::string>> idsByName;
  // The walk uses its own stack instead of recursion. The pointers lead into `root`, which is not
  // changed while they are in use.
  std::vector<const pageTreeNode*> stack{&*root};
  while (!stack.empty()) {
    const pageTreeNode* n = stack.back();
    stack.pop_back();
    if (n->IsPage && !n->Name.empty() && !n->ID.empty()) idsByName[n->Name].push_back(n->ID);
    // Children are pushed in reverse so that they are popped in tree order: for [a, b], b goes on
    // first and a comes off first. The IDs in a warning follow that order.
    for (auto it = n->Contents.rbegin(); it != n->Contents.rend(); ++it) stack.push_back(&*it);
  }
  std::vector<std::string> out;
  for (const packageResource* p : pages) {
    if (p->Name.empty()) continue;
    auto named = idsByName.find(p->Name);
    if (named == idsByName.end()) continue;
    std::vector<std::string> others;
    for (const auto& id : named->second) {
      // The page's own ID is an overwrite, which checkOverwriteConflicts covers. If "Sales" is
      // published as p1 and the server has p1 and p9 under that name, the warning lists p9.
      if (id != p->ID) others.push_back(id);
    }
    if (others.empty()) continue;
    out.push_back(sprintf(
        "⚠ 线上已存在同名但不同 ID 的 Page「%s」（线上 ID: %s；本次发布 ID: %s）。继续发布会出现两个同名页面——若属无意的重复，请改名后再发布，或复用线上 ID 覆盖更新。",
        p->Name, strutil::join(others, ", "), p->ID));
  }
  return out;
}

void warnSameNameOnlinePages(const resourceProbe& probe, const std::vector<packageResource>& resources,
                             std::ostream& err) {
  for (const auto& w : sameNamePageWarnings(probe, resources)) err << w << "\n";
}

void printOverwriteConflicts(std::ostream& err, const std::string& heading,
                             const std::vector<resourceConflict>& conflicts) {
  err << sprintf("\n%s:\n", heading);
  for (const auto& c : conflicts) {
    err << sprintf("  - %s %s %s\n", resourceKindWord(c.Type), c.ID, c.Name.empty() ? "(unnamed)" : c.Name);
  }
  err << "\n";
}

void printDryRunSummary(std::ostream& err, const std::string& label, const std::vector<resourceConflict>& conflicts) {
  err << sprintf("Dry run: built %s; upload skipped.\n", label);
  if (conflicts.empty()) return;
  err << "\nDry run detected existing resources that would be overwritten:\n";
  for (const auto& c : conflicts) {
    err << sprintf("  - %s %s %s\n", resourceKindWord(c.Type), c.ID, c.Name.empty() ? "(unnamed)" : c.Name);
    // A page renamed or moved on the server since the project was written
    // goes back to the project's name and directory.
    if (!c.OnlineName.empty() && !c.Name.empty() && c.OnlineName != c.Name) {
      // Both names must be known and differ. With "Q1" on the server and "Q2" in the project, the
      // line says that "Q1" becomes "Q2".
      err << sprintf("    sets its name back: %q on the server becomes %q (a page rename is undone; to keep it, "
                     "write the server's name in the project's createPage)\n",
                     c.OnlineName, c.Name);
    }
    // ParentDirID is empty unless the guard found the page in `pageDirs`, so a project that gives
    // no directory produces no line about a move.
    if (!c.OnlineDirID.empty() && !c.ParentDirID.empty() && c.OnlineDirID != c.ParentDirID) {
      err << sprintf("    sets its directory back: %s on the server becomes %s (a page move is undone; to keep it, "
                     "write .setParentDir(%q) on the project's page)\n",
                     c.OnlineDirID, c.ParentDirID, c.OnlineDirID);
    }
  }
  err << "\n";
}

void printOverwriteBackup(std::ostream& err, const overwriteBackup& backup) {
  // The package ID needs no test, unlike the two values below: both ways out of
  // waitForOverwriteBackup deliver a non-empty one.
  err << sprintf("覆盖前已完成原资源包备份导出: packageId=%s", backup.PackageID);
  if (!backup.PackageName.empty()) err << sprintf(" packageName=%s", backup.PackageName);
  if (!backup.TaskID.empty()) err << sprintf(" taskId=%s", backup.TaskID);
  err << "\n如果覆盖后需要回滚，请在 BI 资源迁移导出记录中下载该资源包后手动导入覆盖回去。\n";
}

bool skipOverwriteBackup() {
  // getenv needs a zero-terminated string, which a string_view does not promise; the temporary
  // string lasts until the call returns.
  const char* v = ::getenv(std::string(kSkipBackupEnv).c_str());
  if (v == nullptr) return false;
  std::string s = strutil::lower(strutil::trimAsciiSpace(v));
  // " TRUE " counts after trimming and lowercasing. Any other value, such as "0" or "y", leaves
  // the backup in force.
  return s == "1" || s == "on" || s == "yes" || s == "true";
}

// ---- the backup export --------------------------------------------------------------------

Result<std::string> overwriteBackupRequestBody(const std::vector<resourceConflict>& conflicts,
                                               std::string& customFileName) {
  // The name goes back to the caller as well, which uses it when the server reports no package
  // name. An example is "tarnvue-overwrite-backup-20260305-140709".
  customFileName = "tarnvue-overwrite-backup-" + backupStamp();
  json::Array selected;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& c : conflicts) {
    // Only types 3 and 7 have a word of their own in resourceKindWord; for others the request
    // would carry text such as "resourceType=5".
    if (c.ID.empty() || (c.Type != 3 && c.Type != 7)) continue;
    std::string kind = resourceKindWord(c.Type);
    if (!seen.insert({kind, c.ID}).second) continue;
    json::Object item;
    item.set("resourceId", c.ID);
    item.set("resourceType", kind);
    selected.push_back(json::Value(std::move(item)));
  }
  json::Object body;  // free-form: keys in byte order
  body.set("customFileName", customFileName);
  body.set("needAtlas", false);
  body.set("needCheckImportFlag", false);
  body.set("needExtend", true);
  body.set("retainData", false);
  body.set("retainPath", true);
  body.set("selectResources", json::Value(std::move(selected)));
  return json::writeCompact(json::Value(std::move(body)));
}

Result<overwriteBackup> backupOverwriteConflicts(const resourceProbe& probe,
                                                 const std::vector<resourceConflict>& conflicts,
                                                 const pollutil::Clock& clock, std::ostream& err) {
  std::string customFileName;
  Result<std::string> body = overwriteBackupRequestBody(conflicts, customFileName);
  if (!body) return errorf("build overwrite backup request: %w", body.error());
  err << "覆盖前正在导出原资源包备份，完成后才会继续覆盖...\n";
  Result<std::string> reply = probe.Do("POST", "/api/manual/resource/build/package", *body);
  if (!reply) return errorf("overwrite backup export failed before upload: %w", reply.error());
  Result<std::string> taskId = extractBackupTaskID(*reply);
  if (!taskId) return taskId.error();
  // The ID will be part of the path "/api/task/<taskId>", so an unfit one ends the backup before
  // the first poll.
  if (Error e = clifetch::checkPathSegment("overwrite backup task ID", *taskId)) {
    return errorf("%w; upload aborted", e);
  }
  Result<overwriteBackup> backup = waitForOverwriteBackup(probe, *taskId, kOverwriteBackupBudget, clock);
  if (!backup) return backup.error();
  // The name asked for in the request stands in when neither the task nor the package list gave
  // one.
  if (backup->PackageName.empty()) backup->PackageName = customFileName;
  return backup;
}

Result<std::string> extractBackupTaskID(std::string_view reply) {
  std::string trimmed = strutil::trimAsciiSpace(reply);
  if (trimmed.empty()) return Error::New("overwrite backup export returned empty response");
  Result<json::Value> doc = json::parse(trimmed);
  // A reply that is no JSON may be the bare ID. Both abc and "abc with an unclosed quote give abc.
  // Text starting with { or [ is a broken document and not an ID, so it fails with the parse
  // error.
  if (!doc) {
    std::string bare = trimmed;
    if (bare.size() >= 1 && bare.front() == '"') bare.erase(0, 1);
    // Removing the first quote can empty the string, as for a reply of a single quote, so
    // emptiness is tested again before back().
    if (!bare.empty() && bare.back() == '"') bare.pop_back();
    if (!bare.empty() && bare.front() != '{' && bare.front() != '[') return bare;
    return errorf("parse overwrite backup export response: %w\nraw: %s", doc.error(), trimmed);
  }
  // Listing "response" lets a reply like {"response":"t1"} give the ID directly.
  std::string id = json::findStringByKeys(*doc, {"taskId", "jobId", "id", "response"});
  if (id.empty()) return errorf("overwrite backup export response missing taskId/jobId: %s", trimmed);
  return id;
}

Result<overwriteBackup> waitForOverwriteBackup(const resourceProbe& probe, const std::string& taskId, Duration budget,
                                               const pollutil::Clock& clock) {
  // Both waits draw on one budget counted from here. If the budget is 10 minutes and the task wait
  // used 4, the package list gets the remaining 6.
  const pollutil::TimePoint start = nowOf(clock);
  auto left = [&] { return budget - (nowOf(clock) - start); };
  Result<overwriteBackupTaskSnapshot> task = waitForOverwriteBackupTask(probe, taskId, budget, clock);
  if (!task) {
    // Only an unavailable status endpoint leads to the package list. A failed export, a timeout or
    // a sign-in error is final.
    if (!task.error().is(errBackupTaskStatusUnavailable())) return task.error();
    Duration remaining = left();
    if (remaining < Duration(1)) {
      return Error::New(
          "overwrite backup task-status endpoint was unavailable and no time remained for package-list fallback; "
          "upload aborted");
    }
    // `false` says that the task's outcome is unknown, so the status in the list entry has to
    // decide it.
    return waitForOverwriteBackupPackageStatus(probe, taskId, remaining, false, clock);
  }
  if (!task->PackageID.empty()) return overwriteBackup{taskId, task->PackageID, task->PackageName};
  Duration remaining = left();
  if (remaining < Duration(1)) {
    return errorf(
        "overwrite backup export task %s succeeded but packageId was not available before timeout; upload aborted",
        taskId);
  }
  // `true` says that the task has already succeeded, so just the package ID is awaited and the
  // entry's own status is not consulted.
  Result<overwriteBackup> listed = waitForOverwriteBackupPackageStatus(probe, taskId, remaining, true, clock);
  if (!listed) return listed.error();
  // The task's package name takes precedence over the listed one. Both may be empty;
  // backupOverwriteConflicts then fills the name in.
  return overwriteBackup{taskId, listed->PackageID,
                         !task->PackageName.empty() ? task->PackageName : listed->PackageName};
}

Result<overwriteBackupTaskSnapshot> waitForOverwriteBackupTask(const resourceProbe& probe, const std::string& taskId,
                                                               Duration budget, const pollutil::Clock& clock) {
  pollutil::Options opts = backupPollOptions(budget, clock);
  opts.isFatal = pollutil::IsAuthError;
  overwriteBackupTaskSnapshot done;
  Error err = pollutil::Poll(opts, [&]() -> pollutil::CheckResult {
    Result<std::string> raw = probe.Do("GET", "/api/task/" + taskId, "");
    if (!raw) {
      // These three statuses are read as the endpoint not being offered, so polling ends at once.
      // The sentinel is wrapped with %w to remain recognisable, while the HTTP error is added as
      // text.
      if (clifetch::HasHTTPStatus(raw.error(), {404, 405, 501})) {
        return {false, pollutil::fatalError(errorf("%w: %v", errBackupTaskStatusUnavailable(), raw.error()))};
      }
      return {false, raw.error()};
    }
    Result<overwriteBackupTaskSnapshot> snap = parseOverwriteBackupTask(*raw);
    if (!snap) {
      // A reply without a response object or status also switches to the package list. One that is
      // no JSON object is an ordinary error, and the poll may try again.
      if (snap.error().is(errBackupTaskStatusUnavailable())) return {false, pollutil::fatalError(snap.error())};
      return {false, snap.error()};
    }
    std::string cls = classifyOverwriteBackupTask(*snap);
    if (cls == "success") {
      done = *snap;
      return {true, Error()};
    }
    if (cls == "failure") {
      // The parts are joined for the message: status "finished" with run status "FAILED" gives
      // "FINISHED/FAILED". The trim below removes a leading slash left when the status is blank.
      std::string detail = strutil::upper(strutil::trimAsciiSpace(snap->Status));
      if (!snap->RunStatus.empty()) detail += "/" + snap->RunStatus;
      if (!snap->ErrorReportsPath.empty()) detail += " with errorReports at " + snap->ErrorReportsPath;
      if (!snap->FailedItemPath.empty()) detail += " with failed resources at " + snap->FailedItemPath;
      size_t b = detail.find_first_not_of("/ \t\n\r");
      size_t e = detail.find_last_not_of("/ \t\n\r");
      detail = b == std::string::npos ? "" : detail.substr(b, e - b + 1);
      std::string text = sprintf("overwrite backup export task %s failed (%s); upload aborted", taskId, detail);
      return {false, pollutil::fatalError(taskFailureError(text, snap->FailureReasons))};
    }
    return {false, Error()};
  });
  if (err) {
    if (err.is(pollutil::ErrPollingTimedOut())) {
      return errorf("overwrite backup export task %s did not finish: %v; upload aborted", taskId, err);
    }
    // %w matters here: waitForOverwriteBackup looks for errBackupTaskStatusUnavailable inside this
    // error, and without the wrapping the fallback would not start.
    return errorf("overwrite backup task-status check failed: %w", err);
  }
  return done;
}

Result<overwriteBackup> waitForOverwriteBackupPackageStatus(const resourceProbe& probe, const std::string& taskId,
                                                            Duration budget, bool taskSucceeded,
                                                            const pollutil::Clock& clock) {
  pollutil::Options opts = backupPollOptions(budget, clock);
  opts.isFatal = isBackupPackageListFatalError;
  overwriteBackup done;
  Error err = pollutil::Poll(opts, [&]() -> pollutil::CheckResult {
    Result<std::string> raw = probe.Do("GET", "/api/manual/resource/list/package", "");
    if (!raw) return {false, raw.error()};
    Result<std::optional<backupPackageEntry>> found = findBackupPackage(*raw, taskId);
    // Unlike in the task wait, a reply that cannot be parsed ends this wait at once.
    if (!found) return {false, pollutil::fatalError(found.error())};
    // The export may not be listed yet, so a missing entry means ask again.
    if (!found->has_value()) return {false, Error()};
    const backupPackageEntry& entry = **found;
    // Without a known success the entry's status decides: a failure ends the wait, and
    // "processing", which includes unknown statuses, continues it.
    if (!taskSucceeded) {
      std::string cls = normalizeBackupStatus(entry.Status);
      if (cls == "failure") {
        return {false, pollutil::fatalError(errorf(
                           "overwrite backup export task %s failed according to package-list fallback; upload aborted",
                           taskId))};
      }
      if (cls == "processing") return {false, Error()};
    }
    // A backup without a package ID could not be named to the user for a rollback, so the wait
    // goes on until the entry has one.
    if (entry.PackageID.empty()) return {false, Error()};
    done = overwriteBackup{taskId, entry.PackageID, entry.Name};
    return {true, Error()};
  });
  if (err) {
    if (err.is(pollutil::ErrPollingTimedOut())) {
      if (taskSucceeded) {
        return errorf("overwrite backup export task %s succeeded but packageId was not available: %v; upload aborted",
                      taskId, err);
      }
      return errorf("overwrite backup export task %s did not finish through package-list fallback: %v; upload aborted",
                    taskId, err);
    }
    // The fatal test runs a second time to put context on plain HTTP errors. Errors built inside
    // the check already say what failed and pass through unchanged.
    if (isBackupPackageListFatalError(err)) return errorf("overwrite backup package-list check failed: %w; upload aborted", err);
    return err;
  }
  return done;
}

// ---- reading the export's replies -------------------------------------------------------------

Result<overwriteBackupTaskSnapshot> parseOverwriteBackupTask(std::string_view reply) {
  Result<json::Value> doc = json::parse(reply);
  if (!doc) return errorf("parse overwrite backup task status: %w", doc.error());
  if (!doc->isObject()) {
    return errorf("parse overwrite backup task status: %w", json::kindMismatchError(*doc, "an object"));
  }
  const json::Object* response = json::objectMember(doc->asObject(), "response");
  if (response == nullptr) return errorf("%w: response object was missing", errBackupTaskStatusUnavailable());
  overwriteBackupTaskSnapshot snap;
  snap.Status = json::firstStringField(*response, {"status", "taskStatus"});
  if (snap.Status.empty()) return errorf("%w: status was missing", errBackupTaskStatusUnavailable());
  const json::Value* result = response->find("result");
  // The run status is looked for in three places, each used when the one before gave nothing: the
  // named fields, "result" itself as a plain value, then fields inside "result".
  // {"status":"FINISHED","result":"SUCCESS"} gives "SUCCESS" from the second.
  snap.RunStatus = json::firstStringField(*response, {"runStatus", "runResult", "exportStatus"});
  if (snap.RunStatus.empty() && result != nullptr) snap.RunStatus = json::valueToString(*result);
  if (snap.RunStatus.empty() && result != nullptr) {
    snap.RunStatus = json::findStringByKeys(*result, {"runStatus", "runResult", "result", "exportStatus"});
  }
  // This and the next field hold the place in the reply where the sign of failure was found, not
  // the value there. classifyOverwriteBackupTask needs no more than whether they are empty.
  snap.ErrorReportsPath = firstNonEmptyKnownPath(
      *response, {{"response.errorReports", {"errorReports"}}, {"response.result.errorReports", {"result", "errorReports"}}});
  snap.FailedItemPath = firstFalseKnownResultPath(result);
  snap.FailureReasons = pollutil::parseTaskFailureDiagnostics(reply).Reasons;
  json::Value responseValue(*response);
  snap.PackageID = json::findStringByKeys(responseValue, {"packageId", "backupPackageId", "templateId"});
  snap.PackageName = json::findStringByKeys(responseValue, {"packageName", "fileName", "customFileName"});
  return snap;
}

std::string classifyOverwriteBackupTask(const overwriteBackupTaskSnapshot& snapshot) {
  static const std::set<std::string> failures = {"ERROR",    "FAILED",    "FAILURE",  "TIMEOUT",
                                                 "ABORTED",  "EXPIRED",   "CANCELED", "CANCELLED",
                                                 "REJECTED", "TIMED_OUT", "TERMINATED", "PARTIAL_FAILED"};
  // The names above are upper case, so the status is brought to that form before it is compared.
  std::string status = strutil::upper(strutil::trimAsciiSpace(snapshot.Status));
  if (failures.count(status) != 0) return "failure";
  if (status == "SUCCESS" || status == "FINISHED" || status == "SUCCEEDED") {
    // A finished task can still have failed. FINISHED with run status "500" is a failure, while an
    // empty run status normalizes to "processing" and does not stand in the way of success.
    if (snapshot.ErrorReportsPath.empty() && snapshot.FailedItemPath.empty() &&
        normalizeBackupStatus(snapshot.RunStatus) != "failure") {
      return "success";
    }
    return "failure";
  }
  // An unknown status counts as still running, so the wait asks again until its budget ends.
  return "processing";
}

std::string normalizeBackupStatus(std::string_view status) {
  static const std::set<std::string> successes = {"200", "success", "succeeded", "in_success", "import_success"};
  static const std::set<std::string> failures = {"400",       "500",       "error",      "fatal",
                                                 "failed",    "failure",   "canceled",   "cancelled",
                                                 "in_failure", "import_failure", "partial_failed"};
  // The sets mix words and HTTP-like codes as lowercase text: "SUCCESS" and "200" both become
  // "success". Anything unlisted, the empty string included, is "processing".
  std::string s = strutil::lower(strutil::trimAsciiSpace(status));
  if (successes.count(s) != 0) return "success";
  if (failures.count(s) != 0) return "failure";
  return "processing";
}

namespace {

// Walks the whole reply depth first, so entries are found at any nesting and no fixed list key is
// needed.
void visitBackupPackages(const json::Value& v, const std::string& taskId, std::optional<backupPackageEntry>& match) {
  if (v.isArray()) {
    for (const auto& item : v.asArray()) visitBackupPackages(item, taskId, match);
    return;
  }
  if (!v.isObject()) return;
  const json::Object& obj = v.asObject();
  if (packageTaskID(obj) == taskId) {
    backupPackageEntry entry{taskId, json::firstStringField(obj, {"packageId", "templateId"}),
                             json::firstStringField(obj, {"packageName", "fileName", "name"}),
                             json::firstStringField(obj, {"runStatus", "status"})};
    // The first match stays unless it lacks a package ID and a later one has it. If the first
    // entry has none and the second has "P7", the second is taken.
    if (!match.has_value() || (match->PackageID.empty() && !entry.PackageID.empty())) match = entry;
  }
  for (const auto& [key, member] : obj) visitBackupPackages(member, taskId, match);
}

}  // namespace

Result<std::optional<backupPackageEntry>> findBackupPackage(std::string_view reply, const std::string& taskId) {
  Result<json::Value> doc = json::parse(reply);
  if (!doc) return errorf("parse overwrite backup package list: %w", doc.error());
  std::optional<backupPackageEntry> match;
  visitBackupPackages(*doc, taskId, match);
  // An empty optional means that the task is not listed, which the caller treats as not yet; an
  // error is reserved for a reply that does not parse.
  return match;
}

std::string packageTaskID(const json::Object& obj) {
  std::string id;
  if (const json::Value* v = obj.find("taskId")) id = json::valueToString(*v);
  // The ID on the entry itself goes first, then the one inside its "description" object. Without
  // either the result is empty, which matches no task because extractBackupTaskID rejects empty
  // IDs.
  if (id.empty()) {
    if (const json::Object* description = json::objectMember(obj, "description")) {
      if (const json::Value* v = description->find("taskId")) id = json::valueToString(*v);
    }
  }
  return id;
}

bool isBackupPackageListFatalError(const Error& err) { return clifetch::HasHTTPStatus(err, {401, 403, 404}); }

std::string firstNonEmptyKnownPath(const json::Object& obj,
                                   const std::vector<std::pair<std::string, std::vector<std::string>>>& paths) {
  for (const auto& [label, keys] : paths) {
    const json::Object* at = &obj;
    const json::Value* value = nullptr;
    // `at` becomes null once a value is no object, so a further key finds nothing and `value` ends
    // as null. A path walked only halfway therefore does not count.
    // {"result":{"errorReports":["x"]}} yields the label "response.result.errorReports".
    for (const auto& key : keys) {
      value = at != nullptr ? at->find(key) : nullptr;
      if (value == nullptr) break;
      at = value->isObject() ? &value->asObject() : nullptr;
    }
    if (value != nullptr && !json::isEmptyJSONValue(value)) return label;
  }
  return "";
}

std::string firstFalseKnownResultPath(const json::Value* result) {
  if (result == nullptr || !result->isObject()) return "";
  const json::Object& obj = result->asObject();
  // Only a JSON false counts; an absent key, null or the string "false" does not.
  auto isFalse = [](const json::Value* v) { return v != nullptr && v->isBool() && !v->asBool(); };
  // The flags on the result itself go before those of single items, so an overall failure is the
  // one reported.
  for (const char* key : {"success", "succeed"}) {
    if (isFalse(obj.find(key))) return std::string("response.result.") + key;
  }
  for (const char* list : {"resources", "details", "importDetails"}) {
    const json::Value* items = obj.find(list);
    if (items == nullptr || !items->isArray()) continue;
    for (size_t i = 0; i < items->asArray().size(); ++i) {
      const json::Value& item = items->asArray()[i];
      if (!item.isObject()) continue;
      for (const char* key : {"success", "succeed"}) {
        // The index counts from 0: importDetails [{"succeed":true},{"succeed":false}] gives
        // "response.result.importDetails[1].succeed". The first hit ends the search.
        if (isFalse(item.asObject().find(key))) return sprintf("response.result.%s[%d].%s", list, i, key);
      }
    }
  }
  return "";
}

}  // namespace tv::publish
