// Random identifiers: resource IDs for new cards, selectors and pages, the
// mixed-case keys of fields and operations, and letter-only layout IDs. All
// bytes come from the system's cryptographic random source, except in tests
// that set kFixedSeedEnv.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::runtime {

// The environment variable that makes every draw below repeatable, for
// tests that compare generated output byte for byte: its text seeds a
// non-cryptographic generator, read once at the first draw of the process.
// Never set it for real work: the identifiers then repeat from run to run.
inline constexpr const char* kFixedSeedEnv = "TARNVUE_TEST_FIXED_SEED";

// Draws made on worker threads. Repeatable draws (kFixedSeedEnv) form one
// sequence whose order shows in the output, so work done ahead on workers
// takes its draws from the places in that sequence the same work would
// have had in order; other draws are independent and need no such care.
bool drawsRepeatable();
// Repeatable draws only (0 otherwise): how many bytes the sequence has
// handed out, and setting that count (moving the sequence on or back).
uint64_t drawsTaken();
void setDrawsTaken(uint64_t taken);
// Repeatable draws only: while one lives on a thread, the draws of that
// thread come from the sequence's bytes at `from` onward, leaving the shared
// sequence where it is; taken() counts them.
class DrawsFrom {
 public:
  explicit DrawsFrom(uint64_t from);
  ~DrawsFrom();
  DrawsFrom(const DrawsFrom&) = delete;
  DrawsFrom& operator=(const DrawsFrom&) = delete;
  uint64_t taken() const;

 private:
  DrawsFrom* outer_;
  uint64_t from_;
  uint64_t next_;
  friend void drawFromPlace(uint8_t* buf, size_t n);
};

// A resource ID: one lower-case letter followed by 23 lower-case hexadecimal
// digits (24 characters).
std::string GenerateResourceID();

// n characters from A-Z, a-z and 0-9.
std::string GenerateRandomKey(size_t n);

// n characters from A-Z and a-z.
std::string GenerateAlphaID(size_t n);

// 16 random bytes as 32 lower-case hexadecimal digits, high half first.
std::string generateRawUUID();

}  // namespace tv::runtime
