// Helpers every server-facing command shares: the one way a command gets
// its server client.
#pragma once

#include "base/error.h"
#include "shared/clifetch/client.h"

namespace tv::commands {

// The run's server client, sending "tarnvue" and the current command path as
// request metadata. Errors come back unwrapped; callers add their context
// (most as "auth: %w").
Result<clifetch::Client> getAPIClient();

}  // namespace tv::commands
