// Generation placeholders left in a project.
#include "publish/placeholders.h"

#include <re2/re2.h>

#include <set>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/strutil.h"

namespace tv::publish {

namespace {

const RE2& placeholderPattern() {
  static const RE2 re("(__[A-Z][A-Z0-9_]*__)");
  return re;
}

bool scanned(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = strutil::lower(name.substr(dot));
  return ext == ".js" || ext == ".json" || ext == ".html" || ext == ".css";
}

void walk(runtime::Project& project, const std::string& root, const std::string& dir, std::set<std::string>& entries) {
  Result<const std::vector<files::DirEntry>*> listing = project.entries(dir);
  if (!listing) return;
  for (const auto& e : **listing) {
    const std::string path = files::joinPath(dir, e.name);
    if (e.isDir) {
      walk(project, root, path, entries);
      continue;
    }
    if (!e.isRegular || !scanned(e.name)) continue;
    Result<std::string> text = project.text(path);
    if (!text) continue;
    Result<std::string> rel = files::relativePath(root, path);
    const std::string shown = rel ? *rel : path;
    re2::StringPiece input(*text);
    std::string match;
    while (RE2::FindAndConsume(&input, placeholderPattern(), &match)) entries.insert(shown + ": " + match);
  }
}

}  // namespace

Error refuseUnsubstitutedPlaceholders(const std::string& projectDir) {
  runtime::Project project(projectDir);
  return refuseUnsubstitutedPlaceholders(project);
}

Error refuseUnsubstitutedPlaceholders(runtime::Project& project) {
  const std::string& projectDir = project.path();
  std::set<std::string> found;  // byte order, each pair of file and placeholder once
  walk(project, projectDir, projectDir, found);
  if (found.empty()) return Error();
  std::vector<std::string> entries(found.begin(), found.end());
  if (entries.size() > 6) {
    size_t more = entries.size() - 6;
    entries.resize(6);
    entries.push_back(sprintf("…（另有 %d 处）", more));
  }
  return errorf(
      "工程里还有未被替换的生成占位符，发布会得到一个「能打开但功能是坏的」页面：\n  %s\n"
      "这类 id 由编排器在发布前填入（brixmv 用 `rigbay brixmv-apply -mode online -publish`）。\n"
      "请走编排器发布，不要手工把 id 填进去。",
      strutil::join(entries, "\n  "));
}

}  // namespace tv::publish
