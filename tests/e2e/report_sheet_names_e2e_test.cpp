// Sheet names of complex-report workbooks through the real binary: a name a
// workbook cannot take is refused when the workbook is validated, by
// preview as by pack; a name that reads like a _xHHHH_ escape is stored
// with its underscore escaped and read back as it was written, by inspect
// and decompile, from scratch and on a template base, while formulas name
// the sheet as they stand. Whole standard error, scripts and parts compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// Python: the <sheets> and <definedNames> of the workbook at sys.argv[1].
constexpr const char* kWorkbookNames = R"PY(
import sys, re, zipfile
x = zipfile.ZipFile(sys.argv[1]).read("xl/workbook.xml").decode()
for tag in ("sheets", "definedNames"):
    m = re.search("<%s>.*</%s>" % (tag, tag), x)
    print(m.group(0) if m else "")
)PY";

class ReportSheetNamesE2E : public ReportTemplateProject {};

TEST_F(ReportSheetNamesE2E, ANameAWorkbookCannotTakeIsRefusedWhenValidated) {
  const std::string refused = "Error: card_report.js: convert complex report 0 (RT): validate structured workbook: "
                              "sheet %s has an invalid Excel sheet name: %s\n";
  for (const auto& [name, why] : std::vector<std::pair<std::string, std::string>>{
           {"ab'", "it ends with an apostrophe; rename it, e.g. \"ab\""},
           {"'ab", "it begins with an apostrophe; rename it, e.g. \"ab\""},
           {"a[1]", "it holds \"[\", one of [ ] : * ? / \\; rename it, e.g. \"a1\""}}) {
    SCOPED_TRACE(name);
    writeReport("var workbook = createReportWorkbook().addSheet(\"ok\", function (s) { s.setValue('A1', 1); })\n"
                "  .addSheet(" + std::string("\"") + name + "\", function (s) {\n"
                "  s.bindDimension('A1', reportField('sales', 'Region'));\n});\n");
    std::string message = refused;
    message.replace(message.find("%s"), 2, "\"" + name + "\"");
    message.replace(message.find("%s"), 2, why);
    RunOutput preview = run({"preview", proj_});
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(preview.err, message);
    RunOutput packed;
    EXPECT_EQ(packedTemplate("out", &packed), "");
    EXPECT_EQ(packed.exitCode, 1);
    EXPECT_EQ(packed.err, "Theme: 简约 (source=built-in simple.json)\n" + message);
  }
}

// Built from scratch, read back and built again: the same names, the same
// workbook part.
TEST_F(ReportSheetNamesE2E, ANameLikeAnEscapeComesBackAsWritten) {
  const std::string script =
      "var workbook = createReportWorkbook()\n"
      "    .addSheet(\"a_x0041_b\", function (sheet) {\n"
      "        sheet.setValue(\"A1\", \"Region\");\n"
      "        sheet.bindDimension(\"A2\", reportField(\"sales\", \"Region\"));\n"
      "        sheet.setPrintTitleRows(1, 2);\n"
      "    })\n"
      "    .addSheet(\"中_x6587__\", function (sheet) {\n"
      "        sheet.setValue(\"A1\", \"_x0042_\");\n"
      "    });\n";
  const std::string xlsx = packed(script, "first");
  ASSERT_NE(xlsx, "");
  const std::string names = readWith(kWorkbookNames, xlsx);
  EXPECT_EQ(names,
            "<sheets><sheet name=\"a_x005F_x0041_b\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"中_x005F_x6587__\" "
            "sheetId=\"2\" r:id=\"rId2\"/></sheets>\n"
            "<definedNames><definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">'a_x0041_b'!$1:$2"
            "</definedName></definedNames>\n");

  RunOutput inspected = run({"report", "inspect", xlsx});
  ASSERT_EQ(inspected.exitCode, 0) << inspected.err;
  EXPECT_EQ(inspected.out,
            "# Template first.xlsx\n\nSheets: a_x0041_b, 中_x6587__\n\n## Data references\n\n- sales.Region\n\n"
            "## Sheet a_x0041_b (1 template cells)\n\n| Cell | Expression | Parent | Props |\n|---|---|---|---|\n"
            "| A2 | `{{sales.Region(S=None)}}` | - | S=None |\n\nParent graph: ✓ no cycles\n");

  RunOutput decompiled = run({"report", "decompile", xlsx});
  ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
  EXPECT_EQ(decompiled.err, "");
  EXPECT_EQ(decompiled.out, "// Decompiled by `tarnvue report decompile`; review before use.\n" + script);

  const std::string again = packed(decompiled.out, "second");
  ASSERT_NE(again, "");
  EXPECT_EQ(readWith(kWorkbookNames, again), names);
}

// A base whose workbook part stores a_x0041_b escaped, and another
// program's x_x0041_ as it stands (read as xA): editSheet finds each by the
// name read, and a sheet added to the base is stored escaped.
TEST_F(ReportSheetNamesE2E, ABaseSheetIsFoundAndAddedByItsName) {
  openpyxlTemplate("x.xlsx",
                   "ws.title = 'a_x005F_x0041_b'\nws['A1'] = 'kept'\n"
                   "wb.create_sheet('x_x0041_')['A1'] = 'other'\n");
  writeReport(
      "var workbook = createReportWorkbook('templates/x.xlsx')\n"
      "  .editSheet('a_x0041_b', function (s) { s.setValue('B1', 'added').setPrintTitleRows(1, 1); })\n"
      "  .editSheet('xA', function (s) { s.setValue('B1', 2); })\n"
      "  .addSheet('n_x0042_', function (s) { s.setValue('A1', 'new'); });\n",
      ".setTemplateVersion(3)");
  const std::string xlsx = packedTemplate("out");
  ASSERT_NE(xlsx, "");
  const std::string rNS = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  EXPECT_EQ(readWith(kWorkbookNames, xlsx),
            "<sheets><sheet " + rNS + " name=\"a_x005F_x0041_b\" sheetId=\"1\" state=\"visible\" r:id=\"rId1\"/>"
            "<sheet " + rNS + " name=\"x_x0041_\" sheetId=\"2\" state=\"visible\" r:id=\"rId2\"/>"
            "<sheet name=\"n_x005F_x0042_\" sheetId=\"3\" " + rNS + " r:id=\"rId4\"/></sheets>\n"
            "<definedNames><definedName name=\"_xlnm.Print_Titles\" localSheetId=\"0\">'a_x0041_b'!$1:$1"
            "</definedName></definedNames>\n");
  RunOutput decompiled = run({"report", "decompile", xlsx});
  ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
  EXPECT_EQ(decompiled.err, "");
  EXPECT_EQ(decompiled.out,
            "// Decompiled by `tarnvue report decompile`; review before use.\n"
            "var workbook = createReportWorkbook()\n"
            "    .addSheet(\"a_x0041_b\", function (sheet) {\n"
            "        sheet.setValue(\"A1\", \"kept\");\n"
            "        sheet.setValue(\"B1\", \"added\");\n"
            "        sheet.setPrintTitleRows(1, 1);\n"
            "    })\n"
            "    .addSheet(\"xA\", function (sheet) {\n"
            "        sheet.setValue(\"A1\", \"other\");\n"
            "        sheet.setValue(\"B1\", 2);\n"
            "    })\n"
            "    .addSheet(\"n_x0042_\", function (sheet) {\n"
            "        sheet.setValue(\"A1\", \"new\");\n"
            "    });\n");
}

// Python: each sheet's name and its cells with their values or formulas,
// as openpyxl reads the workbook at sys.argv[1].
constexpr const char* kSheetsAndCells = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print("[%s] %s" % (ws.title, "; ".join("%s=%s" % (c.coordinate, c.value) for row in ws.iter_rows()
                                           for c in row if c.value is not None)))
)PY";

// Sheets whose names a script's sheet would not keep (blanks at either end,
// an apostrophe in front), with formulas naming them: the decompile names
// each such sheet and writes the scaffold, whose editSheet finds the sheet
// by its name as written; the build edits them there and every name and
// formula comes back as it was. A typed name with stray blanks still finds
// its sheet; from scratch the apostrophe is refused with what to rename the
// sheet to.
TEST_F(ReportSheetNamesE2E, NamesAScriptWouldNotKeepAreKeptOnTheBase) {
  openpyxlTemplate("names.xlsx",
                   "ws.title = ' Budget'\nws['A1'] = 42\n"
                   "wb.create_sheet('  two lead')['A1'] = 'lead'\n"
                   "wb.create_sheet('trail  ')['A1'] = 'trail'\n"
                   "wb.create_sheet(\"'edge\")['A1'] = 5\n"
                   "use = wb.create_sheet('Use')\n"
                   "use['A1'] = \"=' Budget'!A1*2\"\n"
                   "use['A2'] = \"='trail  '!A1&'  two lead'!A1\"\n"
                   "use['A3'] = \"='''edge'!A1+1\"\n");
  const std::string tpl = proj_ + "/templates/names.xlsx";
  const std::string use = "[Use] A1==' Budget'!A1*2; A2=='trail  '!A1&'  two lead'!A1; A3=='''edge'!A1+1";
  EXPECT_EQ(readWith(kSheetsAndCells, tpl),
            "[ Budget] A1=42\n[  two lead] A1=lead\n[trail  ] A1=trail\n['edge] A1=5\n" + use + "\n");

  const std::string out = proj_ + "/wb.js";
  RunOutput decompiled = run({"report", "decompile", tpl, "-o", out});
  ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
  const std::string kept = ", which a sheet built from scratch loses (addSheet trims it, and formulas naming the "
                           "sheet break): the template base keeps it and editSheet edits the sheet under that name";
  const std::vector<std::string> lossy = {
      "sheet \" Budget\" has a name beginning or ending with a blank" + kept,
      "sheet \"  two lead\" has a name beginning or ending with a blank" + kept,
      "sheet \"trail  \" has a name beginning or ending with a blank" + kept,
      "sheet \"'edge\" has a name a new sheet cannot take (it begins with an apostrophe): a build from scratch "
      "refuses it, while the template base keeps it and editSheet edits the sheet under that name"};
  EXPECT_EQ(decompiled.err, lossyReport(lossy));
  std::string script = FakeServer::readFile(out);
  expectLines(script, {"    .editSheet(\" Budget\", function (sheet) {\n        // sheet.setValue(\"A1\", 42);\n",
                       "    .editSheet(\"  two lead\", function (sheet) {\n",
                       "    .editSheet(\"trail  \", function (sheet) {\n",
                       "    .editSheet(\"'edge\", function (sheet) {\n",
                       "        // sheet.setFormula(\"A1\", \"' Budget'!A1*2\");\n"});

  // Each sheet edited under its own name.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"// sheet.setValue(\"A1\", 42);", "sheet.setValue(\"B1\", 1);"},
           {"// sheet.setValue(\"A1\", \"lead\");", "sheet.setValue(\"B1\", 2);"},
           {"// sheet.setValue(\"A1\", \"trail\");", "sheet.setValue(\"B1\", 3);"},
           {"// sheet.setValue(\"A1\", 5);", "sheet.setValue(\"B1\", 4);"}}) {
    const size_t at = script.find(from);
    ASSERT_NE(at, std::string::npos) << from << "\n" << script;
    script.replace(at, from.size(), to);
  }
  const std::string built = packed(script, "built");
  ASSERT_NE(built, "");
  EXPECT_EQ(readWith(kSheetsAndCells, built),
            "[ Budget] A1=42; B1=1\n[  two lead] A1=lead; B1=2\n[trail  ] A1=trail; B1=3\n['edge] A1=5; B1=4\n" +
                use + "\n");

  // A name typed with stray blanks still finds the base's sheet.
  writeReport("var workbook = createReportWorkbook('templates/names.xlsx')\n"
              "  .editSheet(' Use ', function (s) { s.setValue('B1', 'typed'); });\n");
  const std::string typed = packedTemplate("typed");
  ASSERT_NE(typed, "");
  EXPECT_NE(readWith(kSheetsAndCells, typed).find("[Use] A1==' Budget'!A1*2; B1=typed; A2=="), std::string::npos);

  struct Refused {
    std::string workbook, message;
  };
  const std::string head = "Theme: 简约 (source=built-in simple.json)\nError: card_report.js: convert complex report 0 "
                           "(RT): ";
  for (const Refused& c : std::vector<Refused>{
           // A name the base does not hold, as written or trimmed, is named
           // as written; the base's sheet that differs from it only by
           // blanks is named with the call that edits it.
           {"createReportWorkbook('templates/names.xlsx').editSheet('  Budget', function (s) { "
            "s.setValue('B1', 1); })",
            "compile complex report RT workbook: sheet \"  Budget\" not found in template base names.xlsx; its "
            "sheet \" Budget\" differs from it only by blanks at either end: edit it with editSheet(\" Budget\", "
            "function (sheet) { ... })"},
           {"createReportWorkbook('templates/names.xlsx').editSheet('Budget2', function (s) { "
            "s.setValue('B1', 1); })",
            "compile complex report RT workbook: sheet \"Budget2\" not found in template base names.xlsx; use "
            "addSheet to create a new sheet"},
           // Two names that find one sheet.
           {"createReportWorkbook('templates/names.xlsx').editSheet('Use', function (s) { s.setValue('B1', 1); })"
            ".editSheet(' Use', function (s) { s.setValue('C1', 1); })",
            "compile complex report RT workbook: sheet \"Use\" of template base names.xlsx is edited twice "
            "(editSheet(\"Use\") and editSheet(\" Use\")); edit it once"},
           // From scratch, the name a new sheet cannot take.
           {"createReportWorkbook().addSheet(\"'edge\", function (s) { s.setValue('A1', 5); })",
            "validate structured workbook: sheet \"'edge\" has an invalid Excel sheet name: it begins with an "
            "apostrophe; rename it, e.g. \"edge\""},
       }) {
    SCOPED_TRACE(c.workbook);
    writeReport("var workbook = " + c.workbook + ";\n");
    RunOutput r;
    EXPECT_EQ(packedTemplate("refused", &r), "");
    EXPECT_EQ(r.err, head + c.message + "\n");
  }
}

// Every line of the decompile names a sheet quoted once, escaped as the
// script writes the name (blanks at either end, a no-break space, a double
// quote), whichever part of the sheet it names: its name, its page setup,
// a cell's style, its state, its data validation. Standard error and the
// scaffold's comments carry the same lines, and the scaffold builds.
TEST_F(ReportSheetNamesE2E, NamesInTheDecompilesLinesAreQuotedOnce) {
  struct Named {
    const char* python;  // the name as a Python literal
    std::string shown;   // as the script writes it
    const char* make;    // Python making the part the line names, on sheet t
    std::string line;    // that line, after the sheet
  };
  const std::vector<Named> names = {
      {"' lead'", "\" lead\"", "t.page_setup.orientation = 'landscape'",
       "carries page setup (paper size/orientation/scaling) the DSL cannot express"},
      {"'trail '", "\"trail \"", "t['A1'].fill = GradientFill(stop=('FF0000', '0000FF'))",
       "cell A1 uses a gradient fill the DSL cannot express"},
      {"'nb\\u00a0'", "\"nb\\u00a0\"", "t.sheet_state = 'hidden'", "is hidden; the DSL cannot express sheet visibility"},
      {"' q\"t'", "\" q\\\"t\"", "dv = DataValidation(type='whole')\nt.add_data_validation(dv)\ndv.add('A1')",
       "contains 1 data validation(s)"},
  };
  std::string make = "from openpyxl.styles import GradientFill\n"
                     "from openpyxl.worksheet.datavalidation import DataValidation\n"
                     "wb.remove(ws)\n";
  for (const Named& n : names) {
    make += std::string("t = wb.create_sheet(") + n.python + ")\nt['A1'] = 1\n" + n.make + "\n";
  }
  const std::string tpl = openpyxlTemplate("names.xlsx", make);
  const std::string blank = " has a name beginning or ending with a blank, which a sheet built from scratch loses "
                            "(addSheet trims it, and formulas naming the sheet break): the template base keeps it "
                            "and editSheet edits the sheet under that name";
  auto line = [&](size_t i, const std::string& what) { return "sheet " + names[i].shown + " " + what; };
  // By sheet, what it carries or holds and then its name; then the parts
  // the workbook's object model holds, then those of the workbook part.
  const std::vector<std::string> lossy = {
      line(0, names[0].line), "sheet " + names[0].shown + blank,
      line(1, names[1].line), "sheet " + names[1].shown + blank,
      "sheet " + names[2].shown + blank,
      "sheet " + names[3].shown + blank,
      line(3, names[3].line),
      line(2, names[2].line)};

  const std::string out = proj_ + "/card_00_workbook.js";
  RunOutput decompiled = run({"report", "decompile", tpl, "-o", out});
  ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
  EXPECT_EQ(decompiled.err, lossyReport(lossy));
  const std::string script = FakeServer::readFile(out);
  std::vector<std::string> lines;
  for (const std::string& l : lossy) lines.push_back("\n//   kept as-is: " + l + "\n");
  for (const Named& n : names) {
    lines.push_back("\n    .editSheet(" + n.shown + ", function (sheet) {\n        // sheet.setValue(\"A1\", 1);\n");
  }
  expectLines(script, lines);

  writeUnder(proj_, "card_report.js",
             std::string(kViews) +
                 "registerComplexReportPro(createComplexReportPro('RT').setId('r00000000000000000000001')\n"
                 "  .setWorkbook(workbook).addDataView('sales', sales).build());\n");
  EXPECT_NE(packedTemplate("built"), "");
}

// editSheet of a name that the base holds only with other blanks at either
// end (a blank, an ideographic space) and in another letter case names the
// base's sheet with the call that edits it; that call, written back, edits
// the sheet and adds none beside it.
TEST_F(ReportSheetNamesE2E, ASheetDifferingOnlyByBlanksIsNamedWithTheCallThatEditsIt) {
  openpyxlTemplate("near.xlsx", "ws.title = 'trail '\nws['A1'] = 'kept'\n"
                                "wb.create_sheet('\\u3000Other')['A1'] = 'wide'\n");
  const std::string head = "Theme: 简约 (source=built-in simple.json)\nError: card_report.js: convert complex report 0 "
                           "(RT): compile complex report RT workbook: ";
  struct Near {
    std::string typed, shown, after;  // the name typed, the base's as the script writes it, the sheets then
  };
  for (const Near& c : std::vector<Near>{
           {"trail", "\"trail \"", "[trail ] A1=kept; B1=edited\n[\u3000Other] A1=wide\n"},
           {"other ", "\"\\u3000Other\"", "[trail ] A1=kept\n[\u3000Other] A1=wide; B1=edited\n"}}) {
    SCOPED_TRACE(c.typed);
    writeReport("var workbook = createReportWorkbook('templates/near.xlsx')\n"
                "  .editSheet('" + c.typed + "', function (s) { s.setValue('B1', 'edited'); });\n");
    RunOutput refused;
    EXPECT_EQ(packedTemplate("refused", &refused), "");
    const std::string call = "editSheet(" + c.shown + ", function (sheet) { ... })";
    EXPECT_EQ(refused.err, head + "sheet \"" + c.typed + "\" not found in template base near.xlsx; its sheet " +
                               c.shown + " differs from it only by blanks at either end: edit it with " + call + "\n");

    writeReport("var workbook = createReportWorkbook('templates/near.xlsx')\n"
                "  .editSheet(" + c.shown + ", function (sheet) { sheet.setValue('B1', 'edited'); });\n");
    const std::string built = packedTemplate("built");
    ASSERT_NE(built, "");
    EXPECT_EQ(readWith(kSheetsAndCells, built), c.after);
  }
}

}  // namespace
}  // namespace tv::e2e
