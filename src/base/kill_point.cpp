// The kill points of the interruption tests.
#include "base/kill_point.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace tv::files {

namespace {

// Read once and kept, so later changes to the environment have no effect. Text that is not wholly
// a positive number, such as "3x" or "-2", gives 0, which turns the kill points off.
long killAt() {
  static const long at = [] {
    const char* v = std::getenv(kKillAtEnv);
    if (v == nullptr || *v == '\0') return 0L;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return end != nullptr && *end == '\0' && n > 0 ? n : 0L;
  }();
  return at;
}

std::atomic<long> gPassed{0};

}  // namespace

// The atomic count gives each passing thread its own number, so just one call matches.
void killPoint(const char* what) {
  const long at = killAt();
  if (at == 0 || ++gPassed != at) return;
  // Written straight to the descriptor, since SIGKILL lets no buffer be flushed.
  const char prefix[] = "killed at ";
  (void)!::write(2, prefix, sizeof prefix - 1);
  (void)!::write(2, what, std::strlen(what));
  (void)!::write(2, "\n", 1);
  ::kill(::getpid(), SIGKILL);
  ::_exit(137);
}

}  // namespace tv::files
