// The kill points of the interruption tests.
#include "base/files/kill_point.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tv::files {

namespace {

// The seam's setting: a kill point's number (0: none), or its name.
struct KillAt {
  long n = 0;
  std::string name;
};

// Reads the environment once, at the first kill point passed; later changes have no effect.
const KillAt& killAt() {
  static const KillAt at = [] {
    KillAt k;
    const char* v = std::getenv(kKillAtEnv);
    if (v == nullptr || *v == '\0') return k;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // The whole text must parse as a number above zero: "3" counts, while "0" and "3x" become
    // names.
    if (end != nullptr && *end == '\0' && n > 0) {
      k.n = n;
    } else {
      k.name = v;
    }
    return k;
  }();
  return at;
}

std::atomic<long> gPassed{0};

// Writes unbuffered and ends by SIGKILL, so no destructor or exit handler runs and no stream is
// flushed.
[[noreturn]] void die(const char* what) {
  const char prefix[] = "killed at ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, "\n", 1);
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

}  // namespace

void killPoint(const char* what) {
  const KillAt& at = killAt();
  // Counted only when a number is set; the atomic step lets just one thread reach n.
  if (at.n != 0 && ++gPassed == at.n) die(what);
  if (!at.name.empty() && at.name == what) die(what);
}

void namedKillPoint(const char* what) {
  const KillAt& at = killAt();
  if (!at.name.empty() && at.name == what) die(what);
}

}  // namespace tv::files
