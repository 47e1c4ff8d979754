// The test for a failed request whose resource the server does not have:
// business status 1002, HTTP status 404, or the server's "page not found"
// text.
#pragma once

#include "base/error.h"

namespace tv::clifetch {

// False for no error; true when the error carries business status 1002 or
// HTTP status 404 (as HasBusinessStatus and HasHTTPStatus read them), or
// when its lower-cased text contains "找不到相关页面".
bool isResourceNotFoundError(const ::tv::Error& err);

}  // namespace tv::clifetch
