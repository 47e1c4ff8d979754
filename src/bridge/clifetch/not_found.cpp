// Not-found test of failed requests.
#include "bridge/clifetch/not_found.h"

#include "base/strutil.h"
#include "bridge/clifetch/api_error.h"

namespace tv::clifetch {

// Treats a failed request as not found by trying three signs in turn: business status, HTTP
// status, then message text.
bool isResourceNotFoundError(const ::tv::Error& err) {
  if (!err) return false;
  if (HasBusinessStatus(err, {1002}) || HasHTTPStatus(err, {404})) return true;
  return strutil::lower(err.message()).find("找不到相关页面") != std::string::npos;
}

}  // namespace tv::clifetch
