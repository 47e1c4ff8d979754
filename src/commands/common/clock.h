// Time as a run sees it: the clock and the sleep of its waits, so tests run
// the same waits on a fake clock.
#pragma once

#include "bridge/pollutil/poll.h"

namespace tv::commands {

// Absent functions are the system's.
using Clock = pollutil::Clock;

}  // namespace tv::commands
