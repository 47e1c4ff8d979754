// Random identifiers: resource IDs for new cards, selectors and pages, the
// mixed-case keys of fields and operations, and letter-only layout IDs. All
// bytes come from the system's cryptographic random source, except in tests
// that set kFixedSeedEnv.
#pragma once

#include <cstddef>
#include <string>

namespace tv::runtime {

// The environment variable that makes every draw below repeatable, for
// tests that compare generated output byte for byte: its text seeds a
// non-cryptographic generator, read once at the first draw of the process.
// Never set it for real work: the identifiers then repeat from run to run.
inline constexpr const char* kFixedSeedEnv = "TARNVUE_TEST_FIXED_SEED";

// Work done ahead on worker threads must leave the run's draws as they
// would be in order. While a RefuseDraws lives on a thread, a draw on that
// thread throws DrawRefused instead: the work is then done again in order.
struct DrawRefused {};
class RefuseDraws {
 public:
  RefuseDraws();
  ~RefuseDraws();
  RefuseDraws(const RefuseDraws&) = delete;
  RefuseDraws& operator=(const RefuseDraws&) = delete;

 private:
  bool was_;
};

// A resource ID: one lower-case letter followed by 23 lower-case hexadecimal
// digits (24 characters).
std::string GenerateUUID();

// n characters from A-Z, a-z and 0-9.
std::string GenerateRandomKey(size_t n);

// n characters from A-Z and a-z.
std::string GenerateAlphaID(size_t n);

// 16 random bytes as 32 lower-case hexadecimal digits, high half first.
std::string generateRawUUID();

}  // namespace tv::runtime
