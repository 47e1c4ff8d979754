// What a workbook script cannot carry, and the road back: templates written
// by openpyxl (patched by hand where openpyxl writes no such form) are
// decompiled, packed from the script, and decompiled again through the real
// binary. What the script carries reads back as the same script; what it
// cannot carry is named in the lossy list, and the edit scaffold keeps it
// in the template.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

class ReportDecompileLossyE2E : public ReportTemplateProject {};

// Everything the script can say comes back as the same script after a
// pack: styled cells without a value, empty texts, border colours given by
// the indexed palette (the workbook's own included) or black, four thin
// sides without a colour (or left automatic), a hidden column of no width,
// negative zero, texts holding characters XML cannot carry, and a link
// whose fragment is stored as its location. Two things settle after one
// pack: an aggregate reads back as written, and the pack writes the short
// name AVG as AVERAGE; the thin sides read as a thin border, and the pack
// draws them in black by name, which reads back as borderColor.
TEST_F(ReportDecompileLossyE2E, WhatTheScriptCarriesIsAFixedPoint) {
  const std::string tpl = openpyxlTemplate(
      "carried.xlsx",
      "ws['A1'] = 'plain'\n"
      "ws['B1'].font = Font(bold=True)\n"
      "ws['C1'] = 'EMPTYTEXT'\n"
      "def box(side):\n    return Border(left=side, right=side, top=side, bottom=side)\n"
      "ws['A2'].border = box(Side(style='thin', color=Color(indexed=10)))\n"
      "ws['A3'].border = box(Side(style='medium', color=Color(indexed=2)))\n"
      "ws['A4'].border = box(Side(style='thin'))\n"
      "ws['A5'].border = box(Side(style='thin', color=Color(indexed=64)))\n"
      "ws['A6'].border = box(Side(style='thin', color='FF000000'))\n"
      "ws['D1'] = '{{=AVG(sales.Sales)}}'\n"
      "ws['E1'] = 7\n"
      "ws['F1'] = 'ODDTEXT'\n"
      "ws['G1'] = 'link'\n"
      "ws['G1'].hyperlink = 'https://example.com/doc'\n"
      "ws.column_dimensions['H'].hidden = True\n",
      // The workbook's own palette gives index 10 (red by default) another
      // colour.
      "    if name == 'xl/styles.xml':\n"
      "        x = re.sub(r'((?:<rgbColor rgb=\"[0-9A-F]{8}\"/>){10})<rgbColor rgb=\"[0-9A-F]{8}\"/>',\n"
      "                   r'\\1<rgbColor rgb=\"FF123456\"/>', x, count=1)\n"
      "    if name == 'xl/worksheets/sheet1.xml':\n"
      "        x = x.replace('<t>EMPTYTEXT</t>', '<t></t>').replace('<v>7</v>', '<v>-0</v>')\n"
      "        x = x.replace('<t>ODDTEXT</t>', '<t>a_xFFFE_b_x0001_c_x000D_\\nd_x005F_x0041_e</t>')\n"
      "        x = re.sub(r'<col [^>]*min=\"8\" max=\"8\"/>', '<col min=\"8\" max=\"8\" width=\"0\" hidden=\"1\" "
      "customWidth=\"1\"/>', x)\n"
      "        x = re.sub(r'(<hyperlink [^>]*ref=\"G1\")', r'\\1 location=\"section-2\"', x)\n");
  RunOutput first = run({"report", "decompile", tpl});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // openpyxl's bold font names no typeface: named, and Calibri once rebuilt.
  EXPECT_EQ(first.err,
            "从零重建的模板与原模板有以下不同（Workbook DSL 无法写出原样）：\n"
            "  ~ sheet \"S\": the font of B1 names no typeface; the rebuilt template names Calibri, where a "
            "spreadsheet program showed a typeface of its own choosing\n");
  expectLines(first.out, {
                             "sheet.setValue(\"A1\", \"plain\");\n",
                             "sheet.setValue(\"B1\", null, {\"bold\":true});\n",
                             "sheet.setValue(\"C1\", \"\");\n",
                             "sheet.setValue(\"A2\", null, {\"borderColor\":\"#123456\"});\n",
                             "sheet.setValue(\"A3\", null, {\"border\":{\"color\":\"#FF0000\",\"style\":\"medium\"}});\n",
                             "sheet.setValue(\"A4\", null, {\"border\":{\"style\":\"thin\"}});\n",
                             "sheet.setValue(\"A5\", null, {\"border\":{\"style\":\"thin\"}});\n",
                             "sheet.setValue(\"A6\", null, {\"borderColor\":\"#000000\"});\n",
                             "sheet.bindMetric(\"D1\", reportField(\"sales\", \"Sales\"), {\"aggregate\":\"AVG\"});\n",
                             "sheet.setValue(\"E1\", 0);\n",
                             "sheet.setValue(\"F1\", \"a\uFFFEb\\u0001c\\r\\nd_x0041_e\");\n",
                             "sheet.setHyperlink(\"G1\", \"https://example.com/doc#section-2\");\n",
                             "sheet.setColumnHidden(\"H\");\n",
                         });
  EXPECT_EQ(first.out.find("setColumnWidth"), std::string::npos) << first.out;

  const std::string compiled = packed(first.out, "compiled");
  ASSERT_NE(compiled, "");
  RunOutput second = run({"report", "decompile", compiled});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.err, "");
  std::string settled = first.out;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"{\"aggregate\":\"AVG\"}", "{\"aggregate\":\"AVERAGE\"}"},
           {"\"A4\", null, {\"border\":{\"style\":\"thin\"}}", "\"A4\", null, {\"borderColor\":\"#000000\"}"},
           {"\"A5\", null, {\"border\":{\"style\":\"thin\"}}", "\"A5\", null, {\"borderColor\":\"#000000\"}"}}) {
    ASSERT_NE(settled.find(from), std::string::npos) << from;
    settled.replace(settled.find(from), from.size(), to);
  }
  EXPECT_EQ(second.out, settled);
  const std::string again = packed(second.out, "again");
  ASSERT_NE(again, "");
  RunOutput third = run({"report", "decompile", again});
  ASSERT_EQ(third.exitCode, 0) << third.err;
  EXPECT_EQ(third.out, second.out);

  // Another reader opens the compiled template: no character XML cannot
  // carry, the styled cell holds no value, the link keeps its fragment.
  RunOutput read = python("import sys, openpyxl\n"
                          "ws = openpyxl.load_workbook(sys.argv[1])['S']\n"
                          "print(repr(ws['B1'].value), repr(ws['A1'].value), ws['G1'].hyperlink.target)\n",
                          {compiled});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "None 'plain' https://example.com/doc#section-2\n");
  EXPECT_NE(part(compiled, "xl/sharedStrings.xml").find("a_xFFFE_b_x0001_c_x000D_\nd_x005F_x0041_e"), std::string::npos);
}

// Array formulas (one cell, and a range whose other cells show the
// results) have no operation: they are named as lossy, their results are
// not read as constants, and the scaffold compiled on the template keeps
// them as they were.
TEST_F(ReportDecompileLossyE2E, ArrayFormulasAreListedAndKeptByTheScaffold) {
  const std::string tpl = openpyxlTemplate(
      "arrays.xlsx",
      "ws['A1'] = 1\nws['A2'] = 2\nws['B1'] = 3\nws['B2'] = 4\n"
      "ws['C1'] = '=A1:A2*B1:B2'\nws['C2'] = 8\nws['C2'].font = Font(bold=True)\n"
      "ws['D1'] = '=SUM(A1:A2*B1:B2)'\n",
      "    if name == 'xl/worksheets/sheet1.xml':\n"
      "        x = x.replace('<f>A1:A2*B1:B2</f>', '<f t=\"array\" ref=\"C1:C2\">A1:A2*B1:B2</f><v>3</v>')\n"
      "        x = x.replace('<f>SUM(A1:A2*B1:B2)</f>', '<f t=\"array\" ref=\"D1\">SUM(A1:A2*B1:B2)</f><v>11</v>')\n");
  const std::string out = proj_ + "/wb.js";
  RunOutput r = run({"report", "decompile", tpl, "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "template-edit scaffold written to " + out + "\n");
  expectLines(r.err, {"  ✗ sheet \"S\" cell C1 holds an array formula over C1:C2 the DSL cannot express\n",
                      "  ✗ sheet \"S\" cell D1 holds an array formula over D1 the DSL cannot express\n"});
  const std::string script = FakeServer::readFile(out);
  expectLines(script, {"var workbook = createReportWorkbook(\"templates/arrays.xlsx\")\n",
                       "        // sheet.setFormula(\"C1\", \"A1:A2*B1:B2\");\n",
                       "        // sheet.setValue(\"C2\", null, {\"bold\":true});\n",
                       "        // sheet.setFormula(\"D1\", \"SUM(A1:A2*B1:B2)\");\n"});
  EXPECT_EQ(script.find("setValue(\"C2\", 8"), std::string::npos) << script;

  // An edit on the template writes a text XML cannot carry as such in its
  // escaped form, as from scratch.
  std::string edited = script;
  const std::string sheetStart = ".editSheet(\"S\", function (sheet) {\n";
  ASSERT_NE(edited.find(sheetStart), std::string::npos);
  edited.insert(edited.find(sheetStart) + sheetStart.size(), "        sheet.setValue(\"E1\", \"x\\ufffey\\r\\nz\");\n");
  const std::string compiled = packed(edited, "scaffold");
  ASSERT_NE(compiled, "");
  const std::string sheet = part(compiled, "xl/worksheets/sheet1.xml");
  expectLines(sheet, {"<f t=\"array\" ref=\"C1:C2\">A1:A2*B1:B2</f>", "<f t=\"array\" ref=\"D1\">SUM(A1:A2*B1:B2)</f>",
                      "x_xFFFE_y_x000D_\nz"});
  RunOutput read = python("import sys, openpyxl\nprint(openpyxl.load_workbook(sys.argv[1])['S']['A1'].value)\n",
                          {compiled});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out, "1\n");
  r = run({"report", "decompile", compiled});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectLines(r.err, {"  ✗ sheet \"S\" cell C1 holds an array formula over C1:C2 the DSL cannot express\n",
                      "  ✗ sheet \"S\" cell D1 holds an array formula over D1 the DSL cannot express\n"});
  expectLines(r.out, {"        // sheet.setValue(\"E1\", \"x\uFFFEy\\r\\nz\");\n"});
}

// A conditional format the script cannot say (a comparison without its one
// value: no formula, an empty one, or two) is named with its range, and the
// rest of the sheet decompiles into a scaffold that keeps it; the scaffold
// packs, and the template it makes holds every rule as it was.
TEST_F(ReportDecompileLossyE2E, AComparisonWithoutItsValueIsNamedAndKept) {
  const std::string tpl = openpyxlTemplate(
      "rules.xlsx",
      "from openpyxl.formatting.rule import CellIsRule\n"
      "from openpyxl.styles import PatternFill\n"
      "red = PatternFill(start_color='FFFF0000', end_color='FFFF0000', fill_type='solid')\n"
      "ws['A1'] = 5\n"
      "ws.conditional_formatting.add('A1:A10', CellIsRule(operator='greaterThan', formula=[], fill=red))\n"
      "ws.conditional_formatting.add('B1:B10', CellIsRule(operator='greaterThan', formula=['1', '2'], fill=red))\n"
      "ws.conditional_formatting.add('C1:C10', CellIsRule(operator='lessThan', formula=['EMPTY'], fill=red))\n"
      "ws.conditional_formatting.add('D1:D10', CellIsRule(operator='lessThan', formula=['0'], fill=red))\n",
      "    if name == 'xl/worksheets/sheet1.xml':\n"
      "        x = x.replace('<formula>EMPTY</formula>', '<formula/>')\n");
  const std::string sheet = part(tpl, "xl/worksheets/sheet1.xml");
  ASSERT_NE(sheet.find(R"(<cfRule type="cellIs" priority="1" operator="greaterThan" dxfId="0"/>)"), std::string::npos)
      << sheet;
  ASSERT_NE(sheet.find("<formula/>"), std::string::npos) << sheet;
  RunOutput r = run({"report", "decompile", tpl});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lossy = {"sheet \"S\" has a conditional format on A1:A10 the DSL cannot express",
                                          "sheet \"S\" has a conditional format on B1:B10 the DSL cannot express",
                                          "sheet \"S\" has a conditional format on C1:C10 the DSL cannot express"};
  EXPECT_EQ(r.err, lossyReport(lossy));
  EXPECT_EQ(r.out, editScaffold(tpl, lossy,
                                {".setValue(\"A1\", 5)",
                                 ".setConditionalFormat(\"D1:D10\", [{\"backgroundColor\":\"#FF0000\",\"op\":"
                                 "\"\\u003c\",\"value\":\"0\"}])"}));

  // Written beside the report's script, the scaffold packs on its template.
  const std::string out = proj_ + "/wb.js";
  r = run({"report", "decompile", tpl, "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string compiled = packed(FakeServer::readFile(out), "rules");
  ASSERT_NE(compiled, "");
  const std::string packedSheet = part(compiled, "xl/worksheets/sheet1.xml");
  for (const char* rule : {R"(<cfRule type="cellIs" priority="1" operator="greaterThan" dxfId="0"/>)",
                           R"(<formula>1</formula><formula>2</formula>)", "<formula/>"}) {
    EXPECT_NE(packedSheet.find(rule), std::string::npos) << rule << "\n" << packedSheet;
  }
}

// Border colours from the theme take the theme's colour (a file with
// everything openpyxl writes, the standard theme among it, decompiles from
// scratch once its margins are those a rebuild writes); one the workbook does not define (no theme part, an index past
// the palette's system colours) is named rather than drawn black. A link
// whose address already has a fragment beside a location is named too.
TEST_F(ReportDecompileLossyE2E, ColoursAndFragmentsTheScriptCannotCarryAreNamed) {
  const std::string themed = openpyxlTemplate(
      "themed.xlsx",
      "from openpyxl.worksheet.page import PageMargins\n"
      "ws.page_margins = PageMargins(left=0.7, right=0.7, top=0.75, bottom=0.75, header=0.3, footer=0.3)\n"
      "ws['A1'].border = Border(top=Side(style='thin', color=Color(theme=4)))\n", "", true);
  RunOutput r = run({"report", "decompile", themed});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "// Decompiled by `tarnvue report decompile`; review before use.\n"
            "var workbook = createReportWorkbook()\n"
            "    .addSheet(\"S\", function (sheet) {\n"
            "        sheet.setValue(\"A1\", null, {\"borderTop\":{\"color\":\"#4F81BD\",\"style\":\"thin\"}});\n"
            "    });\n");

  const std::string bare = openpyxlTemplate(
      "bare.xlsx",
      "ws['A1'].border = Border(top=Side(style='thin', color=Color(theme=4)),\n"
      "                         left=Side(style='thin', color=Color(indexed=65)))\n"
      "ws['B1'] = 'link'\nws['B1'].hyperlink = 'https://example.com/doc#a'\n",
      "    if name == 'xl/worksheets/sheet1.xml':\n"
      "        x = re.sub(r'(<hyperlink [^>]*ref=\"B1\")', r'\\1 location=\"b\"', x)\n");
  r = run({"report", "decompile", bare});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectLines(r.err, {"  ✗ sheet \"S\" cell A1 uses an undefined theme or indexed colour on its left border the DSL cannot "
                      "express\n",
                      "  ✗ sheet \"S\" cell A1 uses an undefined theme or indexed colour on its top border the DSL cannot "
                      "express\n",
                      "  ✗ sheet \"S\" cell B1 hyperlink carries a fragment both in its address and in its location (b) the "
                      "DSL cannot express\n"});
}

// What the two libraries write into every workbook (an empty workbook
// protection and print setup, the standard theme, a calculation on opening,
// document properties that only record the save) holds nothing a rebuild
// loses: a plain workbook of either decompiles from scratch once its page
// margins are those a rebuild writes (XlsxWriter's are). What a person set
// there is named, each once.
TEST_F(ReportDecompileLossyE2E, OnlyWhatAWorkbookSetsIsNamed) {
  const std::string scratch =
      "// Decompiled by `tarnvue report decompile`; review before use.\n"
      "var workbook = createReportWorkbook()\n"
      "    .addSheet(\"S\", function (sheet) {\n";
  const std::string head = "模板包含 Workbook DSL 无法表达的部件（模板基底编辑会原样保留它们）：\n";
  const std::string foot = "已生成 createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架，配合 "
                           ".setWorkbook(workbook) 使用。\n";
  struct Case {
    const char* name;
    std::string make;  // Python writing the workbook to sys.argv[1]
    std::string err, out;
  };
  const std::string openpyxl = std::string(kRewriteParts) +
                               "import sys, re, openpyxl\n"
                               "wb = openpyxl.Workbook()\nws = wb.active\nws.title = 'S'\nws['A1'] = 'x'\n";
  const std::string xlsxwriter = "import sys, xlsxwriter\nwb = xlsxwriter.Workbook(sys.argv[1])\n"
                                 "ws = wb.add_worksheet('S')\nws.write('A1', 'x')\n";
  const std::vector<Case> cases = {
      // openpyxl's margins are not those a rebuild writes; with those, the
      // rest of what it writes is read from scratch.
      {"openpyxl", openpyxl + "wb.save(sys.argv[1])\n",
       head + "  ✗ sheet \"S\" carries custom page margins the DSL cannot express\n" + foot, ""},
      {"openpyxl-standard-margins",
       openpyxl + "from openpyxl.worksheet.page import PageMargins\n"
                  "ws.page_margins = PageMargins(left=0.7, right=0.7, top=0.75, bottom=0.75, header=0.3, footer=0.3)\n"
                  "wb.save(sys.argv[1])\n",
       "",
       scratch +
                 "        sheet.setValue(\"A1\", \"x\");\n    });\n"},
      {"xlsxwriter", xlsxwriter + "wb.close()\n", "", scratch + "        sheet.setValue(\"A1\", \"x\");\n    });\n"},
      {"openpyxl-set",
       openpyxl +
           "from openpyxl.workbook.protection import WorkbookProtection\n"
           "wb.security = WorkbookProtection(lockStructure=True)\n"
           "wb.properties.title = 'Quarterly'\nwb.properties.keywords = 'fares'\nwb.properties.creator = 'Ann'\n"
           "ws.page_margins.left = 1.2\n"
           "ws.sheet_properties.pageSetUpPr.fitToPage = True\n"
           "ws.sheet_properties.pageSetUpPr.autoPageBreaks = False\n"
           "wb.calculation.iterate = True\nwb.save(sys.argv[1])\n",
       head + "  ✗ sheet \"S\" carries custom page margins the DSL cannot express\n"
              "  ✗ sheet \"S\" carries fit-to-page print setup the DSL cannot express\n"
              "  ✗ sheet \"S\" carries print setup properties (autoPageBreaks) the DSL cannot express\n"
              "  ✗ package carries document properties (keywords, title) a rebuild leaves out\n"
              "  ✗ workbook calculation settings (iterate) have non-default values the DSL cannot express\n"
              "  ✗ workbook uses workbook structure protection the DSL cannot express\n" + foot,
       ""},
      {"xlsxwriter-set",
       xlsxwriter + "ws.fit_to_pages(1, 0)\nws.protect()\n"
                    "wb.set_properties({'title': 'T', 'company': 'ACME', 'author': 'Ann'})\nwb.close()\n",
       head + "  ✗ sheet \"S\" carries fit-to-page print setup the DSL cannot express\n"
              "  ✗ sheet \"S\" carries page setup (paper size/orientation/scaling) the DSL cannot express\n"
              "  ✗ sheet \"S\" carries sheet protection the DSL cannot express\n"
              "  ✗ package carries document properties (Company, title) a rebuild leaves out\n" + foot,
       ""},
      // By hand: protection and sharing that lock nothing, empty print
      // options, margins of the other standard set; a theme whose accent
      // and body font someone changed is its own.
      {"by-hand",
       openpyxl + "wb.save(sys.argv[1])\n"
                  "def patch(name, x):\n"
                  "    if name == 'xl/workbook.xml':\n"
                  "        x = x.replace('<workbookProtection/>', '<fileSharing readOnlyRecommended=\"0\"/>'\n"
                  "                      '<workbookProtection lockStructure=\"false\" lockWindows=\"0\"/>')\n"
                  "    if name == 'xl/worksheets/sheet1.xml':\n"
                  "        x = re.sub(r'<pageMargins[^>]*/>', '<printOptions/><pageMargins left=\"0.7\" right=\"0.7\" "
                  "top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>', x)\n"
                  "    if name == 'xl/theme/theme1.xml':\n"
                  "        x = x.replace('4F81BD', '2E75B6').replace('typeface=\"Calibri\"', 'typeface=\"Arial\"')\n"
                  "    return x\n"
                  "rewrite_parts(sys.argv[1], patch)\n",
       head + "  ✗ workbook uses a customized theme a from-scratch rebuild would replace\n" + foot, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTemplate(c.make);
    RunOutput r = run({"report", "decompile", proj_ + "/templates/x.xlsx"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

// A rebuild of what was read writes what was read, on workbooks made by
// openpyxl, by XlsxWriter and by hand: sides without a colour (as
// XlsxWriter leaves them automatic and other programs leave them bare) read
// as the black they are drawn in beside black sides, and four thin sides
// none of which names a colour as a thin border; the solid fill of a
// conditional format reads as the colour a spreadsheet program paints it
// in, its background colour where the two differ. A spreadsheet program
// shows the rebuilt workbook as it shows the workbook, and the script read
// from it is the script read from the workbook, but for the thin border,
// which a build draws in black by name and so reads back as borderColor.
TEST_F(ReportDecompileLossyE2E, ARebuildOfWhatWasReadWritesWhatWasRead) {
  struct Case {
    const char* name;
    std::string make;
    std::vector<std::string> lines;  // in the first script
  };
  const std::string openpyxl = std::string(kRewriteParts) +
                               "import sys, re, openpyxl\n"
                               "from openpyxl.styles import Border, Side, PatternFill, Font\n"
                               "from openpyxl.formatting.rule import CellIsRule, FormulaRule\n"
                               "from openpyxl.worksheet.page import PageMargins\n"
                               "wb = openpyxl.Workbook()\nws = wb.active\nws.title = 'S'\n"
                               "ws.page_margins = PageMargins(left=0.7, right=0.7, top=0.75, bottom=0.75, "
                               "header=0.3, footer=0.3)\n"
                               "def box(l, r, t, b):\n    return Border(left=l, right=r, top=t, bottom=b)\n";
  const std::string cf = "sheet.setConditionalFormat(";
  const std::vector<Case> cases = {
      {"openpyxl",
       openpyxl +
           "thin, black, red = Side(style='thin'), Side(style='thin', color='FF000000'), "
           "Side(style='thin', color='FFFF0000')\n"
           "ws['A1'].border = box(thin, thin, thin, thin)\n"
           "ws['A2'].border = box(thin, black, thin, black)\n"
           "ws['A3'].border = box(thin, red, thin, thin)\n"
           "ws['A4'].border = box(Side(style='double'), Side(style='double'), Side(style='double'), "
           "Side(style='double', color='FF000000'))\n"
           "ws['A5'].border = Border(top=thin)\n"
           "ws.conditional_formatting.add('B1:B4', CellIsRule(operator='greaterThan', formula=['1'],\n"
           "    fill=PatternFill(fill_type='solid', fgColor='FFFFFF00', bgColor='FF00FFFF')))\n"
           "ws.conditional_formatting.add('C1:C4', CellIsRule(operator='lessThan', formula=['0'],\n"
           "    fill=PatternFill(fill_type='solid', fgColor='FFFF0000')))\n"
           "ws.conditional_formatting.add('D1:D4', FormulaRule(formula=['D1>2'],\n"
           "    fill=PatternFill(bgColor='FF92D050'), font=Font(color='FF9C0006')))\n"
           "wb.save(sys.argv[1])\n",
       {"sheet.setValue(\"A1\", null, {\"border\":{\"style\":\"thin\"}});\n",
        "sheet.setValue(\"A2\", null, {\"borderColor\":\"#000000\"});\n",
        "sheet.setValue(\"A3\", null, {\"borderBottom\":{\"style\":\"thin\"},\"borderLeft\":{\"style\":\"thin\"},"
        "\"borderRight\":{\"color\":\"#FF0000\",\"style\":\"thin\"},\"borderTop\":{\"style\":\"thin\"}});\n",
        "sheet.setValue(\"A4\", null, {\"border\":{\"style\":\"double\"}});\n",
        "sheet.setValue(\"A5\", null, {\"borderTop\":{\"style\":\"thin\"}});\n",
        cf + "\"B1:B4\", [{\"backgroundColor\":\"#00FFFF\",\"op\":\"\\u003e\",\"value\":\"1\"}]);\n",
        cf + "\"C1:C4\", [{\"backgroundColor\":\"#FF0000\",\"op\":\"\\u003c\",\"value\":\"0\"}]);\n",
        cf + "\"D1:D4\", [{\"backgroundColor\":\"#92D050\",\"fontColor\":\"#9C0006\",\"formula\":\"D1\\u003e2\"}]);\n"}},
      {"xlsxwriter",
       "import sys, xlsxwriter\nwb = xlsxwriter.Workbook(sys.argv[1])\nws = wb.add_worksheet('S')\n"
       "ws.write_blank('A1', None, wb.add_format({'border': 1}))\n"
       "ws.write_blank('A2', None, wb.add_format({'border': 2}))\n"
       "ws.write_blank('A3', None, wb.add_format({'border': 1, 'right_color': '#FF0000'}))\n"
       "ws.write('B1', 5)\n"
       "ws.conditional_format('B1:B4', {'type': 'cell', 'criteria': '>', 'value': 1,\n"
       "    'format': wb.add_format({'bg_color': '#FFFF00', 'pattern': 1, 'fg_color': '#00FFFF'})})\n"
       "ws.conditional_format('C1:C4', {'type': 'cell', 'criteria': '<', 'value': 0,\n"
       "    'format': wb.add_format({'bg_color': '#FFC7CE', 'font_color': '#9C0006'})})\n"
       "wb.close()\n",
       {"sheet.setValue(\"A1\", null, {\"border\":{\"style\":\"thin\"}});\n",
        "sheet.setValue(\"A2\", null, {\"border\":{\"style\":\"medium\"}});\n",
        "sheet.setValue(\"A3\", null, {\"borderBottom\":{\"style\":\"thin\"},\"borderLeft\":{\"style\":\"thin\"},"
        "\"borderRight\":{\"color\":\"#FF0000\",\"style\":\"thin\"},\"borderTop\":{\"style\":\"thin\"}});\n",
        "sheet.setValue(\"B1\", 5);\n",
        cf + "\"B1:B4\", [{\"backgroundColor\":\"#FFFF00\",\"op\":\"\\u003e\",\"value\":\"1\"}]);\n",
        cf + "\"C1:C4\", [{\"backgroundColor\":\"#FFC7CE\",\"fontColor\":\"#9C0006\",\"op\":\"\\u003c\","
             "\"value\":\"0\"}]);\n"}},
      // By hand: bare sides beside black ones, and differential fills in
      // the forms other programs write (both colours and a pattern, the
      // background colour alone, a theme background over an RGB foreground).
      {"by-hand",
       openpyxl +
           "ws['A1'].border = box(Side(style='thin', color='FF0000FF'), Side(style='thin', color='FF0000FF'),\n"
           "                      Side(style='thin', color='FF0000FF'), Side(style='thin', color='FF0000FF'))\n"
           "for n, r in enumerate(('B1:B4', 'C1:C4', 'D1:D4')):\n"
           "    ws.conditional_formatting.add(r, CellIsRule(operator='equal', formula=['7'],\n"
           "        fill=PatternFill(fill_type='solid', fgColor='FF01010%d' % n)))\n"
           "wb.save(sys.argv[1])\n"
           "def patch(name, x):\n"
           "    if name == 'xl/styles.xml':\n"
           "        x = x.replace('<left style=\"thin\"><color rgb=\"FF0000FF\"/></left>', '<left style=\"thin\"/>')\n"
           "        x = x.replace('<top style=\"thin\"><color rgb=\"FF0000FF\"/></top>', "
           "'<top style=\"thin\"><color auto=\"1\"/></top>')\n"
           "        x = x.replace('FF0000FF', 'FF000000')\n"
           "        fills = ['<patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/><bgColor rgb=\"FF00FFFF\"/>"
           "</patternFill>',\n"
           "                 '<patternFill><bgColor rgb=\"FF00B050\"/></patternFill>',\n"
           "                 '<patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/><bgColor theme=\"4\"/>"
           "</patternFill>']\n"
           "        for n, f in enumerate(fills):\n"
           "            x = x.replace('<patternFill patternType=\"solid\"><fgColor rgb=\"FF01010%d\"/></patternFill>' % n, "
           "f)\n"
           "    return x\n"
           "rewrite_parts(sys.argv[1], patch)\n",
       {"sheet.setValue(\"A1\", null, {\"borderColor\":\"#000000\"});\n",
        cf + "\"B1:B4\", [{\"backgroundColor\":\"#00FFFF\",\"op\":\"==\",\"value\":\"7\"}]);\n",
        cf + "\"C1:C4\", [{\"backgroundColor\":\"#00B050\",\"op\":\"==\",\"value\":\"7\"}]);\n",
        cf + "\"D1:D4\", [{\"backgroundColor\":\"#4F81BD\",\"op\":\"==\",\"value\":\"7\"}]);\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    makeTemplate(c.make);
    RunOutput first = run({"report", "decompile", proj_ + "/templates/x.xlsx"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    for (const std::string& line : c.lines) expectLines(first.out, {"        " + line});
    const std::string compiled = packed(first.out, c.name);
    ASSERT_NE(compiled, "");
    RunOutput second = run({"report", "decompile", compiled});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");
    std::string settled = first.out;
    const std::string thin = "{\"border\":{\"style\":\"thin\"}}", black = "{\"borderColor\":\"#000000\"}";
    for (size_t at = settled.find(thin); at != std::string::npos; at = settled.find(thin, at)) {
      settled.replace(at, thin.size(), black);
    }
    EXPECT_EQ(second.out, settled);
    EXPECT_EQ(described(compiled), described(proj_ + "/templates/x.xlsx"));
  }
}

// A border line style the style keys cannot say is named once, by the name
// the file gives it, for each side (or the diagonal) that has it.
TEST_F(ReportDecompileLossyE2E, BorderLineStylesAreNamedOnce) {
  const std::string tpl = openpyxlTemplate(
      "lines.xlsx",
      "ws['A1'].border = Border(top=Side(style='slantDashDot'))\n"
      "s = Side(style='mediumDashDot', color='FFFF0000')\n"
      "ws['A2'].border = Border(left=s, right=s, top=s, bottom=s)\n"
      "ws['A3'].border = Border(bottom=Side(style='thick'), right=Side(style='hair'), left=Side(style='dashDotDot'))\n"
      "ws['A4'].border = Border(diagonal=Side(style='mediumDashed'), diagonalDown=True)\n");
  RunOutput r = run({"report", "decompile", tpl});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "模板包含 Workbook DSL 无法表达的部件（模板基底编辑会原样保留它们）：\n"
            "  ✗ sheet \"S\" cell A1 uses a top-edge border in line style slantDashDot the DSL cannot express\n"
            "  ✗ sheet \"S\" cell A2 uses a top-edge border in line style mediumDashDot the DSL cannot express\n"
            "  ✗ sheet \"S\" cell A2 uses a right-edge border in line style mediumDashDot the DSL cannot express\n"
            "  ✗ sheet \"S\" cell A2 uses a bottom-edge border in line style mediumDashDot the DSL cannot express\n"
            "  ✗ sheet \"S\" cell A2 uses a left-edge border in line style mediumDashDot the DSL cannot express\n"
            "  ✗ sheet \"S\" cell A3 uses a left-edge border in line style dashDotDot the DSL cannot express\n"
            "  ✗ sheet \"S\" cell A4 uses a diagonalDown border in line style mediumDashed the DSL cannot express\n"
            "已生成 createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架，配合 .setWorkbook(workbook) 使用。\n");
  expectLines(r.out, {"        // sheet.setValue(\"A3\", null, {\"borderBottom\":{\"style\":\"thick\"},"
                      "\"borderRight\":{\"style\":\"hair\"}});\n"});
}

// A context parent on another sheet is no cell the script can name: the
// decompile stops quoting it as it was written.
TEST_F(ReportDecompileLossyE2E, AParentOnAnotherSheetIsQuotedAsWritten) {
  const std::string tpl = openpyxlTemplate("parent.xlsx",
                                           "wb.create_sheet('Other')\n"
                                           "ws['A1'] = '{{sales.Region}}'\n"
                                           "ws['B1'] = '{{=SUM(sales.Sales)(C=Other!a2)}}'\n");
  RunOutput r = run({"report", "decompile", tpl});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: decompiled workbook failed validation: sheet S operation[1]: invalid context \"Other!a2\": "
                   "invalid A1 cell reference \"Other!a2\"\n");
}

}  // namespace
}  // namespace tv::e2e
