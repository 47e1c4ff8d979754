// The package upload, the import-task wait, the report of the import, page
// addresses, directory paths of the page tree and page moves.
#include "publish/import.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "base/files/fsutil.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/files/run_folder.h"
#include "base/strutil.h"
#include "bridge/clifetch/base_url.h"
#include "bridge/clifetch/pathseg.h"
#include "bridge/pollutil/auth_error.h"

namespace tv::publish {

namespace {

// "true", "false" or "unset" for a three-state flag.
std::string boolWord(const std::optional<bool>& b) {
  // An absent flag stays apart from a false one, because importTaskBusinessFailed counts a present
  // false as a failure and lets an absent flag pass.
  if (!b.has_value()) return "unset";
  return *b ? "true" : "false";
}

// Writes the package into a new temporary file "tarnvue-pkg-*.zip"; its path
// comes back only when the whole package was written. The file stands in a
// run folder of the same name (base/files/run_folder.h), which goes with
// everything in it from its creation on, a failed write or an interruption
// included; a killed run's folder is cleared by the next command.
Error writeTempPackage(const std::string& bytes, std::string& path, std::unique_ptr<files::RunFolder>& folder) {
  if (Result<std::string> dir = files::readyTempDir(); !dir) return dir.error();
  Result<std::unique_ptr<files::RunFolder>> made = files::makeTempRunFolder(kTempPackagePrefix);
  if (!made) return errorf("create temp file: %w", made.error());
  // The caller owns the folder from here on, before the file is opened, so each later error return
  // leaves the half-written copy in a folder the caller removes by letting go of it.
  folder = std::move(*made);
  // The file takes the folder's own name: a folder "tarnvue-pkg-42" holds "tarnvue-pkg-42.zip".
  const std::string name = files::joinPath(folder->path(), files::baseName(folder->path()) + ".zip");
  // O_EXCL fails on an existing name instead of writing into it, O_NOFOLLOW refuses a symbolic
  // link as the last component, O_CLOEXEC keeps the descriptor out of executed child programs, and
  // 0600 limits access to the owner.
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errorf("create temp file: %w", files::pathError("open", name, errno));
  path = name;
  size_t off = 0;
  // A single write may take fewer bytes than asked. With 10 bytes and a first write of 4, `off`
  // becomes 4 and the next call asks for the remaining 6. An empty package skips the loop and
  // leaves an empty file.
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    // An interrupted call wrote nothing, so it is repeated at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands in for it. The error is built before the close,
      // which could change errno.
      Error cause = files::pathError("write", name, n < 0 ? errno : EIO);
      ::close(fd);
      return errorf("write temp file: %w", cause);
    }
    off += size_t(n);
  }
  // Some file systems report a failed write first at close, so the package counts as written after
  // this check and not before.
  if (::close(fd) != 0) return errorf("write temp file: %w", files::pathError("close", name, errno));
  return Error();
}

// Broken JSON and JSON of the wrong shape come back through the same error, which
// uploadFileAndWait wraps together with the raw reply.
Result<TransferResponse> parseTransferResponse(const std::string& raw) {
  Result<json::Value> doc = json::parse(raw);
  if (!doc) return doc.error();
  TransferResponse resp;
  if (Error e = decodeJSON(*doc, resp)) return e;
  return resp;
}

// The values of the task line: status, success, succeed, runStatus, importStatus.
std::string taskLineValues(const TaskStatus& task) {
  const auto& r = task.Response.Result;
  return sprintf("status=%s success=%s succeed=%s runStatus=%s importStatus=%s", task.Response.Status,
                 boolWord(r.Success), boolWord(r.Succeed), r.RunStatus, r.ImportStatus);
}

}  // namespace

// ---- records ---------------------------------------------------------------------

json::Value ImportDetail::toJSON() const {
  // The two IDs change names on the way out: OriginalResourceID is written as "resourceId" and
  // ResourceID as "currentResourceId". decodeJSON below reads the same pairs, so both must change
  // together.
  json::Object rec = json::Object::record();
  rec.set("succeed", Succeed);
  rec.set("resourceId", OriginalResourceID);
  rec.set("currentResourceId", ResourceID);
  rec.set("resourceName", ResourceName);
  rec.set("resourceType", ResourceType);
  rec.set("duringTime", DuringTime);
  if (!Msg.empty()) rec.set("msg", Msg);
  return json::Value(std::move(rec));
}

Error decodeJSON(const json::Value& v, ImportDetail& out) {
  // Resetting first keeps values of an earlier decode out of a reused object.
  out = ImportDetail{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "ImportDetail", obj)) return err;
  json::FieldReader r(obj, "ImportDetail");
  r.boolean("succeed", out.Succeed)
      .str("resourceId", out.OriginalResourceID)
      .str("currentResourceId", out.ResourceID)
      .str("resourceName", out.ResourceName)
      .str("resourceType", out.ResourceType)
      .integer("duringTime", out.DuringTime)
      .str("msg", out.Msg);
  return r.error();
}

// This part does not reset `out` itself; the TransferResponse decoder resets the whole reply
// before its reader gets here.
Error decodeJSON(const json::Value& v, TransferResponse::Task& out) {
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "TransferResponse.response", obj)) return err;
  json::FieldReader r(obj, "TransferResponse.response");
  r.str("taskId", out.TaskID).str("templateName", out.TemplateName).boolean("result", out.Result);
  return r.error();
}

Error decodeJSON(const json::Value& v, TransferResponse::ErrorInfo& out) {
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "TransferResponse.error", obj)) return err;
  json::FieldReader r(obj, "TransferResponse.error");
  r.integer("status", out.Status).str("message", out.Message);
  return r.error();
}

// Success and Succeed are optionals, so a key the server left out remains distinguishable from an
// explicit false. The verdict on the import depends on that difference.
Error decodeJSON(const json::Value& v, TaskStatus::TaskResult& out) {
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "TaskStatus.response.result", obj)) return err;
  json::FieldReader r(obj, "TaskStatus.response.result");
  r.str("importStatus", out.ImportStatus)
      .str("runStatus", out.RunStatus)
      .boolean("success", out.Success)
      .boolean("succeed", out.Succeed)
      .recordList("importDetails", out.ImportDetails);
  return r.error();
}

Error decodeJSON(const json::Value& v, TaskStatus::Task& out) {
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "TaskStatus.response", obj)) return err;
  json::FieldReader r(obj, "TaskStatus.response");
  r.str("taskId", out.TaskID).str("status", out.Status).record("result", out.Result);
  return r.error();
}

Error decodeJSON(const json::Value& v, TransferResponse& out) {
  out = TransferResponse{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "TransferResponse", obj)) return err;
  json::FieldReader r(obj, "TransferResponse");
  r.str("result", out.Result).record("response", out.Response);
  // "error" is read by hand because its mere presence has a meaning: a null or absent member
  // leaves ServerError unset, while a decoded one makes uploadFileAndWait treat the upload as
  // refused. `obj` can be null even after recordObject succeeded, hence the test. An error already
  // found in the other fields wins over this one.
  if (obj != nullptr) {
    const json::Value* e = obj->find("error");
    if (e != nullptr && !e->isNull() && !r.error()) {
      TransferResponse::ErrorInfo info;
      if (Error err = decodeJSON(*e, info)) return json::fieldError("TransferResponse", "error", err);
      out.ServerError = info;
    }
  }
  return r.error();
}

Error decodeJSON(const json::Value& v, TaskStatus& out) {
  // This reset also covers the nested Task and TaskResult, whose decoders do not reset their
  // targets.
  out = TaskStatus{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "TaskStatus", obj)) return err;
  json::FieldReader r(obj, "TaskStatus");
  r.str("result", out.Result).record("response", out.Response);
  return r.error();
}

// ---- upload and wait -----------------------------------------------------------------

namespace {

// The upload of the package file at `tempPath` and the wait for its import.
Result<std::vector<ImportDetail>> uploadFileAndWait(const importClient& client, const std::string& tempPath,
                                                   int resourceCount, Duration timeout, const pollutil::Clock& clock,
                                                   std::ostream& err, const std::function<void()>& submitted) {
  // The client gets the path and not the bytes, so the file has to stay in place during this call.
  // Both callers keep it at least until this function returns.
  Result<std::string> raw =
      client.DoMultipartWithHeaders("POST", "/api/manual/template/transfer", {{"new-file", tempPath}}, {}, {});
  if (!raw) return errorf("upload: %w", raw.error());
  Result<TransferResponse> resp = parseTransferResponse(*raw);
  if (!resp) return errorf("parse upload response: %w\nraw: %s", resp.error(), *raw);
  // This comes before the task ID test, so a refused upload is reported with the server's own
  // message instead of as a missing taskId.
  if (resp->ServerError) return errorf("upload error: %s", resp->ServerError->Message);
  const std::string taskId = resp->Response.TaskID;
  // Without a task there is nothing to wait for: the upload was not accepted.
  if (taskId.empty()) return errorf("upload response missing taskId\nraw: %s", *raw);
  // The ID comes from the server and is put unescaped into "/api/task/<taskId>" by pollImportTask.
  // The check also stands before `submitted`, so the callback does not run for an ID that cannot
  // be polled.
  if (Error e = clifetch::checkPathSegment("import task ID", taskId)) return errorf("%w\nraw: %s", e, *raw);
  err << sprintf("Import task submitted (taskId: %s), waiting...\n", taskId);
  if (submitted) submitted();

  // Duration(1) is one tick, so the test catches zero and all negative budgets; a budget of 0
  // becomes two minutes.
  if (timeout < Duration(1)) timeout = kDefaultImportTimeout;
  // Success here means that the task reached FINISHED, not that its resources were imported. The
  // details, flags and diagnostics below decide that.
  Result<importTaskPollResult> polled = pollImportTask(client, taskId, timeout, clock);
  if (!polled) return errorf("import failed: %w", polled.error());
  const TaskStatus& task = polled->Task;
  const std::vector<ImportDetail>& details = task.Response.Result.ImportDetails;

  // `failed` feeds the summary line, the verdict and the final error. Three details with one
  // failure print "Import finished: 2 succeeded, 1 failed".
  int succeeded = 0, failed = 0;
  for (const auto& d : details) {
    if (d.Succeed) {
      ++succeeded;
      err << sprintf("  ✓ %s (%s) %dms\n", d.ResourceName, d.ResourceType, d.DuringTime);
    } else {
      ++failed;
    }
  }
  err << sprintf("Import finished: %d succeeded", succeeded);
  if (failed > 0) err << sprintf(", %d failed", failed);
  err << "\n";
  // A second pass puts the page addresses after the summary line. They use ResourceID, the ID on
  // the server, since the package's ID may differ from it.
  for (const auto& d : details) {
    if (!d.Succeed || d.ResourceType != "page") continue;
    err << sprintf("Page ID: %s\n", d.ResourceID);
    std::string url = pageWebURL(&client, d.ResourceID);
    if (!url.empty()) err << sprintf("Page URL: %s\n", url);
  }
  // A package that held resources but came back without any import detail
  // cannot be confirmed as imported.
  if (details.empty() && resourceCount > 0) {
    // The warning does not change the verdict: without any other sign of failure the function
    // still returns the empty list as a success.
    err << sprintf(
        "⚠ import task %s finished without import details for the %d resource(s) of the package; check on the "
        "server that they were imported\n",
        taskId, resourceCount);
  }

  const auto& diag = polled->Diagnostics;
  // The verdict is taken before any error is returned, so that the reasons reach `err` first.
  bool businessFailed = importTaskBusinessFailed(&task, failed, diag.ErrorReportsPath, diag.FailedItemPath);
  if (businessFailed) {
    err << "Failure reasons:\n";
    std::string reasons = pollutil::formatTaskFailureReasons(diag.Reasons);
    if (!reasons.empty()) {
      err << reasons << "\n";
    } else {
      // Without parsed reasons the raw task values stand in, for example "status=FINISHED
      // success=false succeed=unset runStatus= importStatus=".
      err << "  - task: " << taskLineValues(task) << "\n";
    }
  }
  // Any failed resource also makes businessFailed true, so the order of these two tests selects
  // the message with the count over the general one.
  if (failed > 0) return errorf("%d resource(s) failed to import", failed);
  if (businessFailed) {
    return errorf("import task %s reported failure (%s)", taskId, taskLineValues(task));
  }
  // Reaching this line means `failed` is 0, so each returned detail has Succeed set.
  return details;
}

}  // namespace

Result<std::vector<ImportDetail>> uploadAndWaitForImport(const importClient& client, const std::string& packageBytes,
                                                         int resourceCount, const std::string& label, Duration timeout,
                                                         const pollutil::Clock& clock, std::ostream& err,
                                                         const std::function<void()>& submitted) {
  err << sprintf("Uploading %s ...\n", label);
  std::string tempPath;
  // The copy goes whatever happens next, a failed write or a signal included.
  std::unique_ptr<files::RunFolder> removeTemp;
  if (Error written = writeTempPackage(packageBytes, tempPath, removeTemp)) return written;
  // `removeTemp` lives until this call has returned, so the file is there for the whole upload and
  // wait.
  return uploadFileAndWait(client, tempPath, resourceCount, timeout, clock, err, submitted);
}

Result<std::vector<ImportDetail>> uploadPackageFileAndWaitForImport(const importClient& client,
                                                                    const std::string& packagePath, int resourceCount,
                                                                    const std::string& label, Duration timeout,
                                                                    const pollutil::Clock& clock, std::ostream& err,
                                                                    const std::function<void()>& submitted) {
  err << sprintf("Uploading %s ...\n", label);
  // Nothing here owns the file or its folder; the caller must keep both until this returns.
  return uploadFileAndWait(client, packagePath, resourceCount, timeout, clock, err, submitted);
}

Result<importTaskPollResult> pollImportTask(const clifetch::Doer& client, const std::string& taskId, Duration timeout,
                                            const pollutil::Clock& clock) {
  pollutil::Options opts;
  // The budget is taken as given. The default for zero and negative values is applied in
  // uploadFileAndWait, so a direct caller has to pass a positive one.
  opts.timeout = timeout;
  opts.interval = std::chrono::seconds(1);
  opts.maxInterval = std::chrono::seconds(5);
  opts.maxConsecutiveErrors = 5;
  opts.isFatal = isUnrecoverablePollError;
  opts.sleep = clock.sleep;
  opts.now = clock.now;

  importTaskPollResult result;
  // Each check answers in one of four ways: done, an ordinary error that counts toward the limit
  // of five in a row, a fatal error that ends the wait, or neither, which means ask again.
  Error err = pollutil::Poll(opts, [&]() -> pollutil::CheckResult {
    Result<std::string> raw = client.Do("GET", "/api/task/" + taskId, "");
    if (!raw) return {false, raw.error()};
    Result<json::Value> doc = json::parse(*raw);
    TaskStatus task;
    Error decoded = doc ? decodeJSON(*doc, task) : doc.error();
    if (decoded) return {false, errorf("parse task status: %w", decoded)};
    // The diagnostics are read from the raw reply before the state is judged, because both the
    // finished and the failed branch need them.
    pollutil::taskFailureDiagnostics diag = pollutil::parseTaskFailureDiagnostics(*raw);
    // Case and surrounding blanks do not matter: " finished " compares as "FINISHED".
    std::string state = strutil::upper(strutil::trimAsciiSpace(task.Response.Status));
    if (state == "FINISHED") {
      // `task` and `diag` end with this check, so they move into the outer result. It is filled in
      // this branch alone and is returned only when Poll gives no error.
      result = importTaskPollResult{std::move(task), std::move(diag)};
      return {true, Error()};
    }
    if (pollutil::isTaskFailureStatus(state)) {
      // A failed task will not recover, so the error is marked fatal; as an ordinary one it would
      // be polled again.
      return {false, pollutil::fatalError(taskFailureError(sprintf("task %s: %s", taskId, state), diag.Reasons))};
    }
    return {false, Error()};
  });
  if (err) {
    if (err.is(pollutil::ErrPollingTimedOut())) {
      return errorf("waiting for task %s: %w (rerun with a larger --timeout for big packages)", taskId, err);
    }
    return err;
  }
  return result;
}

bool importTaskBusinessFailed(const TaskStatus* task, int failedCount, const std::string& errorReportsPath,
                              const std::string& failedItemPath) {
  if (task == nullptr) return true;
  if (failedCount > 0) return true;
  const auto& r = task->Response.Result;
  // Only an explicit false counts. A reply with neither flag is judged by the failed count, the
  // statuses and the paths.
  if (r.Success.has_value() && !*r.Success) return true;
  if (r.Succeed.has_value() && !*r.Succeed) return true;
  if (pollutil::isTaskFailureStatus(r.RunStatus) || pollutil::isTaskFailureStatus(r.ImportStatus)) return true;
  // One path is enough for a failure, even when both flags are true.
  return !errorReportsPath.empty() || !failedItemPath.empty();
}

Error taskFailureError(const std::string& text, const std::vector<pollutil::taskFailureReason>& reasons) {
  std::string formatted = pollutil::formatTaskFailureReasons(reasons);
  return Error::New(formatted.empty() ? text : text + "\nFailure reasons:\n" + formatted);
}

bool isUnrecoverablePollError(const Error& err) { return pollutil::IsAuthError(err); }

// ---- page addresses, page tree and moves -------------------------------------------------

std::string pageWebURL(const clifetch::IdentityProvider* client, const std::string& pageId) {
  std::string base;
  // The first variable with a non-blank value wins. One set to blanks trims to "" and is passed
  // over like an unset one.
  for (const char* name : {"TARNCTL_BASE_URL", "CLIFETCH_BASE_URL"}) {
    const char* v = ::getenv(name);
    if (v != nullptr) base = strutil::trimAsciiSpace(v);
    if (!base.empty()) break;
  }
  if (base.empty() && client != nullptr) base = strutil::trimAsciiSpace(client->EnvironmentIdentity().BaseURL);
  // Sign-in data, queries and fragments of a configured address never reach the output.
  base = clifetch::cleanBaseURL(base);
  // The test follows the cleaning, so a base that cleaning leaves empty gives no address either.
  if (base.empty() || pageId.empty()) return "";
  return base + "/page/" + pageId;
}

Error decodeJSON(const json::Value& v, pageTreeNode& out) {
  out = pageTreeNode{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "pageTreeNode", obj)) return err;
  json::FieldReader r(obj, "pageTreeNode");
  // recordList brings each child back to this decoder, so the recursion goes as deep as the tree.
  r.str("id", out.ID).boolean("isPage", out.IsPage).str("name", out.Name).recordList("contents", out.Contents);
  return r.error();
}

Result<pageTreeNode> fetchPageTree(const clifetch::Doer& client) {
  Result<std::string> raw = client.Do("GET", "/api/page-v3", "");
  if (!raw) return errorf("fetch page tree: %w", raw.error());
  Result<json::Value> doc = json::parse(*raw);
  if (!doc) return errorf("parse page tree: %w", doc.error());
  const json::Object* obj = nullptr;
  pageTreeNode root;
  Error decoded = json::recordObject(*doc, "pageTree", obj);
  if (!decoded) {
    json::FieldReader r(obj, "pageTree");
    r.record("response", root);
    decoded = r.error();
  }
  if (decoded) return errorf("parse page tree: %w", decoded);
  // A root with an empty ID is no error at this level: fetchPageDirPaths rejects it, while
  // sameNamePageWarnings can still walk its contents.
  return root;
}

namespace {

void walkDirPaths(const pageTreeNode& node, const json::Array& ancestors, std::map<std::string, std::string>& out) {
  // Each node extends its own copy, so siblings do not see one another's steps. For directory a
  // "Sales" under root r "Root" the text is
  // [{"dirId":"r","dirName":"Root"},{"dirId":"a","dirName":"Sales"}].
  json::Array path = ancestors;
  json::Object step = json::Object::record();
  step.set("dirId", node.ID);
  step.set("dirName", node.Name);
  path.push_back(json::Value(std::move(step)));
  out[node.ID] = json::writeCompact(json::Value(path));
  for (const auto& child : node.Contents) {
    // Skipping a child skips everything below it too, so a directory under an unnamed one gets no
    // path.
    if (child.ID.empty() || child.Name.empty() || child.IsPage) continue;
    walkDirPaths(child, path, out);
  }
}

}  // namespace

Result<std::map<std::string, std::string>> fetchPageDirPaths(const clifetch::Doer& client) {
  Result<pageTreeNode> root = fetchPageTree(client);
  if (!root) return root.error();
  // The root's step opens every path, so without its ID none of them would be usable.
  if (root->ID.empty()) return Error::New("page tree missing root id");
  std::map<std::string, std::string> out;
  walkDirPaths(*root, json::Array{}, out);
  return out;
}

Error moveImportedPagesToTargetDirs(const clifetch::Doer& client, const std::vector<ImportDetail>& details,
                                    const std::map<std::string, std::string>& targetDirs, std::ostream& err) {
  std::vector<std::string> failures;
  for (const auto& d : details) {
    if (d.ResourceType != "page" || !d.Succeed) continue;
    auto target = targetDirs.find(d.OriginalResourceID);
    if (target == targetDirs.end()) target = targetDirs.find(d.ResourceID);
    if (target == targetDirs.end()) continue;
    const std::string& dirId = target->second;
    // The move addresses the page by its server ID; the package ID is a fallback for details that
    // carry no other.
    std::string pageId = !d.ResourceID.empty() ? d.ResourceID : d.OriginalResourceID;
    if (pageId.empty()) {
      failures.push_back(sprintf("missing page id for target dir %s", dirId));
      continue;
    }
    // One failed move does not stop the others; it is noted and the loop goes on.
    if (Error e = movePageToDir(client, pageId, dirId)) {
      failures.push_back(sprintf("%s -> %s (%v)", pageId, dirId, e));
      continue;
    }
    err << sprintf("Moved page %s into dir %s\n", pageId, dirId);
  }
  if (failures.empty()) return Error();
  return errorf("import succeeded, but failed to move %d page(s): %s", failures.size(), strutil::join(failures, "; "));
}

Error movePageToDir(const clifetch::Doer& client, const std::string& pageId, const std::string& dirId) {
  if (strutil::trimAsciiSpace(pageId).empty() || strutil::trimAsciiSpace(dirId).empty()) return Error();
  // Only the page ID becomes part of the path. The directory ID travels in the JSON body and needs
  // no such check.
  if (Error e = clifetch::checkPathSegment("page ID", pageId)) return e;
  json::Object body = json::Object::record();
  body.set("parentDirId", dirId);
  Result<std::string> raw = client.Do("POST", "/api/page/" + pageId + "/move", json::writeCompact(json::Value(body)));
  if (!raw) return errorf("move page: %w", raw.error());
  std::string reply = strutil::trimAsciiSpace(*raw);
  if (reply.empty()) return Error();
  Result<json::Value> doc = json::parse(reply);
  if (!doc || !doc->isObject()) return Error();  // a reply that is no JSON object says nothing more
  const json::Object& obj = doc->asObject();
  // An error object without a message does not fail by itself; the "result" test below still
  // applies.
  if (const json::Object* e = json::objectMember(obj, "error")) {
    std::string message = json::stringMember(*e, "message");
    if (!message.empty()) return errorf("move page error: %s", message);
  }
  // The server also refuses inside a successful reply: {"result":"fail","message":...}.
  const json::Value* result = obj.find("result");
  // "OK" and "ok" pass, "fail" does not. A missing or non-string "result" counts as success.
  // Without a message the error text reads "result=fail".
  if (result != nullptr && result->isString() && strutil::lower(result->asString()) != "ok") {
    std::string message = json::stringMember(obj, "message");
    if (message.empty()) message = sprintf("result=%s", result->asString());
    return errorf("move page error: %s", message);
  }
  return Error();
}

}  // namespace tv::publish
