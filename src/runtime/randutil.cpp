// Random identifiers drawn from getrandom(2), read in blocks (or, in tests,
// from a seeded generator); a character is the alphabet entry at (random byte mod alphabet
// length).
#include "runtime/randutil.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tv::runtime {

void drawFromPlace(uint8_t* buf, size_t n);

namespace {

constexpr std::string_view kLowerLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kKeyAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kAlphaAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The repeatable generator of kFixedSeedEnv: splitmix64 over a state made
// from the seed text (FNV-1a). Byte k of the sequence depends only on the
// seed and k, so any place in it can be read directly.
class FixedGenerator {
 public:
  explicit FixedGenerator(std::string_view seed) {
    origin_ = 0xcbf29ce484222325ULL;
    for (unsigned char c : seed) origin_ = (origin_ ^ c) * 0x100000001b3ULL;
  }
  void fill(uint8_t* buf, size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    fillAt(taken_, buf, n);
    taken_ += n;
  }
  // The bytes at `at` onward, the shared place untouched.
  void fillAt(uint64_t at, uint8_t* buf, size_t n) const {
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<uint8_t>(byteAt(at + i));
  }
  uint64_t taken() {
    std::lock_guard<std::mutex> lock(mu_);
    return taken_;
  }
  void setTaken(uint64_t taken) {
    std::lock_guard<std::mutex> lock(mu_);
    taken_ = taken;
  }

 private:
  uint64_t byteAt(uint64_t k) const {
    uint64_t z = origin_ + (k + 1) * 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return (z ^ (z >> 31)) >> 56;
  }
  std::mutex mu_;
  uint64_t origin_;
  uint64_t taken_ = 0;
};

// The generator of kFixedSeedEnv when it was set at the first draw.
FixedGenerator* fixedGenerator() {
  static std::optional<FixedGenerator> gen = []() -> std::optional<FixedGenerator> {
    const char* seed = std::getenv(kFixedSeedEnv);
    if (seed == nullptr) return std::nullopt;
    return std::optional<FixedGenerator>(std::in_place, seed);
  }();
  return gen ? &*gen : nullptr;
}

// Fills buf with bytes of getrandom(2). A random source that cannot
// deliver is a broken platform; there is nothing sensible to return then.
void systemRandomBytes(uint8_t* buf, size_t n) {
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

// The system's bytes taken 4 KiB at a time, each handed out once: one
// system call serves a few hundred identifiers.
class SystemSource {
 public:
  void fill(uint8_t* out, size_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    while (n > 0) {
      if (left_ == 0) {
        systemRandomBytes(buf_, sizeof buf_);
        left_ = sizeof buf_;
      }
      size_t take = n < left_ ? n : left_;
      uint8_t* from = buf_ + (sizeof buf_ - left_);
      std::memcpy(out, from, take);
      std::memset(from, 0, take);
      left_ -= take;
      out += take;
      n -= take;
    }
  }

 private:
  std::mutex mu_;
  uint8_t buf_[4096];
  size_t left_ = 0;
};

// The place a thread draws from while a DrawsFrom lives on it.
thread_local DrawsFrom* tPlace = nullptr;

// Fills buf with cryptographically random bytes (or, under kFixedSeedEnv,
// the repeatable ones).
void randomBytes(uint8_t* buf, size_t n) {
  if (FixedGenerator* fixed = fixedGenerator()) {
    if (tPlace != nullptr) {
      drawFromPlace(buf, n);
      return;
    }
    fixed->fill(buf, n);
    return;
  }
  static SystemSource source;
  source.fill(buf, n);
}

std::string pick(size_t n, std::string_view alphabet) {
  std::vector<uint8_t> bytes(n);
  if (n > 0) randomBytes(bytes.data(), n);
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = alphabet[bytes[i] % alphabet.size()];
  return out;
}

}  // namespace

void drawFromPlace(uint8_t* buf, size_t n) {
  fixedGenerator()->fillAt(tPlace->next_, buf, n);
  tPlace->next_ += n;
}

bool drawsRepeatable() { return fixedGenerator() != nullptr; }

uint64_t drawsTaken() {
  FixedGenerator* fixed = fixedGenerator();
  return fixed != nullptr ? fixed->taken() : 0;
}

void setDrawsTaken(uint64_t taken) {
  if (FixedGenerator* fixed = fixedGenerator()) fixed->setTaken(taken);
}

DrawsFrom::DrawsFrom(uint64_t from) : outer_(tPlace), from_(from), next_(from) { tPlace = this; }
DrawsFrom::~DrawsFrom() { tPlace = outer_; }
uint64_t DrawsFrom::taken() const { return next_ - from_; }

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

std::string GenerateResourceID() {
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
