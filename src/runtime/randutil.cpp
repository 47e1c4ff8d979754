// Random identifiers drawn from getrandom(2); a character is the alphabet
// entry at (random byte mod alphabet length).
#include "runtime/randutil.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tv::runtime {

namespace {

constexpr std::string_view kLowerLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kKeyAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kAlphaAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Fills buf with cryptographically random bytes. A random source that cannot
// deliver is a broken platform; there is nothing sensible to return then.
void randomBytes(uint8_t* buf, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t got = getrandom(buf + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::perror("getrandom");
      std::abort();
    }
    done += static_cast<size_t>(got);
  }
}

std::string pick(size_t n, std::string_view alphabet) {
  std::vector<uint8_t> bytes(n);
  if (n > 0) randomBytes(bytes.data(), n);
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = alphabet[bytes[i] % alphabet.size()];
  return out;
}

}  // namespace

std::string generateRawUUID() {
  uint8_t bytes[16];
  randomBytes(bytes, sizeof bytes);
  std::string out;
  out.reserve(32);
  for (uint8_t b : bytes) {
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0f]);
  }
  return out;
}

std::string GenerateUUID() {
  std::string raw = generateRawUUID();
  uint8_t first;
  randomBytes(&first, 1);
  std::string id;
  id.reserve(24);
  id.push_back(kLowerLetters[first % kLowerLetters.size()]);
  id.append(raw, 0, 19);
  id.append(raw, 28, 4);
  return id;
}

std::string GenerateRandomKey(size_t n) { return pick(n, kKeyAlphabet); }

std::string GenerateAlphaID(size_t n) { return pick(n, kAlphaAlphabet); }

}  // namespace tv::runtime
