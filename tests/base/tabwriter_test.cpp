// Tests of the tab-aligned table writer.
#include "base/tabwriter.h"

#include <sstream>

#include <gtest/gtest.h>

namespace tv {
namespace {

// Each case feeds text to a TabWriter and compares the flushed table exactly, so blanks at line
// ends count too. The last test keeps one writer across several writes and two flushes.
std::string table(std::string_view text) {
  TabWriter tw;
  tw.write(text);
  return tw.flush();
}

TEST(TabWriterTest, AlignsColumnsWithTwoBlanks) {
  EXPECT_EQ(table("NAME\tID\nalpha\t1\nb\t22\n"),
            "NAME   ID\n"
            "alpha  1\n"
            "b      22\n");
}

TEST(TabWriterTest, CountsCharactersNotBytes) {
  EXPECT_EQ(table("名称\tID\tX\nabc\t1\t2\n中文名字\t3\t4\n"),
            "名称    ID  X\n"
            "abc   1   2\n"
            "中文名字  3   4\n");
}

TEST(TabWriterTest, ColumnBlocksEndAtLinesWithoutThatColumn) {
  // Adjacent lines with a tab after the first cell share its width: "aaaa" makes it 4 + 2 for two
  // lines. The tabless "x" ends that block, so "yyyyyy" does not widen them.
  EXPECT_EQ(table("a\tb\tc\naaaa\tbb\nx\nyyyyyy\tz\n"),
            "a     b  c\n"
            "aaaa  bb\n"
            "x\n"
            "yyyyyy  z\n");
}

TEST(TabWriterTest, EmptyCellsAndTrailingText) {
  EXPECT_EQ(table("\tx\nabc\ty\n"), "     x\nabc  y\n");
  EXPECT_EQ(table("a\tb"), "a  b");
  EXPECT_EQ(table("a\t\nbb\t\n"), "a   \nbb  \n");
  EXPECT_EQ(table(""), "");
}

TEST(TabWriterTest, PiecewiseWritesAndFlushStartsOver) {
  TabWriter tw;
  tw << "KEY\t" << "VALUE\n";
  tw.write("k\tv\n");
  std::ostringstream os;
  tw.flushTo(os);
  EXPECT_EQ(os.str(), "KEY  VALUE\nk    v\n");
  tw.write("x\ty\n");
  EXPECT_EQ(tw.flush(), "x  y\n");
}

}  // namespace
}  // namespace tv
