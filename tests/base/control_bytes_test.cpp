// Bytes 0x80-0x9F that belong to no UTF-8 character are control characters
// to a terminal that reads single bytes: escapeControls escapes them as it
// escapes the 7-bit ones, and keeps every whole character as it is;
// unfinishedUtf8Tail finds the start of a character cut at the end of a
// text.
#include <gtest/gtest.h>

#include <string>

#include "base/strutil.h"

namespace tv::strutil {
namespace {

TEST(ControlBytesTest, StrayC1BytesAreEscapedAndWholeCharactersKept) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"csi \x9b" "2J here", "csi \\x9b2J here"},
      {"\x80\x9f\xa0\xff", "\\x80\\x9f\xa0\xff"},                  // 0xA0 and up: printable in single-byte sets
      {"页面 \xe9\xa1\xb5", "页面 \xe9\xa1\xb5"},                   // continuation bytes 0x80-0xBF inside characters
      {"cut \xe9\x9b", "cut \xe9\\x9b"},                           // a character cut short: its bytes are stray
      {"\xf0\x9f\x98\x80 emoji", "\xf0\x9f\x98\x80 emoji"},
      {"c1 \xc2\x9b" "6n", "c1 \\u009b6n"},
      {"lead \xc2 then \x85", "lead \xc2 then \\x85"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeControls(c.in), c.out) << c.in;
}

TEST(ControlBytesTest, UnfinishedCharacterAtTheEnd) {
  const struct {
    std::string in;
    size_t tail;
  } cases[] = {
      {"", 0}, {"abc", 0}, {"a\xc2", 1}, {"a\xe9\xa1", 2}, {"a\xe9\xa1\xb5", 0},
      {"a\xf0\x9f\x98", 3}, {"a\x9b", 0}, {"a\xc2\x9b", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(unfinishedUtf8Tail(c.in), c.tail) << c.in;
}

}  // namespace
}  // namespace tv::strutil
