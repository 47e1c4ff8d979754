// Directory listings with entry types, and stat, for the script runner.
#include "runner/exporter/script_paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "shared/base/fsutil.h"

namespace tv::exporter {

Result<std::vector<DirEntry>> listDirectory(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return fs::pathError("open", dir, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and only a failure sets errno, so it is
    // cleared before each call.
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) {
        // Saved first because closedir may overwrite errno.
        int code = errno;
        ::closedir(d);
        return fs::pathError("readdirent", dir, code);
      }
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems report no type. lstat looks at the entry itself, so a link is neither
    // directory nor regular file; if lstat fails, the entry is still listed with both flags false.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(fs::joinPath(dir, name).c_str(), &st) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    entries.push_back(DirEntry{std::move(name), type == DT_DIR, type == DT_REG});
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<PathKind> statPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // Only ENOENT means missing; a path that runs through a regular file gives ENOTDIR and is
    // returned as an error.
    if (errno == ENOENT) return PathKind::Missing;
    return fs::pathError("stat", path, errno);
  }
  return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::File;
}

}  // namespace tv::exporter
