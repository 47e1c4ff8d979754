// Standard Base64 encoding.
#include "base/base64.h"

#include <cstdint>

#include "base/format.h"

namespace tv::base64 {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string encode(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                 static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                 static_cast<unsigned char>(data[i + 2]);
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    out.push_back(kAlphabet[n >> 6 & 63]);
    out.push_back(kAlphabet[n & 63]);
  }
  const size_t rest = data.size() - i;
  if (rest == 0) return out;
  uint32_t n = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
  if (rest == 2) n |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
  out.push_back(kAlphabet[n >> 18 & 63]);
  out.push_back(kAlphabet[n >> 12 & 63]);
  out.push_back(rest == 2 ? kAlphabet[n >> 6 & 63] : '=');
  out.push_back('=');
  return out;
}

namespace {

// The value of an alphabet character, -1 for anything else.
int digitValue(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

Error illegalAt(size_t offset) { return errorf("illegal base64 data at input byte %d", offset); }

}  // namespace

Result<std::string> decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int have = 0;         // digits of the current quantum
  int fill = 0;         // "=" seen in the current quantum
  bool ended = false;   // a padded quantum closed the text
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') continue;
    if (ended) return illegalAt(i);
    if (c == '=') {
      // Fill only stands for the last one or two digits of a quantum.
      if (have + fill < 2) return illegalAt(i);
      ++fill;
      if (have + fill == 4) ended = true;
      continue;
    }
    const int v = digitValue(c);
    if (v < 0 || fill > 0) return illegalAt(i);
    acc = acc << 6 | static_cast<uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<char>(acc >> 16 & 0xFF));
      out.push_back(static_cast<char>(acc >> 8 & 0xFF));
      out.push_back(static_cast<char>(acc & 0xFF));
      acc = 0;
      have = 0;
    }
  }
  if (fill > 0 && !ended) return illegalAt(text.size());
  if (!ended) {
    if (have != 0) return illegalAt(text.size());
    return out;
  }
  // A padded quantum: two digits give one byte, three give two.
  if (have == 2) {
    out.push_back(static_cast<char>(acc >> 4 & 0xFF));
  } else {
    out.push_back(static_cast<char>(acc >> 10 & 0xFF));
    out.push_back(static_cast<char>(acc >> 2 & 0xFF));
  }
  return out;
}

}  // namespace tv::base64
