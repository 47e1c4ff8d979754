// Tests of duration text: printing, parsing, round trips and parse errors.
#include <limits>

#include <gtest/gtest.h>

#include "base/format.h"

namespace tv {
namespace {

using namespace std::chrono_literals;

// Below one second the text takes a single unit with a trimmed fraction, so 1100ns prints as
// 1.1µs. From one second up it is split into hours, minutes and seconds, and smaller units stay
// even when zero: 1h prints as 1h0m0s.
TEST(DurationTest, Format) {
  struct Case {
    Duration d;
    std::string want;
  };
  // The last two rows are the ends of int64_t. The minimum has a magnitude one greater than the
  // maximum (...808 against ...807), so a formatter cannot simply negate it as a signed value.
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1100ns, "1.1µs"},
      {1500ns, "1.5µs"},
      {2200us, "2.2ms"},
      {300ms, "300ms"},
      {1500ms, "1.5s"},
      {3300ms, "3.3s"},
      {4min + 5s, "4m5s"},
      {4min + 5001ms, "4m5.001s"},
      {5h + 6min + 7001ms, "5h6m7.001s"},
      {8min + 1ns, "8m0.000000001s"},
      {2min, "2m0s"},
      {1h, "1h0m0s"},
      {-2min, "-2m0s"},
      {-1ns, "-1ns"},
      {Duration(std::numeric_limits<int64_t>::max()), "2562047h47m16.854775807s"},
      {Duration(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.d), c.want) << c.d.count();
}

// The parser takes more than the formatter prints: a plus sign, a bare zero, digits missing on one
// side of the point, and units in any order. A leading minus covers the whole sum, so -2m3.4s is
// -(2min + 3.4s).
TEST(DurationTest, Parse) {
  struct Case {
    std::string in;
    Duration want;
  };
  const int64_t maxNs = std::numeric_limits<int64_t>::max();
  // Some rows pin down precision. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
  // whole numbers need integer arithmetic. Nineteen threes of an hour come to
  // 1199999999999.9999999ns and must give 20min, not one nanosecond less.
  const Case cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"+0", 0ns},
      {"5s", 5s},
      {"-5s", -5s},
      {"+5s", 5s},
      {"5.0s", 5s},
      {"5.6s", 5600ms},
      {"5.s", 5s},
      {".5s", 500ms},
      {"1.004s", 1004ms},
      {"100.00100s", 100001ms},
      {"10ns", 10ns},
      {"11us", 11us},
      {"12µs", 12us},        // micro sign U+00B5
      {"12\u03BCs", 12us},   // Greek mu U+03BC
      {"13ms", 13ms},
      {"15m", 15min},
      {"16h", 16h},
      {"3h30m", 3h + 30min},
      {"10.5s4m", 4min + 10500ms},
      {"-2m3.4s", -(2min + 3400ms)},
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"39h9m14.425s", 39h + 9min + 14425ms},
      {"0.3333333333333333333h", 20min},
      {"1h15m30.918273645s", 1h + 15min + 30s + 918273645ns},
      {"9007199254740993ns", Duration((int64_t{1} << 53) + 1)},
      {"9223372036854775807ns", Duration(maxNs)},
      {"9223372036854775.807us", Duration(maxNs)},
      {"9223372036854ms775us807ns", Duration(maxNs)},
      {"-9223372036854775808ns", Duration(std::numeric_limits<int64_t>::min())},
      {"0.100000000000000000000h", 6min},
      {"0.830103483285477580700h", 49min + 48s + 372539827ns},
  };
  for (const auto& c : cases) {
    auto got = parseDuration(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().message();
    EXPECT_EQ(got->count(), c.want.count()) << c.in;
  }
}

// Three messages are told apart: no usable number or an overflow, a number with no unit after it,
// and a unit that is not known. The last quotes both the unit and the whole input.
TEST(DurationTest, ParseErrors) {
  struct Case {
    std::string in, msg;
  };
  // The inputs with a 0xFF byte are split into two literals because a hex escape would otherwise
  // swallow the following "ff". In 9223372036854ms775us808ns each part fits by itself, and the sum
  // is one past the maximum.
  const Case cases[] = {
      {"", R"(time: invalid duration "")"},
      {"x", R"(time: invalid duration "x")"},
      {"-", R"(time: invalid duration "-")"},
      {"s", R"(time: invalid duration "s")"},
      {".", R"(time: invalid duration ".")"},
      {"-.", R"(time: invalid duration "-.")"},
      {".s", R"(time: invalid duration ".s")"},
      {"+.s", R"(time: invalid duration "+.s")"},
      {" 1s", R"(time: invalid duration " 1s")"},
      {"3", R"(time: missing unit in duration "3")"},
      {"1s2", R"(time: missing unit in duration "1s2")"},
      {"1d", R"(time: unknown unit "d" in duration "1d")"},
      {"1S", R"(time: unknown unit "S" in duration "1S")"},
      {"\xFF" "ff", R"(time: invalid duration "\xffff")"},
      {"1\xFF" "ff", R"(time: unknown unit "\xffff" in duration "1\xffff")"},
      {"9223372036854775808ns", R"(time: invalid duration "9223372036854775808ns")"},
      {"9223372036854775.808us", R"(time: invalid duration "9223372036854775.808us")"},
      {"9223372036854ms775us808ns", R"(time: invalid duration "9223372036854ms775us808ns")"},
      {"-9223372036854775809ns", R"(time: invalid duration "-9223372036854775809ns")"},
  };
  for (const auto& c : cases) {
    auto got = parseDuration(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().message(), c.msg);
  }
}

// Counts are compared, so a loss of one nanosecond shows. The list includes both ends of the range
// and a negative mix of hours and milliseconds.
TEST(DurationTest, RoundTrips) {
  const Duration ds[] = {0ns, 1ns, 999ns, 1us, 1234567ns, 2min, 90s, 1h + 1ns, -3h - 2ms,
                         Duration(std::numeric_limits<int64_t>::max()),
                         Duration(std::numeric_limits<int64_t>::min())};
  for (Duration d : ds) {
    auto back = parseDuration(formatDuration(d));
    ASSERT_TRUE(back.ok()) << formatDuration(d);
    EXPECT_EQ(back->count(), d.count()) << formatDuration(d);
  }
}

}  // namespace
}  // namespace tv
