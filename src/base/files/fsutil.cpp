// File-system helpers over POSIX calls, with error texts in the form
// "<op> <path>: <message>" and lexical path handling on slash-separated paths.
#include "base/files/fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <ostream>
#include <random>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/format.h"
#include "base/files/kill_point.h"
#include "base/files/run_folder.h"
#include "base/strutil.h"

namespace tv::files {

namespace {

// Wraps POSIX file calls so that failures come back as Error values carrying the operation, path
// and errno, which the predicates test by code. The readers of regular files open without
// blocking, check type and size on the descriptor, and note the file's identity in a process-wide
// set that wasReadThisRun queries. Whole-file replacement goes through AtomicFileWriter, which
// fills a recorded temporary file in the target's folder and renames it over the target in
// commit(). Lexical path functions work on text alone, while resolveLinks and linkDestination ask
// the system.
bool hasCode(const Error& e, int code) {
  const PathError* p = e.as<PathError>();
  return p != nullptr && p->code == code;
}

// The engine is per thread, so calls need no lock.
uint32_t randomNumber() {
  thread_local std::mt19937 gen{std::random_device{}()};
  return static_cast<uint32_t>(gen());
}

// An unset variable and one set to nothing both give an empty string, so callers treat them alike.
std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string systemMessage(int code) {
  std::string msg = std::generic_category().message(code);
  // A capital followed by another capital is taken for an acronym and kept; otherwise the first
  // letter is lowered, so "Is a directory" becomes "is a directory" and reads on after the colon
  // in pathError.
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z' && !(msg.size() > 1 && msg[1] >= 'A' && msg[1] <= 'Z')) {
    msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  }
  return msg;
}

// One code feeds both the payload, which isNotExist and its siblings compare, and the text, so
// callers never need to parse a message to learn the kind of failure.
Error pathError(std::string op, std::string path, int code) {
  auto payload = std::make_shared<PathError>();
  payload->op = op;
  payload->path = path;
  payload->code = code;
  std::string msg = op + " " + path + ": " + systemMessage(code);
  return Error::Typed(std::move(msg), std::move(payload));
}

bool isNotExist(const Error& e) { return hasCode(e, ENOENT); }
// POSIX lets rmdir, and a rename onto a filled directory, report either of the two codes.
bool isExist(const Error& e) { return hasCode(e, EEXIST) || hasCode(e, ENOTEMPTY); }
bool isPermission(const Error& e) { return hasCode(e, EACCES) || hasCode(e, EPERM); }

// ---- lexical paths --------------------------------------------------------------

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  // r reads the input. dotdot is the length of out that a ".." may not cut into: 1 for the root
  // slash, 0 for a relative path, or the end of the ".." elements already kept.
  size_t r = 0, dotdot = 0;
  if (rooted) {
    out.push_back('/');
    r = dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      // Taking a final lone dot here also means that the next branch can read path[r + 1] without
      // running past the end.
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      // Drops the last element and its slash: for "a/b/../c" out goes from "a/b" to "a/" to "a",
      // and the next element makes it "a/c". At the root there is nothing to drop, so "/../a"
      // gives "/a".
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && out.back() != '/') out.pop_back();
        if (out.size() > dotdot && out.back() == '/') out.pop_back();
        // out now ends before the removed element's slash (or at dotdot).
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        // Raising the floor keeps a later ".." from removing this one: "../../a" stays as it is.
        dotdot = out.size();
      }
    } else {
      // The root's own slash is in out already, and a relative path must not start with one.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

// Empty elements add no slash, so "" and "a" give "a" and not "/a". With nothing but empty
// elements the result is empty, where cleanPath alone would give ".".
std::string joinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (auto e : elems) {
    if (e.empty()) continue;
    if (any) joined.push_back('/');
    joined.append(e);
    any = true;
  }
  if (!any) return "";
  return cleanPath(joined);
}

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  size_t i = path.rfind('/');
  if (i != std::string_view::npos) path = path.substr(i + 1);
  // Trailing slashes were cut above, so "a/b/" gives "b", and a path made only of slashes ends up
  // empty here.
  if (path.empty()) return "/";
  return std::string(path);
}

// Takes what follows the last slash or backslash; a path ending in one gives an empty name, unlike
// baseName.
std::string baseNameAnySeparator(std::string_view path) {
  size_t i = path.find_last_of("/\\");
  return std::string(i == std::string_view::npos ? path : path.substr(i + 1));
}

std::string dirName(std::string_view path) {
  size_t i = path.rfind('/');
  if (i == std::string_view::npos) return ".";
  // The slash stays in the cut, so "/a" gives "/"; without it the empty rest would be cleaned to
  // ".".
  return cleanPath(path.substr(0, i + 1));
}

bool isAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> absolutePath(const std::string& path) {
  if (isAbs(path)) return cleanPath(path);
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return pathError("getwd", ".", errno);
  return joinPath(cwd, path);
}

Result<std::string> relativePath(std::string_view basePath, std::string_view targPath) {
  std::string base = cleanPath(basePath);
  std::string targ = cleanPath(targPath);
  auto fail = [&] {
    return Error::New("Rel: can't make " + std::string(targPath) + " relative to " + std::string(basePath));
  };
  if (targ == base) return std::string(".");
  // "." has no element to step up from, so it counts as an empty base.
  if (base == ".") base.clear();
  bool baseSlashed = !base.empty() && base[0] == '/';
  bool targSlashed = !targ.empty() && targ[0] == '/';
  // A rooted and a relative path have no common start unless the working directory is known, which
  // this lexical function does not ask for.
  if (baseSlashed != targSlashed) return fail();
  const size_t bl = base.size(), tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  // Walks both paths element by element while they agree; b0 and t0 end at the first elements that
  // differ. The loop must end, because equal paths returned above, so one side differs or runs out
  // first.
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // A base that goes on with ".." leads to a folder whose name is unknown, so no path back down
  // from it can be written.
  if (base.compare(b0, bi - b0, "..") == 0) return fail();
  if (b0 != bl) {
    // One step up for the first unshared element and one for each slash after it. From "a/b/c" to
    // "a/d" b0 is 2, "b/c" holds one slash, and the result is "../../d".
    size_t seps = static_cast<size_t>(std::count(base.begin() + static_cast<long>(b0), base.end(), '/'));
    std::string out = "..";
    for (size_t k = 0; k < seps; ++k) out += "/..";
    if (t0 != tl) {
      out.push_back('/');
      out.append(targ, t0, std::string::npos);
    }
    return out;
  }
  return targ.substr(t0);
}

bool isWithin(std::string_view dir, std::string_view path) {
  if (isAbs(dir) != isAbs(path)) return false;
  auto rel = relativePath(dir, path);
  if (!rel.ok()) return false;
  const std::string& r = *rel;
  // The directory itself does not count as within, so a caller that accepts it must compare for
  // equality too.
  if (r == "." || r == "..") return false;
  // The slash is part of the test because a file may be named "..a", which is no step up.
  if (r.size() >= 3 && r.compare(0, 3, "../") == 0) return false;
  return true;
}

// ---- files ----------------------------------------------------------------------

namespace {

// The files this process has read: device, inode and the time of the
// inode's last change, so that an inode freed and given to a new file does
// not count as read.
using fileIdentity = std::tuple<dev_t, ino_t, time_t, long>;

fileIdentity identityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

struct readFiles {
  std::mutex mu;
  std::set<fileIdentity> ids;
};

readFiles& filesRead() {
  static readFiles* r = new readFiles;  // never destroyed: readers may run until exit
  return *r;
}

}  // namespace

void noteFileRead(const struct stat& st) {
  readFiles& r = filesRead();
  std::lock_guard<std::mutex> hold(r.mu);
  r.ids.insert(identityOf(st));
}

// Asks by identity and not by name, so a file read under one path is found under another that
// leads to it. A later change of content or mode moves the change time, and the file then no
// longer counts as read. A failed stat gives false.
bool wasReadThisRun(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  readFiles& r = filesRead();
  std::lock_guard<std::mutex> hold(r.mu);
  return r.ids.count(identityOf(st)) != 0;
}

namespace {

// Tells a path that leads out of its directory from other read failures, for isOutsideDir.
struct OutsideDirError : ErrorPayload {};

// Adds O_CLOEXEC, so that programs started by this process do not inherit the descriptor, and
// repeats an open that a signal broke off.
int openRetrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

Error fileTooLarge(const std::string& path, int64_t maxBytes) {
  return Error::New("read " + path + ": file is larger than " + std::to_string(maxBytes) + " bytes");
}

// Appends the rest of the open file to `data`; with a maxBytes of 0 or more,
// a file holding more bytes than that fails.
// Hands what is left of an open file to `sink` as it is read, failing
// once more than maxBytes (< 0: no bound) came in all.
Error readRest(int fd, const std::string& path, const PieceSink& sink, int64_t maxBytes) {
  char buf[65536];
  int64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return pathError("read", path, errno);
    }
    if (n == 0) return Error();
    // Tested before the sink is called, so the piece that crosses the bound is not handed on,
    // though earlier ones were. With a bound of 10 and 8 bytes read, a piece of 2 passes and one
    // of 3 fails.
    if (maxBytes >= 0 && total + n > maxBytes) return fileTooLarge(path, maxBytes);
    total += n;
    sink(std::string_view(buf, static_cast<size_t>(n)));
  }
}

Error readRest(int fd, const std::string& path, std::string& data, int64_t maxBytes) {
  return readRest(fd, path, [&](std::string_view piece) { data.append(piece); }, maxBytes);
}

// What the one reader asks of an open file before it reads a byte: a
// regular file of at most maxBytes, its status left in `st`.
Error checkOpenedRegular(int fd, const std::string& path, int64_t maxBytes, struct stat& st) {
  // Asking the descriptor and not the path means that the file checked is the one read, whatever
  // the name leads to by then.
  if (::fstat(fd, &st) != 0) return pathError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return Error::New("read " + path + ": not a regular file");
  // Here a negative bound does not mean "no bound", as it does in readRest: even an empty file
  // would exceed it.
  if (st.st_size > maxBytes) return fileTooLarge(path, maxBytes);
  return Error();
}

// Reads an open regular file of at most maxBytes to its end, handing it to
// `sink` as it comes, and closes it; one byte more than the bound tells a
// file that grew past it since fstat. `sized` is told its size first.
Error readOpenedBounded(int fd, const std::string& path, int64_t maxBytes, const std::function<void(size_t)>& sized,
                        const PieceSink& sink) {
  // Closes fd on each way out, failed checks included, so a caller that has handed it over must
  // not close it.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (Error e = checkOpenedRegular(fd, path, maxBytes, st)) return e;
  // Only a hint for reserving memory: the file may still grow or shrink before its end is read.
  sized(static_cast<size_t>(st.st_size));
  if (Error e = readRest(fd, path, sink, maxBytes)) return e;
  // Noted once the whole file was read, but with the status from before, so a file changed during
  // the read has another change time and does not count as read.
  noteFileRead(st);
  return Error();
}

Result<std::string> readOpenedBounded(int fd, const std::string& path, int64_t maxBytes) {
  std::string data;
  if (Error e = readOpenedBounded(
          fd, path, maxBytes, [&](size_t size) { data.reserve(size); },
          [&](std::string_view piece) { data.append(piece); })) {
    return e;
  }
  return data;
}

}  // namespace

// c_str() would end at the NUL and the system would open a different, shorter path. The message
// spells the NUL as a backslash and 0 so that the whole path stays visible.
Error checkNoNUL(const std::string& path) {
  if (path.find('\0') == std::string::npos) return Error();
  std::string shown;
  for (char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return Error::New("open " + shown + ": path holds a NUL character");
}

Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes) {
  if (Error e = checkNoNUL(path)) return e;
  // Non-blocking, so that opening a pipe with no writer does not hang; the
  // type is checked on the opened file before anything is read.
  int fd = openRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return pathError("open", path, errno);
  return readOpenedBounded(fd, path, maxBytes);
}

Result<std::string> readFile(const std::string& path) { return readRegularFile(path); }

// The sink may have received pieces before a failure, so what it gathered is complete only when no
// error is returned.
Error readRegularFileInPieces(const std::string& path, const PieceSink& sink, int64_t maxBytes) {
  if (Error e = checkNoNUL(path)) return e;
  int fd = openRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return pathError("open", path, errno);
  return readOpenedBounded(fd, path, maxBytes, [](size_t) {}, sink);
}

Result<RegularFileReader> RegularFileReader::open(const std::string& path, int64_t maxBytes) {
  if (Error e = checkNoNUL(path)) return e;
  RegularFileReader reader;
  // From here the reader's destructor closes the descriptor on each early return.
  reader.fd_ = openRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (reader.fd_ < 0) return pathError("open", path, errno);
  reader.path_ = path;
  reader.maxBytes_ = maxBytes;
  struct stat st {};
  if (Error e = checkOpenedRegular(reader.fd_, path, maxBytes, st)) return e;
  reader.size_ = st.st_size;
  // Noted at opening, before a byte is read, since the caller decides how far to read.
  noteFileRead(st);
  return reader;
}

// The source is left with fd_ at -1, so its destructor closes nothing and its read() fails as
// closed.
RegularFileReader::RegularFileReader(RegularFileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      size_(other.size_),
      maxBytes_(other.maxBytes_),
      total_(other.total_) {}

RegularFileReader& RegularFileReader::operator=(RegularFileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    size_ = other.size_;
    maxBytes_ = other.maxBytes_;
    total_ = other.total_;
  }
  return *this;
}

RegularFileReader::~RegularFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Makes one successful system call at most, so fewer than n bytes is no sign of the end; a result
// of 0 for a non-zero n is.
Result<size_t> RegularFileReader::read(char* out, size_t n) {
  if (fd_ < 0) return Error::New("read " + path_ + ": file is closed");
  for (;;) {
    const ssize_t got = ::read(fd_, out, n);
    if (got < 0) {
      if (errno == EINTR) continue;
      return pathError("read", path_, errno);
    }
    // total_ runs over all calls, so the bound holds for the whole file and not for one piece. It
    // catches a file that grew after open() checked its size.
    if (maxBytes_ >= 0 && total_ + got > maxBytes_) return fileTooLarge(path_, maxBytes_);
    total_ += got;
    return static_cast<size_t>(got);
  }
}

Result<std::string> readNamedInput(const std::string& path) {
  if (Error e = checkNoNUL(path)) return e;
  // Opened without blocking, as readRegularFile does; a stream is then read
  // blocking, since the user named it to be read.
  int fd = openRetrying(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return pathError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first, as close may overwrite errno.
    const int code = errno;
    ::close(fd);
    return pathError("stat", path, code);
  }
  // A terminal counts as a stream. Other character devices go to readOpenedBounded, which refuses
  // them as not regular.
  const bool stream = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd));
  if (!stream) return readOpenedBounded(fd, path, kMaxNamedFileBytes);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const int flags = ::fcntl(fd, F_GETFL);
  // Left non-blocking, a read from a pipe whose writer has sent nothing yet would fail with
  // EAGAIN, and readRest would report that as an error.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return pathError("read", path, errno);
  std::string data;
  if (Error e = readRest(fd, path, data, kMaxNamedFileBytes)) return e;
  return data;
}

Result<std::string> readRegularFileWithin(const std::string& dir, const std::string& path, int64_t maxBytes) {
  if (Error e = checkNoNUL(path)) return e;
  // Both sides are resolved before they are compared, because isWithin works on text alone and
  // would not notice a link inside dir that points elsewhere.
  Result<std::string> realDir = resolveLinks(dir);
  if (!realDir) return realDir.error();
  Result<std::string> realPath = resolveLinks(path);
  if (!realPath) return realPath.error();
  // isWithin refuses equal paths, hence the separate test.
  if (*realPath != *realDir && !isWithin(*realDir, *realPath)) {
    return Error::Typed(path + " lies outside " + dir, std::make_shared<OutsideDirError>());
  }
  // The resolved path holds no links; should its last element have become
  // one since, the open fails instead of following it. Non-blocking, so
  // that a pipe put there does not hang the open.
  int fd = openRetrying(*realPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return pathError("open", path, errno);
  return readOpenedBounded(fd, path, maxBytes);
}

bool isOutsideDir(const Error& e) { return e.as<OutsideDirError>() != nullptr; }

namespace {

// Writes all bytes; returns 0 or errno.
int writeAll(int fd, std::string_view data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than offered; the next round sends the rest.
    off += static_cast<size_t>(n);
  }
  return 0;
}

// Writes the parts in order, many to a system call; returns 0 or errno.
int writeAllParts(int fd, std::span<const std::string_view> parts) {
  // Bounds the array on the stack and keeps each call below the limit of 1024 buffers that Linux
  // sets for writev.
  constexpr size_t kBatch = 512;
  size_t at = 0;     // the first part not wholly written
  size_t done = 0;   // bytes of that part already written
  while (at < parts.size()) {
    struct iovec iov[kBatch];
    int count = 0;
    for (size_t i = at; i < parts.size() && count < int(kBatch); ++i) {
      const size_t skip = i == at ? done : 0;
      if (parts[i].size() == skip) continue;
      iov[count].iov_base = const_cast<char*>(parts[i].data() + skip);
      iov[count].iov_len = parts[i].size() - skip;
      ++count;
    }
    // Only empty parts are left; a writev of no buffers would make no progress.
    if (count == 0) return 0;
    ssize_t n = ::writev(fd, iov, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    size_t left = static_cast<size_t>(n);
    // Turns the byte count into a position. With parts of 3, 0 and 5 bytes and n = 4, the first
    // two are passed and done becomes 1, so the next round starts at the second byte of the third
    // part.
    while (at < parts.size() && left >= parts[at].size() - done) {
      left -= parts[at].size() - done;
      done = 0;
      ++at;
    }
    done += left;
  }
  return 0;
}

}  // namespace

Error writeFile(const std::string& path, std::string_view data, mode_t mode) {
  return writeFile(
      path,
      [&](const PieceSink& sink) {
        sink(data);
        return Error();
      },
      mode);
}

// Truncates the file at opening, before `write` has produced anything, so a failure leaves it
// empty or cut short; the atomic writers keep the old content instead. `mode` matters only when
// the file is created, and the umask still applies to it.
Error writeFile(const std::string& path, const PieceWriter& write, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return pathError("open", path, errno);
  int code = 0;
  Error made = write([&](std::string_view piece) {
    // Keeps the first errno and skips later pieces, which would otherwise land after a gap.
    if (code == 0) code = writeAll(fd, piece);
  });
  if (made || code != 0) {
    ::close(fd);
    return made ? made : pathError("write", path, code);
  }
  // Some file systems report a delayed write failure only at close, so its result counts as part
  // of the write.
  if (::close(fd) != 0) return pathError("close", path, errno);
  return Error();
}

Error createFileExclusive(const std::string& path, std::string_view data, mode_t mode) {
  // With O_EXCL the open fails with EEXIST when anything has the name already, even a dangling
  // link.
  int fd = openRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0) return pathError("open", path, errno);
  int code = writeAll(fd, data);
  const char* op = "write";
  // open cuts the mode by the umask; fchmod sets the bits exactly as asked.
  if (code == 0 && ::fchmod(fd, mode) != 0) {
    code = errno;
    op = "chmod";
  }
  if (::close(fd) != 0 && code == 0) {
    code = errno;
    op = "close";
  }
  // The file was created by this call, so removing it after a failure takes away nothing that was
  // there before.
  if (code != 0) {
    ::unlink(path.c_str());
    return pathError(op, path, code);
  }
  return Error();
}

// Compares spellings only: "/dev/stdout", "/dev/fd/1" and "/proc/self/fd/1" give 1, while a link
// to one of them gives -1.
int standardStreamDescriptor(std::string_view path) {
  for (int fd : {1, 2}) {
    const std::string n = std::to_string(fd);
    if (path == (fd == 1 ? "/dev/stdout" : "/dev/stderr") || path == "/dev/fd/" + n || path == "/proc/self/fd/" + n) {
      return fd;
    }
  }
  return -1;
}

Error writeIntoDevice(const std::string& path, std::string_view data) {
  return writeIntoDevice(path, [&](const PieceSink& sink) {
    sink(data);
    return Error();
  });
}

Error writeIntoDevice(const std::string& path, const PieceWriter& write) {
  if (Error e = checkNoNUL(path)) return e;
  int code = 0;
  if (const int stream = standardStreamDescriptor(path); stream >= 0) {
    // Reopening the name would start a file a shell opened for us over at
    // its first byte (and lose `>>`'s appending): the descriptor itself is
    // written, after the text the streams still hold for it.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    Error made = write([&](std::string_view piece) {
      if (code == 0) code = writeAll(stream, piece);
    });
    // The stream's descriptor stays open on each return here, since the process goes on using it.
    if (made) return made;
    if (code != 0) return pathError("write", path, code);
    return Error();
  }
  // No O_CREAT and no O_TRUNC: what is there is written into, nothing made.
  int fd = openRetrying(path, O_WRONLY | O_NOCTTY);
  if (fd < 0) return pathError("open", path, errno);
  struct stat st {};
  code = ::fstat(fd, &st) != 0 ? errno : 0;
  // A regular file is refused because, without O_TRUNC, a shorter text would leave the old tail
  // behind it.
  if (code == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    ::close(fd);
    return errorf("%s is not a device or a pipe", path);
  }
  const char* op = "stat";
  Error made;
  if (code == 0) {
    op = "write";
    made = write([&](std::string_view piece) {
      if (code == 0) code = writeAll(fd, piece);
    });
  }
  if (::close(fd) != 0 && code == 0) {
    code = errno;
    op = "close";
  }
  // The writer's own error comes before a write or close failure.
  if (made) return made;
  if (code != 0) return pathError(op, path, code);
  return Error();
}

mode_t underUmask(mode_t mode) {
  // The umask can only be read by setting it: it is read once, before any
  // file of the run depends on it.
  static const mode_t mask = [] {
    // The mask is 0 for the whole process until the next call restores it. A umask set later in
    // the run is not seen here.
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  // For example, 0644 under a mask of 027 gives 0640.
  return mode & ~mask;
}

// "A symbolic link" can come only from a mode taken with lstat, as stat follows links.
const char* fileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "an unknown kind of file";
}

Error makeDirBelow(const std::string& root, std::string_view rel, mode_t mode) {
  std::string at = root;
  size_t start = 0;
  // The last round may start at rel.size() and find an empty element, so an empty rel or a
  // trailing slash adds nothing. root itself is not created by name here.
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    const std::string_view elem = rel.substr(start, slash - start);
    start = slash + 1;
    if (elem.empty() || elem == ".") continue;
    at = joinPath(at, elem);
    // Creating first and asking afterwards accepts a folder that another process makes at the same
    // moment.
    if (::mkdir(at.c_str(), mode) == 0) continue;
    const int code = errno;
    struct stat st {};
    // mkdir's code is reported, not lstat's, because it says why the folder could not be made.
    if (::lstat(at.c_str(), &st) != 0) return pathError("mkdir", at, code);
    // Refused even when it leads to a directory: following it would put the remaining folders
    // somewhere other than below root.
    if (S_ISLNK(st.st_mode)) return errorf("%s is a symbolic link", at);
    if (!S_ISDIR(st.st_mode)) return pathError("mkdir", at, ENOTDIR);
  }
  return Error();
}

Result<std::string> readFileNoFollow(const std::string& path) {
  if (Error e = checkNoNUL(path)) return e;
  // O_NOFOLLOW concerns the last element only, where a link fails the open; links among the
  // folders before it are still followed.
  int fd = openRetrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return pathError("open", path, errno);
  return readOpenedBounded(fd, path, kMaxNamedFileBytes);
}

// Settles the final mode and makes the temporary file. A fixedMode below 0 means taking the mode
// from the present file. A failure is kept in failed_ and returned by commit(), so a caller may
// write without checking in between.
AtomicFileWriter::AtomicFileWriter(std::string path, int fixedMode) : path_(std::move(path)) {
  // Every failure names the file the caller asked for, never the temporary
  // file beside it, which the user did not name and which is gone by the
  // time the message is read.
  struct stat st {};
  if (fixedMode >= 0) {
    perm_ = static_cast<mode_t>(fixedMode);
  } else if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Only the permission bits carry over; set-user-ID, set-group-ID and sticky bits do not.
    perm_ = st.st_mode & 0777;
  } else {
    // A new file, or one in place of a socket, a FIFO or a device, whose
    // bits say nothing about a file.
    perm_ = underUmask(0644);
  }
  // The temporary file is recorded (base/files/run_folder.h), so that the next
  // run can tell it from a user's file of a like name, should this one be
  // killed before the rename.
  const std::string prefix = baseName(path_) + ".tmp-";
  // The temporary file goes into the target's folder because rename works only within one file
  // system.
  Result<std::unique_ptr<RecordedTemp>> made =
      makeRecordedTemp(dirName(path_), [&prefix] { return prefix + std::to_string(randomNumber()); });
  if (!made) {
    // EIO serves as the code when the failure carries no PathError.
    const PathError* p = made.error().as<PathError>();
    failed_ = pathError("open", path_, p != nullptr ? p->code : EIO);
    return;
  }
  tmp_ = std::move(*made);
}

AtomicFileWriter::~AtomicFileWriter() = default;

// Gives -1 after a failure, and after commit(), which moves tmp_ away.
int AtomicFileWriter::fd() const { return failed_ || tmp_ == nullptr ? -1 : tmp_->fd(); }

void AtomicFileWriter::writeParts(std::span<const std::string_view> parts) {
  // After a first failure nothing more is written, and commit() returns that failure.
  if (failed_ || tmp_ == nullptr) return;
  if (int code = writeAllParts(tmp_->fd(), parts)) failed_ = pathError("write", path_, code);
}

Error AtomicFileWriter::commit(bool sync) {
  if (failed_) return failed_;
  if (tmp_ == nullptr) return pathError("write", path_, EBADF);  // committed before
  // Moved into a local, so a second commit() finds tmp_ null. Each failure below also stays in
  // failed_, and a repeated call returns it again.
  std::unique_ptr<RecordedTemp> tmp = std::move(tmp_);
  namedKillPoint("temporary file written");
  // Syncing has to come before the rename, or a crash could leave the final name on a file whose
  // data never reached the disk.
  if (sync && ::fsync(tmp->fd()) != 0) return failed_ = pathError("sync", path_, errno);
  if (int code = tmp->closeFile()) return failed_ = pathError("close", path_, code);
  // Done before the rename, so the file does not show under its final name with the temporary
  // file's bits.
  if (::chmod(tmp->path().c_str(), perm_) != 0) return failed_ = pathError("chmod", path_, errno);
  // Replaces the name in one step: a reader opens either the old file or the whole new one. When
  // path_ is a symbolic link, the link itself is replaced and not what it points to.
  if (::rename(tmp->path().c_str(), path_.c_str()) != 0) return failed_ = pathError("rename", path_, errno);
  tmp->renamedIntoPlace();
  return Error();
}

namespace {

// The replacement behind the atomic writes of a whole text.
Error atomicReplace(const std::string& path, std::span<const std::string_view> parts, int fixedMode, bool sync) {
  AtomicFileWriter out(path, fixedMode);
  out.writeParts(parts);
  return out.commit(sync);
}

}  // namespace

Error atomicWriteFile(const std::string& path, std::string_view data) {
  return atomicReplace(path, std::span<const std::string_view>(&data, 1), -1, false);
}

Error atomicWriteFileParts(const std::string& path, std::span<const std::string> parts) {
  const std::vector<std::string_view> views(parts.begin(), parts.end());
  return atomicReplace(path, views, -1, false);
}

Error atomicWriteFile(const std::string& path, const PieceWriter& write) {
  AtomicFileWriter out(path);
  // A writer that fails returns before commit(), so the target keeps its old content.
  if (Error e = write([&](std::string_view piece) { out.write(piece); })) return e;
  return out.commit();
}

Error atomicWriteFileSynced(const std::string& path, std::string_view data, mode_t mode) {
  // The mode is set as given, without regard to the old file or the umask, and true asks for the
  // fsync.
  return atomicReplace(path, std::span<const std::string_view>(&data, 1), static_cast<int>(mode & 0777), true);
}

// Returns 0 or errno. On success `out` is shorter than n only when the file ended first. pread
// leaves the descriptor's own position where it was.
int readAt(int fd, uint64_t offset, size_t n, std::string& out) {
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, n - got, off_t(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      out.clear();
      return errno;
    }
    if (r == 0) break;
    got += size_t(r);
  }
  out.resize(got);
  return 0;
}

int writeAt(int fd, uint64_t offset, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // A pwrite that takes nothing and reports no error would loop forever, so it counts as a full
    // disk.
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += size_t(n);
  }
  return 0;
}

Error makeDirAll(const std::string& path, mode_t mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return pathError("mkdir", path, ENOTDIR);
  }
  // Finds the parent by hand: for "/a/b/" i becomes 4, j becomes 3, and substr(0, 2) makes "/a"
  // first.
  size_t i = path.size();
  while (i > 0 && path[i - 1] == '/') --i;
  size_t j = i;
  while (j > 0 && path[j - 1] != '/') --j;
  // j is 0 for a lone relative name and 1 for a name at the root; neither has a parent to make,
  // which ends the recursion.
  if (j > 1) {
    if (Error e = makeDirAll(path.substr(0, j - 1), mode)) return e;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int code = errno;
    // Another process may have made the directory since the stat above, which is as good as making
    // it here.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
    return pathError("mkdir", path, code);
  }
  return Error();
}

Error removeFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return Error();
  int code = errno;
  // unlink refuses a directory with EISDIR on Linux and EPERM elsewhere; rmdir then removes it if
  // it is empty.
  if (code == EISDIR || code == EPERM) {
    if (::rmdir(path.c_str()) == 0) return Error();
    // ENOTDIR means that the path was no directory after all, so unlink's refusal is the real
    // reason. Other codes, such as ENOTEMPTY, tell more than unlink's.
    if (errno != ENOTDIR) code = errno;
  }
  return pathError("remove", path, code);
}

Error removeAll(const std::string& path) {
  std::error_code ec;
  // A missing path is no error to remove_all, and a symbolic link is removed without being
  // followed.
  std::filesystem::remove_all(path, ec);
  if (ec) return pathError("unlinkat", path, ec.value());
  return Error();
}

Result<std::string> resolveLinks(const std::string& path) {
  // Given no buffer, realpath allocates the result, hence the free below. Each element has to
  // exist, so a missing file fails with ENOENT.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return pathError("lstat", path, errno);
  std::string out(resolved);
  std::free(resolved);
  return out;
}

namespace {

// The folder part of a path as written ("." when it has none, "/" for a
// name at the root), without cleaning, so that ".." after a link is left to
// the system to resolve.
std::string rawFolder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// Finds where a write to path would land, following its last element link by link. It differs from
// resolveLinks in that the end of the chain may not exist yet, as with a dangling link.
Result<std::string> linkDestination(const std::string& path) {
  if (Error e = checkNoNUL(path)) return e;
  std::string cur = path;
  // Ends a ring of links: one that points to itself is followed 41 times and then reported as
  // ELOOP.
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat st {};
    if (::lstat(cur.c_str(), &st) != 0) {
      if (errno != ENOENT) return pathError("lstat", cur, errno);
      // Nothing there yet: a write creates it in the (resolved) folder.
      Result<std::string> folder = resolveLinks(rawFolder(cur));
      // Only the last name may be missing; the folder that would hold it must exist.
      if (!folder) return folder.error();
      const size_t slash = cur.find_last_of('/');
      return joinPath(*folder, slash == std::string::npos ? cur : cur.substr(slash + 1));
    }
    if (!S_ISLNK(st.st_mode)) return resolveLinks(cur);
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(cur.c_str(), target.data(), target.size());
    if (n < 0) return pathError("readlink", cur, errno);
    // readlink ends its text with no NUL, so the length it returns has to cut the buffer.
    target.resize(static_cast<size_t>(n));
    if (target.empty()) return pathError("readlink", cur, ENOENT);
    if (target[0] != '/') {
      // A relative target counts from the folder holding the link, not from the working directory.
      Result<std::string> folder = resolveLinks(rawFolder(cur));
      if (!folder) return folder.error();
      // Joined without cleaning, because a ".." in the target may follow another link and must be
      // left to the system. The root is written as nothing, so that "/" and "x" give "/x".
      target = (*folder == "/" ? std::string() : *folder) + "/" + target;
    }
    cur = std::move(target);
  }
  return pathError("lstat", path, ELOOP);
}

Error removeLeftTemps(const std::string& dir, std::ostream& err) {
  Result<std::vector<std::string>> removed = removeTempsLeftByStoppedRuns(dir);
  if (!removed) return removed.error();
  for (const std::string& path : *removed) {
    // A file name may hold control characters, which would otherwise reach the user's terminal.
    err << "removed " << strutil::escapeControls(path) << ", left by a tarnvue run that was stopped\n";
  }
  return Error();
}

// stat follows links, so a dangling link counts as missing, and so does a path that cannot be
// examined.
bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool isDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isSymlink(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool pathPresent(const std::string& path) {
  struct stat st {};
  // Leans towards "present": a dangling link counts, and so does a path that lstat cannot reach
  // for a reason other than ENOENT, such as a lack of permission.
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

Error renamePath(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return pathError("rename", from, errno);
  return Error();
}

Result<std::vector<DirEntry>> readDir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return pathError("open", path, errno);
  std::vector<DirEntry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
    // the two apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) {
        int code = errno;
        ::closedir(d);
        return pathError("readdirent", path, code);
      }
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some file systems leave the type out of the entry, so lstat is asked. A symbolic link ends
    // up as neither directory nor regular file in both cases.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat(joinPath(path, name).c_str(), &st) == 0) {
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
    }
    entries.push_back(DirEntry{std::move(name), type == DT_DIR, type == DT_REG});
  }
  ::closedir(d);
  // The system returns entries in no set order; sorting by name makes the result repeatable.
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

// ---- well-known directories -----------------------------------------------------

std::string tempDir() {
  std::string dir = getEnv("TMPDIR");
  return dir.empty() ? std::string("/tmp") : dir;
}

Result<std::string> readyTempDir() {
  std::string dir = tempDir();
  if (Error e = makeDirAll(dir, 0755)) return errorf("create temp dir %s: %w", dir, e);
  return dir;
}

Result<int> createUnnamedTempFile(std::string& dir) {
  // Set before the check, so the caller has the folder's name even when this fails.
  dir = tempDir();
  if (Result<std::string> ready = readyTempDir(); !ready) return ready.error();
  // O_TMPFILE makes a file that never has a name, but not every file system supports it. The
  // fallback unlinks a named file at once, which stays usable through its descriptor until that is
  // closed.
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = dir + "/tarnvue-spool-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return pathError("create temporary file in", dir, errno);
  ::unlink(name.c_str());
  return fd;
}

Result<std::string> makeTempDir(std::string_view prefix) {
  std::string p(prefix);
  // Adds the prefix once: "work-" becomes "tarnvue-work-", while "tarnvue-work-" stays.
  if (p.rfind("tarnvue-", 0) != 0) p = "tarnvue-" + p;
  const std::string dir = tempDir();
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string name = joinPath(dir, p + std::to_string(randomNumber()));
    // mkdir itself tests whether the name is free, so two processes cannot end up with the same
    // folder; a name already taken only costs one of the attempts.
    if (::mkdir(name.c_str(), 0700) == 0) return name;
    if (errno == EEXIST) continue;
    return pathError("mkdirtemp", joinPath(dir, p + "*"), errno);
  }
  return pathError("mkdirtemp", joinPath(dir, p + "*"), EEXIST);
}

Result<std::string> userHomeDir() {
  std::string home = getEnv("HOME");
  if (home.empty()) return Error::New("$HOME is not defined");
  return home;
}

Result<std::string> userConfigDir() {
#if defined(__APPLE__)
  std::string home = getEnv("HOME");
  if (home.empty()) return Error::New("$HOME is not defined");
  return home + "/Library/Application Support";
#else
  std::string dir = getEnv("XDG_CONFIG_HOME");
  // Unset and empty are the same here: both fall back to ".config" in the home directory.
  if (dir.empty()) {
    std::string home = getEnv("HOME");
    if (home.empty()) return Error::New("neither $XDG_CONFIG_HOME nor $HOME are defined");
    return home + "/.config";
  }
  // A relative value is refused, since it would mean a different folder depending on where the
  // command was started.
  if (!isAbs(dir)) return Error::New("path in $XDG_CONFIG_HOME is relative");
  return dir;
#endif
}

}  // namespace tv::files
