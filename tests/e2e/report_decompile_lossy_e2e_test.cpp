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
// the indexed palette (the workbook's own included) or black, a hidden
// column of no width, negative zero, texts holding characters XML cannot
// carry, and a link whose fragment is stored as its location. Two things
// settle after one pack: an aggregate reads back as written, and the pack
// writes the short name AVG as AVERAGE; four thin sides without a colour
// (or left automatic) read back as a border object, which the pack draws
// black, so they read back as borderColor #000000 from then on.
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
  EXPECT_EQ(first.err, "");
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
  expectLines(r.err, {"  ✗ sheet S cell C1 holds an array formula over C1:C2 the DSL cannot express\n",
                      "  ✗ sheet S cell D1 holds an array formula over D1 the DSL cannot express\n"});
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
  expectLines(r.err, {"  ✗ sheet S cell C1 holds an array formula over C1:C2 the DSL cannot express\n",
                      "  ✗ sheet S cell D1 holds an array formula over D1 the DSL cannot express\n"});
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
  EXPECT_EQ(r.err,
            "模板包含 Workbook DSL 无法表达的部件（模板基底编辑会原样保留它们）：\n"
            "  ✗ sheet S has a conditional format on A1:A10 the DSL cannot express\n"
            "  ✗ sheet S has a conditional format on B1:B10 the DSL cannot express\n"
            "  ✗ sheet S has a conditional format on C1:C10 the DSL cannot express\n"
            "已生成 createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架，配合 .setWorkbook(workbook) 使用。\n");
  EXPECT_EQ(r.out,
            "// Edit scaffold generated by `tarnvue report decompile`.\n"
            "// The template contains parts the Workbook DSL cannot express; editing on\n"
            "// the template base keeps them intact and only applies the operations you\n"
            "// write below.\n"
            "//   kept as-is: sheet S has a conditional format on A1:A10 the DSL cannot express\n"
            "//   kept as-is: sheet S has a conditional format on B1:B10 the DSL cannot express\n"
            "//   kept as-is: sheet S has a conditional format on C1:C10 the DSL cannot express\n"
            "//\n"
            "// Existing template cells are listed as comments for reference. Uncomment\n"
            "// and edit the ones you want to change — add { overwrite: true } to the\n"
            "// options when replacing a cell that already holds a template expression.\n"
            "// edit-only primitives: sheet.clearCell(\"A1\") / sheet.unmerge(\"A1:C1\").\n"
            "// Use with: report.setWorkbook(workbook)  // instead of .setTemplate(...)\n"
            "var workbook = createReportWorkbook(\"" + tpl + "\")\n"
            "    .editSheet(\"S\", function (sheet) {\n"
            "        // sheet.setSheetDefaults({\"defaultColumnWidth\":8.7109375});\n"
            "        // sheet.setValue(\"A1\", 5);\n"
            "        // sheet.setConditionalFormat(\"D1:D10\", [{\"backgroundColor\":\"#FF0000\",\"op\":\"\\u003c\",\"value\":\"0\"}]);\n"
            "    });\n");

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

// Border colours from the theme take the theme's colour; one the workbook
// does not define (no theme part, an index past the palette's system
// colours) is named rather than drawn black. A link whose address already
// has a fragment beside a location is named too.
TEST_F(ReportDecompileLossyE2E, ColoursAndFragmentsTheScriptCannotCarryAreNamed) {
  const std::string themed = openpyxlTemplate(
      "themed.xlsx",
      "ws['A1'].border = Border(top=Side(style='thin', color=Color(theme=4)))\n", "", true);
  RunOutput r = run({"report", "decompile", themed});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("border"), std::string::npos) << r.err;
  expectLines(r.out, {"        // sheet.setValue(\"A1\", null, {\"borderTop\":{\"color\":\"#4F81BD\",\"style\":\"thin\"}});\n"});

  const std::string bare = openpyxlTemplate(
      "bare.xlsx",
      "ws['A1'].border = Border(top=Side(style='thin', color=Color(theme=4)),\n"
      "                         left=Side(style='thin', color=Color(indexed=65)))\n"
      "ws['B1'] = 'link'\nws['B1'].hyperlink = 'https://example.com/doc#a'\n",
      "    if name == 'xl/worksheets/sheet1.xml':\n"
      "        x = re.sub(r'(<hyperlink [^>]*ref=\"B1\")', r'\\1 location=\"b\"', x)\n");
  r = run({"report", "decompile", bare});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectLines(r.err, {"  ✗ sheet S cell A1 uses an undefined theme or indexed colour on its left border the DSL cannot "
                      "express\n",
                      "  ✗ sheet S cell A1 uses an undefined theme or indexed colour on its top border the DSL cannot "
                      "express\n",
                      "  ✗ sheet S cell B1 hyperlink carries a fragment both in its address and in its location (b) the "
                      "DSL cannot express\n"});
}

}  // namespace
}  // namespace tv::e2e
