// Limits a parent gives a child of this program: the sealed file that says
// them, and the child's own watch of its resident memory.
#include "bridge/child/child.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "base/files/fsutil.h"
#include "base/files/remove_on_exit.h"
#include "base/format.h"
#include "bridge/child/limits_file.h"

namespace tv::child {

namespace {

constexpr int kAllSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

std::string limitsText(long long parent, size_t residentBytes) {
  return sprintf("tarnvue child limits\nparent %d\nresident %d\n", parent, static_cast<unsigned long long>(residentBytes));
}

// Whether a parent gave this process limits, the resident bound it was
// given (0: none) and how often its own resident memory is looked at.
std::atomic<bool> gGiven{false};
std::atomic<size_t> gBound{0};
constexpr long kWatchNanoseconds = 5 * 1000 * 1000;

// What a run past its bound says on standard error, before its status
// says so too: "Error: this run held more than the 400 MiB of resident
// memory the process that started it allows it; it stopped there".
void sayPastBound(size_t bound) {
  const std::string text = sprintf(
      "Error: this run held more than the %d MiB of resident memory the process that started it allows it; it "
      "stopped there\n",
      static_cast<unsigned long long>(bound >> 20));
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<size_t>(n);
  }
}

// Past the bound: what this run made in temporary places goes, and the
// status says why it ended.
[[noreturn]] void endPastBound(size_t bound) {
  files::RemoveOnExit::removeAllBeforeExit();
  sayPastBound(bound);
  ::_exit(kPastBoundStatus);
}

// A whole number of up to 18 digits, nothing else.
bool parseCount(std::string_view text, unsigned long long& out) {
  if (text.empty() || text.size() > 18) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned long long>(c - '0');
  }
  return true;
}

// The value after `key` and a blank on the line starting at `at`; `at`
// moves past the line.
bool lineValue(const std::string& text, size_t& at, std::string_view key, unsigned long long& out) {
  const size_t end = text.find('\n', at);
  if (end == std::string::npos) return false;
  const std::string_view line(text.data() + at, end - at);
  at = end + 1;
  return line.size() > key.size() + 1 && line.substr(0, key.size()) == key && line[key.size()] == ' ' &&
         parseCount(line.substr(key.size() + 1), out);
}

}  // namespace

int makeLimitsFile(size_t residentBytes) {
  const int made = ::memfd_create("tarnvue-child-limits", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (made < 0) return -1;
  const int fd = ::fcntl(made, F_DUPFD_CLOEXEC, 3);
  const int dupErr = errno;
  ::close(made);
  if (fd < 0) {
    errno = dupErr;
    return -1;
  }
  const std::string text = limitsText(::getpid(), residentBytes);
  const ssize_t n = ::write(fd, text.data(), text.size());
  if (n != static_cast<ssize_t>(text.size()) || ::fcntl(fd, F_ADD_SEALS, kAllSeals) != 0) {
    const int code = n < 0 || n == static_cast<ssize_t>(text.size()) ? errno : EIO;
    ::close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

void holdGivenLimits() {
  const char* value = std::getenv(kLimitsEnv);
  if (value == nullptr) return;
  const std::string fdText(value);
  ::unsetenv(kLimitsEnv);
  unsigned long long fdNumber = 0;
  if (!parseCount(fdText, fdNumber) || fdNumber > 1u << 20) return;
  const int fd = static_cast<int>(fdNumber);
  // Only a memory file sealed whole is one a parent made: nobody can have
  // changed it since, and no setting from outside is one.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0 || (seals & kAllSeals) != kAllSeals) return;
  std::string text(256, '\0');
  const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
  ::close(fd);
  if (n <= 0) return;
  text.resize(static_cast<size_t>(n));
  size_t at = text.find('\n');
  unsigned long long parent = 0, resident = 0;
  if (at == std::string::npos || !lineValue(text, ++at, "parent", parent) || !lineValue(text, at, "resident", resident)) {
    return;
  }
  // Given by the process that started this one, and by none other.
  if (text != limitsText(static_cast<long long>(parent), resident) ||
      static_cast<unsigned long long>(::getppid()) != parent) {
    return;
  }
  gGiven = true;
  if (resident == 0) return;
  gBound = static_cast<size_t>(resident);
  try {
    std::thread([bound = static_cast<size_t>(resident)] {
      // The interrupting signals are handled on the other threads: this
      // one may be removing the temporary paths when they come.
      files::InterruptsDeferred forGood;
      const struct timespec pause = {0, kWatchNanoseconds};
      for (;;) {
        if (residentOf(0).now > bound) endPastBound(bound);
        ::nanosleep(&pause, nullptr);
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the bound is still held at the end of the run.
  }
}

int endStatus(const Error& failure) {
  const size_t bound = gBound.load();
  if (bound > 0 && residentOf(0).peak > bound) {
    sayPastBound(bound);
    return kPastBoundStatus;
  }
  if (!failure) return 0;
  if (gGiven.load() && failure.as<files::PathError>() != nullptr) return kFilesFailedStatus;
  return 1;
}

}  // namespace tv::child
