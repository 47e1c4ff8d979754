// The identifier generators' runs: genid, gen-alpha-id and gen-layout-id
// print fresh IDs on standard output and touch nothing else.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "base/error.h"

namespace tv::commands {

// What the generators are handed: where the IDs go.
struct GenIDDeps {
  std::ostream& out;
};

struct GenIDOptions {
  std::optional<std::string> count;  // [count]
};
// Resource IDs: one lower-case letter and 23 lower-case hex digits.
Error RunGenID(const GenIDOptions& opts, const GenIDDeps& deps);

struct GenAlphaIDOptions {
  std::optional<std::string> count;  // [count]
  int64_t length = 10;               // --length, 1 to 4096
};
// IDs of ASCII letters only; the count is checked before the length.
Error RunGenAlphaID(const GenAlphaIDOptions& opts, const GenIDDeps& deps);

struct GenLayoutIDOptions {
  std::string prefix;                // <prefix>, Unicode white space around ignored
  std::optional<std::string> count;  // [count]
  int64_t length = 6;                // --length, clamped to 6-10
};
// "<prefix>_<letters>" layout component IDs; the prefix is checked before the
// count.
Error RunGenLayoutID(const GenLayoutIDOptions& opts, const GenIDDeps& deps);

// The count argument of the generators: absent gives 1; otherwise a decimal
// integer (optional sign) above zero within 64 bits, else
// "count must be a positive integer, got %q".
Result<int64_t> parseCount(const std::optional<std::string>& count);

}  // namespace tv::commands
