// The helpers of the report inspect output: row-then-column sort keys, table
// cell escaping and truncation, parent and props columns.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/report/report_inspect.h"

namespace tv::commands {
namespace {

// Checks the text helpers behind the report inspect tables: a sort key for cell names, the
// escaping of a table cell, and the parent and props columns. The sort key pads the row to six
// digits and the column to three characters, so a plain string comparison puts C3 before AA3 and
// both before B12. The parent column needs the index of known cells as well as the cell's own
// props.
TEST(ReportInspectTest, SortKeysOrderByRowThenColumn) {
  EXPECT_EQ(templateCellSortKey("B12"), "000012-00B");
  EXPECT_EQ(templateCellSortKey("AA3"), "000003-0AA");
  EXPECT_EQ(templateCellSortKey("A1000000"), "1000000-00A");
  std::vector<std::string> cells = {"B12", "AA3", "C3", "A100001", "A1000000", "B100000"};
  std::sort(cells.begin(), cells.end(),
            [](const std::string& a, const std::string& b) { return templateCellSortKey(a) < templateCellSortKey(b); });
  // Seven-digit rows interleave by byte order: row 1,000,000 lands between
  // rows 100,000 and 100,001.
  EXPECT_EQ(cells, (std::vector<std::string>{"C3", "AA3", "B12", "B100000", "A1000000", "A100001"}));
}

TEST(ReportInspectTest, TableCellsAreEscapedAndCut) {
  // The pipe gets a backslash and the newline becomes a space, as either would break the table
  // row. The carriage return stays.
  EXPECT_EQ(escapeTableCell("a|b\nc\r"), "`a\\|b c\r`");
  std::string chinese;
  // The limit counts characters and not bytes: 81 characters of three bytes each are cut to 80
  // plus dots, while exactly 80 pass whole.
  for (int i = 0; i < 81; ++i) chinese += "表";
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "表";
  EXPECT_EQ(escapeTableCell(chinese), "`" + eighty + "...`");
  EXPECT_EQ(escapeTableCell(eighty), "`" + eighty + "`");
}

TEST(ReportInspectTest, ParentAndPropsColumns) {
  report::TemplateCellIndex cells;
  cells.add("A1");
  cells.add("B1");
  auto cell = [](const char* name, std::optional<report::TemplateProps> props) {
    return report::TemplateCell{"S", name, "", std::move(props)};
  };
  // A C prop names the parent outright. The word none, spaces around it allowed, says there is no
  // parent, and without the prop B1 takes A1 beside it.
  EXPECT_EQ(describeTemplateParent(cell("B1", report::TemplateProps{{"S", "Desc"}, {"C", "A1"}, {"G", "Repeat"}}), cells),
            "A1 (explicit)");
  EXPECT_EQ(describeTemplateParent(cell("B1", report::TemplateProps{{"C", " none "}}), cells), "None (explicit)");
  EXPECT_EQ(describeTemplateParent(cell("B1", std::nullopt), cells), "A1 (inherited)");
  EXPECT_EQ(describeTemplateParent(cell("A1", std::nullopt), cells), "-");
  // C is left out because the parent column shows it, and the others come in key order.
  EXPECT_EQ(describeTemplateProps(report::TemplateProps{{"S", "Desc"}, {"C", "A1"}, {"G", "Repeat"}}),
            "G=Repeat, S=Desc");
  EXPECT_EQ(describeTemplateProps(report::TemplateProps{{"C", "A1"}}), "-");
  EXPECT_EQ(describeTemplateProps(std::nullopt), "-");
}

}  // namespace
}  // namespace tv::commands
