// The base address of the server without what must not be shown.
#include "bridge/clifetch/base_url.h"

#include "base/unicode.h"

namespace tv::clifetch {

std::string cleanBaseURL(std::string_view baseURL) {
  std::string url(unicode::trimSpace(baseURL));
  size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  // User information ends at the last "@" before the path: a password may
  // hold "?" or "#", so the query and fragment are cut only after it. When
  // nothing of a host follows that "@", it belongs to a query, and the user
  // information ends at the last "@" before the query instead.
  size_t pathStart = url.find('/', start);
  size_t at = url.rfind('@', pathStart == std::string::npos ? std::string::npos : pathStart);
  if (at != std::string::npos && at >= start) {
    size_t hostEnd = url.find_first_of("/?#", at + 1);
    if (hostEnd == at + 1 || at + 1 == url.size()) {
      size_t query = url.find_first_of("?#", start);
      at = query == std::string::npos || query == start ? std::string::npos : url.rfind('@', query - 1);
    }
  }
  if (at != std::string::npos && at >= start) url.erase(start, at + 1 - start);
  size_t cut = url.find_first_of("?#", start);
  if (cut != std::string::npos) url.erase(cut);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace tv::clifetch
