// Run folders: made locked and marked, and the one rule by which a later run
// knows one that a stopped run left.
#include "base/files/run_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/files/kill_point.h"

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

// True when `path` names, without following a link, the folder open at
// `fd`.
bool namesFolder(const std::string& path, int fd) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISDIR(named.st_mode) &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// A folder that a stopped run left, open and locked: the decision is made
// under the lock, on the folder opened once, so that one put at the path
// meanwhile is never the one judged or removed.
struct LockedLeftover {
  DirLock lock;
  int fd = -1;  // the folder, for what is done in it; the lock keeps its own
  LockedLeftover() = default;
  LockedLeftover(LockedLeftover&& o) noexcept : lock(std::move(o.lock)), fd(o.fd) { o.fd = -1; }
  LockedLeftover(const LockedLeftover&) = delete;
  ~LockedLeftover() {
    if (fd >= 0) ::close(fd);
  }
};

// True when the folder open at `fd` is empty and of this user: a run
// folder whose removal was cut short between its mark and the folder
// itself, or one whose maker had not marked it yet (which then makes
// another under a free name).
bool isEmptyOwnFolder(int fd);

std::optional<LockedLeftover> lockIfLeftByStoppedRun(const std::string& path, bool emptyCounts) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  LockedLeftover held;
  held.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  Result<DirLock> lock = lockOpenedDir(fd, path);  // owns fd from here
  if (held.fd < 0 || !lock) return std::nullopt;
  held.lock = std::move(*lock);
  if (!carriesOwnMark(held.fd) && !(emptyCounts && isEmptyOwnFolder(held.fd))) return std::nullopt;
  if (!namesFolder(path, held.fd)) return std::nullopt;
  return held;
}

// Removes everything in the folder open at `fd`, through it: never by a
// path from outside, never following a link. Folders nested deeper than
// kMaxRemoveDepth are refused.
constexpr int kMaxRemoveDepth = 256;

// The names in the folder open at `fd` (without "." and ".."), sorted;
// a failure as errno.
int namesAt(int fd, std::vector<std::string>& names) {
  // A descriptor of its own: a duplicate would share (and move) the
  // position of `fd`'s reading.
  const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return errno;
  DIR* d = ::fdopendir(listFd);
  if (d == nullptr) {
    const int code = errno;
    ::close(listFd);
    return code;
  }
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) break;
    const std::string_view name(e->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int readErr = errno;
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return readErr;
}

bool isEmptyOwnFolder(int fd) {
  struct stat st {};
  std::vector<std::string> names;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && namesAt(fd, names) == 0 &&
         names.empty();
}

// Removes what the folder open at `fd` holds, but for its entry `keep` when
// given (the mark of a run folder, which goes last).
int removeContentsAt(int fd, int depth, std::string_view keep = {}) {
  if (depth > kMaxRemoveDepth) return ELOOP;
  std::vector<std::string> names;
  if (const int code = namesAt(fd, names)) return code;
  for (const std::string& name : names) {
    if (!keep.empty() && name == keep) continue;
    if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    if (errno != EISDIR && errno != EPERM) return errno;
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return errno;
    const int code = removeContentsAt(sub, depth + 1);
    ::close(sub);
    if (code != 0) return code;
    if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  }
  return 0;
}

// Removes the locked leftover at `path`: its contents through its open
// folder, then the folder itself while the path still names it.
Result<bool> removeLocked(const LockedLeftover& held, const std::string& path) {
  // The mark goes last, so that a removal cut short leaves a folder that
  // the next run knows again.
  if (const int code = removeContentsAt(held.fd, 0, kRunFolderMark)) return pathError("unlinkat", path, code);
  const std::string mark(kRunFolderMark);
  if (::unlinkat(held.fd, mark.c_str(), 0) != 0 && errno != ENOENT) {
    return pathError("unlinkat", joinPath(path, mark), errno);
  }
  if (!namesFolder(path, held.fd)) return false;
  if (::rmdir(path.c_str()) != 0) return pathError("unlinkat", path, errno);
  return true;
}

}  // namespace

RunFolder::RunFolder(const std::string& path) : RemoveOnExit(path, kRunFolderMark), path_(path) {}

RunFolder::~RunFolder() {
  // Gone before its lock is given back, unless released; its mark last.
  removeNow();
}

namespace {

// The folder made at `path` was taken away before its maker held it: a
// run clearing leftovers found it empty and unmarked, as one whose removal
// was cut short, and removed it. A folder under a free name is made instead.
struct FolderVanished : ErrorPayload {};

}  // namespace

Result<std::unique_ptr<RunFolder>> makeRunFolder(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), 0700) != 0) return pathError("mkdir", path, errno);
  std::unique_ptr<RunFolder> made(new RunFolder(path));
  auto vanished = [&] {
    made->release();
    return Error::Typed(pathError("mkdir", path, ENOENT).message(), std::make_shared<const FolderVanished>());
  };
  // A run clearing leftovers may hold the lock for a moment while it finds
  // the folder unmarked.
  Result<DirLock> lock = lockDir(path, true);
  if (!lock) {
    const PathError* p = lock.error().as<PathError>();
    return p != nullptr && p->code == ENOENT ? vanished() : lock.error();
  }
  made->lock_ = std::move(*lock);
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? vanished() : pathError("open", path, errno);
  struct stat st {};
  Error e = ::fstat(fd, &st) != 0 ? pathError("stat", path, errno) : writeMark(fd, st, path);
  ::close(fd);
  if (e) {
    const PathError* p = e.as<PathError>();
    return p != nullptr && p->code == ENOENT ? vanished() : e;
  }
  if (::chmod(path.c_str(), underUmask(mode)) != 0) return pathError("chmod", path, errno);
  return made;
}

Result<std::unique_ptr<RunFolder>> makeUniqueRunFolder(const std::string& parent, std::string_view prefix,
                                                       mode_t mode) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    Result<std::unique_ptr<RunFolder>> made = makeRunFolder(joinPath(parent, std::string(prefix) + randomSuffix()), mode);
    if (made || !(isExist(made.error()) || made.error().as<FolderVanished>() != nullptr)) return made;
  }
  return pathError("mkdir", joinPath(parent, std::string(prefix) + "*"), EEXIST);
}

Error dropRunFolderMark(const RunFolder& folder, const std::string& pathNow) {
  (void)folder;  // held, so that no other run judges the folder meanwhile
  Error e = removeFile(joinPath(pathNow, kRunFolderMark));
  if (e && !isNotExist(e)) return e;
  return Error();
}

Result<bool> removeIfLeftByStoppedRun(const std::string& path) {
  std::optional<LockedLeftover> held = lockIfLeftByStoppedRun(path, false);
  if (!held) return false;
  return removeLocked(*held, path);
}

namespace {

// Calls `clear` for every folder directly in `parent` whose name passes
// `isName` and that a stopped run left, with the folder locked and open; a
// missing parent holds none. The first failure ends the walk.
Error forEachLeftover(const std::string& parent, const std::function<bool(std::string_view)>& isName,
                      const std::function<Error(const LockedLeftover&, const std::string&)>& clear) {
  Result<std::vector<DirEntry>> entries = readDir(parent);
  if (!entries) return isNotExist(entries.error()) ? Error() : entries.error();
  for (const DirEntry& e : *entries) {
    if (!e.isDir || !isName(e.name)) continue;
    const std::string path = joinPath(parent, e.name);
    std::optional<LockedLeftover> held = lockIfLeftByStoppedRun(path, true);
    if (!held) continue;
    if (Error err = clear(*held, path)) return err;
  }
  return Error();
}

}  // namespace

Result<std::vector<std::string>> removeRunFoldersLeftIn(const std::string& parent,
                                                        const std::function<bool(std::string_view)>& isName) {
  std::vector<std::string> removed;
  Error e = forEachLeftover(parent, isName, [&](const LockedLeftover& held, const std::string& path) -> Error {
    Result<bool> gone = removeLocked(held, path);
    if (!gone) return gone.error();
    if (*gone) removed.push_back(path);
    return Error();
  });
  if (e) return e;
  return removed;
}

namespace {

bool isTempRunFolderName(std::string_view name) {
  return std::any_of(kTempRunFolderKinds.begin(), kTempRunFolderKinds.end(),
                     [name](std::string_view kind) { return name.starts_with(kind); });
}

}  // namespace

Result<std::unique_ptr<RunFolder>> makeTempRunFolder(std::string_view prefix) {
  std::string p(prefix);
  if (p.rfind("tarnvue-", 0) != 0) p = "tarnvue-" + p;
  Result<std::string> dir = readyTempDir();
  if (!dir) return dir.error();
  Result<std::unique_ptr<RunFolder>> made = makeUniqueRunFolder(*dir, p, 0700);
  if (made) namedKillPoint("temporary folder made");
  return made;
}

Result<std::vector<std::string>> removeTempRunFoldersLeftByStoppedRuns() {
  return removeRunFoldersLeftIn(tempDir(), isTempRunFolderName);
}

namespace {

// A name a record may hold: one plain entry of the folder.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos && name != kRunFolderMark;
}

}  // namespace

RecordedTemp::~RecordedTemp() {
  if (fd_ >= 0) ::close(fd_);
  if (fileAtPath_) ::unlink(path_.c_str());
  if (onSignal_) onSignal_->release();
  // The record goes last, and while its lock is still held.
  if (record_) (void)removeAll(record_->path());
}

void RecordedTemp::renamedIntoPlace() {
  fileAtPath_ = false;
  if (onSignal_) onSignal_->release();
}

int RecordedTemp::closeFile() {
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

Result<std::unique_ptr<RecordedTemp>> makeRecordedTemp(const std::string& dir,
                                                       const std::function<std::string()>& drawName) {
  std::unique_ptr<RecordedTemp> made(new RecordedTemp());
  Result<std::unique_ptr<RunFolder>> record = makeUniqueRunFolder(dir, kTempRecordPrefix, 0700);
  if (!record) {
    const PathError* p = record.error().as<PathError>();
    return pathError("open", dir, p != nullptr ? p->code : EIO);
  }
  made->record_ = std::move(*record);
  // The record stays on an interrupting signal: the temporary file goes
  // then, and a record of a file that is gone only tells the next run to
  // remove the record.
  made->record_->release();
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const std::string name = drawName();
    if (!isPlainName(name)) return pathError("open", joinPath(dir, name), EINVAL);
    const std::string path = joinPath(dir, name);
    // A name in use is never recorded: a record names only a file that was
    // free when it was written.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return pathError("open", path, errno);
    const std::string entry = joinPath(made->record_->path(), name);
    const int rec = ::open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
    if (rec < 0 || ::close(rec) != 0) return pathError("open", entry, errno);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      made->fd_ = fd;
      made->path_ = path;
      made->fileAtPath_ = true;
      made->onSignal_ = std::make_unique<RemoveOnExit>(path);
      namedKillPoint("temporary file made");
      return made;
    }
    const int code = errno;
    ::unlink(entry.c_str());
    if (code != EEXIST && code != EINTR) return pathError("open", path, code);
  }
  return pathError("open", joinPath(dir, drawName()), EEXIST);
}

Result<std::vector<std::string>> removeTempsLeftByStoppedRuns(const std::string& dir) {
  std::vector<std::string> removed;
  auto isRecord = [](std::string_view name) { return name.starts_with(kTempRecordPrefix); };
  Error e = forEachLeftover(dir, isRecord, [&](const LockedLeftover& held, const std::string& recordPath) -> Error {
    std::vector<std::string> names;
    if (const int code = namesAt(held.fd, names)) return pathError("open", recordPath, code);
    for (const std::string& name : names) {
      struct stat rec {};
      if (!isPlainName(name) || ::fstatat(held.fd, name.c_str(), &rec, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(rec.st_mode)) {
        continue;
      }
      const std::string path = joinPath(dir, name);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid()) {
        continue;
      }
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) return pathError("remove", path, errno);
      removed.push_back(path);
    }
    Result<bool> gone = removeLocked(held, recordPath);
    return gone ? Error() : gone.error();
  });
  if (e) return e;
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace tv::files
