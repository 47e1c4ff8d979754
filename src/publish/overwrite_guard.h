// The overwrite guard run before a package is imported: which of its pages
// already exist on the server, the dry-run summary, the refusal without
// --allow-overwrite, the warning about same-name pages under other IDs, and
// with --allow-overwrite the server-side backup export of the pages about to
// be overwritten, waited for through the task status or, when that endpoint
// is unavailable, the list of exported packages.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"
#include "bridge/pollutil/poll.h"
#include "bridge/pollutil/task_diagnostics.h"
#include "package/package_reader.h"

namespace tv::publish {

// The view of the server client the guard uses: single requests.
using resourceProbe = clifetch::Doer;

// One resource of a package offered to the guard (made by `publish` from
// its page payloads, by `upload` from the package's descriptor).
using package::packageResource;

// An existing online resource the package would overwrite.
struct resourceConflict {
  std::string ID;
  int64_t Type = 0;
  std::string Name;
  bool Corrupted = false;  // the server holds it but cannot read it
  // What the publish sets back: the directory it puts the page into, and
  // the page's name and directory on the server as the probe read them
  // (empty when unknown).
  std::string ParentDirID;
  std::string OnlineName;
  std::string OnlineDirID;
};

// "page" for 3, "card" for 7, else "resourceType=%d".
std::string resourceKindWord(int64_t type);

// The finished backup export.
struct overwriteBackup {
  std::string TaskID;
  std::string PackageID;
  std::string PackageName;
};

// One reading of the backup export task.
struct overwriteBackupTaskSnapshot {
  std::string Status;
  std::string RunStatus;
  std::string PackageID;
  std::string PackageName;
  std::string ErrorReportsPath;
  std::string FailedItemPath;
  std::vector<pollutil::taskFailureReason> FailureReasons;
};

// The backup export's entry in the list of exported packages.
struct backupPackageEntry {
  std::string TaskID;
  std::string PackageID;
  std::string Name;
  std::string Status;
};

// "overwrite backup task-status endpoint unavailable": marks the cases that
// switch the backup wait to the package list (recognised with is()).
const Error& errBackupTaskStatusUnavailable();

// The budget of the backup export, shared by its two stages.
inline constexpr Duration kOverwriteBackupBudget = std::chrono::minutes(30);

// The guard, printing on `err`. Returns true when the road ends here as a
// dry run. `label` names the package, `heading` titles refused conflicts.
// Every page ID is checked as one request-path segment before any request.
// `pageDirs` (page ID -> the directory the publish puts the page into), when
// given, lets the dry run list a directory the publish sets back.
Result<bool> handleOverwriteGuard(const resourceProbe& probe, const std::vector<packageResource>& resources,
                                  bool allowOverwrite, bool dryRun, const std::string& label,
                                  const std::string& heading, const pollutil::Clock& clock, std::ostream& err,
                                  const std::map<std::string, std::string>* pageDirs = nullptr);

// Probes GET /api/page/<id> for every page with an ID: found is a conflict,
// not found is a new page, unreadable is a corrupted conflict, anything else
// fails the search ("check existing %s %s: %w"). Sorted by type, then ID.
Result<std::vector<resourceConflict>> checkOverwriteConflicts(const resourceProbe& probe,
                                                              const std::vector<packageResource>& resources);

// A probe failure telling that the server holds the page but cannot read it:
// its text names one of the server's read failures ("JsResultException",
// "JsonValidationError", "Cannot construct instance", any case). A bare HTTP
// 500 is not enough: a passing server fault must never let a page be
// overwritten without its backup.
bool isResourceUnreadableError(const Error& err);

// Warnings about online pages that bear a local page's name under another
// ID (none, silently, when the tree cannot be read).
std::vector<std::string> sameNamePageWarnings(const resourceProbe& probe, const std::vector<packageResource>& resources);
void warnSameNameOnlinePages(const resourceProbe& probe, const std::vector<packageResource>& resources,
                             std::ostream& err);

void printOverwriteConflicts(std::ostream& err, const std::string& heading,
                             const std::vector<resourceConflict>& conflicts);
// The dry run lists under each conflict the name and the directory that
// the publish sets back where the server's differ (a page renamed or moved
// since).
void printDryRunSummary(std::ostream& err, const std::string& label, const std::vector<resourceConflict>& conflicts);
void printOverwriteBackup(std::ostream& err, const overwriteBackup& backup);

// TARNVUE_SKIP_OVERWRITE_BACKUP is "1", "on", "yes" or "true" (any case,
// blanks around).
bool skipOverwriteBackup();

// The backup request body for these conflicts, named after `now` (local
// time): compact JSON with keys in byte order.
Result<std::string> overwriteBackupRequestBody(const std::vector<resourceConflict>& conflicts,
                                               std::string& customFileName);

// Asks the server to export the conflicts and waits for the export.
Result<overwriteBackup> backupOverwriteConflicts(const resourceProbe& probe,
                                                 const std::vector<resourceConflict>& conflicts,
                                                 const pollutil::Clock& clock, std::ostream& err);

// The task ID of the export reply: a bare text, or the first of taskId,
// jobId, id and response found in the JSON.
Result<std::string> extractBackupTaskID(std::string_view reply);

// Waits for the export within `budget`: the task status first, the package
// list when the task-status endpoint is unavailable or the finished task
// does not name its package.
Result<overwriteBackup> waitForOverwriteBackup(const resourceProbe& probe, const std::string& taskId, Duration budget,
                                               const pollutil::Clock& clock);
Result<overwriteBackupTaskSnapshot> waitForOverwriteBackupTask(const resourceProbe& probe, const std::string& taskId,
                                                               Duration budget, const pollutil::Clock& clock);
Result<overwriteBackup> waitForOverwriteBackupPackageStatus(const resourceProbe& probe, const std::string& taskId,
                                                            Duration budget, bool taskSucceeded,
                                                            const pollutil::Clock& clock);

Result<overwriteBackupTaskSnapshot> parseOverwriteBackupTask(std::string_view reply);
// "success", "failure" or "processing".
std::string classifyOverwriteBackupTask(const overwriteBackupTaskSnapshot& snapshot);
std::string normalizeBackupStatus(std::string_view status);
// The export's entry in the package list; nullopt when the list lacks it.
Result<std::optional<backupPackageEntry>> findBackupPackage(std::string_view reply, const std::string& taskId);
std::string packageTaskID(const json::Object& obj);
// HTTP 401, 403 or 404 end the package-list wait at once.
bool isBackupPackageListFatalError(const Error& err);

// The first label whose key chain leads through objects to a value that is
// not empty JSON; "" when none does.
std::string firstNonEmptyKnownPath(const json::Object& obj,
                                   const std::vector<std::pair<std::string, std::vector<std::string>>>& paths);
// "response.result.success" / ".succeed" when that member is false, else
// the first element of resources, details or importDetails whose success or
// succeed is false ("response.result.%s[%d].%s"); "" otherwise.
std::string firstFalseKnownResultPath(const json::Value* result);

}  // namespace tv::publish
