// The sign-in failure test of task waits.
#include "bridge/pollutil/auth_error.h"

#include <cctype>
#include <string>

#include "bridge/clifetch/api_error.h"

namespace tv::pollutil {

bool IsAuthError(const Error& err) {
  if (!err) return false;
  if (clifetch::HasHTTPStatus(err, {401, 403})) return true;
  std::string text = err.message();
  // tolower is undefined for negative values, hence the cast to unsigned char. In the default "C"
  // locale the bytes of the Chinese phrase stay unchanged, so it still matches.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* w : {"unauthorized", "forbidden", "uidtoken", "认证失败", "auth login"}) {
    if (text.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tv::pollutil
