// Host names of server and collector addresses.
#include "bridge/usagestats/hostname.h"

#include "base/strutil.h"

namespace tv::usagestats {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters allowed literally in a host: letters, digits, the unreserved
// marks and the sub-delimiters.
bool hostCharAllowed(unsigned char c) {
  // Bytes from 0x80 up pass, so a host name written in raw UTF-8 is accepted as it stands. The
  // casts are reached only for ASCII values, because the first test short-circuits.
  if (c >= 0x80 || isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c))) return true;
  switch (c) {
    case '-': case '_': case '.': case '~':
    // The colon must be allowed here because parseURL strips the brackets of an IPv6 literal but
    // leaves its inner colons, as in "::1".
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
      return true;
    default:
      return false;
  }
}

// Decodes %-escapes of a host; in a host they may only encode non-ASCII bytes.
std::optional<std::string> unescapeHost(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Both hex digits must exist: "a%4" has size 3 and its "%" at index 1, so 1 + 2 >= 3 refuses
      // it before s[i + 2] is read.
      if (i + 2 >= s.size()) return std::nullopt;
      int h = strutil::hexDigitValue(s[i + 1]), l = strutil::hexDigitValue(s[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      // A first digit below 8 would encode an ASCII byte. "%2F" is therefore refused and cannot
      // put a "/" into the host, while "%C3" yields the byte 0xC3.
      if (h < 8) return std::nullopt;
      out.push_back(static_cast<char>(h * 16 + l));
      i += 2;
      continue;
    }
    if (!hostCharAllowed(c)) return std::nullopt;
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// ":" followed by digits only, or nothing.
bool validOptionalPort(std::string_view port) {
  // A lone ":" passes as well, since the loop below then has no characters to check.
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view text) {
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters
    // without this cast.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::nullopt;
  }
  URLParts parts;
  std::string_view rest = text;
  // The fragment goes first, so that a ":", "?" or "/" behind the "#" is not taken for a delimiter
  // of the address.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }

  // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  size_t colon = std::string_view::npos;
  // The scan ends at the first character that cannot belong to a scheme. "a/b:c" stops at "/",
  // leaving colon at npos, and is refused below.
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (isAlpha(c)) continue;
    if ((isDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing scheme
      colon = i;
    }
    break;
  }
  if (colon == std::string_view::npos) return std::nullopt;  // not an absolute address
  parts.scheme = strutil::lower(rest.substr(0, colon));
  rest = rest.substr(colon + 1);

  // The query is cut before the authority is split, so a "/" or "@" inside it can end neither the
  // host nor the user information.
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    parts.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Without "//" the call still succeeds but host and hostname stay empty, so a caller that needs
  // a host has to test for that.
  if (rest.substr(0, 2) != "//") {
    parts.path = std::string(rest);
    return parts;
  }
  rest = rest.substr(2);
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  parts.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));

  // The last "@" separates the two: "a@b@host" gives the user information "a@b" and the host
  // "host".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  parts.host = std::string(authority);

  std::string_view name = authority;
  // Brackets are handled before looking for a port colon, as the address has colons of its own.
  // For "[::1]:8443" close is 4, the port text is ":8443" and the name is the 3 characters "::1".
  if (!name.empty() && name[0] == '[') {
    size_t close = name.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    if (!validOptionalPort(name.substr(close + 1))) return std::nullopt;
    name = name.substr(1, close - 1);
  } else if (size_t c = name.rfind(':'); c != std::string_view::npos) {
    if (!validOptionalPort(name.substr(c))) return std::nullopt;
    name = name.substr(0, c);
  }
  auto decoded = unescapeHost(name);
  if (!decoded) return std::nullopt;
  parts.hostname = *decoded;
  return parts;
}

std::string Hostname(std::string_view text) {
  std::string address = strutil::trimAsciiSpace(text);
  if (address.empty()) return "";
  // Without the prefix "example.com:8443" would parse with "example.com" as its scheme and no
  // host, because letters and dots are valid there.
  if (address.find("://") == std::string::npos) address = "https://" + address;
  auto parts = parseURL(address);
  if (!parts) return "";
  std::string host = strutil::lower(parts->hostname);
  if (host.empty() || host.find_first_of("/?#@") != std::string::npos) return "";
  return host;
}

}  // namespace tv::usagestats
