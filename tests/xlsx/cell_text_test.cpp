// The _xHHHH_ escape of cell texts, both ways.
#include "xlsx/cell_text.h"

#include <gtest/gtest.h>

namespace tv::xlsx {
namespace {

TEST(CellTextTest, EscapesWhatXMLCannotCarryAndReadsItBack) {
  struct Case {
    std::string text, stored;
  };
  const Case cases[] = {
      {"plain 文字 \t\n", "plain 文字 \t\n"},
      {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c", "a_xFFFE_b_xFFFF_c"},  // U+FFFE, U+FFFF
      {std::string("x\x01y\x1F", 4) + std::string(1, '\0'), "x_x0001_y_x001F__x0000_"},
      {"line\r\nnext", "line_x000D_\nnext"},
      // An underscore that would begin an escape is escaped itself.
      {"_x0041_ and _x00e9_", "_x005F_x0041_ and _x005F_x00e9_"},
      {"_x004_ _xZZZZ_ _x", "_x004_ _xZZZZ_ _x"},
      {"😀", "😀"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeCellText(c.text), c.stored) << c.text;
    EXPECT_EQ(unescapeCellText(c.stored), c.text) << c.stored;
  }
  // What other writers store: lower-case digits, a character above U+FFFF
  // as its two halves; a lone half stays as written.
  EXPECT_EQ(unescapeCellText("_x00e9__xD83D__xDE00_"), "é😀");
  EXPECT_EQ(unescapeCellText("a_xD83D_b"), "a_xD83D_b");
  EXPECT_EQ(unescapeCellText("_x005F_x005F_"), "_x005F_");
}

}  // namespace
}  // namespace tv::xlsx
