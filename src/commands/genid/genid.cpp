// The identifier generators' runs and their count argument.
#include "commands/genid/genid.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "base/format.h"
#include "base/unicode.h"
#include "runtime/randutil.h"

namespace tv::commands {

namespace {

// The longest letter ID gen-alpha-id makes: far beyond any use, and small
// enough that no length asks for more memory than the machine has.
constexpr int64_t kMaxAlphaIDLength = 4096;

}  // namespace

Result<int64_t> parseCount(const std::optional<std::string>& count) {
  if (!count) return int64_t{1};
  const std::string& s = *count;
  auto bad = [&s]() { return tv::errorf("count must be a positive integer, got %q", s); };
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return bad();
  const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                             : uint64_t(std::numeric_limits<int64_t>::max());
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return bad();
    uint64_t d = uint64_t(s[i] - '0');
    if (v > (limit - d) / 10) return bad();
    v = v * 10 + d;
  }
  if (neg || v == 0) return bad();
  return int64_t(v);
}

Error RunGenID(const GenIDOptions& opts, const GenIDDeps& deps) {
  auto count = parseCount(opts.count);
  if (!count.ok()) return count.error();
  // A stream that failed (standard output closed or full) ends the loop; the
  // command then fails with the write error.
  for (int64_t i = 0; i < *count && deps.out; ++i) deps.out << runtime::GenerateResourceID() << "\n";
  return Error();
}

Error RunGenAlphaID(const GenAlphaIDOptions& opts, const GenIDDeps& deps) {
  auto count = parseCount(opts.count);
  if (!count.ok()) return count.error();
  if (opts.length <= 0) return tv::errorf("length must be a positive integer, got %d", opts.length);
  if (opts.length > kMaxAlphaIDLength) {
    return tv::errorf("length must be at most %d, got %d", kMaxAlphaIDLength, opts.length);
  }
  for (int64_t i = 0; i < *count && deps.out; ++i) deps.out << runtime::GenerateAlphaID(size_t(opts.length)) << "\n";
  return Error();
}

Error RunGenLayoutID(const GenLayoutIDOptions& opts, const GenIDDeps& deps) {
  std::string prefix(unicode::trimSpace(opts.prefix));
  if (prefix.empty()) return Error::New("prefix must not be empty");
  auto count = parseCount(opts.count);
  if (!count.ok()) return count.error();
  int64_t length = std::clamp<int64_t>(opts.length, 6, 10);
  for (int64_t i = 0; i < *count && deps.out; ++i) {
    deps.out << prefix << "_" << runtime::GenerateAlphaID(size_t(length)) << "\n";
  }
  return Error();
}

}  // namespace tv::commands
