// Run order of a project directory and multi-subdirectory detection.
#include "runtime/script_order.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "base/files/fsutil.h"
#include "base/format.h"

namespace tv::runtime {

namespace {

bool hasSuffix(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// What a directory entry is with symbolic links followed.
enum class Target { File, Directory, Nowhere, Other };

Target targetOf(const std::string& dir, const files::DirEntry& e) {
  if (e.isRegular) return Target::File;
  if (e.isDir) return Target::Directory;
  struct stat st {};
  if (::stat(files::joinPath(dir, e.name).c_str(), &st) != 0) {
    // Any other failure shows when the file is read.
    return errno == ENOENT || errno == ELOOP ? Target::Nowhere : Target::File;
  }
  if (S_ISREG(st.st_mode)) return Target::File;
  if (S_ISDIR(st.st_mode)) return Target::Directory;
  return Target::Other;
}

}  // namespace

Result<std::vector<std::string>> orderedScriptFiles(const std::string& dir) {
  Result<std::vector<files::DirEntry>> entries = files::readDir(dir);
  if (!entries.ok()) return tv::errorf("read directory %s: %w", dir, entries.error());
  return orderedScriptFiles(dir, *entries);
}

Result<std::vector<std::string>> orderedScriptFiles(const std::string& dir, const std::vector<files::DirEntry>& entries) {
  // Classes in run order: the four snapshots, cards, selectors, others, page.
  enum Class { Schema, Metrics, Params, Theme, Card, Selector, Other, Page, ClassCount };
  std::vector<std::string> classes[ClassCount];
  for (const files::DirEntry& e : entries) {
    if (e.isDir || !hasSuffix(e.name, ".js")) continue;
    // A link to a script is the script; a script that cannot be read as a
    // file is an error rather than a card silently missing.
    switch (targetOf(dir, e)) {
      case Target::File:
        break;
      case Target::Directory:
        continue;
      case Target::Nowhere:
        return tv::errorf("script %s is a symbolic link that leads nowhere", files::joinPath(dir, e.name));
      case Target::Other:
        return tv::errorf("script %s is not a regular file", files::joinPath(dir, e.name));
    }
    Class c = Other;
    if (e.name == "schema.js") {
      c = Schema;
    } else if (e.name == "metrics.js") {
      c = Metrics;
    } else if (e.name == "dynamic-parameters.js") {
      c = Params;
    } else if (e.name == "theme-colors.js") {
      c = Theme;
    } else if (e.name == "page.js") {
      c = Page;
    } else if (hasPrefix(e.name, "card_")) {
      c = Card;
    } else if (hasPrefix(e.name, "selector_")) {
      c = Selector;
    }
    classes[c].push_back(e.name);
  }
  std::vector<std::string> order;
  for (auto& names : classes) {
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) order.push_back(files::joinPath(dir, name));
  }
  return order;
}

Result<MultiSubdirProject> DetectMultiSubdirProject(const std::string& dir) {
  Result<std::vector<files::DirEntry>> entries = files::readDir(dir);
  if (!entries.ok()) return tv::errorf("read directory %s: %w", dir, entries.error());
  return DetectMultiSubdirProject(dir, *entries);
}

MultiSubdirProject DetectMultiSubdirProject(const std::string& dir, const std::vector<files::DirEntry>& entries) {
  std::vector<std::string> candidates;
  bool projectScripts = false;
  for (const files::DirEntry& e : entries) {
    if (e.isDir) {
      if (!hasPrefix(e.name, ".") && e.name != "charts" && e.name != "node_modules") {
        candidates.push_back(e.name);
      }
      continue;
    }
    // Links count as what they lead to; an entry that is no file at all
    // still marks a single project, whose run then reports it.
    if (hasSuffix(e.name, ".js") && (e.name == "schema.js" || hasPrefix(e.name, "card_")) &&
        targetOf(dir, e) != Target::Directory) {
      projectScripts = true;
    }
  }
  MultiSubdirProject out;
  if (candidates.empty() || projectScripts) return out;
  std::sort(candidates.begin(), candidates.end());
  out.isMulti = true;
  out.subdirs = std::move(candidates);
  return out;
}

}  // namespace tv::runtime
