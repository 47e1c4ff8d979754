// Reading sheets and cells: shared and inline strings (rich runs joined,
// phonetic runs left out), values as written, formulas with shared-formula
// followers, positions of cells written without references (and those that
// would fall past the sheet).
#include <gtest/gtest.h>

#include "support/xlsx_fixture.h"
#include "xlsx/cellref.h"
#include "xlsx/workbook_reader.h"

namespace tv::xlsx {
namespace {

using namespace testsupport;

TEST(WorkbookReaderTest, SheetsAndCellTexts) {
  TempDir dir;
  auto parts = workbookParts(
      {{"First", "<sheetData><row r=\"2\">"
                 "<c r=\"B2\" t=\"s\"><v> 1 </v></c>"
                 "<c r=\"C2\" t=\"s\"><v>0</v></c>"
                 "<c r=\"D2\"><v>3.50</v></c>"
                 "<c r=\"E2\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
                 "<c r=\"F2\" t=\"str\"><f>A1&amp;\"x\"</f><v>vx</v></c>"
                 "</row><row><c><v>7</v></c><c t=\"s\"><v>9</v></c></row></sheetData>"},
       {"Second", "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">B1*2</f><v>2</v></c>"
                  "</row><row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row></sheetData>"}},
      {"plain", "<si><r><t>ri</t></r><r><t>ch</t></r><rPh sb=\"0\" eb=\"1\"><t>PH</t></rPh></si>"});
  writeZip(dir.file("w.xlsx"), parts);
  auto wb = WorkbookReader::open(dir.file("w.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"First", "Second"}));

  auto cells = wb->cells("first");  // letter case does not matter
  ASSERT_TRUE(cells.ok()) << cells.error().message();
  ASSERT_EQ(cells->size(), 7u);
  auto at = [&](size_t i) { return (*cells)[i]; };
  EXPECT_EQ(at(0).text, "rich");
  EXPECT_EQ(at(1).text, "plain");
  EXPECT_EQ(at(2).text, "3.50");
  EXPECT_EQ(at(3).text, "inline");
  EXPECT_EQ(at(4).text, "vx");
  EXPECT_EQ(at(4).formula, "A1&\"x\"");
  // A row without r follows row 2; cells without r follow each other.
  EXPECT_EQ(at(5).row, 3);
  EXPECT_EQ(at(5).col, 1);
  EXPECT_EQ(at(6).col, 2);
  EXPECT_EQ(at(6).text, "");  // index past the table

  auto second = wb->cells("Second");
  ASSERT_TRUE(second.ok());
  ASSERT_EQ(second->size(), 2u);
  EXPECT_EQ((*second)[1].formula, "B1*2");

  EXPECT_EQ(wb->cells("Third").error().message(), "sheet Third does not exist");
}

// Cells written without references whose place would fall past the sheet's
// last column or row are no cells of the sheet: they are left out, as cells
// whose reference does not read are.
// A workbook part stores a sheet's name as it stores cell texts: its
// escapes are decoded (another program's a_x0041_b is aAb), and an escaped
// underscore stands for itself.
TEST(WorkbookReaderTest, SheetNamesAreDecodedAsCellTextsAre) {
  TempDir dir;
  const std::string cells = "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>";
  writeZip(dir.file("names.xlsx"), workbookParts({{"a_x0041_b", cells},
                                                  {"a_x005F_x0041_b", cells},
                                                  {"_x4E2D__x6587_", cells},
                                                  {"a_x41_b", cells}}));
  auto wb = WorkbookReader::open(dir.file("names.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  EXPECT_EQ(wb->sheetNames(), (std::vector<std::string>{"aAb", "a_x0041_b", "中文", "a_x41_b"}));
  auto found = wb->cells("a_x0041_b");
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(found->size(), 1u);
}

TEST(WorkbookReaderTest, ImplicitPositionsPastTheSheetAreLeftOut) {
  TempDir dir;
  writeZip(dir.file("edge.xlsx"),
           workbookParts({{"S", "<sheetData><row r=\"1048575\"><c r=\"XFD1048575\"><v>1</v></c><c><v>2</v></c></row>"
                                "<row><c r=\"XFC1048576\"><v>3</v></c><c><v>4</v></c><c><v>5</v></c></row>"
                                "<row><c><v>6</v></c></row><row r=\"2000000\"><c><v>7</v></c></row></sheetData>"}}));
  auto wb = WorkbookReader::open(dir.file("edge.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  auto cells = wb->cells("S");
  ASSERT_TRUE(cells.ok()) << cells.error().message();
  std::vector<std::string> got;
  for (const CellValue& c : *cells) got.push_back(std::to_string(c.col) + "," + std::to_string(c.row) + "=" + c.text);
  EXPECT_EQ(got, (std::vector<std::string>{"16384,1048575=1", "16383,1048576=3", "16384,1048576=4"}));
}

TEST(WorkbookReaderTest, WorkbookFoundThroughThePackageRelationship) {
  TempDir dir;
  auto parts = workbookParts({{"S", "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"}});
  removePart(parts, "xl/workbook.xml");
  std::string wbXML = std::string("<workbook xmlns=\"") + kSpreadsheetNS + "\" xmlns:r=\"" + kRelNS +
                      "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  setPart(parts, "book/main.xml", wbXML);
  setPart(parts, "_rels/.rels", packageRelsXML("/book/main.xml"));
  setPart(parts, "book/_rels/main.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
          "Target=\"../xl/worksheets/sheet1.xml\"/></Relationships>");
  writeZip(dir.file("moved.xlsx"), parts);
  auto wb = WorkbookReader::open(dir.file("moved.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  auto cells = wb->cells("S");
  ASSERT_TRUE(cells.ok()) << cells.error().message();
  ASSERT_EQ(cells->size(), 1u);
  EXPECT_EQ((*cells)[0].text, "1");
}

}  // namespace
}  // namespace tv::xlsx

namespace tv::xlsx {
namespace {

using namespace testsupport;

std::vector<std::string> cellTexts(const WorkbookReader& wb, size_t sheet, std::vector<std::string>* warnings) {
  std::vector<std::string> got;
  Error e = wb.visitCells(
      sheet,
      [&](const CellView& c) {
        got.push_back(coordinatesToCellName(c.col, c.row) + "=" + std::string(c.text));
        return Error();
      },
      warnings);
  EXPECT_FALSE(e) << e.message();
  return got;
}

// Sheets whose names differ only in letter case are two sheets: each name
// reads its own cells (an exact name wins over one that matches in another
// case).
TEST(WorkbookReaderTest, CaseOnlyDifferentSheetNamesKeepTheirCells) {
  TempDir dir;
  writeZip(dir.file("c.xlsx"), workbookParts({{"Data", "<sheetData>" + inlineRow(1, {{"A1", "lower"}}) + "</sheetData>"},
                                              {"DATA", "<sheetData>" + inlineRow(2, {{"B2", "upper"}}) + "</sheetData>"}}));
  auto wb = WorkbookReader::open(dir.file("c.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  EXPECT_EQ((*wb->cells("Data"))[0].text, "lower");
  EXPECT_EQ((*wb->cells("DATA"))[0].text, "upper");
  EXPECT_EQ((*wb->cells("data"))[0].text, "lower");  // no exact match: the first in any case
  EXPECT_EQ(cellTexts(*wb, 1, nullptr), (std::vector<std::string>{"B2=upper"}));
}

// Cells that name no place on the sheet are left out and a cell listed
// again is read at its first entry; each is reported with its sheet and
// cell, up to a bounded number of warnings.
TEST(WorkbookReaderTest, CellsOutsideTheSheetAndRepeatedCellsAreReported) {
  TempDir dir;
  writeZip(dir.file("o.xlsx"),
           workbookParts({{"S", "<sheetData><row r=\"1\">" + inlineCell("B1", "first") + inlineCell("A1", "a") +
                                    inlineCell("XFD1048577", "past") + inlineCell("A0", "zero") +
                                    inlineCell("b1", "again") + "</row><row r=\"1\">" + inlineCell("B1", "third") +
                                    "</row><row r=\"1048576\"><c r=\"XFD1048576\"/><c/></row></sheetData>"}}));
  auto wb = WorkbookReader::open(dir.file("o.xlsx"));
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  std::vector<std::string> warnings;
  EXPECT_EQ(cellTexts(*wb, 0, &warnings), (std::vector<std::string>{"B1=first", "A1=a", "XFD1048576="}));
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "sheet S: cell reference \"XFD1048577\" names no cell of the sheet (A1 to XFD1048576); the cell is "
                "left out",
                "sheet S: cell reference \"A0\" names no cell of the sheet (A1 to XFD1048576); the cell is left out",
                "sheet S: cell B1 is listed more than once; only its first entry is read",
                "sheet S: cell B1 is listed more than once; only its first entry is read",
                "sheet S: a cell without a reference falls past the sheet's last column or row; it is left out"}));
  EXPECT_EQ(wb->cells("S")->size(), 3u);

  std::string many = "<sheetData><row r=\"1\">";
  for (int i = 0; i < 30; ++i) many += "<c r=\"A0\"/>";
  writeZip(dir.file("m.xlsx"), workbookParts({{"M", many + "</row></sheetData>"}}));
  auto bounded = WorkbookReader::open(dir.file("m.xlsx"));
  ASSERT_TRUE(bounded.ok());
  warnings.clear();
  cellTexts(*bounded, 0, &warnings);
  ASSERT_EQ(warnings.size(), kMaxSheetWarnings + 1);
  EXPECT_EQ(warnings.back(), "sheet M: 10 more cells left out or listed again");
}

}  // namespace
}  // namespace tv::xlsx
