// The import of a finished resource package: the upload to the server's
// import endpoint, the wait for the import task, the report of every
// imported resource with the pages' addresses, the verdict on the import,
// the directory paths of the server's page tree and the moves of imported
// pages into their directories.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"
#include "bridge/pollutil/poll.h"
#include "bridge/pollutil/task_diagnostics.h"

namespace tv::publish {

// The view of the server client the import uses: single requests, the
// environment (for page addresses) and the multipart upload.
using importClient = clifetch::UploadDoer;

// One imported resource as the import task reports it.
struct ImportDetail {
  bool Succeed = false;            // succeed
  std::string OriginalResourceID;  // resourceId: its ID in the package
  std::string ResourceID;          // currentResourceId: its ID on the server
  std::string ResourceName;        // resourceName
  std::string ResourceType;        // resourceType: "page" for pages
  int64_t DuringTime = 0;          // duringTime, milliseconds
  std::string Msg;                 // msg, left out of written JSON when empty

  json::Value toJSON() const;
};
Error decodeJSON(const json::Value& v, ImportDetail& out);

// The reply of the package upload.
struct TransferResponse {
  struct Task {
    std::string TaskID;        // taskId
    std::string TemplateName;  // templateName
    bool Result = false;       // result
  };
  struct ErrorInfo {
    int64_t Status = 0;   // status
    std::string Message;  // message
  };
  std::string Result;                    // result
  Task Response;                         // response
  std::optional<ErrorInfo> ServerError;  // error: present when the server refused the upload
};
Error decodeJSON(const json::Value& v, TransferResponse::Task& out);
Error decodeJSON(const json::Value& v, TransferResponse::ErrorInfo& out);
Error decodeJSON(const json::Value& v, TransferResponse& out);

// The reply of the task request.
struct TaskStatus {
  struct TaskResult {
    std::string ImportStatus;                // importStatus
    std::string RunStatus;                   // runStatus
    std::optional<bool> Success;             // success: absent, true or false
    std::optional<bool> Succeed;             // succeed: absent, true or false
    std::vector<ImportDetail> ImportDetails;  // importDetails
  };
  struct Task {
    std::string TaskID;  // taskId
    std::string Status;  // status: "FINISHED" when done
    TaskResult Result;   // result
  };
  std::string Result;  // result
  Task Response;       // response
};
Error decodeJSON(const json::Value& v, TaskStatus::TaskResult& out);
Error decodeJSON(const json::Value& v, TaskStatus::Task& out);
Error decodeJSON(const json::Value& v, TaskStatus& out);

// The end of a finished wait: the reply that said FINISHED and the failure
// diagnostics read from the same reply.
struct importTaskPollResult {
  TaskStatus Task;
  pollutil::taskFailureDiagnostics Diagnostics;
};

// The import wait's budget when the caller's is zero or negative.
inline constexpr Duration kDefaultImportTimeout = std::chrono::minutes(2);

// Uploads the package (through a temporary copy "tarnvue-pkg-*.zip" in a
// run folder of that name in the temporary directory, removed on every
// path; one that a killed run left is removed by the next command), waits
// for the import task
// and reports on `err`: the imported resources, the pages' IDs and
// addresses, and the failure reasons of a failed import. `label` names the
// package in the first line. An upload reply without a task ID fails
// ("missing taskId" with the raw reply); a task ID that cannot be one
// segment of a request path fails before any task request. A finished
// import without any import detail for a package of `resourceCount` > 0
// resources gets a warning line.
// `submitted`, when set, is called once the server has taken the import
// task, before the wait, whatever the wait then brings.
Result<std::vector<ImportDetail>> uploadAndWaitForImport(const importClient& client, const std::string& packageBytes,
                                                         int resourceCount, const std::string& label, Duration timeout,
                                                         const pollutil::Clock& clock, std::ostream& err,
                                                         const std::function<void()>& submitted = {});

// The name of the temporary copy of a package and of its folder.
inline constexpr std::string_view kTempPackagePrefix = "tarnvue-pkg-";

// The same for a package already in a file of a temporary run folder of
// kTempPackagePrefix (package::BuildResourcePackageFile), uploaded from
// there as it is.
Result<std::vector<ImportDetail>> uploadPackageFileAndWaitForImport(const importClient& client,
                                                                    const std::string& packagePath, int resourceCount,
                                                                    const std::string& label, Duration timeout,
                                                                    const pollutil::Clock& clock, std::ostream& err,
                                                                    const std::function<void()>& submitted = {});

// Polls GET /api/task/<taskId> until FINISHED (first interval 1s, at most
// 5s, five failed checks in a row, sign-in failures end it at once). A
// failure state ends it with "task %s: %s" and the reasons; the budget
// running out gives "waiting for task %s: %w (rerun with a larger --timeout
// for big packages)".
Result<importTaskPollResult> pollImportTask(const clifetch::Doer& client, const std::string& taskId, Duration timeout,
                                            const pollutil::Clock& clock);

// Whether a finished import failed as a whole: no task, failed resources,
// success or succeed false, a failure run or import status, or a path of
// error reports or failed items in the reply.
bool importTaskBusinessFailed(const TaskStatus* task, int failedCount, const std::string& errorReportsPath,
                              const std::string& failedItemPath);

// A failed server task as an error: `text`, followed by "\nFailure
// reasons:\n" and the formatted reasons when there are any.
Error taskFailureError(const std::string& text, const std::vector<pollutil::taskFailureReason>& reasons);

// The fatal test of the import wait: sign-in failures.
bool isUnrecoverablePollError(const Error& err);

// The web address of a page: the base address (TARNCTL_BASE_URL, else
// CLIFETCH_BASE_URL, else the client's environment) without user
// information, query, fragment or trailing "/", then "/page/" and the ID.
// Empty without a base or an ID.
std::string pageWebURL(const clifetch::IdentityProvider* client, const std::string& pageId);

// One node of the server's page tree.
struct pageTreeNode {
  std::string ID;                     // id
  bool IsPage = false;                // isPage
  std::string Name;                   // name
  std::vector<pageTreeNode> Contents;  // contents
};
Error decodeJSON(const json::Value& v, pageTreeNode& out);

// GET /api/page-v3 and the root node of its "response". Errors: "fetch page
// tree: %w" (the request) and "parse page tree: %w" (the reply).
Result<pageTreeNode> fetchPageTree(const clifetch::Doer& client);

// GET /api/page-v3 turned into directory ID → directory path, the JSON text
// of [{"dirId","dirName"}, ...] from the root down to the directory.
Result<std::map<std::string, std::string>> fetchPageDirPaths(const clifetch::Doer& client);

// Moves every imported page that has a target directory (looked up by its
// package ID, then by its server ID) into it, printing "Moved page ..." on
// `err`; the failures are gathered into one error after all pages.
Error moveImportedPagesToTargetDirs(const clifetch::Doer& client, const std::vector<ImportDetail>& details,
                                    const std::map<std::string, std::string>& targetDirs, std::ostream& err);

// POST /api/page/<pageId>/move {"parentDirId": dirId}. Blank IDs do nothing.
// A reply with an error message, or a JSON reply whose "result" is not "ok"
// (any case), fails; other replies (non-JSON ones included) are success.
Error movePageToDir(const clifetch::Doer& client, const std::string& pageId, const std::string& dirId);

}  // namespace tv::publish
