// report decompile through the real binary: the script on standard output or
// in a file written whole, the lossy list on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "base/json/json.h"
#include "e2e/openpyxl_plain.h"
#include "e2e/run_binary.h"
#include "report/compile/compile.h"
#include "support/temp_dir.h"

namespace tv::e2e {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Directory iteration has no defined order, so the names are sorted to let a caller compare them
// with a fixed list.
std::vector<std::string> dirEntries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ReportDecompileE2E, FromScratchScriptOnStandardOutputOrInAFile) {
  TempDir dir;
  // In this raw string the \n is a JSON escape, so the decoded sheet name holds a real line break.
  // The expected script must escape it again, or the JavaScript string literal would be split over
  // two lines.
  auto v = json::parse(R"({"sheets":[{"name":"销售\n一","operations":[
    {"op":"setValue","cell":"A1","value":"地区","style":{"bold":true}},
    {"op":"setColumnWidth","column":"A","size":20}]}]})");
  ASSERT_TRUE(v.ok());
  auto wb = report::decodeWorkbook(*v);
  ASSERT_TRUE(wb.ok());
  const std::string tpl = dir.file("t.xlsx");
  ASSERT_FALSE(report::Compile(*wb, tpl));
  const std::string script =
      "// Decompiled by `tarnvue report decompile`; review before use.\n"
      "var workbook = createReportWorkbook()\n"
      "    .addSheet(\"销售\\n一\", function (sheet) {\n"
      "        sheet.setValue(\"A1\", \"地区\", {\"bold\":true});\n"
      "        sheet.setColumnWidth(\"A\", 20);\n"
      "    });\n";
  // Without an output option the script itself is what standard output carries, so it is compared
  // byte for byte, header comment included. With -o below, standard output holds just a
  // confirmation line.
  auto r = runTarnvue({"report", "decompile", tpl});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, script);

  const std::string out = dir.file("out.js");
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the binary runs. The old text makes the later comparison prove replacement rather
  // than appending.
  std::ofstream(out) << "old content";
  r = runTarnvue({"report", "decompile", tpl, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Workbook DSL written to " + out + "\n");
  EXPECT_EQ(readFile(out), script);
  // A temporary file left beside the output after the write would show up here as a third entry.
  EXPECT_EQ(dirEntries(dir.path()), (std::vector<std::string>{"out.js", "t.xlsx"}));
}

TEST(ReportDecompileE2E, LossyTemplateGivesAnEditScaffold) {
  TempDir dir;
  // The template goes into a subdirectory of the output's directory, so the scaffold can name it
  // by the relative path templates/f.xlsx, which is checked below.
  std::filesystem::create_directories(dir.file("templates"));
  const std::string tpl = dir.file("templates/f.xlsx");
  std::filesystem::copy_file(std::string(TARNVUE_SOURCE_DIR) + "/tests/report/decompile/fixtures/features.xlsx", tpl);
  const std::string out = dir.file("out.js");
  // This run uses the long option and puts it before the template; the other runs use -o after it.
  // Both orders must parse.
  auto r = runTarnvue({"report", "decompile", "--output", out, tpl});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "template-edit scaffold written to " + out + "\n");
  // Only the first entry of the list and its end are pinned, so entries in between may change with
  // the fixture without breaking this test.
  EXPECT_TRUE(r.err.starts_with("模板包含 Workbook DSL 无法表达的部件（模板基底编辑会原样保留它们）：\n"
                                "  ✗ sheet \"销售\" carries a comments part the DSL cannot express\n"))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("  ✗ sheet \"Hidden\" is hidden; the DSL cannot express sheet visibility\n"
                              "已生成 createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架，配合 "
                              ".setWorkbook(workbook) 使用。\n"))
      << r.err;
  const std::string js = readFile(out);
  EXPECT_NE(js.find("var workbook = createReportWorkbook(\"templates/f.xlsx\")\n    .editSheet(\"销售\""),
            std::string::npos)
      << js;

  // A template outside the output's directory, or printed without one, is
  // named by its absolute path.
  std::filesystem::create_directories(dir.file("sub"));
  // From sub/, the template would be reachable only by going up a level, so the script must carry
  // the full path in tpl.
  r = runTarnvue({"report", "decompile", tpl, "-o", dir.file("sub/out.js")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(readFile(dir.file("sub/out.js")).find("createReportWorkbook(\"" + tpl + "\")"), std::string::npos);
  r = runTarnvue({"report", "decompile", tpl});
  EXPECT_NE(r.out.find("createReportWorkbook(\"" + tpl + "\")"), std::string::npos);

  // A write that fails leaves nothing behind; the lossy list was shown.
  r = runTarnvue({"report", "decompile", tpl, "-o", dir.file("missing/out.js")});
  // The template is readable here and the output directory is what is absent, so the failure comes
  // after the losses have been reported. No confirmation may be printed, and the absent directory
  // must not be created as a side effect.
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("模板包含")) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// Conditional formats whose fills use theme and indexed colours with tints
// come out with the colours resolved; those whose fonts do are listed as
// lossy.
TEST(ReportDecompileE2E, ConditionalFormatColoursAreResolved) {
  TempDir dir;
  const std::string tpl = dir.file("cf.xlsx");
  std::filesystem::copy_file(std::string(TARNVUE_SOURCE_DIR) + "/tests/report/decompile/fixtures/cf_colors.xlsx", tpl);
  const std::string out = dir.file("out.js");
  auto r = runTarnvue({"report", "decompile", tpl, "-o", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "template-edit scaffold written to " + out + "\n");
  // The whole text is compared, which also proves that the formats on A1:A10, B1:B10 and C1:C10
  // are not reported as lossy. They appear with plain hex colours in the scaffold checked below.
  EXPECT_EQ(r.err,
            "模板包含 Workbook DSL 无法表达的部件（模板基底编辑会原样保留它们）：\n"
            "  ✗ sheet \"S\" carries custom page margins the DSL cannot express\n"
            "  ✗ sheet \"S\" has a conditional format on D1:D10 the DSL cannot express\n"
            "  ✗ sheet \"S\" has a conditional format on E1:E10 the DSL cannot express\n"
            "已生成 createReportWorkbook(templatePath).editSheet(...) 增量编辑脚手架，配合 .setWorkbook(workbook) 使用。\n");
  const std::string js = readFile(out);
  EXPECT_NE(js.find("    .editSheet(\"S\", function (sheet) {\n"
                    "        // sheet.setValue(\"A1\", 1);\n"
                    "        // sheet.setConditionalFormat(\"A1:A10\", [{\"backgroundColor\":\"#95B3D7\","
                    "\"fontColor\":\"#9C0006\",\"op\":\"\\u003e\",\"value\":\"100\"}]);\n"
                    "        // sheet.setConditionalFormat(\"B1:B10\", [{\"backgroundColor\":\"#9999FF\","
                    "\"formula\":\"B1\\u003c0\",\"stopIfTrue\":true}]);\n"
                    "        // sheet.setConditionalFormat(\"C1:C10\", [{\"backgroundColor\":\"#953734\",\"op\":\"==\","
                    "\"value\":\"0\"}]);\n"
                    "    });\n"),
            std::string::npos)
      << js;
}

// Templates written by openpyxl, patched where openpyxl never writes what
// other writers do (shared formulas, rows and cells without r), and without
// the parts of every openpyxl file that a from-scratch script cannot
// rebuild.
std::string openpyxlTemplate(const TempDir& dir, const std::string& name, const std::string& body,
                             const std::string& patch = "") {
  const std::string path = dir.file(name);
  // The patch edits the first sheet only.
  const std::string script = openpyxlWorkbookScript(
      body, "    if name != 'xl/worksheets/sheet1.xml':\n        return x\n" + patch);
  RunOutput made = runProgram("/usr/bin/python3", {"-c", script, path});
  // A fatal assertion cannot be used in a function that returns a value, so a failed script is
  // recorded and the path is still returned. The first error reported is then the one to look at.
  EXPECT_EQ(made.exitCode, 0) << made.err;
  // The second script is given the same path and works on the file just made. Tests that expect an
  // empty standard error rely on it, since leftover parts would be listed as lossy.
  made = runProgram("/usr/bin/python3", {"-c", kOpenpyxlPlain, path});
  EXPECT_EQ(made.exitCode, 0) << made.err;
  return path;
}

// A formula filled right or down is stored once; the other cells read it
// moved by their offset, whole-column and whole-row ranges included.
TEST(ReportDecompileE2E, SharedFormulasAreReadInEveryCellOfTheirRange) {
  TempDir dir;
  // I1, K1 and A6 get the dummy formula 0 so that a formula cell exists to patch. The patch turns
  // H1, J1 and A5 into the holders of shared groups 0, 1 and 2, and the dummies into members that
  // carry just the group index. If a replacement matched nothing, the dummy formula would remain
  // and the checks below would fail.
  const std::string tpl = openpyxlTemplate(dir, "shared.xlsx",
                                           "ws['H1'] = '=SUM(F:G)'\nws['I1'] = '=0'\nws['J1'] = '=SUM($F:G)'\n"
                                           "ws['K1'] = '=0'\nws['A5'] = '=SUM(5:6)+B5'\nws['A6'] = '=0'\n",
                                           "    x = x.replace('<f>SUM(F:G)</f>', '<f t=\"shared\" ref=\"H1:I1\" si=\"0\">SUM(F:G)</f>', 1)\n"
                                           "    x = x.replace('<f>SUM($F:G)</f>', '<f t=\"shared\" ref=\"J1:K1\" si=\"1\">SUM($F:G)</f>', 1)\n"
                                           "    x = x.replace('<f>SUM(5:6)+B5</f>', '<f t=\"shared\" ref=\"A5:A6\" si=\"2\">SUM(5:6)+B5</f>', 1)\n"
                                           "    x = re.sub(r'<c r=\"I1\"><f>0</f>', '<c r=\"I1\"><f t=\"shared\" si=\"0\"/>', x)\n"
                                           "    x = re.sub(r'<c r=\"K1\"><f>0</f>', '<c r=\"K1\"><f t=\"shared\" si=\"1\"/>', x)\n"
                                           "    x = re.sub(r'<c r=\"A6\"><f>0</f>', '<c r=\"A6\"><f t=\"shared\" si=\"2\"/>', x)\n"
                                           "    return x\n");
  auto r = runTarnvue({"report", "decompile", tpl});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // I1 lies one column right of H1, so F:G becomes G:H. In K1 the $ holds the first column still,
  // so $F:G becomes $F:H. A6 lies one row below A5, so 5:6 becomes 6:7 and B5 becomes B6.
  for (const char* line : {"sheet.setFormula(\"H1\", \"SUM(F:G)\");", "sheet.setFormula(\"I1\", \"SUM(G:H)\");",
                           "sheet.setFormula(\"J1\", \"SUM($F:G)\");", "sheet.setFormula(\"K1\", \"SUM($F:H)\");",
                           "sheet.setFormula(\"A5\", \"SUM(5:6)+B5\");", "sheet.setFormula(\"A6\", \"SUM(6:7)+B6\");"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// A cell without a style of its own inside a styled row shows the default
// look; a compiled cell would take the row's, so it is listed as lossy. Rows
// and cells without their optional r attribute lie after the ones before.
TEST(ReportDecompileE2E, UnstyledCellsInStyledRowsAndRowsWithoutReferences) {
  TempDir dir;
  // Row 3 is bold. A3 has no font of its own while B3 is bold itself, so the message must name A3
  // alone.
  std::string tpl = openpyxlTemplate(dir, "rowstyle.xlsx",
                                     "ws.row_dimensions[3].font = Font(bold=True)\n"
                                     "ws['A3'] = 'plain'\nws['B3'] = 'bold'\nws['B3'].font = Font(bold=True)\n");
  auto r = runTarnvue({"report", "decompile", tpl});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("  ✗ sheet \"S\" has cells without a style of their own inside styled rows/columns at A3 (they "
                       "show the default style); the DSL cannot express them\n"),
            std::string::npos)
      << r.err;
  // One lossy cell is enough to switch from a from-scratch script to a scaffold, and since that is
  // printed, the template is named by its absolute path.
  EXPECT_NE(r.out.find("createReportWorkbook(\"" + tpl + "\")"), std::string::npos) << r.out;

  // The patch strips r from the row and cell tags, so positions can come only from counting: the
  // second cell of the second row is B2. The height on row 2 and the hidden flag on row 3 check
  // that row properties follow the same count.
  tpl = openpyxlTemplate(dir, "nor.xlsx",
                         "for r in (1, 2, 3):\n    ws.cell(row=r, column=1, value='a%d' % r)\n"
                         "    ws.cell(row=r, column=2, value=r)\n"
                         "ws.row_dimensions[2].height = 30\nws.row_dimensions[3].hidden = True\n",
                         "    x = re.sub(r'<row r=\"[0-9]+\"', '<row', x)\n"
                         "    return re.sub(r'<c r=\"[A-Z]+[0-9]+\"', '<c', x)\n");
  r = runTarnvue({"report", "decompile", tpl});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* line : {"sheet.setValue(\"A1\", \"a1\");", "sheet.setValue(\"B2\", 2);",
                           "sheet.setValue(\"A3\", \"a3\");", "sheet.setRowHeight(2, 30);", "sheet.setRowHidden(3);"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// The output keeps the mode of the file it replaces; a new file is made
// under the umask.
TEST(ReportDecompileE2E, OutputKeepsItsModeAndNewFilesFollowTheUmask) {
  TempDir dir;
  const std::string tpl = openpyxlTemplate(dir, "t.xlsx", "ws['A1'] = 'x'\n");
  const std::string existing = dir.file("existing.js");
  std::ofstream(existing) << "old";
  std::filesystem::permissions(existing, std::filesystem::perms(0600));
  // The umask belongs to the whole process and is inherited by the binary it starts. It is put
  // back right after the two runs, ahead of the checks, so that later tests do not run under it.
  const mode_t old = ::umask(027);
  auto r = runTarnvue({"report", "decompile", tpl, "-o", existing});
  auto fresh = runTarnvue({"report", "decompile", tpl, "-o", dir.file("fresh.js")});
  ::umask(old);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
  // The two modes differ on purpose. A new file gets 0666 without the bits of 027, which is 0640,
  // so 0600 here can only come from the file that was replaced.
  EXPECT_EQ(std::filesystem::status(existing).permissions(), std::filesystem::perms(0600));
  EXPECT_EQ(std::filesystem::status(dir.file("fresh.js")).permissions(), std::filesystem::perms(0640));
  EXPECT_NE(readFile(existing).find("sheet.setValue(\"A1\", \"x\");"), std::string::npos);
}

// A workbook above the cell bound is refused from a streaming count,
// before any sheet is parsed; one whose cells hold too much text is refused
// as it is read.
TEST(ReportDecompileE2E, WorkbookAboveTheCellBoundIsRefused) {
  TempDir dir;
  const std::string tpl = dir.file("big.xlsx");
  // Takes the path, a cell count n and an optional third argument. It writes n / 100 + 1 rows of
  // 100 cells, so the sheet holds more than n cells when n is a multiple of 100. The third
  // argument makes each cell point at one shared string of 1000 characters instead of holding the
  // number 1. Rows have r but cells do not, so columns must be counted too.
  constexpr const char* kBig = R"PY(
import sys, zipfile
n = int(sys.argv[2])
shared = len(sys.argv) > 3
cell = '<c t="s"><v>0</v></c>' if shared else '<c><v>1</v></c>'
rows = []
for r in range(n // 100 + 1):
    rows.append('<row r="%d">' % (r + 1) + cell * 100 + '</row>')
sheet = ('<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>' +
         ''.join(rows) + '</sheetData></worksheet>')
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/></Types>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="' + rel + 'officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
               'xmlns:r="' + rel[:-1] + '"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/'
               'relationships"><Relationship Id="rId1" Type="' + rel + 'worksheet" Target="worksheets/sheet1.xml"/>'
               '<Relationship Id="rId2" Type="' + rel + 'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', sheet)
    z.writestr('xl/sharedStrings.xml', '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
               '<si><t>' + 'x' * 1000 + '</t></si></sst>')
)PY";
  // 120000 gives 1201 rows, hence 120100 cells, the figure the message must report. The cells hold
  // bare numbers, so the bound on text plays no part.
  RunOutput made = runProgram("/usr/bin/python3", {"-c", kBig, tpl, "120000"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  auto r = runTarnvue({"report", "decompile", tpl});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the workbook holds more than 120000 cells (sheet S reaches 120100); the template is too large "
                       "to decompile"),
            std::string::npos)
      << r.err;

  // Fewer cells, each naming one long shared string: the text they hold
  // is bounded as well.
  made = runProgram("/usr/bin/python3", {"-c", kBig, tpl, "40000", "shared"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  r = runTarnvue({"report", "decompile", tpl});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  // The match stops before the cell position, so the test does not depend on the exact cell at
  // which the bound is reached.
  EXPECT_NE(r.err.find("the workbook's cells hold more than 33554432 bytes of text (sheet S reaches it at "),
            std::string::npos)
      << r.err;
}

TEST(ReportDecompileE2E, UnreadableTemplateFails) {
  TempDir dir;
  // The file exists but is not an archive, so this covers a failure to read its content rather
  // than a wrong path. The message's wording is left open; it just must not be empty.
  std::ofstream(dir.file("bad.xlsx")) << "not a zip";
  auto r = runTarnvue({"report", "decompile", dir.file("bad.xlsx"), "-o", dir.file("out.js")});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");
  // A failed read must not leave an empty or partial script that could pass for a result.
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.js")));
}

}  // namespace
}  // namespace tv::e2e
