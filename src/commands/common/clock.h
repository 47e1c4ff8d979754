// Time as a run sees it: the clock and the sleep of its waits, so tests run
// the same waits on a fake clock.
#pragma once

#include <functional>

#include "base/format.h"
#include "shared/pollutil/poll.h"

namespace tv::commands {

// Absent functions are the system's.
struct Clock {
  std::function<void(Duration)> sleep;
  std::function<pollutil::TimePoint()> now;
};

}  // namespace tv::commands
