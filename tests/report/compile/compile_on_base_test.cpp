// Compiling workbooks on a template base: a base made by openpyxl (styles,
// merges, a conditional format, a defined name, a formula, template cells,
// an unknown part and an extension list) edited in place and read back by
// our readers and by openpyxl; structural edits with references following
// and dangling ones refused; setCellStyle merging; the overwrite guard; the
// checks of the base and the cost guards; output written whole or not at
// all.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json/json.h"
#include "report/compile/compile.h"
#include "support/python.h"
#include "support/report_workbook.h"
#include "support/temp_dir.h"
#include "support/xlsx_fixture.h"
#include "xlsx/package.h"

namespace tv::report {
namespace {

using testsupport::TempDir;

// Runs /usr/bin/python3 (which has openpyxl) with the script and the
// arguments; the script writes JSON to its last argument when it reports.
bool runPython(const std::string& script, const std::vector<std::string>& args) {
  return testsupport::runPython(script, args) == 0;
}

// The compact form of a JSON text, for comparing with what the tests read.
std::string canon(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? json::writeCompact(*v) : text;
}

json::Value readJSON(const std::string& path) {
  auto v = json::parse(testsupport::readBytes(path));
  EXPECT_TRUE(v.ok()) << path;
  return v.ok() ? *v : json::Value();
}

// The base: sheet Data with a bold title merged over A1:B1, template cells
// in B3 (a binding) and B5 (an aggregate whose parent is B3), a dynamic
// formula in D5 reading B3 and C4, a real formula in C6, a conditional
// format over C3:C5, a column width, a defined name; sheet Other untouched.
// Then an unknown part and an extension list in Data's worksheet are added
// to the package by hand.
constexpr const char* kMakeBase = R"PY(
import sys, zipfile, shutil
import openpyxl
from openpyxl.styles import Font, Border, Side
from openpyxl.formatting.rule import CellIsRule
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws["A1"] = "Title"
ws["A1"].font = Font(bold=True)
ws["A1"].border = Border(left=Side(style="thin"))
ws.merge_cells("A1:B1")
ws["B3"] = "{{v.region(S=None)}}"
ws["C3"] = 1
ws["C4"] = 2
ws["C5"] = 3
ws["B5"] = "{{=SUM(v.amount)(S=None,C=B3)}}"
ws["D5"] = "{{==B3&C3(S=None)}}"
ws["C6"] = "=SUM(C3:C5)"
ws["A8"] = "keep"
ws.column_dimensions["C"].width = 20
ws.conditional_formatting.add("C3:C5", CellIsRule(operator="greaterThan", formula=["1"], font=Font(color="FF0000")))
amounts = DefinedName("Amounts", attr_text="Data!$C$3:$C$5")
if hasattr(wb.defined_names, "append"):
    wb.defined_names.append(amounts)
else:
    wb.defined_names["Amounts"] = amounts
other = wb.create_sheet("Other")
other["A1"] = "untouched"
other["B1"] = "=SUM(Data!C3:C5)+C3"
wb.save(sys.argv[1] + ".tmp")
zin = zipfile.ZipFile(sys.argv[1] + ".tmp")
zout = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)
for item in zin.infolist():
    data = zin.read(item.filename)
    if item.filename == "xl/worksheets/sheet1.xml":
        data = data.replace(b"</worksheet>", b'<extLst><ext uri="{AB12}"><x:keep xmlns:x="urn:keep"/></ext></extLst></worksheet>')
    zout.writestr(item, data)
zout.writestr("custom/unknown.bin", b"\x00\x01opaque")
zout.close()
)PY";

// What openpyxl reads back from a compiled template.
constexpr const char* kReadBack = R"PY(
import sys, json, warnings
warnings.simplefilter("ignore")
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
names = wb.defined_names.definedName if hasattr(wb.defined_names, "definedName") else wb.defined_names.values()
out = {"sheets": wb.sheetnames, "names": sorted([d.name, d.attr_text] for d in names)}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                cells[c.coordinate] = c.value
    fmts = []
    for cf in ws.conditional_formatting:
        fmts.append(str(cf.sqref))
    out[ws.title] = {"cells": cells, "merges": sorted(str(r) for r in ws.merged_cells.ranges), "cf": fmts}
ws = wb["Data"]
def color(c):
    return c.rgb if c is not None and c.type == "rgb" else None
out["style"] = {}
for ref in ["A1", "D1"]:
    c = ws[ref]
    out["style"][ref] = {"bold": bool(c.font.b), "fill": color(c.fill.fgColor) if c.fill.fill_type == "solid" else None,
                         "left": getattr(c.border.left, "style", None), "top": getattr(c.border.top, "style", None)}
json.dump(out, open(sys.argv[2], "w"))
)PY";

class BaseCompile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("proj/templates"));
    base_ = dir_.file("proj/templates/base.xlsx");
    ASSERT_TRUE(runPython(kMakeBase, {base_})) << "/usr/bin/python3 with openpyxl is a test dependency";
  }

  Workbook workbook(const std::string& sheets) {
    Workbook out = testsupport::decodeReportWorkbook(R"({"templatePath":"templates/base.xlsx","sheets":)" + sheets + "}");
    out.BaseDir = dir_.file("proj");
    return out;
  }

  // Compiles the sheets onto the base; the error text ("" on success).
  std::string compile(const std::string& sheets) {
    Error e = Compile(workbook(sheets), out());
    return e ? e.message() : "";
  }

  json::Value readBack() {
    const std::string result = dir_.file("read.json");
    EXPECT_TRUE(runPython(kReadBack, {out(), result})) << "openpyxl failed to open the compiled template";
    return readJSON(result);
  }

  std::map<std::string, std::string> parts(const std::string& path) {
    std::map<std::string, std::string> out;
    auto pkg = xlsx::Package::open(path);
    EXPECT_TRUE(pkg.ok());
    if (!pkg.ok()) return out;
    for (const xlsx::Entry& e : pkg->entries()) out[e.name] = pkg->read(e).value();
    return out;
  }

  std::string out() const { return dir_.file("out/template.xlsx"); }

  TempDir dir_;
  std::string base_;
};

TEST_F(BaseCompile, EditsInPlaceAndKeepsWhatNoEditTouches) {
  ASSERT_EQ(compile(R"([{"name":"data","mode":"edit","operations":[
      {"op":"setValue","cell":"D1","value":"new","style":{"backgroundColor":"#00FF00"}},
      {"op":"setCellStyle","range":"A1","style":{"backgroundColor":"#ff0000","borderTop":{"style":"medium"}}},
      {"op":"insertRows","options":{"start":2,"count":2}}]},
    {"name":"Added","operations":[{"op":"setValue","cell":"A1","value":3}]}])"),
            "");
  std::map<std::string, std::string> before = parts(base_), after = parts(out());
  // Every part of the base is there; the ones no edit touched are
  // byte-identical, the unknown part included.
  std::vector<std::string> changed;
  for (const auto& [name, data] : before) {
    ASSERT_EQ(after.count(name), 1u) << name;
    if (after[name] != data) changed.push_back(name);
  }
  // The other sheet changes only because its formula names moved cells.
  EXPECT_EQ(changed, (std::vector<std::string>{"[Content_Types].xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                               "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                               "xl/worksheets/sheet2.xml"}));
  EXPECT_EQ(after["custom/unknown.bin"], std::string("\x00\x01opaque", 8));
  // The extension list stays inside the edited worksheet.
  EXPECT_NE(after["xl/worksheets/sheet1.xml"].find(R"(<ext uri="{AB12}"><x:keep xmlns:x="urn:keep"/></ext>)"),
            std::string::npos);
  // Styles are appended: the base's own cell styles stay where they were.
  const std::string& oldStyles = before["xl/styles.xml"];
  const std::string& newStyles = after["xl/styles.xml"];
  const size_t xfs = oldStyles.find("<cellXfs"), end = oldStyles.find("</cellXfs>");
  const std::string oldXfs = oldStyles.substr(oldStyles.find('>', xfs) + 1, end - oldStyles.find('>', xfs) - 1);
  EXPECT_NE(newStyles.find(oldXfs), std::string::npos);

  json::Value v = readBack();
  EXPECT_EQ(json::writeCompact(*v.get("sheets")), canon(R"(["Data","Other","Added"])"));
  EXPECT_EQ(json::writeCompact(*v.get("names")), canon(R"([["Amounts","Data!$C$5:$C$7"]])"));
  EXPECT_EQ(json::writeCompact(*v.get("Data")),
            canon(R"~({"cells":{"A1":"Title","D1":"new","B5":"{{v.region(S=None)}}","C5":1,"C6":2,"B7":)~"
            R"~("{{=SUM(v.amount)(S=None,C=B5)}}","C7":3,"D7":"{{==B5&C5(S=None)}}","C8":"=SUM(C5:C7)","A10":"keep"},)~"
            R"("merges":["A1:B1"],"cf":["C5:C7"]})"));
  EXPECT_EQ(json::writeCompact(*v.get("Other")), canon(R"~({"cells":{"A1":"untouched","B1":"=SUM(Data!C5:C7)+C3"},"merges":[],"cf":[]})~"));
  EXPECT_EQ(json::writeCompact(*v.get("Added")), canon(R"({"cells":{"A1":3},"merges":[],"cf":[]})"));
  // setCellStyle kept the bold font and the left border and added the rest;
  // the new value got a whole style of its own.
  EXPECT_EQ(json::writeCompact(*v.get("style")->get("A1")),
            canon(R"({"bold":true,"fill":"FFFF0000","left":"thin","top":"medium"})"));
  EXPECT_EQ(json::writeCompact(*v.get("style")->get("D1")), canon(R"({"bold":false,"fill":"FF00FF00","left":null,"top":null})"));
}

TEST_F(BaseCompile, SheetSettingsOnTheBase) {
  ASSERT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[
      {"op":"setFreeze","options":{"rows":1}},
      {"op":"setPrintTitleRows","options":{"from":1,"to":2}},
      {"op":"setConditionalFormat","range":"A3:A5","options":{"rules":[{"op":"<","value":"0","fontColor":"#0000FF"}]}},
      {"op":"setColumnWidth","column":"E:F","size":30},
      {"op":"setColumnHidden","column":"B:D"},
      {"op":"setRowHeight","row":2,"size":40},
      {"op":"setHyperlink","cell":"g1","value":"https://example.com/x","options":{"display":"site"}},
      {"op":"setSheetDefaults","options":{"defaultRowHeight":18}}]}])"),
            "");
  const std::string result = dir_.file("settings.json");
  ASSERT_TRUE(runPython(R"PY(
import sys, json, warnings
warnings.simplefilter("ignore")
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Data"]
rules = []
for cf in ws.conditional_formatting:
    for r in cf.rules:
        rules.append([str(cf.sqref), r.type, r.operator, r.formula, r.priority])
json.dump({"freeze": ws.freeze_panes, "titles": ws.print_title_rows, "rules": sorted(rules),
           "widthC": ws.column_dimensions["C"].width, "hidden": [ws.column_dimensions[c].hidden for c in "BCDE"],
           "widthE": ws.column_dimensions["E"].width, "height2": ws.row_dimensions[2].height,
           "defaultHeight": ws.sheet_format.defaultRowHeight,
           "link": [ws["G1"].hyperlink.target, ws["G1"].hyperlink.display]}, open(sys.argv[2], "w"))
)PY",
                        {out(), result}));
  // Column C keeps its width from the base while it is hidden with B and D.
  EXPECT_EQ(json::writeCompact(readJSON(result)),
            canon(R"({"freeze":"A2","titles":"$1:$2","rules":[["A3:A5","cellIs","lessThan",["0"],2],)"
                  R"(["C3:C5","cellIs","greaterThan",["1"],1]],"widthC":20.0,"hidden":[true,true,true,false],)"
                  R"("widthE":30.0,"height2":40.0,"defaultHeight":18.0,"link":["https://example.com/x","site"]})"));
}

// A 4 × 2 pixel PNG.
const std::string kPNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x02\x08\x02\x00\x00"
    "\x00\xf0\xca\xea\x34\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x47\x48\xcc\xff\x0c\x00\x6b\xae"
    "\x07\xf9\xe8\xed\x32\xec\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

// Pictures go into a drawing of the sheet, made by the first of them.
TEST_F(BaseCompile, PicturesOnTheBase) {
  std::filesystem::create_directories(dir_.file("proj/img"));
  testsupport::writeBytes(dir_.file("proj/img/p.png"), kPNG);
  ASSERT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[
      {"op":"setImage","cell":"F2","value":"img/p.png"},
      {"op":"setImage","cell":"F9","value":"img/p.png","options":{"scaleX":2}}]}])"),
            "");
  std::map<std::string, std::string> got = parts(out());
  EXPECT_EQ(got["xl/media/image1.png"], kPNG);
  EXPECT_EQ(got["xl/media/image2.png"], kPNG);
  EXPECT_NE(got["xl/worksheets/sheet1.xml"].find(
                R"(<drawing xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId1"/>)"),
            std::string::npos)
      << got["xl/worksheets/sheet1.xml"];
  EXPECT_NE(got["xl/worksheets/_rels/sheet1.xml.rels"].find(R"(Target="../drawings/drawing1.xml")"), std::string::npos);
  const std::string& drawing = got["xl/drawings/drawing1.xml"];
  EXPECT_NE(drawing.find(R"(<xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>)"), std::string::npos);
  EXPECT_NE(drawing.find(R"(<xdr:ext cx="76200" cy="19050"/>)"), std::string::npos) << drawing;
  EXPECT_NE(drawing.find(R"(<xdr:cNvPr id="2" name="Picture 2"/>)"), std::string::npos);
  EXPECT_NE(got["[Content_Types].xml"].find(R"(<Default Extension="png" ContentType="image/png"/>)"), std::string::npos);
  EXPECT_EQ(readBack().get("sheets")->asArray().size(), 2u);  // openpyxl opens it
}

TEST_F(BaseCompile, RemovalsFollowOrAreRefused) {
  // Removing row 4 moves everything below up by one; the formula and the
  // conditional format shrink.
  ASSERT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[{"op":"removeRows","options":{"start":4}}]}])"), "");
  json::Value v = readBack();
  EXPECT_EQ(json::writeCompact(*v.get("Data")->get("cells")),
            canon(R"~({"A1":"Title","B3":"{{v.region(S=None)}}","C3":1,"B4":"{{=SUM(v.amount)(S=None,C=B3)}}","C4":3,)~"
            R"~("D4":"{{==B3&C3(S=None)}}","C5":"=SUM(C3:C4)","A7":"keep"})~"));
  EXPECT_EQ(json::writeCompact(*v.get("Data")->get("cf")), canon(R"(["C3:C4"])"));

  // Row 3 holds the binding that B5 names as its parent.
  std::filesystem::remove(out());
  EXPECT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[{"op":"removeRows","options":{"start":3}}]}])"),
            "sheet Data operation[0]: cannot remove: B5 references removed template cell B3; D5 references removed "
            "template cell B3 (clear or rewire those cells first)");
  EXPECT_FALSE(std::filesystem::exists(out()));

  // Column C holds no template cell, but D5's formula reads C3.
  EXPECT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[{"op":"removeCols","options":{"start":3}}]}])"),
            "sheet Data operation[0]: structural edit removed cells still referenced by template expressions: C3 "
            "(referenced from C5)");
  EXPECT_FALSE(std::filesystem::exists(out()));

  // Columns A and B go: the merge goes with them, C moves to A.
  ASSERT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[
      {"op":"clearCell","cell":"B3"},{"op":"clearCell","cell":"B5"},{"op":"clearCell","cell":"D5"},
      {"op":"removeCols","options":{"start":1,"count":2}}]}])"),
            "");
  v = readBack();
  EXPECT_EQ(json::writeCompact(*v.get("Data")),
            canon(R"~({"cells":{"A3":1,"A4":2,"A5":3,"A6":"=SUM(A3:A5)"},"merges":[],"cf":["A3:A5"]})~"));
}

TEST_F(BaseCompile, OverwriteGuard) {
  EXPECT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[{"op":"setValue","cell":"b3","value":"x"}]}])"),
            "sheet Data operation[0]: cell B3 already holds template expression \"{{v.region(S=None)}}\"; add { "
            "overwrite: true } to the operation options to replace it");
  // setRow from A5 with a gap checks A5 and C5 only; B5 is skipped.
  EXPECT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[
      {"op":"setRow","cell":"A5","value":[1,null,3,4]}]}])"),
            "sheet Data operation[0]: cell D5 already holds template expression \"{{==B3&C3(S=None)}}\"; add { "
            "overwrite: true } to the operation options to replace it");
  ASSERT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[
      {"op":"setValue","cell":"B3","value":"x","options":{"overwrite":true}},
      {"op":"setCellStyle","cell":"B5","style":{"bold":true}},{"op":"clearCell","cell":"D5"}]}])"),
            "");
  json::Value v = readBack();
  EXPECT_EQ(v.get("Data")->get("cells")->get("B3")->asString(), "x");
  EXPECT_EQ(v.get("Data")->get("cells")->get("D5"), nullptr);
}

TEST_F(BaseCompile, SheetsAndMergesAreChecked) {
  EXPECT_EQ(compile(R"([{"name":"Missing","mode":"edit","operations":[]}])"),
            "sheet \"Missing\" not found in template base base.xlsx; use addSheet to create a new sheet");
  EXPECT_EQ(compile(R"([{"name":"OTHER","operations":[]}])"),
            "sheet \"OTHER\" already exists in template base base.xlsx; use editSheet to change it");
  EXPECT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[{"op":"merge","range":"b1:c2"}]}])"),
            "sheet Data operation[0]: merge B1:C2 overlaps the existing merge A1:B1; the xlsx library would silently "
            "absorb them into one range");
  EXPECT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[
      {"op":"merge","range":"D1:E2"},{"op":"merge","range":"E2:F3"}]}])"),
            "sheet Data operation[1]: merge E2:F3 overlaps the existing merge D1:E2; the xlsx library would silently "
            "absorb them into one range");
  ASSERT_EQ(compile(R"([{"name":"Data","mode":"edit","operations":[
      {"op":"unmerge","range":"A1:B1"},{"op":"merge","range":"B1:C2"}]}])"),
            "");
  EXPECT_EQ(json::writeCompact(*readBack().get("Data")->get("merges")), canon(R"(["B1:C2"])"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out/template.xlsx.tmp")));
}

// Bases written by hand: one sheet with the given worksheet body.
std::string handBase(const TempDir& dir, const std::string& body) {
  const std::string path = dir.file("proj/hand.xlsx");
  testsupport::writeZip(
      path,
      {{"[Content_Types].xml",
        R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)"},
       {"_rels/.rels",
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
       {"xl/workbook.xml",
        R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)"
        R"(<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
       {"xl/_rels/workbook.xml.rels",
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)"},
       {"xl/styles.xml",
        R"(<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
        R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
        R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs></styleSheet>)"},
       {"xl/worksheets/sheet1.xml",
        R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + body +
            "</worksheet>"}});
  return path;
}

Workbook handWorkbook(const TempDir& dir, const std::string& ops) {
  auto v = json::parse(R"({"templatePath":"hand.xlsx","sheets":[{"name":"S","mode":"edit","operations":)" + ops + "}]}");
  auto wb = decodeWorkbook(v.value());
  Workbook out = wb.value();
  out.BaseDir = dir.file("proj");
  return out;
}

TEST(BaseCompileHand, DamagedBasesAndCostGuards) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("proj"));
  const std::string out = dir.file("out.xlsx");
  // A base that is not there is called the report's template, not an image.
  EXPECT_EQ(Compile(handWorkbook(dir, "[]"), out).message(),
            "read the report's template: stat " + dir.file("proj/hand.xlsx") + ": no such file or directory");
  handBase(dir, R"(<sheetData/><mergeCells count="2"><mergeCell ref="A1:B2"/><mergeCell ref="B2:C3"/></mergeCells>)");
  EXPECT_EQ(Compile(handWorkbook(dir, "[]"), out).message(),
            "sheet S of the base template has overlapping merges (B2:C3 overlaps A1:B2); saving would silently absorb them "
            "into one range — fix the template before editing");

  handBase(dir, R"(<sheetData/><mergeCells count="1"><mergeCell ref="A1:ZZZZ1"/></mergeCells>)");
  EXPECT_EQ(Compile(handWorkbook(dir, "[]"), out).message(),
            "sheet S of the base template has invalid merge refs (A1:ZZZZ1); fix the template before editing");
  handBase(dir, R"(<cols><col min="0" max="3" width="5"/></cols><sheetData/>)");
  EXPECT_EQ(Compile(handWorkbook(dir, "[]"), out).message(),
            "sheet S of the base template has column definitions outside 1..16384 (min=0 max=3); fix the template "
            "before editing");

  // Merge counts: 40,000 is refused even without operations, 30,000 passes.
  auto merges = [](int n) {
    std::string body = "<sheetData/><mergeCells count=\"" + std::to_string(n) + "\">";
    for (int i = 1; i <= n; ++i) body += "<mergeCell ref=\"A" + std::to_string(2 * i - 1) + ":A" + std::to_string(2 * i) + "\"/>";
    return body + "</mergeCells>";
  };
  handBase(dir, merges(40000));
  EXPECT_EQ(Compile(handWorkbook(dir, "[]"), out).message(),
            "sheet S would end up with 40000 merges (base 40000 + new 0, limit 32768); the xlsx library normalizes "
            "merges pairwise (O(M²)) on every save — this template cannot be edited through the DSL");
  EXPECT_FALSE(std::filesystem::exists(out));
  handBase(dir, merges(30000));
  EXPECT_FALSE(Compile(handWorkbook(dir, "[]"), out));

  // setCellStyle over the workbook: 4 × 16,384 cells pass, one more fails.
  handBase(dir, "<sheetData/>");
  std::string ops = "[";
  for (int i = 0; i < 4; ++i) ops += R"({"op":"setCellStyle","range":"A)" + std::to_string(128 * i + 1) + ":DX" +
                                     std::to_string(128 * i + 128) + R"(","style":{"bold":true}},)";
  std::string more = ops + R"({"op":"setCellStyle","cell":"Z9999","style":{"bold":true}}])";
  ops.back() = ']';
  EXPECT_FALSE(Compile(handWorkbook(dir, ops), out));
  // Validation refuses the total before the compiler sees it.
  EXPECT_NE(Compile(handWorkbook(dir, more), out).message().find("65536"), std::string::npos);
}

// Hidden columns are hidden in one batch before a column insertion, so the
// hidden column moves with it.
TEST(BaseCompileHand, HiddenColumnsMoveWithAnInsertion) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("proj"));
  const std::string out = dir.file("out.xlsx");
  handBase(dir, "<sheetData/>");
  ASSERT_FALSE(Compile(handWorkbook(dir, R"([{"op":"setColumnHidden","column":"B"},
      {"op":"insertCols","options":{"start":1}}])"),
                       out));
  auto pkg = xlsx::Package::open(out);
  std::string sheet;
  for (const xlsx::Entry& e : pkg->entries()) {
    if (e.name == "xl/worksheets/sheet1.xml") sheet = pkg->read(e).value();
  }
  EXPECT_NE(sheet.find(R"(<cols><col min="3" max="3" width="9.140625" hidden="1"/></cols><sheetData/>)"),
            std::string::npos)
      << sheet;
}

// A shared formula lives in its first cell. A removal that takes it, or an
// edit between the cells and what they read, writes the formula out into
// each remaining cell; otherwise the group stays shared.
TEST(BaseCompileHand, SharedFormulasAreWrittenOutWhereTheyNoLongerAgree) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("proj"));
  const std::string out = dir.file("out.xlsx");
  auto sheetAfter = [&](const std::string& ops) {
    EXPECT_FALSE(Compile(handWorkbook(dir, ops), out));
    auto pkg = xlsx::Package::open(out);
    std::string sheet;
    for (const xlsx::Entry& e : pkg->entries()) {
      if (e.name == "xl/worksheets/sheet1.xml") sheet = pkg->read(e).value();
    }
    const size_t a = sheet.find("<sheetData>"), b = sheet.find("</sheetData>");
    return a == std::string::npos || b == std::string::npos ? sheet : sheet.substr(a, b + 12 - a);
  };
  handBase(dir, R"(<sheetData><row r="1"><c r="A1"><f t="shared" ref="A1:A2" si="0">B1*2</f></c></row>)"
                R"(<row r="2"><c r="A2"><f t="shared" si="0"/></c></row></sheetData>)");
  EXPECT_EQ(sheetAfter(R"([{"op":"removeRows","options":{"start":1}}])"),
            R"(<sheetData><row r="1"><c r="A1"><f>B1*2</f></c></row></sheetData>)");
  // Removing the follower is fine; the group's range shrinks.
  EXPECT_EQ(sheetAfter(R"([{"op":"removeRows","options":{"start":2}}])"),
            R"(<sheetData><row r="1"><c r="A1"><f t="shared" ref="A1:A1" si="0">B1*2</f></c></row></sheetData>)");

  handBase(dir, R"(<sheetData><row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0">B5+SUM(C:C)</f></c></row>)"
                R"(<row r="2"><c r="A2"><f t="shared" si="0"/></c></row>)"
                R"(<row r="3"><c r="A3"><f t="shared" si="0"/></c></row></sheetData>)");
  // Rows inserted above everything: the group moves whole.
  EXPECT_EQ(sheetAfter(R"([{"op":"insertRows","options":{"start":1}}])"),
            R"(<sheetData><row r="2"><c r="A2"><f t="shared" ref="A2:A4" si="0">B6+SUM(C:C)</f></c></row>)"
            R"(<row r="3"><c r="A3"><f t="shared" si="0"/></c></row>)"
            R"(<row r="4"><c r="A4"><f t="shared" si="0"/></c></row></sheetData>)");
  // A row inserted between the cells: each reads what it read before.
  EXPECT_EQ(sheetAfter(R"([{"op":"insertRows","options":{"start":3}}])"),
            R"(<sheetData><row r="1"><c r="A1"><f>B6+SUM(C:C)</f></c></row>)"
            R"(<row r="2"><c r="A2"><f>B7+SUM(C:C)</f></c></row>)"
            R"(<row r="4"><c r="A4"><f>B8+SUM(C:C)</f></c></row></sheetData>)");
  // A column inserted before column C moves the whole-column range.
  EXPECT_EQ(sheetAfter(R"([{"op":"insertCols","options":{"start":3}}])"),
            R"(<sheetData><row r="1"><c r="A1"><f t="shared" ref="A1:A3" si="0">B5+SUM(D:D)</f></c></row>)"
            R"(<row r="2"><c r="A2"><f t="shared" si="0"/></c></row>)"
            R"(<row r="3"><c r="A3"><f t="shared" si="0"/></c></row></sheetData>)");
}

// The objects of the extension list follow their ranges: one whose range
// goes is removed with whatever is left empty around it (a list's count
// follows), a rule goes with its twin among the sheet's rules even where
// their ranges differ, and a sparkline group left without sparklines goes.
TEST(BaseCompileHand, ExtensionObjectsGoWithTheirRanges) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("proj"));
  const std::string out = dir.file("out.xlsx");
  const std::string x14 = R"(xmlns:x14="urn:x14" xmlns:xm="urn:xm")";
  auto rule = [](const char* sqref, const char* id) {
    return std::string(R"(<conditionalFormatting sqref=")") + sqref + R"("><cfRule type="dataBar" priority="1">)" +
           R"(<extLst><ext uri="{B025}"><x14:id xmlns:x14="urn:x14">)" + id + "</x14:id></ext></extLst></cfRule>" +
           "</conditionalFormatting>";
  };
  handBase(dir, "<sheetData/>" + rule("B1:B3", "{1}") + rule("C1:C3", "{2}") + rule("D1:D3", "{3}") +
                    R"(<extLst><ext uri="{78C0}" )" + x14 + "><x14:conditionalFormattings>" +
                    R"(<x14:conditionalFormatting><x14:cfRule type="dataBar" id="{1}"/>)" +
                    R"(<x14:cfRule type="dataBar" id="{3}"/><xm:sqref>B1:D3</xm:sqref></x14:conditionalFormatting>)" +
                    R"(<x14:conditionalFormatting><x14:cfRule type="dataBar" id="{2}"/><xm:sqref>C2</xm:sqref>)" +
                    "</x14:conditionalFormatting></x14:conditionalFormattings></ext>" +
                    R"(<ext uri="{CCE6}" )" + x14 + R"(><x14:dataValidations count="2">)" +
                    R"(<x14:dataValidation><xm:sqref>B5</xm:sqref></x14:dataValidation>)" +
                    R"(<x14:dataValidation><xm:sqref>E5</xm:sqref></x14:dataValidation></x14:dataValidations></ext>)" +
                    R"(<ext uri="{05C6}" )" + x14 + R"(><x14:sparklineGroups><x14:sparklineGroup>)" +
                    R"(<x14:colorSeries rgb="FF000000"/><x14:sparklines><x14:sparkline><xm:f>S!E1:E3</xm:f>)" +
                    R"(<xm:sqref>B9</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>)" +
                    "</x14:sparklineGroups></ext></extLst>");
  ASSERT_FALSE(Compile(handWorkbook(dir, R"([{"op":"removeCols","options":{"start":2}}])"), out));
  auto pkg = xlsx::Package::open(out);
  std::string sheet;
  for (const xlsx::Entry& e : pkg->entries()) {
    if (e.name == "xl/worksheets/sheet1.xml") sheet = pkg->read(e).value();
  }
  // Column B goes: rule {1} with its range, and so its extension twin; the
  // extension rule {2} that C2 kept moves to B2, and {3} stays with it on
  // B1:C3. The validation on B5 and the sparkline in B9 go.
  const size_t from = sheet.find("<sheetData/>");
  ASSERT_NE(from, std::string::npos) << sheet;
  EXPECT_EQ(sheet.substr(from),
            "<sheetData/>" + rule("B1:B3", "{2}") + rule("C1:C3", "{3}") + R"(<extLst><ext uri="{78C0}" )" + x14 +
                "><x14:conditionalFormattings>" +
                R"(<x14:conditionalFormatting><x14:cfRule type="dataBar" id="{3}"/><xm:sqref>B1:C3</xm:sqref>)" +
                R"(</x14:conditionalFormatting><x14:conditionalFormatting><x14:cfRule type="dataBar" id="{2}"/>)" +
                "<xm:sqref>B2</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>" +
                R"(<ext uri="{CCE6}" )" + x14 + R"(><x14:dataValidations count="1">)" +
                R"(<x14:dataValidation><xm:sqref>D5</xm:sqref></x14:dataValidation></x14:dataValidations></ext>)" +
                "</extLst></worksheet>");
}

// What a formula cell stores as its result goes with any edit: its value
// with its type and value metadata, in shared groups too, and the values
// of the cells a data table's (or array formula's) range shows. Plain
// values, styles and the formulas stay.
TEST(BaseCompileHand, StoredResultsGo) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("proj"));
  const std::string out = dir.file("out.xlsx");
  handBase(dir, R"(<sheetData><row r="1"><c r="A1" t="str" vm="1"><f>B1&amp;"x"</f><v>5x</v></c>)"
                R"(<c r="B1"><v>5</v></c><c r="C1" t="b"><f>B1=5</f><v>1</v></c>)"
                R"(<c r="D1" s="0" t="e"><f>1/0</f><v>#DIV/0!</v></c></row>)"
                R"(<row r="2"><c r="A2"><f t="shared" ref="A2:A3" si="0">B2*2</f><v>4</v></c></row>)"
                R"(<row r="3"><c r="A3"><f t="shared" si="0"/><v>6</v></c></row>)"
                R"(<row r="5"><c r="B5"><f t="dataTable" ref="B5:C6" dt2D="0" dtr="0" r1="A9"/><v>1</v></c>)"
                R"(<c r="C5"><v>2</v></c></row>)"
                R"(<row r="6"><c r="B6"><v>3</v></c><c r="C6" t="str"><v>four</v></c><c r="D6"><v>9</v></c></row>)"
                "</sheetData>");
  ASSERT_FALSE(Compile(handWorkbook(dir, R"([{"op":"setValue","cell":"B1","value":7}])"), out));
  auto pkg = xlsx::Package::open(out);
  std::string sheet;
  for (const xlsx::Entry& e : pkg->entries()) {
    if (e.name == "xl/worksheets/sheet1.xml") sheet = pkg->read(e).value();
  }
  const size_t from = sheet.find("<sheetData>");
  ASSERT_NE(from, std::string::npos) << sheet;
  EXPECT_EQ(sheet.substr(from),
            R"(<sheetData><row r="1"><c r="A1"><f>B1&amp;"x"</f></c><c r="B1"><v>7</v></c><c r="C1"><f>B1=5</f></c>)"
            R"(<c r="D1" s="0"><f>1/0</f></c></row>)"
            R"(<row r="2"><c r="A2"><f t="shared" ref="A2:A3" si="0">B2*2</f></c></row>)"
            R"(<row r="3"><c r="A3"><f t="shared" si="0"/></c></row>)"
            R"(<row r="5"><c r="B5"><f t="dataTable" ref="B5:C6" dt2D="0" dtr="0" r1="A9"/></c><c r="C5"/></row>)"
            R"(<row r="6"><c r="B6"/><c r="C6"/><c r="D6"><v>9</v></c></row></sheetData></worksheet>)");
}

TEST(BaseCompileHand, UnreadableValuesAreNotOverwritten) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("proj"));
  const std::string out = dir.file("out.xlsx");
  handBase(dir, R"(<sheetData><row r="1"><c r="A1" t="s"><v>7</v></c></row></sheetData>)");
  EXPECT_EQ(Compile(handWorkbook(dir, R"([{"op":"setValue","cell":"A1","value":1}])"), out).message(),
            "sheet S operation[0]: the value of cell A1 cannot be read (a shared string that is not there)");
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(Compile(handWorkbook(dir, R"([{"op":"setValue","cell":"A1","value":1,"options":{"overwrite":true}}])"), out));
}

TEST(BaseCompileHand, TemplateReferencesInsideFormulasFollow) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("proj"));
  const std::string out = dir.file("out.xlsx");
  handBase(dir, R"(<sheetData><row r="3"><c r="A3"><v>1</v></c></row>)"
                R"(<row r="5"><c r="B5" t="inlineStr"><is><t>{{==A3*2(S=None)}}</t></is></c></row></sheetData>)");
  EXPECT_EQ(Compile(handWorkbook(dir, R"([{"op":"removeRows","options":{"start":3}}])"), out).message(),
            "sheet S operation[0]: structural edit removed cells still referenced by template expressions: A3 "
            "(referenced from B4)");
  EXPECT_FALSE(Compile(handWorkbook(dir, R"([{"op":"insertRows","options":{"start":1,"count":2}}])"), out));
  auto pkg = xlsx::Package::open(out);
  std::string sheet;
  for (const xlsx::Entry& e : pkg->entries()) {
    if (e.name == "xl/worksheets/sheet1.xml") sheet = pkg->read(e).value();
  }
  EXPECT_NE(sheet.find(R"(<c r="B7" t="inlineStr"><is><t>{{==A5*2(S=None)}}</t></is></c>)"), std::string::npos) << sheet;
}

}  // namespace
}  // namespace tv::report
