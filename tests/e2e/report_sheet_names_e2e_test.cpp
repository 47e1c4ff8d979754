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

}  // namespace
}  // namespace tv::e2e
