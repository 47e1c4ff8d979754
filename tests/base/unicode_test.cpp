// Tests of the UTF-8 and Unicode helpers.
#include "base/unicode.h"

#include <gtest/gtest.h>

namespace tv::unicode {
namespace {

// Checks the helpers from single code points up to whole strings: decoding and encoding, counting,
// case mapping, character classes, trimming and name keys. Broken UTF-8 runs through many of the
// tests: decoding takes it one byte at a time, and the string helpers tested with it keep those
// bytes instead of dropping them.
TEST(UnicodeTest, DecodesValidAndRejectsBrokenSequences) {
  struct Case {
    std::string in;
    char32_t cp;
    size_t len;
    bool valid;
  };
  const Case cases[] = {
      {"a", 'a', 1, true},
      {"\xC3\xA9", 0xE9, 2, true},
      {"中", 0x4E2D, 3, true},
      {"😀", 0x1F600, 4, true},
      {"\xEF\xBF\xBD", 0xFFFD, 3, true},     // a real replacement character
      {"\xFF", kRuneError, 1, false},
      {"\xC0\x80", kRuneError, 1, false},      // overlong NUL
      {"\xE0\x80\xAF", kRuneError, 1, false},  // overlong slash
      {"\xED\xA0\x80", kRuneError, 1, false},  // surrogate
      {"\xF4\x90\x80\x80", kRuneError, 1, false},  // above U+10FFFF
      {"\xE4\xB8", kRuneError, 1, false},      // truncated
      {"\x80", kRuneError, 1, false},          // lone continuation byte
  };
  for (const auto& c : cases) {
    Rune r = decodeRune(c.in);
    EXPECT_EQ(r.cp, c.cp) << c.in;
    EXPECT_EQ(r.len, c.len) << c.in;
    // A broken sequence has length 1 however many bytes it seemed to announce, so a caller can
    // step past one byte and go on. The flag tells a real U+FFFD, three bytes long, from a
    // failure.
    EXPECT_EQ(r.valid, c.valid) << c.in;
  }
  EXPECT_EQ(decodeRune("").len, 0u);
}

TEST(UnicodeTest, EncodesAndReplacesInvalidCodePoints) {
  EXPECT_EQ(encodeRune(0x4E2D), "中");
  EXPECT_EQ(encodeRune(0x1F600), "😀");
  // A surrogate and a value above U+10FFFF have no UTF-8 form; both are written as U+FFFD, the
  // bytes EF BF BD.
  EXPECT_EQ(encodeRune(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(encodeRune(0x110000), "\xEF\xBF\xBD");
  EXPECT_TRUE(isValidUtf8("a中😀"));
  EXPECT_FALSE(isValidUtf8("a\xFF"));
}

TEST(UnicodeTest, CountsCodePointsAndUtf16Units) {
  EXPECT_EQ(runeCount(""), 0u);
  EXPECT_EQ(runeCount("中文a"), 3u);
  EXPECT_EQ(runeCount("\xFF\xFE"), 2u);
  EXPECT_EQ(runeCount("a\xE4\xB8"), 3u);  // each broken byte counts once
  // One unit each for "a" and the Chinese character, and a surrogate pair for the emoji beyond
  // U+FFFF: 1 + 1 + 2 = 4.
  EXPECT_EQ(utf16Length("a中😀"), 4u);
  EXPECT_EQ(utf16Length(""), 0u);
}

TEST(UnicodeTest, MapsCase) {
  EXPECT_EQ(toLower("ÄBC Ω"), "äbc ω");
  EXPECT_EQ(toUpper("ñandú é ǆ"), "ÑANDÚ É Ǆ");
  EXPECT_EQ(toLower("A\xFFZ"), "a\xFFz");       // broken bytes are kept
  EXPECT_EQ(toUpper("中文"), "中文");
}

TEST(UnicodeTest, Classes) {
  EXPECT_TRUE(isLetter(U'中'));
  EXPECT_TRUE(isLetter(U'é'));
  EXPECT_FALSE(isLetter(U'1'));
  EXPECT_TRUE(isDigit(0x0663));  // Arabic-Indic three
  // One half is a number but not a decimal digit, so isNumber is wider than isDigit.
  EXPECT_FALSE(isDigit(U'½'));
  EXPECT_TRUE(isNumber(U'½'));

  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', char32_t{0x85}, char32_t{0xA0},
                     char32_t{0x3000}, char32_t{0x2028}, char32_t{0x2029}, char32_t{0x1680}}) {
    EXPECT_TRUE(isSpace(c)) << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_FALSE(isSpace(0x200B));  // zero width space is a format character
  EXPECT_FALSE(isSpace(U'x'));

  for (char32_t c : {U'a', U' ', U'~', U'中', char32_t{0x1F600}, char32_t{0x0301}, char32_t{0xFFFD}}) {
    EXPECT_TRUE(isPrint(c)) << std::hex << static_cast<uint32_t>(c);
  }
  // The plain blank is printable, but the no-break space U+00A0 is not, although isSpace accepts
  // both. Private use and format characters fail too.
  for (char32_t c : {char32_t{0x7F}, char32_t{0x0}, char32_t{0xA0}, char32_t{0x200B}, char32_t{0xE000},
                     char32_t{0xFEFF}, char32_t{0x2028}, char32_t{0x110000}}) {
    EXPECT_FALSE(isPrint(c)) << std::hex << static_cast<uint32_t>(c);
  }
}

TEST(UnicodeTest, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trimSpace("\u3000 a b \n\u00A0"), "a b");
  EXPECT_EQ(trimSpace("  "), "");
  EXPECT_EQ(trimSpace(""), "");
  EXPECT_EQ(trimSpace("\xFF "), "\xFF");
  EXPECT_EQ(trimSpace(" 中 "), "中");
  EXPECT_EQ(trimSpace("\u200Bx\u200B"), "\u200Bx\u200B");
}

TEST(UnicodeTest, SameNameKey) {
  // One name: case, normalisation form and final sigma aside.
  EXPECT_EQ(sameNameKey("Caf\u00e9.js"), sameNameKey("cafe\u0301.JS"));
  // Plain lower-casing turns capital sigma into U+03C3 and leaves final sigma U+03C2 as it is, so
  // the key has to bring the two small forms together as well.
  EXPECT_EQ(sameNameKey("\u039f\u03a3"), sameNameKey("\u03bf\u03c2"));
  EXPECT_EQ(sameNameKey("\u03bf\u03c3"), sameNameKey("\u03bf\u03c2"));
  // Different names stay different.
  EXPECT_NE(sameNameKey("stra\u00dfe"), sameNameKey("strasse"));
  EXPECT_NE(sameNameKey("a.js"), sameNameKey("b.js"));
  // Invalid UTF-8 is compared as lower-cased bytes.
  EXPECT_EQ(sameNameKey("A\xff"), sameNameKey("a\xff"));
}

}  // namespace
}  // namespace tv::unicode
