// What every fuzz target shares: a check that stops the run on a broken
// property (so libFuzzer keeps the input as a crash, and the corpus replay
// fails), and a reader that takes typed pieces off the front of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/unicode.h"

namespace tv::fuzz {

[[noreturn]] inline void failCheck(const char* file, int line, const char* cond, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, cond);
  if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// Bytes shown as a C string literal (for messages about binary text).
inline std::string shown(std::string_view s, size_t max = 400) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  if (s.size() > max) out += "...";
  return out + "\"";
}

// The text as the JSON reader and writer give it back: every byte that is
// not part of valid UTF-8 becomes U+FFFD.
inline std::string utf8Form(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unicode::Rune r = unicode::decodeRune(s, i);
    if (r.valid) {
      out.append(s.substr(i, r.len));
    } else {
      unicode::appendRune(out, unicode::kRuneError);
    }
    i += r.len;
  }
  return out;
}

// Takes typed values off the front of the input; an exhausted input gives
// zeros and empty texts, so every input decodes to something.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), n_(size) {}

  bool empty() const { return n_ == 0; }
  size_t remaining() const { return n_; }

  uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  // A number in [0, bound) (0 when bound is 0).
  size_t below(size_t bound) { return bound == 0 ? 0 : byte() % bound; }
  bool flag() { return (byte() & 1) != 0; }
  uint64_t u64() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | byte();
    return v;
  }
  double f64() {
    uint64_t bits = u64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // A text of up to `max` bytes, its length taken from one byte.
  std::string text(size_t max = 64) {
    size_t len = below(max + 1);
    if (len > n_) len = n_;
    std::string s(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    n_ -= len;
    return s;
  }
  // Everything that is left.
  std::string rest() {
    std::string s(reinterpret_cast<const char*>(p_), n_);
    p_ += n_;
    n_ = 0;
    return s;
  }

 private:
  const uint8_t* p_;
  size_t n_;
};

}  // namespace tv::fuzz

#define FUZZ_CHECK(cond, detail)                                       \
  do {                                                                 \
    if (!(cond)) ::tv::fuzz::failCheck(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)
