// Tests of the UTF-8 <-> CESU-8 conversion at the interpreter's border.
#include "runtime/cesu8.h"

#include <gtest/gtest.h>

namespace tv::runtime {
namespace {

TEST(Cesu8Test, NonBmpCharactersBecomeSurrogatePairsAndBack) {
  const std::string grin = "\xF0\x9F\x98\x80";  // U+1F600
  const std::string pair = "\xED\xA0\xBD\xED\xB8\x80";
  EXPECT_EQ(toCESU8("a" + grin + "b"), "a" + pair + "b");
  EXPECT_EQ(fromCESU8("a" + pair + "b"), "a" + grin + "b");
  // The highest code point.
  EXPECT_EQ(fromCESU8(toCESU8("\xF4\x8F\xBF\xBF")), "\xF4\x8F\xBF\xBF");
}

TEST(Cesu8Test, OtherTextPassesUnchanged) {
  for (std::string s : {std::string(""), std::string("plain ascii"), std::string("中文 – ü"),
                        std::string("\xED\xA0\xBD\xED\xB8\x80")}) {
    EXPECT_EQ(toCESU8(s), s);
  }
  for (std::string s : {std::string("\xF0\x9F"), std::string("\xFF\xFE bytes")}) EXPECT_EQ(fromCESU8(s), s);
}

// Text going in is always something the interpreter can decode: each byte
// that is not part of a valid sequence reads as U+FFFD.
TEST(Cesu8Test, InvalidBytesGoInAsReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"a\xFF" "b", "a" + r + "b"},
      {"\xFF\xFE bytes", r + r + " bytes"},
      {"cut \xF0\x9F", "cut " + r + r},                    // truncated four-byte sequence
      {"\xC0\xAF", r + r},                                   // overlong slash
      {"\xE0\x80\x80", r + r + r},                           // overlong three bytes
      {"\xF4\x90\x80\x80", r + r + r + r},                   // above U+10FFFF
      {"// \xD6\xD0\xCE\xC4\n", "// " + r + r + r + r + "\n"},  // a comment saved as GBK
      {"ok \xE4\xB8\xAD\xFF", "ok \xE4\xB8\xAD" + r},
  };
  for (const Case& c : cases) EXPECT_EQ(toCESU8(c.in), c.want);
}

TEST(Cesu8Test, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(fromCESU8("x\xED\xA0\xBDy"), "x\xEF\xBF\xBDy");      // high alone
  EXPECT_EQ(fromCESU8("\xED\xB8\x80"), "\xEF\xBF\xBD");          // low alone
  EXPECT_EQ(fromCESU8("\xED\xB8\x80\xED\xA0\xBD"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // wrong order
}

}  // namespace
}  // namespace tv::runtime
