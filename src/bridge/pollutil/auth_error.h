// The fatal-error test for sign-in failures used while waiting for server
// tasks: retrying cannot fix them, so the wait ends at once.
#pragma once

#include "base/error.h"

namespace tv::pollutil {

// True for HTTP 401 or 403, or an error text naming an authorisation failure
// ("unauthorized", "forbidden", "uidtoken", "认证失败", "auth login", any
// case); false for no error.
bool IsAuthError(const Error& err);

}  // namespace tv::pollutil
