// Host names of server and collector addresses: a small URL reader that
// splits an absolute address into scheme, authority and the rest, and the
// lower-cased host name used as the service domain of usage statistics.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv::usagestats {

// The parts of an absolute address.
struct URLParts {
  std::string scheme;    // lower-cased
  std::string userinfo;  // raw, without "@"
  std::string host;      // raw host with port, as written ("[::1]:8443")
  std::string hostname;  // host without port and brackets, %-escapes decoded
  std::string path;      // raw path
  std::string rawQuery;  // without "?"
  std::string fragment;  // without "#"
};

// Reads `text` as an address. Fails (nullopt) on control characters, a
// missing or malformed scheme, bad %-escapes, invalid host characters or a
// non-numeric port. An address without "//" after the scheme has no host.
std::optional<URLParts> parseURL(std::string_view text);

// The lower-cased host name of an address or bare host ("https://" is assumed
// when the text has no "://"); empty when the text is blank, does not parse
// or has no usable host.
std::string Hostname(std::string_view text);

}  // namespace tv::usagestats
