// ASCII trimming, case mapping, hex digits, splitting and joining.
#include "base/strutil.h"

#include <gtest/gtest.h>

namespace tv::strutil {
namespace {

// Only space, tab, newline, vertical tab, form feed and carriage return go, and only at the ends:
// the blank between a and b stays.
TEST(StrutilTest, TrimAsciiSpaceLeavesUnicodeSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"\t a b \r\n", "a b"},
      {"x", "x"},
      // Unicode white space (no-break space, ideographic space) stays.
      {"\xC2\xA0x\xE3\x80\x80", "\xC2\xA0x\xE3\x80\x80"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trimAsciiSpace(in), want) << in;
}

TEST(StrutilTest, CaseMappingKeepsOtherBytes) {
  EXPECT_EQ(lower("GET /Api/X-Y_Z 09"), "get /api/x-y_z 09");
  EXPECT_EQ(upper("post /api/x-y_z 09"), "POST /API/X-Y_Z 09");
  // Non-ASCII bytes (É, é) are left alone.
  EXPECT_EQ(lower("\xC3\x89Z"), "\xC3\x89z");
  EXPECT_EQ(upper("\xC3\xA9z"), "\xC3\xA9Z");
}

// The refused characters are the direct neighbours of the three accepted ranges, such as / before
// 0 and : after 9, so a bound off by one shows. The byte \xC3 is negative where char is signed.
TEST(StrutilTest, HexDigitValue) {
  const std::pair<char, int> cases[] = {
      {'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
      {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {'\xC3', -1},
  };
  for (const auto& [c, want] : cases) EXPECT_EQ(hexDigitValue(c), want) << c;
}

// A text with n separators gives n + 1 pieces, so the empty text gives one empty piece.
TEST(StrutilTest, SplitAllKeepsEmptyPiecesAndJoinUndoesIt) {
  using List = std::vector<std::string>;
  const std::pair<std::string, List> cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a,,b", {"a", "", "b"}},
      {",a,", {"", "a", ""}},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(splitAll(in, ','), want) << in;
    EXPECT_EQ(join(want, ","), in);
  }
  // No pieces and one empty piece both join to an empty text, so splitting cannot tell them apart.
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"a", "b", "c"}, "\", \""), "a\", \"b\", \"c");
}

}  // namespace
// Escaping goes byte by byte: é is two bytes in UTF-8 and becomes %C3%A9, and a space becomes a
// plus sign.
TEST(QueryEscape, ReservedAndNonASCII) {
  EXPECT_EQ(queryEscape("a b&c=d/é~-_."), "a+b%26c%3Dd%2F%C3%A9~-_.");
}

}  // namespace tv::strutil

namespace tv::strutil {
namespace {

// With keepLines, newline and tab stay but a carriage return is still escaped. The explicit length
// 8 carries the text past its NUL byte, and the split literal stops the hex escape from taking in
// the 6.
TEST(StrutilTest, EscapeControls) {
  const struct {
    std::string in;
    bool keepLines;
    std::string out;
  } cases[] = {
      {"plain 页面 name", false, "plain 页面 name"},
      {"\x1b[2Jclear", false, "\\x1b[2Jclear"},
      {"a\nb\tc\rd", false, "a\\x0ab\\x09c\\x0dd"},
      {"a\nb\tc\rd", true, "a\nb\tc\\x0dd"},
      {std::string("nul\0del\x7f", 8), false, "nul\\x00del\\x7f"},
      {"c1 \xc2\x9b" "6n and \xc2\xa0", false, "c1 \\u009b6n and \xc2\xa0"},  // CSI escaped, no-break space kept
      {"bad \xc2", false, "bad \xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControls(c.in, c.keepLines), c.out) << c.in;
}

// Each flag starts as the opposite of the expected result, so a parse that never wrote it would
// show.
TEST(StrutilTest, ParseBool) {
  for (const char* t : {"1", "t", "T", "true", "TRUE", "True"}) {
    bool b = false;
    EXPECT_TRUE(parseBool(t, b)) << t;
    EXPECT_TRUE(b) << t;
  }
  for (const char* f : {"0", "f", "F", "false", "FALSE", "False"}) {
    bool b = true;
    EXPECT_TRUE(parseBool(f, b)) << f;
    EXPECT_FALSE(b) << f;
  }
  // Mixed case and a leading space are refused, and the flag keeps its earlier value.
  for (const char* x : {"", "yes", "tRUE", " true", "2"}) {
    bool b = true;
    EXPECT_FALSE(parseBool(x, b)) << x;
    EXPECT_TRUE(b) << x;
  }
}

}  // namespace
}  // namespace tv::strutil
