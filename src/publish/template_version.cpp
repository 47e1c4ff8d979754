// The template-version bump and the comment and string scan it relies on.
#include "publish/template_version.h"

#include <re2/re2.h>

#include <charconv>
#include <optional>
#include <set>
#include <ostream>

#include "base/files/dir_lock.h"
#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/files/remove_on_exit.h"
#include "base/unicode.h"
#include "package/template_base.h"
#include "runtime/project_temps.h"

namespace tv::publish {

namespace {

constexpr std::string_view kRegisterCall = "registerComplexReportPro";

bool inside(const std::vector<nonCodeSpan>& spans, size_t offset) {
  for (const nonCodeSpan& s : spans) {
    if (s.from <= offset && offset < s.to) return true;
  }
  return false;
}

size_t countOf(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

std::string versionCall(int64_t version) { return sprintf(".setTemplateVersion(%d)", version); }

struct script {
  std::string path;
  std::string name;
  std::string content;
  // Where a write goes: the path itself, or for a symbolic link the file
  // it leads to.
  std::string writeTo;
  // A link that leads outside the project: never written through.
  bool outside = false;
};

// The top-level script `name` of the project, read through a symbolic link
// too; nothing when it cannot be read (a folder, a pipe, a link to nothing).
std::optional<script> readScript(const std::string& projectDir, const std::string& realDir, const std::string& name) {
  script s{files::joinPath(projectDir, name), name, {}, {}, false};
  s.writeTo = s.path;
  if (files::isSymlink(s.path)) {
    Result<std::string> dest = files::linkDestination(s.path);
    if (!dest) return std::nullopt;
    s.writeTo = *dest;
    s.outside = !files::isWithin(realDir, *dest);
  }
  Result<std::string> content =
      s.outside ? files::readRegularFile(s.path) : files::readRegularFileWithin(projectDir, s.path);
  if (!content) return std::nullopt;
  s.content = std::move(*content);
  return s;
}

}  // namespace

std::vector<nonCodeSpan> scanNonCodeSpans(std::string_view text) {
  enum class State { Code, Line, Block, String };
  std::vector<nonCodeSpan> spans;
  State state = State::Code;
  size_t from = 0;
  char quoteChar = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case State::Code:
        if (c == '"' || c == '\'' || c == '`') {
          state = State::String;
          quoteChar = c;
          from = i;
        } else if (c == '/' && next == '/') {
          state = State::Line;
          from = i++;
        } else if (c == '/' && next == '*') {
          state = State::Block;
          from = i++;
        }
        break;
      case State::Line:
        if (c == '\n') {
          spans.push_back({from, i, 'c'});
          state = State::Code;
        }
        break;
      case State::Block:
        if (c == '*' && next == '/') {
          spans.push_back({from, i + 2, 'c'});
          ++i;
          state = State::Code;
        }
        break;
      case State::String:
        if (c == '\\') {
          ++i;
        } else if (c == quoteChar) {
          spans.push_back({from, i + 1, 's'});
          state = State::Code;
        }
        break;
    }
  }
  if (state == State::Line || state == State::Block) spans.push_back({from, text.size(), 'c'});
  if (state == State::String) spans.push_back({from, text.size(), 's'});
  return spans;
}

std::function<bool(size_t)> nonCodeSpansOf(std::string_view text) {
  return [spans = scanNonCodeSpans(text)](size_t offset) { return inside(spans, offset); };
}

std::string maskNonCodeSpans(std::string_view text, bool blankStrings) {
  std::string out(text);
  for (const nonCodeSpan& s : scanNonCodeSpans(text)) {
    if (s.kind == 's' && !blankStrings) continue;
    for (size_t i = s.from; i < s.to && i < out.size(); ++i) {
      if (out[i] != '\n') out[i] = ' ';
    }
  }
  return out;
}

bool fileSetsCardID(std::string_view text, std::string_view cardID) {
  const RE2 pattern("\\.setId\\(\\s*[\"'`]" + RE2::QuoteMeta(cardID) + "[\"'`]\\s*\\)");
  if (!pattern.ok()) return false;
  const std::vector<nonCodeSpan> spans = scanNonCodeSpans(text);
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  size_t pos = 0;
  while (pos <= text.size() && pattern.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const size_t start = static_cast<size_t>(match.data() - text.data());
    if (!inside(spans, start)) return true;
    pos = start + std::max<size_t>(match.size(), 1);
  }
  return false;
}

templateVersionReplacement replaceTemplateVersionCall(std::string_view text, int64_t version) {
  static const RE2 pattern(R"(\.setTemplateVersion\(\s*(\d+)\s*\))");
  const std::vector<nonCodeSpan> spans = scanNonCodeSpans(text);
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  size_t pos = 0;
  while (pos <= text.size() && pattern.Match(input, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
    const size_t start = static_cast<size_t>(groups[0].data() - text.data());
    pos = start + groups[0].size();
    if (inside(spans, start)) continue;
    int64_t n = 0;
    auto [end, ec] = std::from_chars(groups[1].data(), groups[1].data() + groups[1].size(), n);
    if (ec != std::errc() || end != groups[1].data() + groups[1].size() || n != version) continue;
    std::string out(text.substr(0, start));
    out += versionCall(version + 1);
    out += text.substr(pos);
    return {std::move(out), true};
  }
  return {std::string(text), false};
}

void bumpComplexReportTemplateVersions(const std::string& projectDir,
                                       const std::vector<std::shared_ptr<runtime::ComplexReportProResult>>& reports,
                                       std::ostream& err) {
  if (reports.empty()) return;
  // Never beside a checkout --overwrite or --refresh-base of the project:
  // the bump waits for it.
  Result<files::DirLock> lock = files::lockDir(projectDir, false);
  if (!lock && files::isDirLockBusy(lock.error())) {
    err << sprintf("waiting for another tarnvue run to finish changing %s before the templateVersion bump...\n",
                   projectDir);
    lock = files::lockDir(projectDir, true);
  }
  // A Ctrl-C meanwhile ends the run once the scripts are written.
  files::InterruptsDeferred deferred;
  if (lock) {
    if (Error e = runtime::removeProjectLeftTemps(projectDir, err)) {
      err << sprintf("⚠ templateVersion bump: %v\n", e);
    }
  }
  Result<std::vector<files::DirEntry>> entries = files::readDir(projectDir);
  Result<std::string> realDir = entries ? files::resolveLinks(projectDir) : Result<std::string>(entries.error());
  if (!realDir) {
    err << sprintf("⚠ templateVersion bump: read %s: %v\n", projectDir, realDir.error());
    return;
  }
  std::vector<script> scripts;
  for (const files::DirEntry& e : *entries) {
    if (e.isDir || e.name.size() < 3 || e.name.compare(e.name.size() - 3, 3, ".js") != 0) continue;
    if (std::optional<script> s = readScript(projectDir, *realDir, e.name)) scripts.push_back(std::move(*s));
  }
  // A script linked to a file elsewhere in the project is replaced in that
  // file's folder: what a stopped bump left there goes first.
  if (lock) {
    std::set<std::string> swept;
    for (const script& s : scripts) {
      if (s.outside || s.writeTo == s.path) continue;
      const std::string folder = files::dirName(s.writeTo);
      if (folder == *realDir || !swept.insert(folder).second) continue;
      if (Error e = files::removeLeftTemps(folder, err)) err << sprintf("⚠ templateVersion bump: %v\n", e);
    }
  }

  for (const auto& report : reports) {
    if (report == nullptr || unicode::trimSpace(report->CardID).empty()) continue;
    const std::string& cardID = report->CardID;
    const int64_t n = package::reportTemplateVersion(*report);
    bool handled = false;
    for (script& s : scripts) {
      if (!fileSetsCardID(s.content, cardID)) continue;
      const std::string code = maskNonCodeSpans(s.content, true);
      const size_t registrations = countOf(code, kRegisterCall);
      if (registrations == 0) continue;
      if (registrations > 1) {
        err << sprintf("⚠ %s registers multiple complex reports; bump .setTemplateVersion(%d) for card %s to %d "
                       "manually\n",
                       s.name, n, cardID, n + 1);
        handled = true;
        break;
      }
      templateVersionReplacement r = replaceTemplateVersionCall(s.content, n);
      if (!r.replaced) continue;
      if (s.outside) {
        err << sprintf("⚠ templateVersion bump: %s is a symbolic link leading outside %s (to %s) and is not written "
                       "through; change .setTemplateVersion(%d) to %d in it by hand, or the next publish meets the "
                       "old template cache\n",
                       s.path, projectDir, s.writeTo, n, n + 1);
        handled = true;
        break;
      }
      if (Error e = files::atomicWriteFile(s.writeTo, r.text)) {
        err << sprintf("⚠ templateVersion bump: write %s: %v (原文件未改动；请手动把 .setTemplateVersion(%d) 改为 "
                       "%d，否则下次发布会命中旧模板缓存)\n",
                       s.path, e, n, n + 1);
      } else {
        s.content = std::move(r.text);
        err << sprintf("Bumped %s → %s in %s (card %s); the published version stays %d, the next publish uses %d\n",
                       versionCall(n), versionCall(n + 1), s.name, cardID, n, n + 1);
      }
      handled = true;
      break;
    }
    if (!handled) {
      err << sprintf("⚠ card %s published templateVersion %d, but no .setTemplateVersion(%d) call was found in %s; "
                     "add .setTemplateVersion(%d) before the next template edit to avoid the server-side template "
                     "cache\n",
                     cardID, n, n, projectDir, n + 1);
    }
  }
}

}  // namespace tv::publish
