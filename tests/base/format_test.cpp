// Tests of message formatting: verbs, flags, quoting, mismatch markers and
// wrapping errors.
#include "base/format.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/json/json.h"

namespace tv {
namespace {

// Pins the exact text that quote, sprintf, formatFloat and errorf give, by comparing results with
// literal strings. The sprintf tests build tables of got and want and pass them to expectAll, so a
// table's calls have all run before its first comparison. Missing arguments, wrong kinds and
// unknown verbs are expected as markers inside the text. The errorf tests also check which error
// is kept as the cause and whether is() and as() still find it through the wrapping.
TEST(QuoteTest, EscapesLikeTheScriptStringForm) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1f\x7f", 4), R"("\x00\x01\x1f\x7f")"},
      {"中文", "\"中文\""},
      {"😀 ok", "\"😀 ok\""},
      {"e\u0301", "\"e\u0301\""},         // combining mark is printable
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD stays
      {"\xFF", R"("\xff")"},
      {"a\xE4\xB8", R"("a\xe4\xb8")"},      // truncated 中
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},  // encoded surrogate
      {"\u0080", R"("\u0080")"},
      {"\u00A0", R"("\u00a0")"},            // no-break space is not printable
      {"\u200B", R"("\u200b")"},
      {"\u2028", R"("\u2028")"},
      {"\uFEFF", R"("\ufeff")"},
      {"\uE000", R"("\ue000")"},
      {"\U000F0000", R"("\U000f0000")"},
      {"'", R"("'")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
  EXPECT_EQ(sprintf("%q", "a\"b"), R"("a\"b")");
  // The plus flag keeps the output in ASCII, so even a printable character is escaped.
  EXPECT_EQ(sprintf("%+q", "中"), R"("\u4e2d")");
  // The # flag asks for backquotes, inside which the double quote needs no escape.
  EXPECT_EQ(sprintf("%#q", "a\"b"), "`a\"b`");
  // Backquoted text cannot hold a backquote, so this falls back to the double-quoted form.
  EXPECT_EQ(sprintf("%#q", "a`b"), R"("a`b")");
}

struct FmtCase {
  std::string got, want;
};

// The zero-based index is the only sign of which row failed, as the rows share this one check.
// EXPECT lets the later rows still be compared.
void expectAll(const std::vector<FmtCase>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// Width and precision count characters, not bytes: "中文" is six bytes in UTF-8, yet %5s puts three
// spaces before it. The zero flag pads text as well, but gives way to the minus flag, so %-06s
// fills with spaces.
TEST(SprintfTest, TextsWidthsAndPadding) {
  expectAll({
      {sprintf("%s|%5s|%-5s|", "ab", "ab", "ab"), "ab|   ab|ab   |"},
      {sprintf("%5s|%-4s|", "中文", "中"), "   中文|中   |"},
      {sprintf("%-6v|", std::string("名称")), "名称    |"},
      {sprintf("%.2s", "中文字"), "中文"},
      {sprintf("%06s-%03s", "12", "B"), "000012-00B"},
      {sprintf("%-06s|", "ab"), "ab    |"},
      {sprintf("%x % X", "hi", "hi"), "6869 68 69"},
      {sprintf("%s %v", std::string_view("sv"), std::string("str")), "sv str"},
      {sprintf("100%% done"), "100% done"},
      {sprintf("no verbs"), "no verbs"},
  });
}

// A star takes its width from the arguments, and a negative one means left alignment: -4 with 7
// gives "7" and three spaces. Precision is a minimum count of digits and turns zero padding off,
// so %08.3d of 7 is 007 behind five spaces. Zero with precision 0 prints no digit.
TEST(SprintfTest, Integers) {
  expectAll({
      {sprintf("%d %v", 42, -7), "42 -7"},
      {sprintf("%5d|%-5d|%05d", -42, 42, -42), "  -42|42   |-0042"},
      {sprintf("%+d % d", 5, 5), "+5  5"},
      {sprintf("%x %X %#x %o %b", 255, 255, 255, 8, 5), "ff FF 0xff 10 101"},
      {sprintf("%0*d", 3, 7), "007"},
      {sprintf("%0*d", 2, 123), "123"},
      {sprintf("%0*d|%*d|%-*d|", 4, 42, 4, 42, 4, 42), "0042|  42|42  |"},
      {sprintf("%*d|", -4, 7), "7   |"},
      {sprintf("%.3d|%8.3d|%08.3d", 7, 7, 7), "007|     007|     007"},
      {sprintf("%.0d|", 0), "|"},
      {sprintf("%c%c", 0x4E2D, 'a'), "中a"},
      {sprintf("%U", 0x4E2D), "U+4E2D"},
      {sprintf("%d", std::numeric_limits<long long>::min()), "-9223372036854775808"},
      {sprintf("%d", std::numeric_limits<unsigned long long>::max()), "18446744073709551615"},
      {sprintf("%d", size_t{12}), "12"},
  });
}

TEST(SprintfTest, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  expectAll({
      {sprintf("%v %v %v", 1.0, 123.45, 1.5), "1 123.45 1.5"},
      {sprintf("%v %v", 1e21, 1e20), "1e+21 100000000000000000000"},
      {sprintf("%v %v %v", 0.0001, 0.00001, 1.2345e-7), "0.0001 1e-05 1.2345e-07"},
      {sprintf("%v %v", 0.1 + 0.2, 5e-324), "0.30000000000000004 5e-324"},
      {sprintf("%v %v", -0.0, -2.5), "-0 -2.5"},
      {sprintf("%v %v %v", inf, -inf, std::nan("")), "+Inf -Inf NaN"},
      {sprintf("%g %g %g %g", 4.5, 1e6, 123456.0, 1234567.0), "4.5 1e+06 123456 1.234567e+06"},
      {sprintf("%.3g %.10g", 1234.5678, 100000.0), "1.23e+03 100000"},
      {sprintf("%.0f %.2f %.2f", 42.0, 3.14159, 2.675), "42 3.14 2.67"},
      {sprintf("%8.2f|%-8.2f|%08.2f", 3.14159, 3.14159, -3.14159), "    3.14|3.14    |-0003.14"},
      {sprintf("%+.1f %f %e %E", 2.0, 1.0, 1234.5678, 0.000123), "+2.0 1.000000 1.234568e+03 1.230000E-04"},
      {sprintf("%5.1f|%05v", inf, 2.5), " +Inf|002.5"},
      {sprintf("%.2v", 3.14159), "3.1"},
      {formatFloat(1e100), "1e+100"},
      {formatFloat(123456789.0), "123456789"},
      {formatFloat(-1.5e-10), "-1.5e-10"},
  });
}

// A duration prints in units under %v and %s but as its bare count under %d. A list applies the
// verb to its elements, so %q quotes them one by one.
TEST(SprintfTest, BoolsDurationsListsAndErrors) {
  const std::vector<std::string> list{"a", "b c"};
  const std::vector<std::string> empty;
  const Error err = Error::New("boom \"x\"");
  expectAll({
      {sprintf("%t %v %6t|", true, false, true), "true false   true|"},
      {sprintf("%v %s %d", Duration(std::chrono::seconds(90)), Duration(std::chrono::milliseconds(300)),
               Duration(1500)),
       "1m30s 300ms 1500"},
      {sprintf("%v %v", std::chrono::seconds(5), std::chrono::milliseconds(-1500)), "5s -1.5s"},
      {sprintf("%v %q %v", list, list, empty), R"([a b c] ["a" "b c"] [])"},
      {sprintf("%#v", list), R"([]string{"a", "b c"})"},
      {sprintf("%v|%s|%q|%w", err, err, err, err), R"(boom "x"|boom "x"|"boom \"x\""|boom "x")"},
  });
}

// A marker names the verb, the argument's kind and its value, and formatting goes on after it: a
// bad star width uses up "x", then 5 is still printed. Leftover arguments share a single EXTRA
// marker. An empty Error is plain <nil> under %v but a mismatch under %s.
TEST(SprintfTest, MismatchMarkers) {
  expectAll({
      {sprintf("%d", "x"), "%!d(string=x)"},
      {sprintf("%d"), "%!d(MISSING)"},
      {sprintf("%s %s", "a"), "a %!s(MISSING)"},
      {sprintf("%s", "a", 5), "a%!(EXTRA int=5)"},
      {sprintf("%s", "a", "b", 1.5), "a%!(EXTRA string=b, float64=1.5)"},
      {sprintf("%t", 1), "%!t(int=1)"},
      {sprintf("%d", 1.5), "%!d(float64=1.5)"},
      {sprintf("%f", 5), "%!f(int=5)"},
      {sprintf("%d", true), "%!d(bool=true)"},
      {sprintf("%z", 5), "%!z(int=5)"},
      {sprintf("%d", std::vector<std::string>{"a"}), "[%!d(string=a)]"},
      {sprintf("100%"), "100%!(NOVERB)"},
      {sprintf("%*d", "x", 5), "%!(BADWIDTH)5"},
      {sprintf("%.*f", "x", 1.5), "%!(BADPREC)1.500000"},
      {sprintf("%d", json::Value()), "%!d(<nil>)"},
      {sprintf("%v|%s", Error(), Error()), "<nil>|%!s(<nil>)"},
      {sprintf("%w", "x"), "%!w(string=x)"},
      {sprintf("%s", "a", Error()), "a%!(EXTRA <nil>)"},
  });
}

struct NotFound : ErrorPayload {
  std::string what;
};

TEST(ErrorfTest, WrapKeepsTheCauseRecognisable) {
  const Error timedOut = Error::New("polling timed out");
  Error e = errorf("%w after %v", timedOut, Duration(std::chrono::minutes(2)));
  EXPECT_EQ(e.message(), "polling timed out after 2m0s");
  EXPECT_TRUE(e.is(timedOut));
  EXPECT_EQ(e.cause(), timedOut);

  Error outer = errorf("fetch card %s: %w", "c1", e);
  EXPECT_EQ(outer.message(), "fetch card c1: polling timed out after 2m0s");
  // The match is two links down here: outer wraps e, which wraps timedOut.
  EXPECT_TRUE(outer.is(timedOut));

  auto payload = std::make_shared<NotFound>();
  payload->what = "card";
  Error typed = Error::Typed("missing", payload);
  Error wrapped = errorf("run scripts: %w", errorf("build package: %w", typed));
  // ASSERT stops the test on null, since the next line dereferences the result.
  ASSERT_NE(wrapped.as<NotFound>(), nullptr);
  EXPECT_EQ(wrapped.as<NotFound>()->what, "card");
}

TEST(ErrorfTest, OnlyTheFirstWrappedErrorIsTheCause) {
  const Error a = Error::New("a");
  const Error b = Error::New("b");
  Error both = errorf("%w and %w", a, b);
  EXPECT_EQ(both.message(), "a and b");
  EXPECT_TRUE(both.is(a));
  // The second %w prints its error just as the first does, but b cannot be found afterwards.
  EXPECT_FALSE(both.is(b));

  Error plain = errorf("%v", a);  // %v prints but does not wrap
  EXPECT_EQ(plain.message(), "a");
  EXPECT_FALSE(plain.is(a));
  EXPECT_FALSE(plain.cause());

  // Wrapping an empty Error still makes an error with a message, but gives it no cause.
  Error none = errorf("x %w", Error());
  EXPECT_EQ(none.message(), "x %!w(<nil>)");
  EXPECT_FALSE(none.cause());
}

}  // namespace
}  // namespace tv
