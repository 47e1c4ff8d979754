// The base address of the server without what must not be shown.
#include "shared/clifetch/base_url.h"

#include "base/unicode.h"

namespace tv::clifetch {

std::string cleanBaseURL(std::string_view baseURL) {
  std::string url(unicode::trimSpace(baseURL));
  // A query or fragment ends the address; "?" inside a fragment and "#"
  // inside a query are cut with it.
  url = url.substr(0, url.find_first_of("?#"));
  size_t scheme = url.find("://");
  if (scheme != std::string::npos) {
    size_t authority = scheme + 3;
    size_t end = url.find('/', authority);
    size_t at = url.rfind('@', end == std::string::npos ? std::string::npos : end);
    if (at != std::string::npos && at >= authority) url.erase(authority, at + 1 - authority);
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace tv::clifetch
