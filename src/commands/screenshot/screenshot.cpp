// The screenshot command's run: the export request, the wait for the export
// task, the checked download and the header check of the image.
#include "commands/screenshot/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/files/kill_point.h"
#include "base/files/run_folder.h"
#include "base/json/json_format.h"
#include "base/strutil.h"
#include "commands/common/output_file.h"
#include "bridge/clifetch/pathseg.h"
#include "bridge/pollutil/auth_error.h"
#include "bridge/pollutil/poll.h"

namespace tv::commands {

namespace {

// The raw answer quoted in messages: its first 200 bytes and "..." when longer.
std::string truncateRaw(const std::string& raw) {
  if (raw.size() <= 200) return raw;
  return raw.substr(0, 200) + "...";
}

Error typeError(const char* field, const json::Value& v) {
  return errorf("cannot decode %s from %s", field, typeName(v));
}

// The string under `key` of an object (absent and null give ""), or an error
// when it holds something else.
Error stringField(const json::Value& obj, const char* key, std::string& out) {
  const json::Value* v = obj.get(key);
  if (v == nullptr || v->isNull()) return Error();
  if (!v->isString()) return typeError(key, *v);
  out = v->asString();
  return Error();
}

// {"result": string, "response": {"taskId": string, ...}} with the response
// object handed back for further fields.
Error decodeEnvelope(const std::string& raw, json::Value& doc, const json::Value*& response) {
  auto parsed = json::parse(raw);
  if (!parsed.ok()) return parsed.error();
  doc = *parsed;
  response = nullptr;
  if (doc.isNull()) return Error();
  if (!doc.isObject()) return typeError("response envelope", doc);
  std::string result;
  if (Error e = stringField(doc, "result", result)) return e;
  const json::Value* r = doc.get("response");
  if (r == nullptr || r->isNull()) return Error();
  if (!r->isObject()) return typeError("response", *r);
  response = r;
  return Error();
}

std::string orientationBody(const std::string& orientation) {
  json::Value body = json::Value::record();
  body.asObject().set("exportType", "IMAGE");
  body.asObject().set("orientation", orientation.empty() ? "vertical" : orientation);
  body.asObject().set("resourceType", "page");
  return json::writeCompact(body);
}

Result<std::string> submitPrintAsync(const clifetch::Doer& client, const std::string& pageId,
                                     const std::string& orientation) {
  Result<std::string> raw = client.Do("POST", "/api/page/" + pageId + "/print-async", orientationBody(orientation));
  if (!raw) return raw.error();
  json::Value doc;
  const json::Value* response = nullptr;
  std::string taskId;
  Error err = decodeEnvelope(*raw, doc, response);
  if (!err && response != nullptr) err = stringField(*response, "taskId", taskId);
  if (err) return errorf("解析响应失败: %w\n原始响应: %s", err, truncateRaw(*raw));
  if (taskId.empty()) return errorf("服务器未返回任务 ID，原始响应: %s", truncateRaw(*raw));
  // The task ID goes into request paths: it must stay one path segment.
  if (Error e = clifetch::checkPathSegment("task ID", taskId)) return e;
  return taskId;
}

Result<std::string> pollExportTask(const clifetch::Doer& client, const std::string& taskId, Duration timeout,
                                   const Clock& clock, std::ostream& err) {
  pollutil::Options opts;
  opts.timeout = timeout;
  opts.interval = std::chrono::seconds(2);
  opts.maxInterval = std::chrono::seconds(8);
  opts.maxConsecutiveErrors = 4;
  opts.isFatal = pollutil::IsAuthError;
  opts.sleep = clock.sleep;
  opts.now = clock.now;

  std::string filePath;
  Error e = pollutil::Poll(opts, [&]() -> pollutil::CheckResult {
    Result<std::string> raw = client.Do("GET", "/api/task/" + taskId, "");
    if (!raw) return {false, raw.error()};
    json::Value doc;
    const json::Value* response = nullptr;
    std::string status, path;
    Error decodeErr = decodeEnvelope(*raw, doc, response);
    if (!decodeErr && response != nullptr) {
      decodeErr = stringField(*response, "status", status);
      if (!decodeErr) decodeErr = stringField(*response, "filePath", path);
      std::string id;
      if (!decodeErr) decodeErr = stringField(*response, "taskId", id);
    }
    if (decodeErr) return {false, errorf("解析任务状态失败: %w", decodeErr)};
    status = strutil::upper(status);
    if (status == "FINISHED") {
      filePath = path.empty() ? "/export/file/common/" + taskId : path;
      return {true, Error()};
    }
    if (status == "FAILED" || status == "CANCELED" || status == "CANCELLED" || status == "PARTIAL_FAILED") {
      std::string msg = extractErrorMessage(response != nullptr ? response->get("result") : nullptr);
      Error failed = msg.empty() ? errorf("导出任务 %s: %s", taskId, status)
                                 : errorf("导出任务 %s: %s — %s", taskId, status, msg);
      return {false, pollutil::fatalError(failed)};
    }
    err << sprintf("  任务状态: %s ...\n", status);
    return {false, Error()};
  });
  if (e) {
    if (e.is(pollutil::ErrPollingTimedOut())) return errorf("等待超时 (%v)，任务 %s 未完成", timeout, taskId);
    return e;
  }
  return filePath;
}

// A server file path is requested below "/api": it must be absolute and
// must not step out of it.
Error checkServerFilePath(const std::string& path) {
  bool ok = !path.empty() && path[0] == '/';
  for (unsigned char c : path) {
    if (c < 0x20 || c == 0x7f || c == '\\') ok = false;
  }
  size_t start = 0;
  while (ok && start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string seg =
        strutil::lower(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (seg == ".." || seg == "%2e%2e" || seg == ".%2e" || seg == "%2e.") ok = false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!ok) return errorf("服务器返回的文件路径无效: %q", path);
  return Error();
}

// A new empty file beside `target` for the download, ".<name>.download-"
// and six letters and digits, with the permission bits the output file
// would get. It is recorded while it exists (files::makeRecordedTemp), so a
// screenshot killed during the download leaves a file that the next one
// clears, as it clears first what stopped runs left in that folder.
Result<std::unique_ptr<files::RecordedTemp>> makeDownloadTemp(const std::string& target, std::ostream& err) {
  const std::string dir = files::dirName(target);
  (void)files::removeLeftTemps(dir, err);
  const std::string prefix = "." + files::baseName(target) + ".download-";
  Result<std::unique_ptr<files::RecordedTemp>> made = files::makeRecordedTemp(dir, [&prefix] {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    std::string name = prefix;
    for (int i = 0; i < 6; ++i) name += kChars[pick(gen)];
    return name;
  });
  // The message names the output the user gave, not the temporary file.
  if (!made) {
    const files::PathError* p = made.error().as<files::PathError>();
    return files::pathError("open", target, p != nullptr ? p->code : EIO);
  }
  mode_t mode;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode = files::underUmask(0666);
  }
  ::fchmod((*made)->fd(), mode);
  (void)(*made)->closeFile();
  return made;
}

}  // namespace

Error RunScreenshot(const ScreenshotOptions& opts, const ScreenshotDeps& deps) {
  const std::string& pageId = opts.pageId;
  const std::string& format = opts.format;
  std::string formatLower = strutil::lower(format);
  if (formatLower != "png" && formatLower != "image") {
    return errorf("不支持的格式 %q，目前仅支持 png", format);
  }
  std::string output = opts.output;
  if (output.empty()) output = pageId + "." + "png";
  std::string orientation = opts.orientation;
  if (!orientation.empty()) {
    std::string o = strutil::lower(orientation);
    if (o == "portrait" || o == "vertical") {
      orientation = "vertical";
    } else if (o == "landscape" || o == "horizontal") {
      orientation = "horizontal";
    } else {
      return errorf("不支持的方向 %q，可选: vertical, horizontal", orientation);
    }
  }
  // The page ID becomes one segment of a request path.
  if (Error e = clifetch::checkPathSegment("page ID", pageId)) return e;

  Result<std::shared_ptr<const clifetch::DownloadDoer>> client = deps.newClient();
  if (!client) return errorf("初始化 API 客户端失败: %w", client.error());

  Result<std::string> taskId = submitPrintAsync(**client, pageId, orientation);
  if (!taskId) return errorf("提交导出任务失败: %w", taskId.error());
  deps.io.err << sprintf("导出任务已提交: %s\n", *taskId);

  Duration timeout = opts.timeout;
  Result<std::string> filePath = pollExportTask(**client, *taskId, timeout, deps.clock, deps.io.err);
  if (!filePath) return errorf("等待导出任务完成失败: %w", filePath.error());
  deps.io.err << "导出任务已完成，正在下载...\n";

  Result<std::string> absOutput = files::absolutePath(output);
  if (!absOutput) return errorf("解析输出路径失败: %w", absOutput.error());

  if (Error e = checkServerFilePath(*filePath)) return errorf("下载文件失败: %w", e);
  // A device or a pipe is written into; a link at a file output is written
  // through only when it stays in its folder.
  Result<OutputKind> kind = outputKind(*absOutput);
  if (!kind) return errorf("下载文件失败: %w", kind.error());
  const bool stream = *kind == OutputKind::Stream;
  Result<std::string> target = stream ? Result<std::string>(*absOutput) : outputTarget(*absOutput, files::dirName(*absOutput));
  if (!target) return errorf("下载文件失败: %w", target.error());
  // The download lands in a temporary file beside the output (for a device
  // or a pipe, in the temporary folder) and replaces it, or is written into
  // it, only once it has passed the checks, so a failed or bogus download
  // never destroys an existing file.
  Result<std::unique_ptr<files::RecordedTemp>> made =
      makeDownloadTemp(stream ? files::joinPath(files::tempDir(), files::baseName(*target)) : *target, deps.io.err);
  if (!made) return errorf("下载文件失败: %w", made.error());
  const std::string* tmp = &(*made)->path();
  // The temporary file goes with its record on every road out but the
  // rename into place.
  if (Error e = (*client)->DoDownload("POST", "/api" + *filePath, "{\"resourceType\":\"page\"}", *tmp)) {
    return errorf("下载文件失败: %w", e);
  }
  files::namedKillPoint("screenshot downloaded");

  struct stat st {};
  if (::stat(tmp->c_str(), &st) != 0) {
    Error e = files::pathError("stat", *absOutput, errno);
    return errorf("验证下载文件失败: %w", e);
  }
  if (st.st_size == 0) {
    return Error::New("下载的文件为空，可能导出失败");
  }
  if (Error e = validateFileHeader(*tmp, "png")) {
    return errorf("下载的文件不是有效的 %s 格式（可能是认证失败或后端错误页）: %w", "png", e);
  }
  if (stream) {
    Result<std::string> bytes = files::readRegularFile(*tmp);
    Error e = bytes ? files::writeIntoDevice(*target, *bytes) : bytes.error();
    if (e) return errorf("下载文件失败: %w", e);
  } else if (::rename(tmp->c_str(), target->c_str()) != 0) {
    Error e = files::pathError("rename", *absOutput, errno);
    return errorf("下载文件失败: %w", e);
  } else {
    (*made)->renamedIntoPlace();
  }

  deps.io.err << sprintf("已保存到 %s (%d 字节)\n", *absOutput, static_cast<int64_t>(st.st_size));
  deps.io.out << *absOutput << "\n";
  return Error();
}

std::string extractErrorMessage(const json::Value* result) {
  if (result == nullptr || result->isNull()) return "";
  if (result->isString()) return result->asString();
  if (!result->isObject()) return json::writeCompact(*result);
  for (const char* key : {"message", "error"}) {
    const json::Value* v = result->get(key);
    if (v != nullptr && v->isString() && !v->asString().empty()) return v->asString();
  }
  const json::Value* inner = result->get("result");
  if (inner != nullptr && inner->isObject()) {
    const json::Value* v = inner->get("message");
    if (v != nullptr && v->isString() && !v->asString().empty()) return v->asString();
  }
  return "";
}

Error validateFileHeader(const std::string& path, const std::string& format) {
  // Non-blocking: a pipe put at the path gives nothing instead of hanging.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return files::pathError("open", path, errno);
  unsigned char buf[8];
  ssize_t n = ::read(fd, buf, sizeof buf);
  ::close(fd);
  if (n < 4) return Error::New("文件过小或无法读取");
  if (strutil::lower(format) == "png" && !(buf[0] == 0x89 && buf[1] == 'P' && buf[2] == 'N' && buf[3] == 'G')) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", buf[0], buf[1], buf[2], buf[3]);
    return errorf("文件不是有效的 PNG 格式 (magic bytes: %s)", std::string(hex));
  }
  return Error();
}

}  // namespace tv::commands
