// Decompiling templates: workbooks compiled from scratch come back with no
// lossy part and their script compiles to the same package; templates made
// elsewhere name exactly what the model cannot express.
#include "report/decompile/decompile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "report/compile/compile.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "support/report_workbook.h"
#include "support/temp_dir.h"
#include "support/xlsx_fixture.h"

namespace tv::report {
namespace {

using testsupport::TempDir;

// The path is built from the source directory that the build passes in, so the tests do not depend
// on the directory they are started from.
std::string fixture(const std::string& name) {
  return std::string(TARNVUE_SOURCE_DIR) + "/tests/report/decompile/fixtures/" + name;
}

// The operations are given as JSON and decoded into the model, so a case can be written as the
// data of a workbook without running a script.
Workbook workbookOf(const std::string& jsonText) { return testsupport::decodeReportWorkbook(jsonText); }

// The workbook that a rendered script registers.
Result<Workbook> runScript(const std::string& script) {
  // The rendered script has to leave its result in a global named workbook, because the
  // registration appended below it uses that name. The project is a local object and must outlive
  // the run, which reads the card from it.
  runtime::testing::TempProject project;
  const std::string card = project.write(
      "card_r.js", script +
                       "\nregisterComplexReportPro(createComplexReportPro('R').setId('r00000000000000000000001')"
                       ".setWorkbook(workbook).build());\n");
  auto results = runtime::RunScripts({card});
  if (!results.ok()) return results.error();
  // A script can run without error and still register nothing, so this is checked before the first
  // report is taken. The report's workbook then goes through decodeWorkbook, which can fail in its
  // turn and whose result is returned as it is.
  if ((*results)->ComplexReports.empty()) return Error::New("no report registered");
  return decodeWorkbook((*results)->ComplexReports[0]->Workbook);
}

// compile -> decompile -> render -> run -> compile gives the same template.
TEST(DecompileTest, RoundTripsOfWorkbooksCompiledFromScratch) {
  // The name is for the trace of a failing case; the workbook is the JSON of its operations.
  struct Case {
    const char* what;
    const char* workbook;
  };
  // The raw strings use ~ as their delimiter because the JSON holds a parenthesis followed by a
  // quote, as in "SUM(B1:C1)", which would end a plain raw string. The cases are grouped by
  // feature and must stay within what the model can express, since the loop demands an empty lossy
  // list.
  const Case cases[] = {
      {"an empty sheet", R"~({"sheets":[{"name":"S","operations":[]}]})~"},
      {"values and formulas",
       R"~({"sheets":[{"name":"数据","operations":[
         {"op":"setValue","cell":"A1","value":"text"},
         {"op":"setValue","cell":"B1","value":3},
         {"op":"setValue","cell":"C1","value":1.5},
         {"op":"setValue","cell":"D1","value":true},
         {"op":"setValue","cell":"E1","value":"3"},
         {"op":"setFormula","cell":"A2","formula":"SUM(B1:C1)"},
         {"op":"setValue","cell":"B2","value":"line\nbreak \u2028 sep"}]}]})~"},
      {"styles",
       R"~({"sheets":[{"name":"S","operations":[
         {"op":"setValue","cell":"A1","value":"x","style":{"bold":true,"italic":true,"fontSize":14,"fontColor":"#1F4E79","fontFamily":"Arial","underline":"double","strikeout":true}},
         {"op":"setValue","cell":"A2","value":"y","style":{"backgroundColor":"#FFEE00","horizontalAlignment":"center","verticalAlignment":"top","wrapText":true,"indent":2,"numberFormat":"#,##0.00"}},
         {"op":"setValue","cell":"A3","value":"z","style":{"borderColor":"#FF0000"}},
         {"op":"setValue","cell":"A4","value":"w","style":{"border":{"style":"medium"}}},
         {"op":"setValue","cell":"A5","value":"v","style":{"borderTop":{"style":"thin","color":"#FF0000"},"borderBottom":{"style":"thick"}}},
         {"op":"setValue","cell":"A6","value":"u","style":{"diagonalDown":true,"diagonalColor":"#00FF00","underline":true}},
         {"op":"setValue","cell":"B6","value":"","style":{"backgroundColor":"#CCCCCC"}},
         {"op":"setColumnStyle","column":"D:E","style":{"bold":true}},
         {"op":"setRowStyle","row":8,"style":{"italic":true}}]}]})~"},
      {"template cells, subtotals and blocks",
       R"~({"sheets":[{"name":"销售","operations":[
         {"op":"setRow","cell":"A1","value":["地区","门店","金额"],"style":{"bold":true}},
         {"op":"bindDimension","cell":"A2","field":{"view":"sales","name":"region"},"options":{"sort":"asc"}},
         {"op":"bindDimension","cell":"B2","block":"B2","field":{"view":"stores","name":"name"}},
         {"op":"bindMetric","cell":"C2","block":"B2","field":{"view":"stores","name":"amount"},"options":{"context":"B2"},"style":{"numberFormat":"#,##0"}},
         {"op":"setContextText","cell":"B3","block":"B2","value":"小计 ","options":{"context":"B2"}},
         {"op":"setContextText","cell":"A4","value":"合计","options":{"context":"A2"}},
         {"op":"bindSubtotal","cell":"C4","field":{"view":"sales","name":"amount"},"options":{"context":"A4","aggregate":"AVG"}},
         {"op":"bindGrandTotal","cell":"C6","field":{"view":"sales","name":"amount"}},
         {"op":"setDynamicFormula","cell":"D2","formula":"C2*2","options":{"context":"A2"}},
         {"op":"bindImage","cell":"E2","field":{"view":"sales","name":"logo"},"options":{"context":"A2"}},
         {"op":"merge","range":"A6:B6"},
         {"op":"setValue","cell":"A6","value":"总计"}]}]})~"},
      {"rows, columns and sheet settings",
       R"~({"sheets":[{"name":"S","operations":[
         {"op":"setSheetDefaults","options":{"defaultColumnWidth":12,"defaultRowHeight":18}},
         {"op":"setColumnWidth","column":"B","size":20.5},
         {"op":"setColumnWidth","column":"C:D","size":9.140625},
         {"op":"setRowHeight","row":3,"size":30},
         {"op":"setRowHidden","row":5},
         {"op":"setColumnHidden","column":"F:G"},
         {"op":"setValue","cell":"A1","value":"x"},
         {"op":"setHyperlink","cell":"A1","value":"https://example.com/a?b=1&c=2","options":{"tooltip":"tip","display":"x"}},
         {"op":"setFreeze","options":{"rows":1,"cols":2}},
         {"op":"setHeaderFooter","options":{"header":"&C页眉","footer":"&P / &N"}},
         {"op":"setPrintTitleRows","options":{"from":1,"to":2}},
         {"op":"setConditionalFormat","range":"A2:A10","options":{"rules":[
           {"op":">","value":"100","backgroundColor":"#FF0000","stopIfTrue":true},
           {"formula":"A2<0","fontColor":"#0000FF"}]}}]}]})~"},
      {"several sheets with awkward names",
       R"~({"sheets":[{"name":"A \"q\" 'x","operations":[{"op":"setValue","cell":"A1","value":1}]},
                     {"name":"第二页","operations":[{"op":"setFreeze","options":{"rows":2,"cols":0,"topLeftCell":"A10"}}]}]})~"},
  };
  // The ASSERT macros return from the test function, so a case that fails one of them also ends
  // the cases after it; a failed EXPECT lets the loop go on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory per case keeps its two files, t.xlsx and t2.xlsx, apart from those of the
    // other cases.
    TempDir dir;
    const Workbook original = workbookOf(c.workbook);
    auto bytes = compileToBytes(original);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    const std::string path = dir.file("t.xlsx");
    std::ofstream(path, std::ios::binary) << *bytes;
    auto result = Decompile(path);
    ASSERT_TRUE(result.ok()) << result.error().message();
    // Comparing with an empty vector instead of testing for emptiness prints the unexpected texts
    // when the check fails.
    EXPECT_EQ(result->Lossy, std::vector<std::string>{});
    const std::string script = renderWorkbookJS(result->Workbook);
    auto rebuilt = runScript(script);
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error().message() << "\n" << script;
    auto again = compileToBytes(*rebuilt);
    ASSERT_TRUE(again.ok()) << again.error().message() << "\n" << script;
    // The same template: it reads back into the same workbook (style
    // numbers may differ, as styles are numbered in order of first use).
    const std::string path2 = dir.file("t2.xlsx");
    std::ofstream(path2, std::ios::binary) << *again;
    auto second = Decompile(path2);
    ASSERT_TRUE(second.ok()) << second.error().message();
    EXPECT_EQ(second->Lossy, std::vector<std::string>{});
    // The two read-backs are compared with each other and not with the operations written above,
    // because the same template can come back in another form: the next test shows a bindDimension
    // rendered as the start of a block. What both read-backs lose alike is therefore not noticed
    // here.
    EXPECT_EQ(json::write(second->Workbook.toJSON()), json::write(result->Workbook.toJSON()));
  }
}

// Checks the rendered script letter by letter for one small sheet, where the round trip above
// compares only models.
TEST(DecompileTest, ReadBackDetails) {
  TempDir dir;
  // The operations are flat: the metric and the text are tied to A2 by their context option and no
  // block is declared. The width of column C is there to disappear, and the metric gives no
  // aggregate so that the filled-in one can be seen.
  const Workbook original = workbookOf(R"~({"sheets":[{"name":"S","operations":[
     {"op":"bindDimension","cell":"A2","field":{"view":"v","name":"d"}},
     {"op":"bindMetric","cell":"B2","field":{"view":"v","name":"m"},"options":{"context":"A2"}},
     {"op":"setContextText","cell":"A3","value":"T","options":{"context":"A2"}},
     {"op":"setColumnWidth","column":"C","size":9.140625},
     {"op":"setRowHeight","row":4,"size":20}]}]})~");
  const std::string path = dir.file("t.xlsx");
  ASSERT_FALSE(Compile(original, path));
  auto result = Decompile(path);
  ASSERT_TRUE(result.ok()) << result.error().message();
  // A2 anchors a block by its shape (a child below it); the metric keeps
  // its aggregate; a column as wide as the sheet's default is left to it.
  const std::string js = renderWorkbookJS(result->Workbook);
  // Inside the block the context of B2 and A3 is implied by the anchor A2, so their calls do not
  // repeat it. The metric shows SUM although none was given, column C has no call, and the row
  // height follows after the block has ended. The header line and the indentation are part of the
  // comparison, so a change to the renderer's layout has to be made here too.
  EXPECT_EQ(js,
            "// Decompiled by `tarnvue report decompile`; review before use.\n"
            "var workbook = createReportWorkbook()\n"
            "    .addSheet(\"S\", function (sheet) {\n"
            "        sheet.beginBlock(\"A2\", reportField(\"v\", \"d\"))\n"
            "            .metric(\"B2\", reportField(\"v\", \"m\"), {\"aggregate\":\"SUM\"})\n"
            "            .text(\"A3\", \"T\")\n"
            "            .end();\n"
            "        sheet.setRowHeight(4, 20);\n"
            "    });\n");
}

// The workbook is compiled here rather than taken from a fixture, which shows that a picture the
// DSL itself can place with setImage is still reported as lossy when the template is read back.
TEST(DecompileTest, PicturesAreNamedAsLossy) {
  TempDir dir;
  // A 1x1 PNG.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c" "c\xf8\xff\xff?"
      "\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae\x42\x60\x82",
      67);
  // The picture is held in a std::string, whose own length counts, so the zero bytes inside it are
  // written to the file too. The literal above is split after \x9c because a hex escape takes as
  // many digits as follow, and the next letter, c, is one.
  std::ofstream(dir.file("p.png"), std::ios::binary) << png;
  Workbook wb = workbookOf(R"~({"sheets":[{"name":"S","operations":[
     {"op":"setImage","cell":"B2","value":"p.png"},{"op":"setValue","cell":"A1","value":"x"}]}]})~");
  // The picture is named by a bare file name, and BaseDir is the directory it was written to. The
  // workbook is not const for this reason.
  wb.BaseDir = dir.path();
  const std::string path = dir.file("t.xlsx");
  ASSERT_FALSE(Compile(wb, path));
  auto result = Decompile(path);
  ASSERT_TRUE(result.ok()) << result.error().message();
  // One picture gives three lines: the drawing layer of the sheet, the part behind it, and the
  // cell where the picture sits. The vectors are compared whole, so the order counts.
  EXPECT_EQ(result->Lossy, (std::vector<std::string>{"sheet \"S\" carries a drawing layer the DSL cannot express",
                                                     "sheet \"S\" carries a drawing part the DSL cannot express",
                                                     "sheet \"S\" contains embedded pictures at B2"}));
  // With lossy parts the result is rendered as an edit scaffold: the script opens the existing
  // t.xlsx with editSheet instead of building a new workbook, and the operations read back stand
  // in it as comments, so as written it changes no cell.
  const std::string js = renderEditScaffoldJS(result->Workbook, result->Lossy, "t.xlsx");
  EXPECT_NE(js.find("var workbook = createReportWorkbook(\"t.xlsx\")\n    .editSheet(\"S\", function (sheet) {\n"
                    "        // sheet.setValue(\"A1\", \"x\");\n    });\n"),
            std::string::npos)
      << js;
}

// What every openpyxl file carries (an empty workbook protection and
// print setup, the standard theme, its own document properties and
// calculation settings) holds nothing a rebuild loses and is not named; its
// page margins are not those a rebuild writes.
TEST(DecompileTest, OpenpyxlTemplatesGiveTheirLossyParts) {
  {
    // Cells A1 to A6 each hold one thing that cannot be expressed, and each text names its cell.
    // The line about page margins comes first because it concerns the sheet.
    auto r = Decompile(fixture("colors.xlsx"));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->Lossy, (std::vector<std::string>{
                            "sheet \"S\" carries custom page margins the DSL cannot express",
                            "sheet \"S\" cell A1 uses a theme/indexed font color the DSL cannot express",
                            "sheet \"S\" cell A2 uses a tint/theme-modified font color the DSL cannot express",
                            "sheet \"S\" cell A3 uses a theme/indexed fill color the DSL cannot express",
                            "sheet \"S\" cell A4 uses a gradient fill the DSL cannot express",
                            "sheet \"S\" cell A5 uses a patterned fill the DSL cannot express",
                            "sheet \"S\" cell A6 uses alignment settings (textRotation) the DSL cannot express",
                        }));
    // What can be expressed stays: the plain style of A7, the texts of all.
    const Operation& a7 = r->Workbook.Sheets[0].Operations.back();
    // The check relies on A7 being the last operation of the sheet; a fixture with a later cell,
    // or operations put after the cell values, would break it.
    EXPECT_EQ(a7.Cell, "A7");
    // The font size of 10.5 must come back with its fraction, and the colour with the leading #
    // that a style object uses.
    EXPECT_EQ(json::write(json::Value(a7.Style)), R"~({"bold":true,"fontColor":"#1F4E79","fontSize":10.5})~");
  }
  {
    auto r = Decompile(fixture("features.xlsx"));
    ASSERT_TRUE(r.ok()) << r.error().message();
    // The list is not grouped by sheet: the margins of the sheet Hidden come before the validation
    // and the comment of the first sheet, and the defined name comes before the hidden sheet. A
    // comment shows up in several lines, as its part, its VML drawing and the count of comments.
    std::vector<std::string> want = {
        "sheet \"销售\" carries a comments part the DSL cannot express",
        "sheet \"销售\" carries a legacy (VML) drawing layer the DSL cannot express",
        "sheet \"销售\" carries a vmlDrawing part the DSL cannot express",
        "sheet \"销售\" carries custom page margins the DSL cannot express",
        "sheet \"Hidden\" carries custom page margins the DSL cannot express",
        "sheet \"销售\" contains 1 data validation(s)",
        "sheet \"销售\" contains 1 cell comment(s)",
        "workbook defines name \"Region\" (scope Workbook) the DSL cannot express",
        "sheet \"Hidden\" is hidden; the DSL cannot express sheet visibility"};
    EXPECT_EQ(r->Lossy, want);
    const std::string js = renderEditScaffoldJS(r->Workbook, r->Lossy, "features.xlsx");
    // The lossy texts are repeated in the scaffold behind "kept as-is", which tells its reader
    // what stays in the template untouched.
    EXPECT_NE(js.find("//   kept as-is: sheet \"销售\" contains 1 data validation(s)\n"), std::string::npos);
    // A subtotal outside a block has to spell out its context and aggregate as options, unlike the
    // block calls in the test above.
    EXPECT_NE(js.find("        // sheet.bindSubtotal(\"B3\", reportField(\"sales\", \"amount\"), "
                      "{\"aggregate\":\"SUM\",\"context\":\"A3\"});\n"),
              std::string::npos)
        << js;
  }
  {
    // Cells without a reference lie after the cell before them; a cell
    // listed twice is named, not dropped silently.
    auto r = Decompile(fixture("unplaced.xlsx"));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->Lossy, (std::vector<std::string>{
                            "sheet \"S\" carries custom page margins the DSL cannot express",
                            "sheet \"S\" lists cell A2 more than once; the DSL keeps only its first entry"}));
    // Other operations are passed over, and each value is written as JSON so that a text shows its
    // quotes and cannot be taken for a number.
    std::vector<std::string> cells;
    for (const Operation& op : r->Workbook.Sheets[0].Operations) {
      if (op.Op == "setValue") cells.push_back(op.Cell + "=" + json::write(*op.Value));
    }
    // The second entry for A2 is absent from the list, so the lossy line above is its only trace.
    EXPECT_EQ(cells, (std::vector<std::string>{"A1=\"a\"", "B1=\"b\"", "C1=\"c\"", "A2=\"first\""}));
  }
}

// Conditional styles take their fill colour with theme and indexed colours
// resolved and the tint applied; a font colour from the theme or the
// palette stays inexpressible.
TEST(DecompileTest, ConditionalFormatColoursFromThemeAndPalette) {
  // The fixture has five ranges, A1:A10 to E1:E10. The first three come back as calls and the last
  // two as lossy lines, so no range goes missing without a word.
  auto r = Decompile(fixture("cf_colors.xlsx"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  std::string calls;
  for (const Operation& op : r->Workbook.Sheets[0].Operations) {
    // An operation that cannot be rendered puts a "?" into the text, so it fails the comparison
    // instead of vanishing from it.
    if (op.Op == "setConditionalFormat") calls += renderOperationJS(op).value_or("?") + "\n";
  }
  EXPECT_EQ(calls,
            ".setConditionalFormat(\"A1:A10\", [{\"backgroundColor\":\"#95B3D7\",\"fontColor\":\"#9C0006\","
            "\"op\":\"\\u003e\",\"value\":\"100\"}])\n"
            ".setConditionalFormat(\"B1:B10\", [{\"backgroundColor\":\"#9999FF\",\"formula\":\"B1\\u003c0\","
            "\"stopIfTrue\":true}])\n"
            ".setConditionalFormat(\"C1:C10\", [{\"backgroundColor\":\"#953734\",\"op\":\"==\",\"value\":\"0\"}])\n");
  // A format with one inexpressible colour is left out whole: D1:D10 and E1:E10 have no call
  // above, not even one without the colour.
  EXPECT_EQ(r->Lossy, (std::vector<std::string>{
                          "sheet \"S\" carries custom page margins the DSL cannot express",
                          "sheet \"S\" has a conditional format on D1:D10 the DSL cannot express",
                          "sheet \"S\" has a conditional format on E1:E10 the DSL cannot express"}));
}

TEST(DecompileTest, ErrorsEndTheDecompilation) {
  // Both kinds of bad input, a file that is no package and a path without a file, must come back
  // as an error in the Result and not as an empty workbook.
  TempDir dir;
  std::ofstream(dir.file("junk.xlsx")) << "not a zip";
  EXPECT_FALSE(Decompile(dir.file("junk.xlsx")).ok());
  EXPECT_FALSE(Decompile(dir.file("missing.xlsx")).ok());
}

}  // namespace
}  // namespace tv::report

namespace tv::report {
namespace {

// One sheet made from XML: the calls of its operations and the lossy list.
struct SheetReadBack {
  // The rendered calls in the order of the operations, with a semicolon after each and no line
  // breaks.
  std::string calls;
  std::vector<std::string> lossy;
  // What a rebuild writes in another way than the template without counting as lossy, kept apart
  // so that a test can demand that the other list is empty.
  std::vector<std::string> rebuilt;
};

// The sheet carries the page margins a rebuild writes, in their place
// before a header or footer.
SheetReadBack readBack(std::string body, const std::string& workbookExtra = "") {
  TempDir dir;
  const std::string margins =
      R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/>)";
  // Without a header or footer, find gives npos, the largest size_t, and min turns it into the
  // length of the body, so the margins go to the end. Inserting at npos itself would throw.
  body.insert(std::min(body.find("<headerFooter"), body.size()), margins);
  // The cases refer to the style sheet added below by position. Cell format 1 is the percent
  // format "0%"; conditional styles 0 to 3 are a red fill, a bold green font, a tinted palette
  // fill and a theme fill. New entries therefore belong at the end of their lists, with the count
  // raised. The palette gives index 1 as 3366CC, and the tint of -0.5 halves it: 51, 102 and 204
  // become 25, 51 and 102, which is the 193366 expected further down.
  auto parts = testsupport::workbookParts({{"S", body}});
  parts.push_back({"xl/styles.xml",
                   std::string("<styleSheet xmlns=\"") + testsupport::kSpreadsheetNS +
                       "\"><fonts count=\"1\"><font><sz val=\"11\"/></font></fonts><cellXfs count=\"2\"><xf fontId=\"0\"/>"
                       "<xf fontId=\"0\" numFmtId=\"9\"/></cellXfs><dxfs count=\"4\"><dxf><fill><patternFill><bgColor "
                       "rgb=\"FFFF0000\"/></patternFill></fill></dxf><dxf><font><b/><color rgb=\"FF00FF00\"/></font></dxf>"
                       // An automatic foreground gives way to the background,
                       // an indexed colour from the palette below.
                       "<dxf><fill><patternFill><fgColor auto=\"1\"/><bgColor indexed=\"1\" tint=\"-0.5\"/>"
                       "</patternFill></fill></dxf>"
                       // A theme colour, but the package has no theme.
                       "<dxf><fill><patternFill><bgColor theme=\"4\"/></patternFill></fill></dxf>"
                       "</dxfs><colors><indexedColors><rgbColor rgb=\"FF000000\"/><rgbColor rgb=\"FF3366CC\"/>"
                       "</indexedColors></colors></styleSheet>"});
  for (auto& p : parts) {
    // The extra XML must come just before the closing tag to stay inside the workbook element; an
    // empty one leaves the part as the fixture helper made it.
    if (p.name == "xl/workbook.xml" && !workbookExtra.empty()) {
      p.data.insert(p.data.find("</workbook>"), workbookExtra);
    }
    // A styles part is found through the workbook's relationships and not by its name, so the part
    // added above needs this entry. Its id must differ from those the fixture helper has already
    // given out.
    if (p.name == "xl/_rels/workbook.xml.rels") {
      p.data.insert(p.data.find("</Relationships>"),
                    "<Relationship Id=\"rIdY\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/styles\" Target=\"styles.xml\"/>");
    }
  }
  testsupport::writeZip(dir.file("t.xlsx"), parts);
  auto r = Decompile(dir.file("t.xlsx"));
  // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
  // and the next line leaves with an empty result. The message is built only when the check fails,
  // so error() is not called on a good result.
  EXPECT_TRUE(r.ok()) << r.error().message();
  if (!r.ok()) return {};
  SheetReadBack out;
  // Only the first sheet is rendered, which is the one sheet this helper makes.
  for (const Operation& op : r->Workbook.Sheets[0].Operations) out.calls += renderOperationJS(op).value_or("?") + ";";
  out.lossy = r->Lossy;
  out.rebuilt = r->Rebuilt;
  return out;
}

// The style sheet above has one font, which names no typeface: the default
// cell format's, and every place whose style uses it, one line for the
// sheet, are named as rebuilt in Calibri; nothing is lossy for it.
TEST(DecompileTest, FontsWithoutANameAreNamedAsRebuilt) {
  // Format 1 is used by column C, row 2, A1 and A2. B1 gives no style and so has the default
  // format, whose font gets a line of its own; that is why B1 is missing from the list of places.
  const SheetReadBack got = readBack(
      "<cols><col min=\"3\" max=\"3\" width=\"12\" customWidth=\"1\" style=\"1\"/></cols><sheetData>"
      "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"
      "<row r=\"2\" s=\"1\" customFormat=\"1\"><c r=\"A2\" s=\"1\"><v>3</v></c></row></sheetData>");
  const std::string tail =
      " names no typeface; the rebuilt template names Calibri, where a spreadsheet program showed a typeface of its "
      "own choosing";
  // The places are gathered into one line for the sheet, with the column first, then the row, then
  // the cells, so a large sheet does not give a line for each cell.
  EXPECT_EQ(got.rebuilt, (std::vector<std::string>{"the default cell format's font" + tail,
                                                   "sheet \"S\": the font of column C, row 2, A1, A2" + tail}));
  // Reading lossy[0] is sound although the list should be empty, because the streamed part runs
  // only when the check has failed and the list has an entry.
  EXPECT_TRUE(got.lossy.empty()) << got.lossy[0];
}

TEST(DecompileTest, SheetExtrasAndTheirLossyTexts) {
  struct Case {
    const char* what;
    // The children of the worksheet element, in the order the format asks for; readBack adds the
    // page margins.
    std::string body;
    // An empty text means that the feature gives no call at all. Where a feature cannot be
    // expressed in full it is mostly left out and named in lossy; the array formula and the base
    // column width give both a call and a line.
    std::string calls;
    std::vector<std::string> lossy;
    // Stands last and has a default, so cases that need nothing in the workbook part can leave it
    // out.
    std::string workbookExtra = "";
  };
  // Shared by the plain case and the one with duplicates, which adds a second node for the same
  // range written in lower case: a1:a10 has to count as A1:A10.
  const std::string cf = "<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
                         "operator=\"greaterThan\"><formula>100</formula></cfRule></conditionalFormatting>";
  // A pane gives columns before rows, while setFreeze takes rows first: xSplit 3 and ySplit 4
  // become setFreeze(4, 3). The first cell below and right of that split is D5, so D5 needs no
  // option. D20 lies further down and is passed as topLeftCell; B2 lies inside the frozen part, so
  // the whole freeze is dropped and named. A pane without the frozen state is a split one, and its
  // ySplit of 600 is not taken as a number of rows.
  const Case cases[] = {
      {"frozen at D5",
       "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"3\" ySplit=\"4\" topLeftCell=\"D5\" "
       "activePane=\"bottomRight\" state=\"frozen\"/></sheetView></sheetViews>",
       ".setFreeze(4, 3);", {}},
      {"frozen with a later top-left cell",
       "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"3\" ySplit=\"4\" topLeftCell=\"D20\" "
       "state=\"frozen\"/></sheetView></sheetViews>",
       ".setFreeze(4, 3, { topLeftCell: \"D20\" });", {}},
      {"frozen with an earlier top-left cell",
       "<sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"3\" ySplit=\"4\" topLeftCell=\"B2\" "
       "state=\"frozen\"/></sheetView></sheetViews>",
       "", {"sheet \"S\" freeze pane has a top-left anchor \"B2\" the DSL cannot express"}},
      {"rows frozen with the wrong active pane",
       "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" activePane=\"topRight\" "
       "state=\"frozen\"/></sheetView></sheetViews>",
       "", {"sheet \"S\" freeze pane uses active pane \"topRight\" the DSL cannot express"}},
      {"split panes",
       "<sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"600\"/></sheetView></sheetViews>", "",
       {"sheet \"S\" uses split (non-freeze) panes"}},
      {"footer only", "<headerFooter><oddFooter>&amp;P</oddFooter></headerFooter>",
       ".setHeaderFooter({\"footer\":\"\\u0026P\"});", {}},
      {"first-page header", "<headerFooter differentFirst=\"1\"><oddHeader>H</oddHeader></headerFooter>", "",
       {"sheet \"S\" uses first/even-page headers or footers the DSL cannot express"}},
      {"layout flag", "<headerFooter scaleWithDoc=\"0\"><oddHeader>H</oddHeader></headerFooter>", "",
       {"sheet \"S\" uses header/footer layout flags the DSL cannot express"}},
      {"blank-edged header", "<headerFooter><oddHeader>H </oddHeader></headerFooter>", "",
       {"sheet \"S\" has header/footer text with surrounding whitespace the DSL cannot express"}},
      {"print titles", "", ".setPrintTitleRows(1, 2);", {},
       "<definedNames><definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">S!$1:$2</definedName>"
       "<definedName name=\"_xlnm.Print_Titles\">S!$1:$1</definedName></definedNames>"},
      {"column print titles", "", "",
       {"sheet \"S\" has print titles \"S!$A:$B\" the DSL cannot express (only whole-row ranges are supported)"},
       "<definedNames><definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">S!$A:$B</definedName></definedNames>"},
      {"a conditional format", cf,
       ".setConditionalFormat(\"A1:A10\", [{\"backgroundColor\":\"#FF0000\",\"op\":\"\\u003e\",\"value\":\"100\"}]);", {}},
      {"a palette colour behind an automatic foreground",
       "<conditionalFormatting sqref=\"B2:C3\"><cfRule type=\"expression\" dxfId=\"2\" priority=\"1\">"
       "<formula>B2</formula></cfRule></conditionalFormatting>",
       ".setConditionalFormat(\"B2:C3\", [{\"backgroundColor\":\"#193366\",\"formula\":\"B2\"}]);", {}},
      {"a theme colour without a theme",
       "<conditionalFormatting sqref=\"B2:C3\"><cfRule type=\"expression\" dxfId=\"3\" priority=\"1\">"
       "<formula>B2</formula></cfRule></conditionalFormatting>",
       "", {"sheet \"S\" has a conditional format on B2:C3 the DSL cannot express"}},
      {"a bold conditional style",
       "<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"expression\" dxfId=\"1\" priority=\"1\"><formula>A1&gt;0"
       "</formula></cfRule></conditionalFormatting>",
       "", {"sheet \"S\" has a conditional format on A1:A10 the DSL cannot express"}},
      {"duplicate conditional formats",
       cf + "<conditionalFormatting sqref=\"a1:a10\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"2\" "
            "operator=\"lessThan\"><formula>0</formula></cfRule></conditionalFormatting>",
       "", {"sheet \"S\" has multiple conditional format nodes on A1:A10; only the last would survive a rebuild"}},
      {"interleaved priorities",
       "<conditionalFormatting sqref=\"A1:A10\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
       "operator=\"equal\"><formula>1</formula></cfRule><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"3\" "
       "operator=\"equal\"><formula>3</formula></cfRule></conditionalFormatting><conditionalFormatting "
       "sqref=\"B1:B10\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"2\" operator=\"equal\"><formula>2</formula>"
       "</cfRule></conditionalFormatting>",
       "",
       {"sheet \"S\" conditional format on A1:A10 interleaves rule priorities with another range; the DSL cannot express "
        "that evaluation order",
        "sheet \"S\" conditional format on B1:B10 interleaves rule priorities with another range; the DSL cannot express "
        "that evaluation order"}},
      {"a value under a merge is dropped, its style kept",
       "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" s=\"1\"><v>2</v></c></row></sheetData>"
       "<mergeCells><mergeCell ref=\"A1:B1\"/></mergeCells>",
       ".setValue(\"A1\", 1);.setValue(\"B1\", null, {\"numberFormat\":\"0%\"});.merge(\"A1:B1\");", {}},
      {"an empty text is a value, a styled cell without one only its style",
       "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c><c r=\"B1\" s=\"1\"/>"
       "<c r=\"C1\" t=\"inlineStr\"><is><t>_x0041__x000D__x005F_x0042_</t></is></c></row></sheetData>",
       ".setValue(\"A1\", \"\");.setValue(\"B1\", null, {\"numberFormat\":\"0%\"});.setValue(\"C1\", \"A\\r_x0042_\");",
       {}},
      {"an array formula and the results beside it",
       "<sheetData><row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:B2\">C1:D2*2</f><v>2</v></c>"
       "<c r=\"B1\"><v>4</v></c></row><row r=\"2\"><c r=\"A2\"><v>6</v></c><c r=\"B2\" s=\"1\"><v>8</v></c>"
       "<c r=\"C2\"><f t=\"dataTable\" ref=\"C2:C3\" dt2D=\"0\" r1=\"D1\"/><v>1</v></c></row></sheetData>",
       ".setFormula(\"A1\", \"C1:D2*2\");.setValue(\"B2\", null, {\"numberFormat\":\"0%\"});",
       {"sheet \"S\" cell A1 holds an array formula over A1:B2 the DSL cannot express",
        "sheet \"S\" cell C2 holds a data-table formula over C2:C3 the DSL cannot express"}},
      {"a hyperlink into the workbook", "<hyperlinks><hyperlink ref=\"A1\" location=\"S!B2\"/></hyperlinks>", "",
       {"sheet \"S\" cell A1 has a non-URL hyperlink (S!B2) the DSL cannot express"}},
      // A base width of 8 is that of a sheet which gives none; another is
      // widened by each program's own rule.
      {"the base column width of a sheet without one", "<sheetFormatPr baseColWidth=\"8\" defaultRowHeight=\"15\"/>",
       "", {}},
      {"another base column width", "<sheetFormatPr baseColWidth=\"10\" defaultRowHeight=\"15\"/>",
       ".setSheetDefaults({\"defaultColumnWidth\":10.7109375});",
       {"sheet \"S\" sets its default column width as a base width (baseColWidth=\"10\", without defaultColWidth), "
        "which programs widen by rules of their own; the DSL cannot express it (setSheetDefaults({defaultColumnWidth: "
        "10.7109375}) comes near it)"}},
  };
  // A failed check does not stop the loop, so one run shows the result of the other cases too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases do not share a package: each call writes its own file, so a case can be added or moved
    // without touching the others.
    SheetReadBack got = readBack(c.body, c.workbookExtra);
    // Values under a merge or inside an array formula's range are dropped while their styles stay,
    // hence the null in setValue for B1 and B2. An empty text is kept as a value, unlike a cell
    // without one. In C1 the escapes are decoded once, from left to right: _x0041_ gives A,
    // _x000D_ a carriage return and _x005F_ an underscore, and the x0042_ left after it stays as
    // text.
    EXPECT_EQ(got.calls, c.calls);
    std::vector<std::string> lossy = c.lossy;
    // This case defines the print titles twice. The name scoped to the sheet becomes
    // setPrintTitleRows(1, 2), while the one without a sheet id belongs to the workbook and is
    // named as lossy. The table gives an empty list for it, so the line is added here on the copy.
    if (std::string(c.what) == "print titles") {
      lossy.push_back("workbook defines name \"_xlnm.Print_Titles\" (scope Workbook) the DSL cannot express");
    }
    // Order and wording both count. Of the two interleaved ranges, A1:A10 has the priorities 1 and
    // 3 and B1:B10 has 2, so neither range can be written out whole before the other; both are
    // named and neither gets a call.
    EXPECT_EQ(got.lossy, lossy);
  }
}

}  // namespace
}  // namespace tv::report
