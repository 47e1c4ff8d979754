// The project description of one command.
#include "runtime/project.h"

#include <algorithm>

#include "base/format.h"
#include "runtime/project_swap.h"

namespace tv::runtime {

// The pointer leads into the map's own node, which later insertions of other folders do not move,
// so it holds as long as the Project. noteWritten changes that same vector in place, so positions
// and iterators into it do not outlast such a call.
Result<const std::vector<files::DirEntry>*> Project::entries(const std::string& dir) {
  const std::string key = files::cleanPath(dir);
  auto it = listings_.find(key);
  if (it == listings_.end()) it = listings_.emplace(key, files::readDir(dir)).first;
  if (!it->second.ok()) return it->second.error();
  return &*it->second;
}

Result<MultiSubdirProject> Project::layout(const std::string& dir) {
  const std::string key = files::cleanPath(dir);
  auto it = layouts_.find(key);
  if (it != layouts_.end()) return it->second;
  // Comes before the listing, so an interrupted swap is reported rather than a read error it may
  // have caused. The refusal is kept like any other result.
  if (Error e = swapCheck(dir)) return layouts_.emplace(key, Result<MultiSubdirProject>(e)).first->second;
  Result<const std::vector<files::DirEntry>*> listed = entries(dir);
  Result<MultiSubdirProject> made = listed.ok() ? Result<MultiSubdirProject>(DetectMultiSubdirProject(dir, **listed))
                                                : tv::errorf("read directory %s: %w", dir, listed.error());
  // Every subproject is looked at before anything of the project is used,
  // so that a half-replaced one stops the command with its own message
  // rather than with what its missing files make of the others.
  if (made.ok() && made->isMulti) {
    for (const std::string& sub : made->subdirs) {
      if (Error e = swapCheck(files::joinPath(dir, sub))) {
        made = Result<MultiSubdirProject>(e);
        break;
      }
    }
  }
  return layouts_.emplace(key, std::move(made)).first->second;
}

Result<std::vector<std::string>> Project::scripts(const std::string& dir) {
  const std::string key = files::cleanPath(dir);
  auto it = orders_.find(key);
  if (it != orders_.end()) return it->second;
  if (Error e = swapCheck(dir)) return orders_.emplace(key, Result<std::vector<std::string>>(e)).first->second;
  Result<const std::vector<files::DirEntry>*> listed = entries(dir);
  Result<std::vector<std::string>> made = listed.ok() ? orderedScriptFiles(dir, **listed)
                                                      : tv::errorf("read directory %s: %w", dir, listed.error());
  return orders_.emplace(key, std::move(made)).first->second;
}

const std::string& Project::top() const {
  // A directory is its own top, while a script "proj/a.js" gives "proj". Worked out once, at the
  // first call that needs it.
  if (!top_) top_ = files::isDir(path_) ? files::cleanPath(path_) : files::cleanPath(files::dirName(path_));
  return *top_;
}

Error Project::swapCheck(const std::string& dir) {
  const std::string key = files::cleanPath(dir);
  auto it = swapChecks_.find(key);
  if (it == swapChecks_.end()) it = swapChecks_.emplace(key, checkNoUnfinishedCheckoutSwap(dir)).first;
  return it->second;
}

bool Project::keeps(const std::string& path) const {
  const std::string_view name(path);
  if (name.size() < 3 || name.substr(name.size() - 3) != ".js") return false;
  const std::string& top = this->top();
  const std::string folder = files::cleanPath(files::dirName(path));
  // With "proj" as top, "proj/a.js" and "proj/sub/b.js" are kept, but "proj/sub/lib/c.js" is not,
  // as its folder's parent is "proj/sub".
  return folder == top || files::cleanPath(files::dirName(folder)) == top;
}

Result<std::string> Project::text(const std::string& path) {
  if (auto it = texts_.find(path); it != texts_.end()) return it->second;
  Result<std::string> read = files::readFile(path);
  // Only a successful read is kept, so a file that failed is tried again next time. The key is the
  // path as given, not cleaned.
  if (read.ok() && keeps(path)) texts_.emplace(path, *read);
  return read;
}

Result<std::string> Project::runText(const std::string& path) {
  // A text the scans read past the run's bound is read again, so the run
  // meets its own refusal.
  if (auto it = texts_.find(path); it != texts_.end() && int64_t(it->second.size()) <= files::kMaxNamedFileBytes) {
    return it->second;
  }
  Result<std::string> read = files::readRegularFile(path);
  // Kept without asking keeps(), since the run asked for it; assigning replaces a text over the
  // bound that text() may have left here.
  if (read.ok()) texts_.insert_or_assign(path, *read);
  return read;
}

void Project::noteWritten(const std::string& path) {
  const std::string dir = files::cleanPath(files::dirName(path));
  const std::string name = files::baseName(path);
  // Texts are stored under whatever spelling the caller used, so both the cleaned path and the
  // given one are dropped.
  texts_.erase(files::cleanPath(path));
  texts_.erase(path);
  layouts_.erase(dir);
  orders_.erase(dir);
  auto it = listings_.find(dir);
  // With no listing yet there is nothing to patch, as entries() will read the folder with the new
  // file in it. A kept failure stays.
  if (it == listings_.end() || !it->second.ok()) return;
  std::vector<files::DirEntry>& list = *it->second;
  // The search relies on the listing being sorted by name, and inserting at the place found keeps
  // it so. A name already there is overwritten, not listed twice.
  auto at = std::lower_bound(list.begin(), list.end(), name,
                             [](const files::DirEntry& e, const std::string& n) { return e.name < n; });
  files::DirEntry entry;
  entry.name = name;
  entry.isRegular = true;
  if (at != list.end() && at->name == name) {
    *at = entry;
  } else {
    list.insert(at, entry);
  }
}

}  // namespace tv::runtime
