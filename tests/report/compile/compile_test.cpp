// Compiling workbooks from scratch: the parts a compiled template holds,
// read back by our own readers and by openpyxl, the operation details, the
// hidden-column batch and the refusals that leave no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json/json.h"
#include "report/compile/compile.h"
#include "report/inspect.h"
#include "report/worksheet_scan.h"
#include "support/python.h"
#include "support/report_workbook.h"
#include "support/temp_dir.h"
#include "support/xlsx_fixture.h"
#include "xlsx/cellref.h"
#include "xlsx/package.h"
#include "xlsx/workbook_reader.h"

namespace tv::report {
namespace {

using testsupport::TempDir;

// A 4 × 2 pixel PNG.
const std::string kPNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x02\x00\x00"
    "\x00\xf0\xca\xea\x34\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x47\x48\xcc\xff\x0c\x00\x6b\xae"
    "\x07\xf9\xe8\xed\x32\xec\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

Workbook decode(const std::string& text, const std::string& baseDir = "") {
  Workbook out = testsupport::decodeReportWorkbook(text);
  out.BaseDir = baseDir;
  return out;
}

std::map<std::string, std::string> parts(const std::string& path) {
  auto pkg = xlsx::Package::open(path);
  EXPECT_TRUE(pkg.ok());
  std::map<std::string, std::string> out;
  if (!pkg.ok()) return out;
  for (const xlsx::Entry& e : pkg->entries()) out[e.name] = *pkg->read(e);
  return out;
}

std::vector<std::string> names(const std::map<std::string, std::string>& parts) {
  std::vector<std::string> out;
  for (const auto& [name, _] : parts) out.push_back(name);
  return out;
}

// The workbook that the read-back tests compile: every operation family.
const char* kReport = R"~({"sheets":[
 {"name":" Report ","operations":[
  {"op":"setValue","cell":"a1","value":"地区","style":{"bold":true,"backgroundColor":"#ffcc00","border":{"style":"Thick","color":"#00ff00"}}},
  {"op":"setValue","cell":"B1","value":42.5,"style":{"numberFormat":"0.00%","horizontalAlignment":"CENTER"}},
  {"op":"setValue","cell":"C1","value":true},
  {"op":"setRow","cell":"A2","value":[1,null,"x"]},
  {"op":"setFormula","cell":"D1","formula":" =SUM(A2:C2)"},
  {"op":"bindDimension","cell":"A3","field":{"view":"sales","name":"region"},"options":{"sort":"desc"},"style":{"italic":true}},
  {"op":"bindMetric","cell":"B3","field":{"view":"sales","name":"amount"},"options":{"aggregate":"avg","context":"a3","numberFormat":"#,##0"}},
  {"op":"setDynamicFormula","cell":"C3","formula":"=B3*2","options":{"context":"A3"}},
  {"op":"setContextText","cell":"A5","value":"Subtotal","options":{"context":"A3"}},
  {"op":"bindSubtotal","cell":"B5","field":{"view":"sales","name":"amount"},"options":{"context":"A5"}},
  {"op":"merge","range":"E6:D5"},
  {"op":"setFreeze","options":{"rows":2,"cols":1}},
  {"op":"setColumnWidth","column":"E","size":20},
  {"op":"setColumnHidden","column":"J"},
  {"op":"setColumnHidden","column":"G:H"},
  {"op":"setRowHeight","row":1,"size":24},
  {"op":"setRowHidden","row":9},
  {"op":"setRowStyle","row":8,"style":{"fontColor":"#FF0000"}},
  {"op":"setColumnStyle","column":"L:K","style":{"bold":true}},
  {"op":"setConditionalFormat","range":"B3:B9","options":{"rules":[
     {"op":">","value":100,"backgroundColor":"#FFC7CE","fontColor":"#9C0006"},
     {"formula":"$B3<0","fontColor":"#0000FF","stopIfTrue":true}]}},
  {"op":"setHyperlink","cell":"F1","value":"https://example.com/a?b=1&c=2","options":{"display":"Example","tooltip":"Open"}},
  {"op":"setImage","cell":"F3","value":"img/logo.png","options":{"scaleX":2}},
  {"op":"setPrintTitleRows","options":{"from":1,"to":2}},
  {"op":"setHeaderFooter","options":{"header":"&C&P","footer":" &LPage &P of &N "}},
  {"op":"setSheetDefaults","options":{"defaultColumnWidth":12}}
 ]},
 {"name":"O'Brien","operations":[
  {"op":"setValue","cell":"A1","value":"x"},
  {"op":"setPrintTitleRows","options":{"from":1,"to":2}}
 ]}
]})~";

class CompiledReport : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir.file("proj/img"));
    testsupport::writeBytes(dir.file("proj/img/logo.png"), kPNG);
    out = dir.file("out/nested/template.xlsx");
    Error e = Compile(decode(kReport, dir.file("proj")), out);
    ASSERT_FALSE(e) << e.message();
  }
  TempDir dir;
  std::string out;
};

TEST_F(CompiledReport, HoldsTheExpectedParts) {
  auto p = parts(out);
  EXPECT_EQ(names(p), (std::vector<std::string>{
                          "[Content_Types].xml", "_rels/.rels", "xl/_rels/workbook.xml.rels",
                          "xl/drawings/_rels/drawing1.xml.rels", "xl/drawings/drawing1.xml", "xl/media/image1.png",
                          "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml",
                          "xl/worksheets/_rels/sheet1.xml.rels", "xl/worksheets/sheet1.xml",
                          "xl/worksheets/sheet2.xml"}));
  EXPECT_EQ(p["xl/workbook.xml"],
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<bookViews><workbookView/></bookViews><sheets>"
            "<sheet name=\"Report\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"O'Brien\" sheetId=\"2\" r:id=\"rId2\"/>"
            "</sheets><definedNames>"
            "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">'Report'!$1:$2</definedName>"
            "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"1\">'O''Brien'!$1:$2</definedName>"
            "</definedNames></workbook>");
  EXPECT_EQ(p["xl/worksheets/sheet2.xml"],
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
            "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
            "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c></row></sheetData>"
            "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
            "</worksheet>");
  const std::string& sheet1 = p["xl/worksheets/sheet1.xml"];
  // Elements in schema order.
  std::vector<size_t> at;
  for (const char* tag : {"<sheetViews>", "<sheetFormatPr", "<cols>", "<sheetData>", "<mergeCells", "<conditionalFormatting",
                          "<hyperlinks>", "<pageMargins ", "<headerFooter>", "<drawing "}) {
    at.push_back(sheet1.find(tag));
    EXPECT_NE(at.back(), std::string::npos) << tag;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
  for (const char* fragment : {
           "<pane xSplit=\"1\" ySplit=\"2\" topLeftCell=\"B3\" activePane=\"bottomRight\" state=\"frozen\"/>",
           "<sheetFormatPr defaultColWidth=\"12\" defaultRowHeight=\"15\"/>",
           "<col min=\"5\" max=\"5\" width=\"20\" customWidth=\"1\"/>",
           "<col min=\"7\" max=\"8\" width=\"12\" hidden=\"1\" customWidth=\"1\"/>",
           "<row r=\"9\" hidden=\"1\"/>",
           "<mergeCells count=\"1\"><mergeCell ref=\"D5:E6\"/></mergeCells>",
           "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" operator=\"greaterThan\"><formula>100</formula></cfRule>",
           "<cfRule type=\"expression\" dxfId=\"1\" priority=\"2\" stopIfTrue=\"1\"><formula>$B3&lt;0</formula></cfRule>",
           "<oddFooter>&amp;LPage &amp;P of &amp;N</oddFooter>",
           "<c r=\"D1\"><f>SUM(A2:C2)</f></c>"}) {
    EXPECT_NE(sheet1.find(fragment), std::string::npos) << fragment << "\n" << sheet1;
  }
  EXPECT_EQ(p["xl/media/image1.png"], kPNG);
  // The picture is drawn at twice its width (4 px × 2) and its height (2 px).
  EXPECT_NE(p["xl/drawings/drawing1.xml"].find("<xdr:ext cx=\"76200\" cy=\"19050\"/>"), std::string::npos);
  EXPECT_NE(p["xl/worksheets/_rels/sheet1.xml.rels"].find(
                "Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\""),
            std::string::npos);
}

TEST_F(CompiledReport, ReadsBackWithOurReaders) {
  auto reader = xlsx::WorkbookReader::open(out);
  ASSERT_TRUE(reader.ok()) << reader.error().message();
  EXPECT_EQ(reader->sheetNames(), (std::vector<std::string>{"Report", "O'Brien"}));
  auto cells = reader->cells("Report");
  ASSERT_TRUE(cells.ok());
  std::map<std::string, std::string> byName;
  for (const xlsx::CellValue& c : *cells) {
    byName[xlsx::coordinatesToCellName(c.col, c.row)] = c.formula.empty() ? c.text : "=" + c.formula;
  }
  EXPECT_EQ(byName["A1"], "地区");
  EXPECT_EQ(byName["B1"], "42.5");
  EXPECT_EQ(byName["C1"], "1");
  EXPECT_EQ(byName["A2"], "1");
  EXPECT_EQ(byName.count("B2"), 0u);
  EXPECT_EQ(byName["C2"], "x");
  EXPECT_EQ(byName["D1"], "=SUM(A2:C2)");
  EXPECT_EQ(byName["A3"], "{{sales.region(S=Desc)}}");
  EXPECT_EQ(byName["B3"], "{{=AVERAGE(sales.amount)(S=None,C=A3)}}");
  EXPECT_EQ(byName["C3"], "{{==B3*2(S=None,C=A3)}}");
  EXPECT_EQ(byName["A5"], "Subtotal{{(C=A3)}}");
  EXPECT_EQ(byName["B5"], "{{=SUM(sales.amount)(S=None,C=A5)}}");

  auto inspection = Inspect(out);
  ASSERT_TRUE(inspection.ok()) << inspection.error().message();
  EXPECT_EQ(inspection->TemplateCells.size(), 5u);
  EXPECT_EQ(inspection->Merges["Report"], (std::vector<std::string>{"D5:E6"}));
  EXPECT_FALSE(ValidateParentGraph(&*inspection));

  auto scan = scanWorksheetXML(out, "Report");
  ASSERT_TRUE(scan.ok()) << scan.error().message();
  EXPECT_EQ(scan->RowHeights, (std::map<int64_t, double>{{1, 24}}));
  EXPECT_EQ(scan->HiddenRows, (std::vector<int64_t>{9}));
  EXPECT_EQ(scan->HiddenCols, (std::vector<scanColSpan>{{7, 8}, {10, 10}}));
  EXPECT_EQ(scan->Merges, (std::vector<mergeRect>{{4, 5, 5, 6}}));
  ASSERT_EQ(scan->Hyperlinks.size(), 1u);
  EXPECT_EQ(scan->Hyperlinks[0].URL, "https://example.com/a?b=1&c=2");
  EXPECT_EQ(scan->Hyperlinks[0].Display, "Example");
  EXPECT_EQ(scan->Hyperlinks[0].Tooltip, "Open");
  EXPECT_EQ(scan->DefaultColWidth, std::optional<double>(12));
  // Nothing the workbook model cannot express but the picture's drawing.
  EXPECT_EQ(scan->UnsupportedParts, (std::vector<std::string>{"a drawing layer", "a drawing part"}));
  auto other = scanWorksheetXML(out, "O'Brien");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->UnsupportedParts, (std::vector<std::string>{}));
}

// Runs python3 with openpyxl on the file; the script writes JSON to argv[2].
json::Value readWithOpenpyxl(const TempDir& dir, const std::string& path, const std::string& script) {
  const std::string result = dir.file("openpyxl.json");
  const int status = testsupport::runPython(script, {path, result});
  EXPECT_NE(status, testsupport::kPythonNotStarted) << "python3-openpyxl is a test dependency (scripts/install-deps.sh)";
  EXPECT_EQ(status, 0) << "openpyxl failed to read " << path;
  auto v = json::parse(testsupport::readBytes(result));
  EXPECT_TRUE(v.ok());
  return v.ok() ? *v : json::Value();
}

TEST_F(CompiledReport, ReadsBackWithOpenpyxl) {
  const std::string script = R"PY(
import sys, json, zipfile, warnings
warnings.simplefilter("ignore")
import openpyxl
from openpyxl.xml.functions import fromstring
from openpyxl.drawing.spreadsheet_drawing import SpreadsheetDrawing
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Report"]
def color(c):
    return c.rgb if c is not None and c.type == "rgb" else None
out = {
  "sheets": wb.sheetnames,
  "values": {k: ws[k].value for k in ["A1", "B1", "C1", "A2", "B2", "C2", "D1", "A3", "B3", "A5"]},
  "a1": {"bold": ws["A1"].font.b, "fill": color(ws["A1"].fill.fgColor), "border": ws["A1"].border.left.style,
         "borderColor": color(ws["A1"].border.left.color)},
  "b1": {"format": ws["B1"].number_format, "align": ws["B1"].alignment.horizontal},
  "a3italic": ws["A3"].font.i,
  "b3format": ws["B3"].number_format,
  "merges": [str(r) for r in ws.merged_cells.ranges],
  "freeze": ws.freeze_panes,
  "widthE": ws.column_dimensions["E"].width,
  "hiddenG": ws.column_dimensions["G"].hidden,
  "hiddenRow9": ws.row_dimensions[9].hidden,
  "height1": ws.row_dimensions[1].height,
  "rowStyle8": color(ws.row_dimensions[8].font.color),
  "header": ws.oddHeader.center.text,
  "footer": ws.oddFooter.left.text,
  "printTitles": ws.print_title_rows,
  "cf": [[str(r.sqref), rule.type, rule.operator, rule.formula, rule.stopIfTrue, color(rule.dxf.font.color) if rule.dxf.font else None,
          color(rule.dxf.fill.bgColor) if rule.dxf.fill else None]
         for r in ws.conditional_formatting for rule in r.rules],
  "link": [ws["F1"].hyperlink.target, ws["F1"].hyperlink.display, ws["F1"].hyperlink.tooltip],
}
with zipfile.ZipFile(sys.argv[1]) as z:
    d = SpreadsheetDrawing.from_tree(fromstring(z.read("xl/drawings/drawing1.xml")))
    a = d.oneCellAnchor[0]
    out["picture"] = [a._from.col, a._from.row, a.ext.width, a.ext.height]
json.dump(out, open(sys.argv[2], "w"), ensure_ascii=False)
)PY";
  json::Value got = readWithOpenpyxl(dir, out, script);
  auto expected = json::parse(R"~({
    "sheets": ["Report", "O'Brien"],
    "values": {"A1": "地区", "B1": 42.5, "C1": true, "A2": 1, "B2": null, "C2": "x", "D1": "=SUM(A2:C2)",
               "A3": "{{sales.region(S=Desc)}}", "B3": "{{=AVERAGE(sales.amount)(S=None,C=A3)}}", "A5": "Subtotal{{(C=A3)}}"},
    "a1": {"bold": true, "fill": "FFFFCC00", "border": "thick", "borderColor": "FF00FF00"},
    "b1": {"format": "0.00%", "align": "center"},
    "a3italic": true,
    "b3format": "#,##0",
    "merges": ["D5:E6"],
    "freeze": "B3",
    "widthE": 20.0,
    "hiddenG": true,
    "hiddenRow9": true,
    "height1": 24.0,
    "rowStyle8": "FFFF0000",
    "header": "&P",
    "footer": "Page &P of &N",
    "printTitles": "$1:$2",
    "cf": [["B3:B9", "cellIs", "greaterThan", ["100"], null, "FF9C0006", "FFFFC7CE"],
           ["B3:B9", "expression", null, ["$B3<0"], true, "FF0000FF", null]],
    "link": ["https://example.com/a?b=1&c=2", "Example", "Open"],
    "picture": [5, 2, 76200, 19050]
  })~");
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(json::writeIndented(got), json::writeIndented(*expected));
}

TEST(CompileTest, OutputIsDeterministic) {
  TempDir dir;
  const Workbook wb = decode(R"([{"op":"setValue","cell":"A1","value":"x","style":{"bold":true}},{"op":"merge","range":"B2:C3"}])");
  ASSERT_FALSE(Compile(wb, dir.file("a.xlsx")));
  ASSERT_FALSE(Compile(wb, dir.file("b.xlsx")));
  EXPECT_EQ(testsupport::readBytes(dir.file("a.xlsx")), testsupport::readBytes(dir.file("b.xlsx")));
}

TEST(CompileTest, RefusedOrFailedWorkbooksLeaveNoFile) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("proj"));
  testsupport::writeBytes(dir.file("secret.png"), kPNG);
  testsupport::writeBytes(dir.file("proj/fake.png"), "not a picture");
  std::filesystem::create_symlink(dir.file("secret.png"), dir.file("proj/link.png"));
  std::filesystem::create_directories(dir.file("proj/dir.png"));
  struct Case {
    const char* name;
    std::string workbook;
    std::string message;
  } cases[] = {
      {"invalid", R"([{"op":"setValue","cell":"B03","value":1}])",
       R"(sheet S operation[0]: invalid A1 cell reference "B03")"},
      {"escaping image", R"([{"op":"setImage","cell":"A1","value":"../secret.png"}])",
       "sheet S operation[0]: setImage A1: image path escapes the project directory: " + dir.file("secret.png")},
      {"linked image", R"([{"op":"setImage","cell":"A1","value":"link.png"}])",
       "sheet S operation[0]: setImage A1: read image: " + dir.file("proj/link.png") + " lies outside " + dir.file("proj")},
      {"not a picture", R"([{"op":"setImage","cell":"A1","value":"fake.png"}])",
       "sheet S operation[0]: setImage A1: unsupported picture format (PNG, JPEG or GIF expected)"},
      {"directory", R"([{"op":"setImage","cell":"A1","value":"dir.png"}])",
       "sheet S operation[0]: setImage A1: image path is a directory: " + dir.file("proj/dir.png")},
      {"missing", R"([{"op":"setImage","cell":"A1","value":"none.png"}])",
       "sheet S operation[0]: setImage A1: read image: stat " + dir.file("proj/none.png") + ": no such file or directory"},
      {"cell outside the sheet", R"([{"op":"setValue","cell":"ZZZ1","value":1}])",
       R"(sheet S operation[0]: invalid cell name "ZZZ1")"},
      {"formula empty", R"([{"op":"setFormula","cell":"A1","formula":"="}])", "sheet S operation[0]: formula is empty"},
      {"sheet names differing in case",
       R"({"sheets":[{"name":"Sales","operations":[]},{"name":"sales","operations":[]}]})",
       "create sheet sales: sheet name \"sales\" is already used (sheet names are compared without regard to letter case)"},
  };
  for (const Case& c : cases) {
    const std::string out = dir.file("out.xlsx");
    Error e = Compile(decode(c.workbook, dir.file("proj")), out);
    EXPECT_EQ(e ? e.message() : "", c.message) << c.name;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.name;
  }
  // A refused compilation leaves an existing file as it was.
  testsupport::writeBytes(dir.file("keep.xlsx"), "old");
  EXPECT_TRUE(Compile(decode(cases[0].workbook), dir.file("keep.xlsx")));
  EXPECT_EQ(testsupport::readBytes(dir.file("keep.xlsx")), "old");
}

TEST(CompileTest, OperationDetails) {
  TempDir dir;
  auto sheetXML = [&](const std::string& ops) {
    const std::string out = dir.file("t.xlsx");
    Error e = Compile(decode(ops), out);
    EXPECT_FALSE(e) << (e ? e.message() : "");
    return parts(out)["xl/worksheets/sheet1.xml"];
  };
  // Freeze panes: top-left cell and active pane.
  EXPECT_NE(sheetXML(R"([{"op":"setFreeze","options":{"rows":1}}])")
                .find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"),
            std::string::npos);
  EXPECT_NE(sheetXML(R"([{"op":"setFreeze","options":{"cols":2}}])")
                .find("<pane xSplit=\"2\" topLeftCell=\"C1\" activePane=\"topRight\" state=\"frozen\"/>"),
            std::string::npos);
  EXPECT_NE(sheetXML(R"([{"op":"setFreeze","options":{"rows":2,"cols":1,"topLeftCell":"d9"}}])")
                .find("topLeftCell=\"D9\" activePane=\"bottomRight\""),
            std::string::npos);
  // Sheet defaults listed last apply first; a hidden default row and a
  // custom default height.
  EXPECT_NE(sheetXML(R"([{"op":"setValue","cell":"A1","value":1},{"op":"setSheetDefaults","options":{"defaultRowHeight":20,"defaultRowHidden":true}}])")
                .find("<sheetFormatPr defaultRowHeight=\"20\" customHeight=\"1\" zeroHeight=\"1\"/>"),
            std::string::npos);
  // A cell written after its row's style takes that style; one written
  // before is restyled.
  const std::string rows = sheetXML(
      R"([{"op":"setValue","cell":"A2","value":1},{"op":"setRowStyle","row":2,"style":{"bold":true}},{"op":"setValue","cell":"B2","value":2}])");
  EXPECT_NE(rows.find("<row r=\"2\" s=\"1\" customFormat=\"1\"><c r=\"A2\" s=\"1\"><v>1</v></c><c r=\"B2\" s=\"1\"><v>2</v></c></row>"),
            std::string::npos)
      << rows;
  // An empty style object registers nothing.
  EXPECT_NE(sheetXML(R"([{"op":"setValue","cell":"A1","value":"x","style":{}}])").find("<c r=\"A1\" t=\"s\">"),
            std::string::npos);
  // A grand total ignores context and expansion.
  EXPECT_NE(sheetXML(R"([{"op":"bindGrandTotal","cell":"C9","field":{"view":"s","name":"a"},"options":{"aggregate":"max"}}])")
                .find("<c r=\"C9\" t=\"s\">"),
            std::string::npos);
}

TEST(CompileTest, HiddenColumnsPinTheSheetDefaultWidth) {
  TempDir dir;
  const std::string out = dir.file("h.xlsx");
  ASSERT_FALSE(Compile(decode(R"([
    {"op":"setColumnHidden","column":"C:E"},
    {"op":"setColumnWidth","column":"E","size":30},
    {"op":"setColumnHidden","column":"F:H"},
    {"op":"setSheetDefaults","options":{"defaultColumnWidth":12}}])"),
                       out));
  auto scan = scanWorksheetXML(out, "S");
  ASSERT_TRUE(scan.ok());
  EXPECT_EQ(scan->HiddenCols, (std::vector<scanColSpan>{{3, 4}, {5, 5}, {6, 8}}));
  std::vector<std::string> widths;
  for (const scanColDef& d : scan->ColWidths) widths.push_back(sprintf("%d-%d:%v", d.Min, d.Max, json::Value(d.Width)));
  EXPECT_EQ(widths, (std::vector<std::string>{"3-4:12", "5-5:30", "6-8:12"}));

  // Without a sheet default nothing is pinned: the spans are joined.
  ASSERT_FALSE(Compile(decode(R"([{"op":"setColumnHidden","column":"B"},{"op":"setColumnHidden","column":"C:D"}])"), out));
  scan = scanWorksheetXML(out, "S");
  ASSERT_TRUE(scan.ok());
  EXPECT_EQ(scan->HiddenCols, (std::vector<scanColSpan>{{2, 4}}));
  ASSERT_EQ(scan->ColWidths.size(), 1u);
  EXPECT_EQ(scan->ColWidths[0].CustomWidth, false);
}

TEST(CompileTest, SubtractSpans) {
  std::vector<scanColSpan> spans = {{10, 12}, {5, 5}};
  EXPECT_EQ(subtractSpans(3, 8, spans), (std::vector<scanColSpan>{{3, 4}, {6, 8}}));
  EXPECT_EQ(subtractSpans(5, 5, spans), (std::vector<scanColSpan>{}));
  EXPECT_EQ(subtractSpans(1, 20, spans), (std::vector<scanColSpan>{{1, 4}, {6, 9}, {13, 20}}));
}

}  // namespace
}  // namespace tv::report
