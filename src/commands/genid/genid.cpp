// The identifier generator commands: genid, gen-alpha-id and gen-layout-id.
// They print fresh IDs on standard output and touch nothing else.
#include "commands/genid/genid.h"

#include <algorithm>
#include <limits>
#include <ostream>

#include "runtime/randutil.h"

namespace tv::commands {

namespace {

// Length of the Unicode white-space character at s[i], or 0.
size_t spaceAt(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  auto rest = std::string_view(s).substr(i);
  for (std::string_view sp : {"\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
                              "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
                              "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
                              "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    if (rest.substr(0, sp.size()) == sp) return sp.size();
  }
  return 0;
}

bool spaceEndingAt(const std::string& s, size_t end, size_t& len) {
  for (size_t n = 1; n <= 3 && n <= end; ++n) {
    if (spaceAt(s, end - n) == n) {
      len = n;
      return true;
    }
  }
  return false;
}

std::string trimSpace(const std::string& s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t n = spaceAt(s, b);
    if (n == 0) break;
    b += n;
  }
  size_t e = s.size();
  size_t n = 0;
  while (e > b && spaceEndingAt(s, e, n)) e -= n;
  return s.substr(b, e - b);
}

}  // namespace

Result<int64_t> parseCount(const std::vector<std::string>& args, size_t index) {
  if (index >= args.size()) return int64_t{1};
  const std::string& s = args[index];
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

CommandPtr GenIDCmd() {
  auto cmd = std::make_unique<cli::Command>("genid [count]", "Generate random resource IDs (24-char UUID format)");
  cmd->longHelp =
      "Generate one or more random resource IDs compatible with the BI system.\n"
      "Each ID is 24 characters and matches ^[a-z][0-9a-f]{23}$:\n"
      "one lowercase letter prefix followed by 23 lowercase hexadecimal characters.\n"
      "Use these IDs in .setId() calls for cards, selectors, and pages.";
  cmd->args = cli::MaximumNArgs(1);
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    auto count = parseCount(args, 0);
    if (!count.ok()) return count.error();
    auto& out = c.out();
    for (int64_t i = 0; i < *count; ++i) out << runtime::GenerateUUID() << "\n";
    return Error();
  };
  return cmd;
}

CommandPtr GenAlphaIDCmd() {
  auto cmd = std::make_unique<cli::Command>("gen-alpha-id [count]",
                                            "Generate IDs containing only uppercase and lowercase letters");
  cmd->longHelp =
      "Generate one or more random IDs containing only ASCII letters (A-Z and a-z).\n"
      "Count is optional and defaults to 1. Length defaults to 10 and can be changed\n"
      "with --length, for example: tarnvue gen-alpha-id --length 5.";
  cmd->args = cli::MaximumNArgs(1);
  cmd->intFlag("length", "", 10, "number of letters in each generated ID");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    auto count = parseCount(args, 0);
    if (!count.ok()) return count.error();
    int64_t length = c.getInt("length");
    if (length <= 0) return tv::errorf("length must be a positive integer, got %d", length);
    auto& out = c.out();
    for (int64_t i = 0; i < *count; ++i) out << runtime::GenerateAlphaID(size_t(length)) << "\n";
    return Error();
  };
  return cmd;
}

CommandPtr GenLayoutIDCmd() {
  auto cmd = std::make_unique<cli::Command>("gen-layout-id <prefix> [count]", "Generate a layout component ID");
  cmd->longHelp =
      "Generate a layout component ID such as tab_AbCdEf, panel_AbCdEf, areaTitle_AbCdEf, cardGroup_AbCdEf, or "
      "selGroup_AbCdEf.\n"
      "The prefix is required. Count is optional and defaults to 1, matching genid.\n"
      "Length controls only the random letters after the underscore, defaults to 6,\n"
      "and is clamped to 6-10.";
  cmd->args = cli::RangeArgs(1, 2);
  cmd->intFlag("length", "", 6, "random letter length after the underscore (clamped to 6-10)");
  cmd->run = [](cli::Command& c, const std::vector<std::string>& args) -> Error {
    std::string prefix = trimSpace(args[0]);
    if (prefix.empty()) return Error::New("prefix must not be empty");
    auto count = parseCount(args, 1);
    if (!count.ok()) return count.error();
    int64_t length = std::clamp<int64_t>(c.getInt("length"), 6, 10);
    auto& out = c.out();
    for (int64_t i = 0; i < *count; ++i) out << prefix << "_" << runtime::GenerateAlphaID(size_t(length)) << "\n";
    return Error();
  };
  return cmd;
}

}  // namespace tv::commands
