// Run folders: made locked and marked, and the one rule by which a later run
// knows one that a stopped run left.
#include "base/run_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <random>

#include "base/format.h"
#include "base/fsutil.h"

namespace tv::files {

namespace {

// The bound of a mark read back: a few bytes more than any mark written.
constexpr size_t kMaxMarkBytes = 256;

// The text of the mark of the folder with this identity.
std::string markText(dev_t dev, ino_t ino) {
  return sprintf("tarnvue run folder: a later tarnvue run removes it once the run that made it is over\n"
                 "folder %d:%d\n",
                 static_cast<unsigned long long>(dev), static_cast<unsigned long long>(ino));
}

std::string randomSuffix() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
  std::string out(6, ' ');
  for (char& c : out) c = kChars[pick(gen)];
  return out;
}

// Writes the mark into the folder open at `dirFd`, whose identity is `st`.
Error writeMark(int dirFd, const struct stat& st, const std::string& dir) {
  const std::string path = joinPath(dir, kRunFolderMark);
  const std::string text = markText(st.st_dev, st.st_ino);
  const int fd = ::openat(dirFd, std::string(kRunFolderMark).c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
  if (fd < 0) return pathError("open", path, errno);
  const ssize_t n = ::write(fd, text.data(), text.size());
  const int code = n < 0 ? errno : EIO;
  if (::close(fd) != 0 || n != static_cast<ssize_t>(text.size())) return pathError("write", path, code);
  return Error();
}

// The rule of run_folder.h for the folder open at `fd` (opened without
// following a link): this user's, with the mark written for it.
bool carriesOwnMark(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  const int mark = ::openat(fd, std::string(kRunFolderMark).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (mark < 0) return false;
  struct stat ms {};
  std::string text(kMaxMarkBytes + 1, '\0');
  ssize_t n = -1;
  if (::fstat(mark, &ms) == 0 && S_ISREG(ms.st_mode)) {
    do {
      n = ::read(mark, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
  }
  ::close(mark);
  if (n < 0) return false;
  text.resize(static_cast<size_t>(n));
  return text == markText(st.st_dev, st.st_ino);
}

// The lock of a folder that a stopped run left, taken; none when the
// folder is not such a one.
std::optional<DirLock> lockIfLeftByStoppedRun(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (!carriesOwnMark(fd)) {
    ::close(fd);
    return std::nullopt;
  }
  Result<DirLock> lock = lockOpenedDir(fd, path);
  if (!lock) return std::nullopt;
  return std::move(*lock);
}

}  // namespace

RunFolder::~RunFolder() {
  // Gone before its lock is given back, unless released.
  if (!RemoveOnExit::path().empty()) (void)removeAll(path_);
}

Result<std::unique_ptr<RunFolder>> makeRunFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), 0700) != 0) return pathError("mkdir", path, errno);
  std::unique_ptr<RunFolder> made(new RunFolder(path));
  // A run clearing leftovers may hold the lock for a moment while it finds
  // the folder unmarked.
  Result<DirLock> lock = lockDir(path, true);
  if (!lock) return lock.error();
  made->lock_ = std::move(*lock);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return pathError("open", path, errno);
  struct stat st {};
  Error e = ::fstat(fd, &st) != 0 ? pathError("stat", path, errno) : writeMark(fd, st, path);
  ::close(fd);
  if (e) return e;
  if (::chmod(path.c_str(), underUmask(mode)) != 0) return pathError("chmod", path, errno);
  return made;
}

Result<std::unique_ptr<RunFolder>> makeUniqueRunFolder(const std::string& parent, std::string_view prefix,
                                                       mode_t mode) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    Result<std::unique_ptr<RunFolder>> made = makeRunFolder(joinPath(parent, std::string(prefix) + randomSuffix()), mode);
    if (made || !isExist(made.error())) return made;
  }
  return pathError("mkdir", joinPath(parent, std::string(prefix) + "*"), EEXIST);
}

bool isLeftByStoppedRun(const std::string& path) { return lockIfLeftByStoppedRun(path).has_value(); }

Result<bool> removeIfLeftByStoppedRun(const std::string& path) {
  std::optional<DirLock> lock = lockIfLeftByStoppedRun(path);
  if (!lock) return false;
  if (Error e = removeAll(path)) return e;
  return true;
}

Result<std::vector<std::string>> removeRunFoldersLeftIn(const std::string& parent,
                                                        const std::function<bool(std::string_view)>& isName) {
  std::vector<std::string> removed;
  Result<std::vector<DirEntry>> entries = readDir(parent);
  if (!entries) {
    if (isNotExist(entries.error())) return removed;
    return entries.error();
  }
  for (const DirEntry& e : *entries) {
    if (!e.isDir || !isName(e.name)) continue;
    const std::string path = joinPath(parent, e.name);
    Result<bool> gone = removeIfLeftByStoppedRun(path);
    if (!gone) return gone.error();
    if (*gone) removed.push_back(path);
  }
  return removed;
}

Result<std::unique_ptr<RunFolder>> makeTempRunFolder(std::string_view prefix) {
  std::string p(prefix);
  if (p.rfind("tarnvue-", 0) != 0) p = "tarnvue-" + p;
  const std::string dir = tempDir();
  // What killed runs of this kind left; a folder that cannot be cleared
  // takes nothing from this run.
  (void)removeRunFoldersLeftIn(dir, [&p](std::string_view name) { return name.starts_with(p); });
  return makeUniqueRunFolder(dir, p, 0700);
}

}  // namespace tv::files
