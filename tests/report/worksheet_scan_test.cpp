// The worksheet scan: facts read from the XML part as written, the lossy
// phrases of a worksheet, and the failures that end a scan.
#include <gtest/gtest.h>

#include "report/lossy_parts.h"
#include "report/worksheet_scan.h"
#include "support/xlsx_fixture.h"

namespace tv::report {
namespace {

using namespace testsupport;

// The body is a fragment without the worksheet root, so a case spells out just the elements it is
// about. The package goes to s.xlsx in the given directory; a second call with the same directory
// writes to the same path, and its result is about the newer body.
Result<worksheetScan> scanBody(const TempDir& dir, const std::string& body,
                               const std::vector<ZipPart>& extra = {}) {
  auto parts = workbookParts({{"Sheet1", body}});
  // Extra parts are set after the standard ones, so that a test can add the sheet's own
  // relationships to a package that is otherwise complete.
  for (const ZipPart& p : extra) setPart(parts, p.name, p.data);
  writeZip(dir.file("s.xlsx"), parts);
  return scanWorksheetXML(dir.file("s.xlsx"), "Sheet1");
}

TEST(WorksheetScanTest, ColumnsRowsAndCells) {
  TempDir dir;
  auto scan = scanBody(dir,
                       "<sheetFormatPr defaultColWidth=\" 9.5 \" defaultRowHeight=\"15\" zeroHeight=\"true\"/>"
                       "<cols><col min=\"0\" max=\"3\"/><col min=\"5\" max=\"16385\" width=\"3\"/>"
                       "<col min=\"2\" max=\"4\" width=\"0\" hidden=\"1\"/>"
                       "<col min=\"6\" max=\"6\" width=\"12.25\" customWidth=\"1\" style=\"4\" outlineLevel=\"1\"/></cols>"
                       "<sheetData>"
                       "<row r=\"7\" customFormat=\"1\"/>"
                       "<row r=\"8\" customFormat=\"1\" s=\"3\" ht=\"20\" hidden=\"true\"/>"
                       "<row r=\"9\" s=\"3\" ht=\"0\"/>"
                       "<row r=\"10\"><c r=\" b2 \" t=\"s\" s=\"\"><v> 12 </v></c><c t=\"s\"><v>1</v></c>"
                       "<c r=\"C10\" t=\"inlineStr\"><is><r><t>x</t></r></is></c>"
                       "<c r=\"D10\" t=\"str\"><is><r><t>x</t></r></is></c></row>"
                       "</sheetData>");
  ASSERT_TRUE(scan.ok()) << scan.error().message();
  // Column 0 lies before the first column and 16385 is one past the last, 16384. Such definitions
  // are kept as text for reporting and have no effect on the other column facts: the width 3 of
  // the second one does not show up in ColWidths.
  EXPECT_EQ(scan->InvalidColDefs, (std::vector<std::string>{"min=0 max=3", "min=5 max=16385"}));
  // The count is of columns covered, not of definitions: 2 to 4 gives three and 6 gives one. The
  // two invalid spans add nothing.
  EXPECT_EQ(scan->ColDefCols, 4);
  // A width of 0 is not kept as a width, so the span 2 to 4 appears in HiddenCols alone and column
  // 6 is the one entry left.
  ASSERT_EQ(scan->ColWidths.size(), 1u);
  EXPECT_EQ(scan->ColWidths[0].Min, 6);
  EXPECT_EQ(scan->ColWidths[0].Width, 12.25);
  EXPECT_TRUE(scan->ColWidths[0].CustomWidth);
  EXPECT_EQ(scan->HiddenCols, (std::vector<scanColSpan>{{2, 4}}));
  ASSERT_EQ(scan->ColStyles.size(), 1u);
  EXPECT_EQ(scan->ColStyles[0].StyleID, 4);
  EXPECT_TRUE(scan->HasOutline);
  // Numbers are trimmed before they are read: the attribute is written " 9.5 ".
  EXPECT_EQ(scan->DefaultColWidth, 9.5);
  EXPECT_EQ(scan->DefaultRowHeight, 15);
  EXPECT_FALSE(scan->BaseColWidth.has_value());
  EXPECT_TRUE(scan->ZeroHeight);

  // customFormat decides how a row's style is read. Row 7 has the flag but no s and counts as a
  // reset, row 8 has both and gets style 3, and row 9 has s without the flag and lands in neither
  // list.
  EXPECT_EQ(scan->RowStyleResets, (std::vector<int64_t>{7}));
  EXPECT_EQ(scan->RowStyles, (std::map<int64_t, int64_t>{{8, 3}}));
  // Row 8 keeps its height although it has no customHeight flag. The ht of 0 on row 9 is not taken
  // as a height.
  EXPECT_EQ(scan->RowHeights, (std::map<int64_t, double>{{8, 20}}));
  EXPECT_EQ(scan->HiddenRows, (std::vector<int64_t>{8}));

  ASSERT_EQ(scan->Cells.size(), 4u);
  // The reference is trimmed and put in upper case, but its row is left as written: the cell says
  // row 2 although it sits in row 10.
  EXPECT_EQ(scan->Cells[0].Ref, "B2");
  // For a cell of type s the text of v is the shared string's index. It is kept as trimmed text,
  // not as a number.
  EXPECT_EQ(scan->Cells[0].StrRef, std::optional<std::string>("12"));
  EXPECT_TRUE(scan->Cells[0].HasStyle);  // present though empty
  EXPECT_EQ(scan->Cells[0].StyleID, 0);
  // The column follows the cell before, B to C, but the row number comes from the enclosing row,
  // 10, and not from the B2 that was written. The next cell also says C10; both are kept and both
  // are counted.
  EXPECT_EQ(scan->Cells[1].Ref, "C10");  // without r: right after the cell before, in its row
  EXPECT_TRUE(scan->Cells[2].InlineRich);
  EXPECT_FALSE(scan->Cells[3].InlineRich);  // rich runs count only for inline strings
  EXPECT_FALSE(scan->Cells[3].StrRef.has_value());
  EXPECT_EQ(scan->CellCount, 4);

  // Rows without r follow the row before them.
  scan = scanBody(dir,
                  "<sheetData><row r=\"3\"><c><v>1</v></c></row><row ht=\"30\" customHeight=\"1\"><c><v>2</v></c>"
                  "<c><v>3</v></c></row><row hidden=\"1\"/></sheetData>");
  ASSERT_TRUE(scan.ok()) << scan.error().message();
  // Row 3 is followed by rows 4 and 5, so the height belongs to 4 and the hidden flag to 5.
  EXPECT_EQ(scan->RowHeights, (std::map<int64_t, double>{{4, 30}}));
  EXPECT_EQ(scan->HiddenRows, (std::vector<int64_t>{5}));
  ASSERT_EQ(scan->Cells.size(), 3u);
  EXPECT_EQ(scan->Cells[0].Ref, "A3");
  // The column starts again at A in a new row, which makes the three cells A3, A4 and B4.
  EXPECT_EQ(scan->Cells[2].Ref, "B4");
}

TEST(WorksheetScanTest, MergesHyperlinksAndConditionalFormats) {
  TempDir dir;
  const std::string sheetRels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rL\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
      "Target=\" https://example.test/a \" TargetMode=\"External\"/>"
      "<Relationship Id=\"rI\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
      "Target=\"#Sheet1!A1\"/></Relationships>";
  auto scan = scanBody(
      dir,
      "<sheetData/><mergeCells><mergeCell ref=\"C3:A1\"/><mergeCell ref=\" a1 \"/><mergeCell ref=\"A1:B2:C3\"/>"
      "<mergeCell ref=\"d4:e5\"/></mergeCells>"
      "<conditionalFormatting sqref=\" A1:B2 c3 \"><cfRule type=\"expression\" priority=\"2\"/><cfRule type=\"x\"/>"
      "</conditionalFormatting>"
      "<hyperlinks><hyperlink ref=\"A1:B2\" r:id=\"rL\" display=\" shown \" tooltip=\"tip \"/>"
      "<hyperlink ref=\"a1:cv41\" location=\" Sheet1!A1 \"/><hyperlink ref=\"B2:A1\" r:id=\"rI\"/>"
      "<hyperlink ref=\"  \"/></hyperlinks>",
      {{"xl/worksheets/_rels/sheet1.xml.rels", sheetRels}});
  ASSERT_TRUE(scan.ok()) << scan.error().message();
  // Corners given in reverse are put in order, so C3:A1 becomes columns and rows 1 to 3. A single
  // cell or a third corner makes the range invalid; the invalid ones are listed trimmed and in
  // upper case, apart from the valid ones.
  EXPECT_EQ(scan->Merges, (std::vector<mergeRect>{{1, 1, 3, 3}, {4, 4, 5, 5}}));
  EXPECT_EQ(scan->InvalidMerges, (std::vector<std::string>{"A1", "A1:B2:C3"}));
  ASSERT_EQ(scan->CondFmts.size(), 1u);
  // Only the outer spaces go: the lower-case c3 stays as written, unlike the references of merges
  // and hyperlinks.
  EXPECT_EQ(scan->CondFmts[0].SQRef, "A1:B2 c3");
  // A rule without a priority gives 0 and keeps its place, so the list still lines up with the
  // rules in document order.
  EXPECT_EQ(scan->CondFmts[0].Priorities, (std::vector<int64_t>{2, 0}));

  // Four hyperlinks are written, and the one with a blank ref is dropped.
  ASSERT_EQ(scan->Hyperlinks.size(), 3u);
  const scanHyperlink& a = scan->Hyperlinks[0];
  // The cells run row by row: A1 and B1 come before A2.
  EXPECT_EQ(a.Cells, (std::vector<std::string>{"A1", "B1", "A2", "B2"}));
  // The address is trimmed, while the display text and the tooltip below keep their spaces, since
  // those are text shown to the reader.
  EXPECT_EQ(a.URL, "https://example.test/a");
  EXPECT_EQ(a.Display, " shown ");
  EXPECT_EQ(a.Tooltip, "tip ");
  // CV is column 100, so 41 rows make 4,100 cells, past the 4,000 that expandCellRange lists. Ref
  // still holds the whole range when Cells is empty, so an empty list does not mean that the link
  // covers nothing.
  EXPECT_EQ(scan->Hyperlinks[1].Ref, "A1:CV41");
  EXPECT_TRUE(scan->Hyperlinks[1].Cells.empty());  // 4,100 cells
  EXPECT_EQ(scan->Hyperlinks[1].Location, "Sheet1!A1");
  EXPECT_TRUE(scan->Hyperlinks[2].Cells.empty());  // reversed
  EXPECT_EQ(scan->Hyperlinks[2].URL, "");          // internal relationship
  // The link itself stays in the list with an empty URL; the phrase is what records that its
  // target was lost.
  EXPECT_EQ(scan->UnsupportedParts,
            (std::vector<std::string>{"a hyperlink relationship without External target mode"}));
}

TEST(WorksheetScanTest, LossyPhrases) {
  TempDir dir;
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"d1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
      "Target=\"../drawings/drawing1.xml\"/>"
      "<Relationship Id=\"d2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing\" "
      "Target=\"../drawings/drawing2.xml\"/>"
      "<Relationship Id=\"x\" Type=\" urn:vendor/thing \" Target=\"x.xml\"/></Relationships>";
  auto scan = scanBody(
      dir,
      "<sheetPr filterMode=\"0\" codeName=\"S1\"><tabColor rgb=\"FF0000\"/><pageSetUpPr fitToPage=\"1\"/></sheetPr>"
      "<sheetViews><sheetView tabSelected=\" on \" zoomScale=\"100\" showGridLines=\"0\" workbookViewId=\"0\"/>"
      "<sheetView zoomScale=\"100.0\" workbookViewId=\"1\"/></sheetViews>"
      "<sheetFormatPr thickBottom=\"1\"/>"
      "<sheetData><row r=\"1\" thickTop=\"1\"/><row r=\"2\" thickBot=\"1\"/></sheetData>"
      "<pageMargins left=\"1\"/><pageSetup orientation=\"landscape\"/><drawing r:id=\"d1\"/>"
      "<fileRecoveryPr/><x:extLst xmlns:x=\"urn:other\"><x:ext/></x:extLst>",
      {{"xl/worksheets/_rels/sheet1.xml.rels", rels}});
  ASSERT_TRUE(scan.ok()) << scan.error().message();
  // The value " on " reads as true, so the boolean reader trims and takes more spellings than 1
  // and true.
  EXPECT_TRUE(scan->TabSelected);
  // The phrases come sorted and without repeats: two drawing relationships give one "a drawing
  // part". The one x:extLst gives two phrases, one for its local name and one for its foreign
  // namespace. The zoomScale is named because of the second view: "100" equals the default,
  // "100.0" does not, as text is compared here. The filterMode of 0 sets nothing and is missing
  // from the sheet properties.
  EXPECT_EQ(scan->UnsupportedParts,
            (std::vector<std::string>{
                "a drawing layer",
                "a drawing part",
                "a part with unrecognized relationship type \"urn:vendor/thing\"",
                "a sheet tab color",
                "an extension list (extLst)",
                "an unrecognized worksheet element <extLst (foreign namespace urn:other)>",
                "an unrecognized worksheet element <fileRecoveryPr>",
                "custom page margins",
                "default thick row borders (sheetFormatPr thickTop/thickBottom)",
                "fit-to-page print setup",
                "multiple sheet views (extra workbook windows)",
                "page setup (paper size/orientation/scaling)",
                "per-row thick-border flags",
                "sheet properties (codeName)",
                "sheet view settings (showGridLines, zoomScale)",
            }));
}

// An element that sets nothing holds nothing: print settings at the values
// they take when left out, protection that protects no sheet, and the page
// margins a rebuild writes. What they set is named by what it is. A page
// setup always names a paper (Letter where it gives none), which a sheet
// without one leaves to the program: it is named whatever it holds, and a
// numbering of the sheet's own pages by where it starts again.
TEST(WorksheetScanTest, ElementsThatSetNothingAreNotNamed) {
  // The phrases are the complete list in its sorted order, so an empty list claims that nothing in
  // the body is named.
  struct Case {
    const char* body;  // around <sheetData/>
    std::vector<std::string> phrases;
  };
  const std::string paper = "page setup (paper size/orientation/scaling)";
  // Page margins compare as numbers, so " 0.7", "0.70" and "7.5e-1" still match the standard set,
  // while "0.7in" is no number and counts as custom. A password on protection with sheet set to
  // false adds no phrase, since the sheet is not protected.
  const std::vector<Case> cases = {
      {"<sheetPr><outlinePr summaryBelow=\"1\"/><pageSetUpPr/></sheetPr><sheetData/>"
       "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>",
       {}},
      {"<sheetPr><pageSetUpPr autoPageBreaks=\"1\" fitToPage=\"false\"/></sheetPr><sheetData/>"
       "<sheetProtection/><printOptions/><pageMargins left=\" 0.7\" right=\"0.70\" top=\"0.75\" "
       "bottom=\"7.5e-1\" header=\"0.3\" footer=\"0.3\"/><extLst/>",
       {}},
      // Protection of no sheet and the schema's defaults of the print
      // options written out (as LibreOffice writes them).
      {"<sheetData/><sheetProtection sheet=\"0\" objects=\"0\" scenarios=\"0\"/>"
       "<printOptions headings=\"false\" gridLines=\"false\" gridLinesSet=\"true\" horizontalCentered=\"0\" "
       "verticalCentered=\"false\"/>",
       {}},
      {"<sheetData/><sheetProtection sheet=\" false \" password=\"CC1A\" formatCells=\"0\"/>", {}},
      // A page setup of nothing but its defaults, portrait, or a printer
      // settings part referred to (named with the sheet's relationships)
      // still names the paper.
      {"<sheetData/><pageSetup/>", {paper}},
      {"<sheetData/><pageSetup orientation=\"portrait\" paperSize=\"1\" scale=\"100\" pageOrder=\"downThenOver\" "
       "blackAndWhite=\"false\" copies=\"1\" r:id=\"rId1\"/>",
       {paper}},
      {"<sheetData/><pageSetup orientation=\"default\" usePrinterDefaults=\"1\"/>", {paper}},
      {"<sheetPr><pageSetUpPr autoPageBreaks=\"0\" fitToPage=\"1\"/></sheetPr><sheetData/>"
       "<sheetProtection sheet=\"1\"/><printOptions><extra/></printOptions>"
       "<pageMargins left=\"0.7\" right=\"0.7\" top=\"1\" bottom=\"1\" header=\"0.3\" footer=\"0.3\"/>",
       {"custom page margins", "fit-to-page print setup", "print options", "print setup properties (autoPageBreaks)",
        "sheet protection"}},
      {"<sheetData/><sheetProtection sheet=\"true\" objects=\"0\"/><printOptions gridLines=\"1\"/>"
       "<pageSetup orientation=\"landscape\"/>",
       {paper, "print options", "sheet protection"}},
      {"<sheetData/><pageSetup paperSize=\"9\" horizontalDpi=\"300\" verticalDpi=\"300\" orientation=\"portrait\"/>",
       {paper, "page setup properties (horizontalDpi, verticalDpi)"}},
      // Numbering the sheet's pages again, from the number given or 1.
      {"<sheetData/><pageSetup draft=\"1\" useFirstPageNumber=\"1\" firstPageNumber=\"3\"/>",
       {"a page numbering of its own, starting again at 3 (useFirstPageNumber)", paper,
        "page setup properties (draft)"}},
      {"<sheetData/><pageSetup useFirstPageNumber=\"true\" firstPageNumber=\"1\"/>",
       {"a page numbering of its own, starting again at 1 (useFirstPageNumber)", paper}},
      {"<sheetData/><pageSetup useFirstPageNumber=\"1\"/>",
       {"a page numbering of its own, starting again at 1 (useFirstPageNumber)", paper}},
      {"<sheetData/><pageSetup useFirstPageNumber=\"1\" firstPageNumber=\"0\"/>",
       {"a page numbering of its own, starting again at 0 (useFirstPageNumber)", paper}},
      // A first page number the pages do not take is named as it stands.
      {"<sheetData/><pageSetup useFirstPageNumber=\"0\" firstPageNumber=\"5\"/>",
       {paper, "page setup properties (firstPageNumber)"}},
      // The margins of the other standard set, short of one, with one more,
      // or unreadable are not those a rebuild writes.
      {"<sheetData/><pageMargins left=\"0.75\" right=\"0.75\" top=\"1\" bottom=\"1\" header=\"0.5\" footer=\"0.5\"/>",
       {"custom page margins"}},
      {"<sheetData/><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\"/>",
       {"custom page margins"}},
      {"<sheetData/><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
       "footer=\"0.3\" gutter=\"0\"/>",
       {"custom page margins"}},
      {"<sheetData/><pageMargins left=\"0.7in\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
       "footer=\"0.3\"/>",
       {"custom page margins"}},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps its package apart from those of the others.
    TempDir dir;
    auto scan = scanBody(dir, c.body, {});
    ASSERT_TRUE(scan.ok()) << c.body << ": " << scan.error().message();
    EXPECT_EQ(scan->UnsupportedParts, c.phrases) << c.body;
    // The flag tells that the element is present, not that it matters: the first case has standard
    // margins, so it yields no phrase but must still set the flag. The expected value is read from
    // the body itself.
    EXPECT_EQ(scan->HasPageMargins, std::string(c.body).find("<pageMargins") != std::string::npos) << c.body;
  }
}

TEST(WorksheetScanTest, UnreadableSheetRelationshipsBecomeAPhrase) {
  TempDir dir;
  // The relationships part is cut off in the middle of its first tag. The scan goes on, because
  // the worksheet can still be read without it, and the damage is reported as one phrase.
  auto scan = scanBody(dir, "<sheetData/>", {{"xl/worksheets/_rels/sheet1.xml.rels", "<Relationships"}});
  ASSERT_TRUE(scan.ok()) << scan.error().message();
  ASSERT_EQ(scan->UnsupportedParts.size(), 1u);
  // A result of 0 from rfind with start 0 means "begins with". The rest of the message is the XML
  // parser's own and is left open.
  EXPECT_EQ(scan->UnsupportedParts[0].rfind("unreadable worksheet relationships (XML syntax error", 0), 0u)
      << scan->UnsupportedParts[0];
}

TEST(WorksheetScanTest, Failures) {
  TempDir dir;
  writeZip(dir.file("s.xlsx"), workbookParts({{"Sheet1", "<sheetData/>"}}));
  // Sheet names match exactly: neither case nor a leading space is forgiven.
  for (const char* name : {"sheet1", " Sheet1", "Sheet2"}) {
    EXPECT_EQ(scanWorksheetXML(dir.file("s.xlsx"), name).error().message(),
              std::string("sheet \"") + name + "\" not found in workbook.xml");
  }
  // A value that cannot be read ends the whole scan instead of being skipped, since rows without r
  // take their number from the row before. The message names the part, the attribute, the element
  // and the text found.
  auto bad = scanBody(dir, "<sheetData><row r=\"x1\"/></sheetData>");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(),
            "decode worksheet xl/worksheets/sheet1.xml: attribute r of <row>: cannot read \"x1\" as integer");
  auto badBool = scanBody(dir, "<cols><col min=\"1\" max=\"1\" hidden=\"yes\"/></cols>");
  EXPECT_EQ(badBool.error().message(),
            "decode worksheet xl/worksheets/sheet1.xml: attribute hidden of <col>: cannot read \"yes\" as boolean");

  // Setting the part under its existing name replaces the workbook's relationships. The id must
  // stay rId1, the one the workbook refers to, for the target mode to be what is refused.
  auto external = workbookParts({{"Sheet1", "<sheetData/>"}});
  setPart(external, "xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Id=\"rId1\" Type=\"x\" Target=\"worksheets/sheet1.xml\" TargetMode=\"External\"/></Relationships>");
  writeZip(dir.file("e.xlsx"), external);
  EXPECT_EQ(scanWorksheetXML(dir.file("e.xlsx"), "Sheet1").error().message(),
            "worksheet relationship rId1 has target mode \"External\" and cannot be read from the package");

  // Here the workbook still refers to rId1, but the relationships list is empty. The sheet is
  // found by name and the lookup fails one step later.
  auto missing = workbookParts({{"Sheet1", "<sheetData/>"}});
  setPart(missing, "xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>");
  writeZip(dir.file("m.xlsx"), missing);
  EXPECT_EQ(scanWorksheetXML(dir.file("m.xlsx"), "Sheet1").error().message(), "worksheet relationship rId1 not found");

  // Only the beginning is fixed, because the reason after the colon depends on how opening the
  // file failed.
  EXPECT_EQ(scanWorksheetXML(dir.file("none.xlsx"), "Sheet1").error().message().rfind(
                "open xlsx " + dir.file("none.xlsx") + ": ", 0),
            0u);
}

// What a scan keeps is bounded: a part listing more merged ranges, column
// definitions, hyperlinks or kinds of elements than the bounds allow is
// refused instead of being held.
TEST(WorksheetScanTest, Bounds) {
  TempDir dir;
  // Space is reserved first because the results are large: 500,001 merges of 24 characters come to
  // about 12 MB.
  auto repeat = [](const std::string& item, size_t n) {
    std::string out;
    out.reserve(item.size() * n);
    for (size_t i = 0; i < n; ++i) out += item;
    return out;
  };
  std::string kinds;
  // The names must differ, as the limit counts kinds and not elements. Running from 0 to 1000
  // inclusive gives 1,001 of them, one more than allowed.
  for (int i = 0; i <= 1000; ++i) kinds += "<x" + std::to_string(i) + "/>";
  struct Case {
    std::string body;
    std::string want;
  };
  // One item past the bound is the smallest input that must be refused. The items are identical,
  // which shows that repeats count towards the bound. The messages spell the limits out, so
  // changing a constant means changing the text here.
  for (const Case& c : {
           Case{"<sheetData/><mergeCells>" + repeat("<mergeCell ref=\"A1:B2\"/>", kMaxScanMerges + 1) + "</mergeCells>",
                "the worksheet lists more than 500000 merged ranges; the part cannot be read safely"},
           Case{"<cols>" + repeat("<col min=\"1\" max=\"1\"/>", kMaxScanListed + 1) + "</cols><sheetData/>",
                "the worksheet lists more than 100000 column definitions; the part cannot be read safely"},
           Case{"<sheetData/><hyperlinks>" + repeat("<hyperlink ref=\"A1\"/>", kMaxScanListed + 1) + "</hyperlinks>",
                "the worksheet lists more than 100000 hyperlinks; the part cannot be read safely"},
           Case{"<sheetData/>" + kinds,
                "the worksheet holds more than 1000 kinds of elements; the part cannot be read safely"},
       }) {
    auto got = scanBody(dir, c.body);
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_EQ(got.error().message(), "decode worksheet xl/worksheets/sheet1.xml: " + c.want);
  }
}

TEST(WorksheetScanTest, ScansPackageBytesInMemory) {
  TempDir dir;
  writeZip(dir.file("s.xlsx"),
           workbookParts({{"Sheet1", "<sheetData/><mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells>"}}));
  // The package is opened from bytes already read, so the scan works on memory and not on the
  // path. Both entry points take the sheet by name.
  auto pkg = xlsx::Package::openBytes(readBytes(dir.file("s.xlsx")));
  ASSERT_TRUE(pkg.ok());
  auto scan = scanWorksheetZip(*pkg, "Sheet1");
  ASSERT_TRUE(scan.ok()) << scan.error().message();
  EXPECT_EQ(scan->Merges.size(), 1u);
}

TEST(WorksheetScanTest, ExpandCellRange) {
  EXPECT_EQ(expandCellRange(" b2 "), (std::vector<std::string>{"B2"}));
  EXPECT_EQ(expandCellRange("A1:B2"), (std::vector<std::string>{"A1", "B1", "A2", "B2"}));
  // CV is column 100: 40 rows make 4,000 cells, the largest range listed, and row 41 takes it
  // over. Too large, reversed, malformed and blank input all give the same empty list, so a caller
  // cannot tell them apart by the result.
  EXPECT_EQ(expandCellRange("A1:CV40").size(), 4000u);
  EXPECT_TRUE(expandCellRange("A1:CV41").empty());
  EXPECT_TRUE(expandCellRange("B2:A1").empty());
  EXPECT_TRUE(expandCellRange("A1:B2:C3").empty());
  EXPECT_TRUE(expandCellRange("").empty());
  EXPECT_TRUE(expandCellRange("A0").empty());
}

TEST(LossyPartsTest, NonDefaultAttributes) {
  xmlAnyAttrs attrs{{{"", "zoomScale", "100"},
                     {"", "showGridLines", "0"},
                     {"", "tabSelected", "1"},
                     {"", "rightToLeft", "False"},
                     {"", "view", " normal "},
                     {"urn:x", "custom", "1"}}};
  // Values are compared after trimming and without regard to false's case, so " normal " and
  // "False" count as defaults. tabSelected is left out although it is set. The namespaced
  // attribute has no default and is named by its local name. The result is sorted: custom comes
  // first although it is last in the input.
  EXPECT_EQ(nonDefaultAttrs(attrs, ignoredAttributes().at("sheetView"), sheetViewDefaults()),
            (std::vector<std::string>{"custom", "showGridLines"}));
  // A type outside the known prefix is trimmed and quoted, with quotes inside it escaped; a known
  // one is cut to its last segment.
  EXPECT_EQ(relKindName(" urn:a\"b "), "\"urn:a\\\"b\"");
  EXPECT_EQ(relKindName("http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments"),
            "comments");
  // The root's default namespace is the strict spreadsheet one, and plain elements in it count as
  // the worksheet's own, so sheetData is not foreign. AlternateContent is known only under the mc
  // namespace; without the prefix it is reported with the namespace it has. The repeated zz is
  // listed once.
  auto listed = unknownTopLevelElements(
      "<worksheet xmlns=\"http://purl.oclc.org/ooxml/spreadsheetml/main\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><sheetData/>"
      "<mc:AlternateContent/><AlternateContent/><zz/><zz/></worksheet>",
      knownWorksheetElements());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, (std::vector<std::string>{
                         "AlternateContent (foreign namespace http://purl.oclc.org/ooxml/spreadsheetml/main)", "zz"}));
  // Badly nested XML is an error, not an empty list, which would read as "nothing unknown".
  EXPECT_FALSE(unknownTopLevelElements("<a><b></a>", knownWorksheetElements()).ok());
  EXPECT_EQ(knownWorksheetElements().size(), 40u);
}

}  // namespace
}  // namespace tv::report
