// The template version of a report's base snapshot and the stale-base warning.
#include "package/template_base.h"

#include <ostream>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"
#include "runtime/project_swap.h"

namespace tv::package {

namespace {

bool blank(std::string_view s) { return unicode::trimSpace(s).empty(); }

// The version below props.complexReportProConfig.templateVersion of an
// object: none when a step is absent or null; an error when a step is not
// an object or the version not a whole number.
Result<std::optional<int64_t>> versionBelowProps(const json::Value& holder, const std::string& label) {
  const json::Value* at = &holder;
  std::string path = label;
  // Each step checks that the current value is an object before looking below it, and `path` grows
  // alongside so an error names the exact spot, such as "content.props". A null or absent step
  // ends the walk with an empty optional and no error, which lets the caller try its next source.
  for (const char* key : {"props", "complexReportProConfig", "templateVersion"}) {
    if (!at->isObject()) return errorf("decode %s: expected object, got %s", path, json::kindName(*at));
    at = at->get(key);
    path += std::string(".") + key;
    if (at == nullptr || at->isNull()) return std::optional<int64_t>();
  }
  std::optional<int64_t> version = json::intFromInterface(*at);
  if (!version) return errorf("decode %s: expected integer, got %s", path, formatValue(*at));
  return version;
}

}  // namespace

int64_t reportTemplateVersion(const runtime::ComplexReportProResult& report) { return report.TemplateVersion; }

// Gives "" when the workbook is not an object or its path is not a string; warnStaleTemplateBases
// takes a blank result to mean that the report has no template base and skips it.
std::string reportWorkbookTemplatePath(const runtime::ComplexReportProResult& report) {
  if (!report.Workbook.isObject()) return "";
  const json::Value* path = report.Workbook.get("templatePath");
  return path != nullptr && path->isString() ? path->asString() : std::string();
}

std::string reportSourceDir(const runtime::ComplexReportProResult& report) { return report.SourceDir; }

Result<int64_t> templateBaseVersion(const std::string& basePath, const std::string& dir) {
  std::string path(unicode::trimSpace(basePath));
  // The empty test comes first because path[0] is read right after it. An empty base path is
  // joined to `dir` like a relative one.
  if (path.empty() || path[0] != '/') path = files::joinPath(dir, path);
  Result<std::string> bytes = files::readRegularFileWithin(dir.empty() ? std::string(".") : dir, path);
  if (!bytes) return bytes.error();
  return templateBaseVersionOf(*bytes, basePath);
}

Result<int64_t> templateBaseVersionOf(std::string_view bytes, const std::string& basePath) {
  Result<json::Value> doc = json::parse(bytes);
  if (!doc) return doc.error();
  if (!doc->isObject()) return errorf("decode base %s: expected object, got %s", basePath, json::kindName(*doc));
  // `body` starts as the whole document and is replaced by the first non-null member of the two,
  // "response" before "result", so a bare card snapshot and a wrapped reply are read the same way.
  json::Value body = *doc;
  for (const char* key : {"response", "result"}) {
    const json::Value* inner = doc->get(key);
    if (inner != nullptr && !inner->isNull()) {
      body = *inner;
      break;
    }
  }
  if (!body.isObject()) return errorf("decode base %s: expected object, got %s", basePath, json::kindName(body));
  // A malformed version path in `content` is returned as an error at once, while an absent version
  // falls through to `meta`.
  if (const json::Value* content = body.get("content"); content != nullptr && !content->isNull()) {
    auto version = versionBelowProps(*content, "content");
    if (!version) return version.error();
    if (*version) return **version;
  }
  if (const json::Value* meta = body.get("meta"); meta != nullptr && meta->isString() && !meta->asString().empty()) {
    Result<json::Value> decoded = json::parse(meta->asString());
    // Unlike `content`, a `meta` text that does not decode or holds a malformed version adds no
    // error of its own; the function ends with the general "has no" error below.
    if (decoded && decoded->isObject()) {
      auto version = versionBelowProps(*decoded, "meta");
      if (version && *version) return **version;
    }
  }
  return errorf("base %s has no complexReportProConfig.templateVersion", basePath);
}

void warnStaleTemplateBases(const runtime::RunResults& results, std::ostream& err) {
  // The placeholder stays in the printed command when no page has a usable ID; otherwise the first
  // non-blank one is quoted for the shell.
  std::string pageID = "<pageId>";
  for (const auto& page : results.Pages) {
    if (page != nullptr && !blank(page->PgID)) {
      pageID = runtime::shellWord(page->PgID);
      break;
    }
  }
  for (const auto& report : results.ComplexReports) {
    if (report == nullptr || blank(report->BasePath) || blank(reportWorkbookTemplatePath(*report))) continue;
    const std::string sourceDir = reportSourceDir(*report);
    const std::string dir = blank(sourceDir) ? results.ScriptDir : sourceDir;
    Result<int64_t> base = templateBaseVersion(report->BasePath, dir);
    if (!base) continue;
    const int64_t publish = reportTemplateVersion(*report);
    // A base one version behind is the normal state before a publish: base 4 and publish 5 stay
    // silent. Base 3 and publish 6 warn, and the message counts 6 - 3 - 1 = 2 earlier rounds.
    if (*base + 1 >= publish) continue;
    err << sprintf(
        "⚠ card %s (%s): 本地模板基底快照已落后于线上（base v%d，工程即将发布 v%d，说明此前已发布过 %d 轮）。\n"
        "  基底编辑的发布结果 = 本地 templates/ 快照 + 当前 JS 里的全部 editSheet 操作；\n"
        "  若上一轮已发布的操作不在当前 JS 中，它们将从线上静默消失。\n"
        "  请确认操作已累积保留；或运行 `tarnvue checkout %s -d <dir> --refresh-base` "
        "刷新基底后，删除已发布的旧操作再写新增量。\n",
        report->CardID, report->Name, *base, publish, publish - *base - 1, pageID);
  }
}

}  // namespace tv::package
