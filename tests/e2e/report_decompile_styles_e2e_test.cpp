// Styles and dynamic formulas a workbook script cannot carry, through the
// real binary on templates written by openpyxl and XlsxWriter: each style
// setting the style keys cannot say is named in the lossy list, so that the
// edit scaffold keeps the template as its base and the packed template still
// has it (read back with openpyxl); a dynamic formula that begins with more
// than one "=" is refused naming its cell, and one a template holds already
// is named and kept.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

class ReportDecompileStylesE2E : public ReportTemplateProject {
 protected:
  // A template of one sheet S made by XlsxWriter (ws is the sheet, wb the
  // workbook), without the parts every such file carries and no script
  // rebuilds.
  std::string xlsxwriterTemplate(const std::string& file, const std::string& body) {
    const std::string path = proj_ + "/templates/" + file;
    std::filesystem::create_directories(proj_ + "/templates");
    RunOutput made = python("import sys, xlsxwriter\nwb = xlsxwriter.Workbook(sys.argv[1])\n"
                            "ws = wb.add_worksheet('S')\n" +
                                body + "wb.close()\n",
                            {path});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    made = python(kOpenpyxlPlain, {path});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return path;
  }

  // The lossy lines of a decompile's standard error that name styles
  // (conditional formats among them).
  static std::vector<std::string> styleLines(const std::string& err) {
    std::vector<std::string> out;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("  ✗ ")) continue;
      if (line.find(" style") != std::string::npos || line.find(" format") != std::string::npos ||
          line.find(" fill") != std::string::npos) {
        out.push_back(line.substr(std::string("  ✗ ").size()));
      }
    }
    return out;
  }
};

// Each setting is one the style keys cannot say: before, each decompiled to
// a from-scratch script that lost it. Now each is named, the scaffold
// compiles on the template, and the packed template keeps the setting.
TEST_F(ReportDecompileStylesE2E, StylesTheKeysCannotSayAreNamedAndKept) {
  struct Case {
    const char* name;
    bool xlsxwriter;
    std::string body;                // fills ws
    std::string patch;               // openpyxl only: the patch of the parts
    std::vector<std::string> lossy;  // the style lines, worked out by hand
    std::string read;                // Python printing what the packed template keeps (ws is sheet S)
    std::string kept;
  };
  const std::vector<Case> cases = {
      {"quote-prefix",
       false,
       "ws['A1'] = '0012'\nws['A1'].quotePrefix = True\n",
       "",
       {"sheet \"S\" cell A1 uses style settings (xf quotePrefix) the DSL cannot express"},
       "print(ws['A1'].value, ws['A1'].quotePrefix)",
       "0012 True\n"},
      {"outline-shadow",
       true,
       "ws.write('A1', 'raised', wb.add_format({'font_outline': True, 'font_shadow': True}))\n",
       "",
       {"sheet \"S\" cell A1 uses style settings (font outline, font shadow) the DSL cannot express"},
       "print(ws['A1'].value, ws['A1'].font.outline, ws['A1'].font.shadow)",
       "raised True True\n"},
      {"condense-extend",
       false,
       "ws['A1'] = 'narrow'\nws['A1'].font = Font(b=True, condense=True, extend=True)\n",
       "",
       {"sheet \"S\" cell A1 uses style settings (font condense, font extend) the DSL cannot express"},
       "print(ws['A1'].font.b, ws['A1'].font.condense, ws['A1'].font.extend)",
       "True True True\n"},
      // openpyxl's "Good": the font colour, size and fill are carried as
      // keys; the style itself is not.
      {"named-style",
       false,
       "ws['A1'] = 'fine'\nws['A1'].style = 'Good'\n",
       "",
       {"workbook defines named cell styles (\"Good\") the DSL cannot express",
        "sheet \"S\" cell A1 uses the named cell style \"Good\" the DSL cannot express"},
       "print(ws['A1'].style, ws['A1'].fill.fgColor.rgb)",
       "Good FFC6EFCE\n"},
      // A tint beside the RGB text was read as the RGB colour alone.
      {"tinted-fill",
       false,
       "from openpyxl.styles import PatternFill\n"
       "ws['A1'] = 'pale'\n"
       "ws['A1'].fill = PatternFill('solid', fgColor=Color(rgb='FF4F81BD', tint=0.4))\n",
       "",
       {"sheet \"S\" cell A1 uses a theme/indexed fill color the DSL cannot express"},
       "print(ws['A1'].fill.fgColor.rgb, ws['A1'].fill.fgColor.tint)",
       "FF4F81BD 0.4\n"},
      {"border-edges",
       false,
       "ws['A1'] = 'edges'\n"
       "ws['A1'].border = Border(start=Side(style='thin'), vertical=Side(style='dashed'))\n",
       "",
       {"sheet \"S\" cell A1 uses style settings (border start, border vertical) the DSL cannot express"},
       "print(ws['A1'].border.start.style, ws['A1'].border.vertical.style)",
       "thin dashed\n"},
      // Every cell without a style of its own shows the default format.
      {"default-font",
       false,
       "ws['A1'] = 'plain'\n",
       "    if name == 'xl/styles.xml':\n"
       "        x = x.replace('<name val=\"Calibri\"/>', '<name val=\"Arial\"/>').replace('<sz val=\"11\"/>', "
       "'<sz val=\"10\"/>')\n",
       {"workbook default cell format sets style keys (fontFamily, fontSize) the DSL cannot express for a default "
        "format",
        "workbook Normal cell style sets style keys (fontFamily, fontSize) the DSL cannot express for a default "
        "format"},
       "print(ws['A1'].font.name, ws['A1'].font.sz)",
       "Arial 10.0\n"},
      // The look of a conditional format's rule, with a font outline.
      {"conditional-outline",
       false,
       "from openpyxl.styles.differential import DifferentialStyle\n"
       "from openpyxl.formatting.rule import Rule\n"
       "ws['A1'] = 5\n"
       "rule = Rule(type='cellIs', operator='greaterThan', formula=['3'],\n"
       "            dxf=DifferentialStyle(font=Font(outline=True, color='FFFF0000')))\n"
       "ws.conditional_formatting.add('A1:A3', rule)\n",
       "",
       {"sheet \"S\" has a conditional format on A1:A3 the DSL cannot express"},
       "r = ws.conditional_formatting['A1:A3'][0]\nprint(r.dxf.font.outline, r.dxf.font.color.rgb)",
       "True FFFF0000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".xlsx";
    const std::string tpl = c.xlsxwriter ? xlsxwriterTemplate(file, c.body) : openpyxlTemplate(file, c.body, c.patch);
    const std::string out = proj_ + "/wb.js";
    RunOutput r = run({"report", "decompile", tpl, "-o", out});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "template-edit scaffold written to " + out + "\n");
    EXPECT_EQ(styleLines(r.err), c.lossy) << r.err;
    const std::string script = FakeServer::readFile(out);
    EXPECT_NE(script.find("var workbook = createReportWorkbook(\"templates/" + file + "\")\n"), std::string::npos)
        << script;

    const std::string compiled = packed(script, c.name);
    ASSERT_NE(compiled, "");
    RunOutput read =
        python("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1])['S']\n" + c.read + "\n", {compiled});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, c.kept);
  }
}

// Settings at the value that says nothing (XlsxWriter writes a condensed
// or extended font as <condense val="0"/>), and those that only help find a
// font or point at parts, leave a template the script rebuilds whole.
TEST_F(ReportDecompileStylesE2E, NeutralSettingsStayFromScratch) {
  const std::string tpl = xlsxwriterTemplate(
      "neutral.xlsx",
      "ws.write('A1', 'x', wb.add_format({'bold': True, 'font_condense': True, 'font_extend': True}))\n"
      "ws.write('A2', 'y', wb.add_format({'bg_color': '#FFEE00', 'pattern': 1}))\n");
  RunOutput r = run({"report", "decompile", tpl});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectLines(r.out, {"var workbook = createReportWorkbook()\n", "sheet.setValue(\"A1\", \"x\", {\"bold\":true});\n",
                      "sheet.setValue(\"A2\", \"y\", {\"backgroundColor\":\"#FFEE00\"});\n"});
}

// A font that names no typeface (openpyxl's Font(bold=True)) is rebuilt
// from scratch as Calibri, the face of a style without fontFamily: the
// places are named on standard error, the first six of each sheet, and the
// script is the from-scratch one. Beside a lossy part the scaffold keeps the
// template's fonts, and nothing is said of them.
TEST_F(ReportDecompileStylesE2E, AFontWithoutANameIsNamedAsRebuiltInCalibri) {
  const std::string body =
      "for r in range(1, 9):\n    ws.cell(row=r, column=2, value='v%d' % r).font = Font(bold=True)\n"
      "ws['D1'] = 'named'\nws['D1'].font = Font(name='Arial')\n"
      "wb.create_sheet('T')['A1'] = 't'\nwb['T']['A1'].font = Font(italic=True)\n";
  RunOutput r = run({"report", "decompile", openpyxlTemplate("nameless.xlsx", body)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err,
            "从零重建的模板与原模板有以下不同（Workbook DSL 无法写出原样）：\n"
            "  ~ sheet \"S\": the font of B1, B2, B3, B4, B5, B6 and 2 more names no typeface; the rebuilt template "
            "names Calibri, where a spreadsheet program showed a typeface of its own choosing\n"
            "  ~ sheet \"T\": the font of A1 names no typeface; the rebuilt template names Calibri, where a "
            "spreadsheet program showed a typeface of its own choosing\n");
  expectLines(r.out, {"var workbook = createReportWorkbook()\n", "sheet.setValue(\"B1\", \"v1\", {\"bold\":true});\n",
                      "sheet.setValue(\"D1\", \"named\", {\"fontFamily\":\"Arial\"});\n",
                      "sheet.setValue(\"A1\", \"t\", {\"italic\":true});\n"});

  // A sheet " Q" (a blank before its name) makes the template lossy.
  RunOutput lossy =
      run({"report", "decompile", openpyxlTemplate("lossy.xlsx", body + "wb.create_sheet(' Q')['A1'] = 'q'\n")});
  ASSERT_EQ(lossy.exitCode, 0) << lossy.err;
  EXPECT_EQ(lossy.err.find("names no typeface"), std::string::npos) << lossy.err;
  EXPECT_NE(lossy.err.find("  ✗ "), std::string::npos) << lossy.err;
}

// A dynamic formula with a second "=" would be written "{{===...": refused
// at the pack, naming the cell. One or no "=" give the same template text.
TEST_F(ReportDecompileStylesE2E, ADynamicFormulaWithTwoEqualsSignsIsRefused) {
  auto script = [](const std::string& formula) {
    return "var workbook = createReportWorkbook()\n"
           "    .addSheet(\"S\", function (sheet) {\n"
           "        sheet.bindDimension(\"A2\", reportField(\"sales\", \"Region\"));\n"
           "        sheet.setDynamicFormula(\"C2\", " +
           formula + ", {});\n    });\n";
  };
  for (const char* bad : {"\"==B2*2\"", "\" = =B2*2\"", "\"===B2\""}) {
    SCOPED_TRACE(bad);
    writeUnder(proj_, "card_report.js",
               std::string(kViews) + script(bad) +
                   "registerComplexReportPro(createComplexReportPro('RT').setId('r00000000000000000000001')\n"
                   "  .setWorkbook(workbook).addDataView('sales', sales).build());\n");
    RunOutput out = run({"pack", proj_, "-o", tmp_.path() + "/bad.zip"});
    EXPECT_EQ(out.exitCode, 1);
    std::string formula = bad;
    formula = formula.substr(1, formula.size() - 2);
    EXPECT_NE(out.err.find("dynamic formula \"" + formula +
                           "\" in cell C2 begins with more than one \"=\"; write it with a single leading \"=\""),
              std::string::npos)
        << out.err;
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() + "/bad.zip"));
  }
  for (const char* good : {"\"=B2*2\"", "\"B2*2\""}) {
    SCOPED_TRACE(good);
    const std::string compiled = packed(script(good), "good");
    ASSERT_NE(compiled, "");
    RunOutput read = python("import sys, openpyxl\nprint(openpyxl.load_workbook(sys.argv[1])['S']['C2'].value)\n",
                            {compiled});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(read.out, "{{==B2*2(S=None)}}\n");
  }
}

// A template cell that already holds "{{===...}}" (written by hand or by an
// older build) is named, not turned into another formula: the scaffold
// keeps it, with its style, and lists no call for it. A dynamic formula the
// script can give comes back as the same text.
TEST_F(ReportDecompileStylesE2E, ADynamicFormulaThatBeginsWithEqualsIsKept) {
  const std::string exact = openpyxlTemplate("exact.xlsx",
                                             "ws['A2'] = '{{sales.Region(S=None)}}'\n"
                                             "ws['D2'] = '{{==B2*2(S=None)}}'\n");
  RunOutput r = run({"report", "decompile", exact});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  expectLines(r.out, {"sheet.setDynamicFormula(\"D2\", \"B2*2\", {});\n"});
  std::string compiled = packed(r.out, "exact");
  ASSERT_NE(compiled, "");
  RunOutput read =
      python("import sys, openpyxl\nprint(openpyxl.load_workbook(sys.argv[1])['S']['D2'].value)\n", {compiled});
  EXPECT_EQ(read.out, "{{==B2*2(S=None)}}\n");

  const std::string tpl = openpyxlTemplate("equals.xlsx",
                                           "ws['A2'] = '{{sales.Region(S=None)}}'\n"
                                           "ws['C2'] = '{{===B2*2(S=None)}}'\n"
                                           "ws['E2'] = '{{====B2}}'\n"
                                           "ws['E2'].font = Font(bold=True)\n");
  const std::string out = proj_ + "/wb.js";
  r = run({"report", "decompile", tpl, "-o", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  expectLines(r.err, {"  ✗ sheet \"S\" cell C2 holds a dynamic formula \"=B2*2\" that begins with \"=\" the DSL cannot "
                      "express\n",
                      "  ✗ sheet \"S\" cell E2 holds a dynamic formula \"==B2\" that begins with \"=\" the DSL cannot "
                      "express\n"});
  const std::string script = FakeServer::readFile(out);
  EXPECT_EQ(script.find("setDynamicFormula"), std::string::npos) << script;
  expectLines(script, {"        // sheet.setValue(\"E2\", null, {\"bold\":true});\n"});
  compiled = packed(script, "equals");
  ASSERT_NE(compiled, "");
  read = python("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1])['S']\n"
                "print(ws['C2'].value, ws['E2'].value, ws['E2'].font.b)\n",
                {compiled});
  EXPECT_EQ(read.out, "{{===B2*2(S=None)}} {{====B2}} True\n");
}

}  // namespace
}  // namespace tv::e2e
