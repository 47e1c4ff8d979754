// The sealed memory file through which a parent tells a child of this
// program its limits (child.h, holdGivenLimits): made here, read there.
#pragma once

#include <cstddef>

namespace tv::child {

// A new sealed memory file naming this process as the parent and the
// resident bound, close-on-exec, at a descriptor above the standard
// streams; -1 with errno set when it cannot be made.
int makeLimitsFile(size_t residentBytes);

}  // namespace tv::child
