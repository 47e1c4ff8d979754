// Structural edits on template bases made by XlsxWriter, through the real
// binary, read back with openpyxl and from the part XML:
// - a formula that belongs to a range (a conditional format's rule, a data
//   validation, their extension twins, a table's calculated column) is
//   written for the range's first cell; when the edit removes that cell the
//   formula is restated for the cell that becomes first;
// - an array formula or a what-if data table moves or goes whole, and an
//   edit that would change part of it is refused; a data table reads its
//   input cells where they move to, and an edit that would remove one is
//   refused;
// - a sheet the edit does not touch, nested too deep to read, fails the
//   pack with the reader's message instead of crashing it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

class ReportRangeFormulaEditsE2E : public ReportTemplateProject {
 protected:
  // Packs the report that edits `sheet` of the template with `edits` and
  // reads the result with `read`; "" when the pack fails (its output in
  // *out).
  std::string editedAndRead(const char* read, const std::string& sheet, const std::string& edits, RunOutput* out) {
    editSheet(sheet, edits);
    const std::string xlsx = packedTemplate("out", out);
    return xlsx.empty() ? "" : readWith(read, xlsx);
  }

  // An edit of `sheet` and what it gives: what `read` prints when the pack
  // passes, or a text the failing pack's output holds.
  struct EditCase {
    const char* edits;
    const char* want;     // the read-back, when the pack passes
    const char* refused;  // what the pack says, when it fails
  };
  void expectEdits(const char* read, const std::string& sheet, const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
      RunOutput out;
      const std::string got = editedAndRead(read, sheet, c.edits, &out);
      if (c.refused == nullptr) {
        EXPECT_EQ(got, c.want) << c.edits << "\n" << out.err;
        continue;
      }
      EXPECT_EQ(got, "") << c.edits;
      EXPECT_EQ(out.exitCode, 1) << c.edits;
      EXPECT_NE(out.err.find(c.refused), std::string::npos) << c.edits << "\n" << out.err;
    }
  }
};

// Rules: a validation on B2:B9, a rule on D3:F3, one rule over two ranges
// that share their first row, and (patched in, as newer spreadsheet
// programs write them) an extension rule on G2:H9 and an extension
// validation on H2:H9 that also reads the sheet Lists.
const std::string kRules = std::string(kRewriteParts) + R"PY(
import sys, xlsxwriter
out = sys.argv[1]
wb = xlsxwriter.Workbook(out)
ws = wb.add_worksheet("Rules")
lists = wb.add_worksheet("Lists")
for r in range(16):
    for c in range(9):
        ws.write_number(r, c, r * 10 + c)
    lists.write_string(r, 0, "item %d" % r)
red = wb.add_format({"font_color": "#9C0006"})
ws.data_validation("B2:B9", {"validate": "custom", "value": "=A2>3"})
ws.conditional_format("D3:F3", {"type": "formula", "criteria": "=D$1>0", "format": red})
ws.conditional_format("B12:B15", {"type": "formula", "criteria": "=SUM($A$12:A12)>C$11", "format": red,
                                  "multi_range": "B12:B15 D12:E15"})
wb.close()
X14 = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main"
XM = "http://schemas.microsoft.com/office/excel/2006/main"
ext = ('<extLst>'
       '<ext uri="{78C0D931-6437-407d-A8EE-F0AAD7539E65}" xmlns:x14="%s"><x14:conditionalFormattings>'
       '<x14:conditionalFormatting xmlns:xm="%s"><x14:cfRule type="expression" priority="9" '
       'id="{0C0C0C0C-0000-4000-8000-000000000001}"><xm:f>G2*2&gt;I$1</xm:f><x14:dxf/></x14:cfRule>'
       '<xm:sqref>G2:H9</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings></ext>'
       '<ext uri="{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}" xmlns:x14="%s">'
       '<x14:dataValidations count="1" xmlns:xm="%s"><x14:dataValidation type="custom" allowBlank="1">'
       '<x14:formula1><xm:f>AND(H2&gt;0,Lists!A2&lt;&gt;"")</xm:f></x14:formula1><xm:sqref>H2:H9</xm:sqref>'
       '</x14:dataValidation></x14:dataValidations></ext></extLst>') % (X14, XM, X14, XM)
def patch(name, x):
    if name == "xl/worksheets/sheet1.xml":
        assert "<extLst>" not in x
        x = x.replace("</worksheet>", ext + "</worksheet>")
    return x
rewrite_parts(out, patch)
)PY";

// Every rule and validation of Rules with its range and formulas, the
// plain ones by openpyxl, the extension ones from the sheet XML.
constexpr const char* kReadRules = R"PY(
import sys, re, zipfile, html, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Rules"]
x = zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml").decode()
assert "#REF!" not in x, x
lines = []
lines += sorted("rule %s: %s" % (cf.sqref, " ".join(f for r in cf.rules for f in r.formula))
                for cf in ws.conditional_formatting)
for dv in ws.data_validations.dataValidation:
    lines.append("validation %s: %s" % (dv.sqref, dv.formula1))
for f, sq in re.findall(r'<x14:cfRule [^>]*><xm:f>([^<]*)</xm:f>.*?<xm:sqref>([^<]*)</xm:sqref>', x):
    lines.append("extension rule %s: %s" % (sq, html.unescape(f)))
for f, sq in re.findall(r'<x14:formula1><xm:f>([^<]*)</xm:f></x14:formula1><xm:sqref>([^<]*)</xm:sqref>', x):
    lines.append("extension validation %s: %s" % (sq, html.unescape(f)))
print("\n".join(lines))
)PY";

// Each rule and validation reads, from the cell that is its range's first
// after the edit, what that cell read before it: a removed first row or
// column no longer turns the formula into #REF!.
TEST_F(ReportRangeFormulaEditsE2E, RangeFormulasFollowTheRangesNewFirstCell) {
  makeTemplate(kRules);
  struct Case {
    const char* edits;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"",
            "rule B12:B15 D12:E15: SUM($A$12:A12)>C$11\n"
            "rule D3:F3: D$1>0\n"
            "validation B2:B9: A2>3\n"
            "extension rule G2:H9: G2*2>I$1\n"
            "extension validation H2:H9: AND(H2>0,Lists!A2<>\"\")\n"},
           // The first row of B2:B9, G2:H9 and H2:H9 goes; D3:F3 and the two
           // ranges move up whole. H3 read Lists!A3, and Lists does not move.
           {".removeRows(2, 1)",
            "rule B11:B14 D11:E14: SUM($A$11:A11)>C$10\n"
            "rule D2:F2: D$1>0\n"
            "validation B2:B8: A2>3\n"
            "extension rule G2:H8: G2*2>I$1\n"
            "extension validation H2:H8: AND(H2>0,Lists!A3<>\"\")\n"},
           // The first row of both ranges of one rule: its new first row,
           // row 13 before, summed $A$12:A13, of which A12 is gone.
           {".removeRows(12, 1)",
            "rule B12:B14 D12:E14: SUM($A$12:A12)>C$11\n"
            "rule D3:F3: D$1>0\n"
            "validation B2:B9: A2>3\n"
            "extension rule G2:H9: G2*2>I$1\n"
            "extension validation H2:H9: AND(H2>0,Lists!A2<>\"\")\n"},
           // Two first rows at once.
           {".removeRows(2, 2)",
            "rule B10:B13 D10:E13: SUM($A$10:A10)>C$9\n"
            "validation B2:B7: A2>3\n"
            "extension rule G2:H7: G2*2>I$1\n"
            "extension validation H2:H7: AND(H2>0,Lists!A4<>\"\")\n"},
           // The first column of D3:F3 and of the second range of the
           // two-range rule, whose first cell (B12) stays.
           {".removeCols(4, 1)",
            "rule B12:B15 D12:D15: SUM($A$12:A12)>C$11\n"
            "rule D3:E3: D$1>0\n"
            "validation B2:B9: A2>3\n"
            "extension rule F2:G9: F2*2>H$1\n"
            "extension validation G2:G9: AND(G2>0,Lists!A2<>\"\")\n"},
           // The first column of G2:H9; H2:H9 moves left whole.
           {".removeCols(7, 1)",
            "rule B12:B15 D12:E15: SUM($A$12:A12)>C$11\n"
            "rule D3:F3: D$1>0\n"
            "validation B2:B9: A2>3\n"
            "extension rule G2:G9: G2*2>I$1\n"
            "extension validation G2:G9: AND(G2>0,Lists!A2<>\"\")\n"},
           // An insertion moves ranges and what they read alike.
           {".insertRows(2, 1)",
            "rule B13:B16 D13:E16: SUM($A$13:A13)>C$12\n"
            "rule D4:F4: D$1>0\n"
            "validation B3:B10: A3>3\n"
            "extension rule G3:H10: G3*2>I$1\n"
            "extension validation H3:H10: AND(H3>0,Lists!A2<>\"\")\n"},
       }) {
    RunOutput out;
    EXPECT_EQ(editedAndRead(kReadRules, "Rules", c.edits, &out), c.want) << c.edits << "\n" << out.err;
  }
}

// Table Sales on T!B2:F8 (header row 2): Prod is calculated from cell
// references (each cell with its own row's), Twice from a structured
// reference to its row.
const std::string kTable = R"PY(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet("T")
ws.add_table("B2:F8", {"name": "Sales", "columns": [
    {"header": "Name"}, {"header": "Q1"}, {"header": "Q2"},
    {"header": "Prod", "formula": "=T!C3*T!D3"}, {"header": "Twice", "formula": "=[@Q1]*2"}]})
for r in range(2, 8):
    ws.write_string(r, 1, "n%d" % r)
    ws.write_number(r, 2, r)
    ws.write_number(r, 3, r * 10)
    ws.write_formula(r, 4, "=T!C%d*T!D%d" % (r + 1, r + 1))
wb.close()
)PY";

// The table's range, each calculated column's formula (from the table
// part) and the formulas of its cells (by openpyxl).
constexpr const char* kReadTable = R"PY(
import sys, re, zipfile, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["T"]
x = zipfile.ZipFile(sys.argv[1]).read("xl/tables/table1.xml").decode()
lines = ["table %s" % ws.tables["Sales"].ref]
for name, f in re.findall(r'<tableColumn [^>]*name="([^"]*)"[^>]*><calculatedColumnFormula>([^<]*)<', x):
    lines.append("%s: %s" % (name, f))
lines.append(" | ".join("%s%s" % (c.coordinate, c.value) for row in ws.iter_rows(min_col=5, max_col=6) for c in row
                        if isinstance(c.value, str) and c.value.startswith("=")))
print("\n".join(lines))
)PY";

TEST_F(ReportRangeFormulaEditsE2E, CalculatedColumnsFollowTheFirstDataRow) {
  makeTemplate(kTable);
  const std::string twice = "Twice: [[#This Row],Q1]*2\n";
  auto cells = [](int first, int last) {
    std::string out;
    for (int r = first; r <= last; ++r) {
      const std::string n = std::to_string(r);
      out += (out.empty() ? "" : " | ") + ("E" + n + "=T!C" + n + "*T!D" + n) + " | F" + n +
             "=[[#This Row],Q1]*2";
    }
    return out + "\n";
  };
  struct Case {
    const char* edits;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"", "table B2:F8\nProd: T!C3*T!D3\n" + twice + cells(3, 8)},
           // The first data row goes: the formula is stated for the row
           // that follows, which now is row 3.
           {".removeRows(3, 1)", "table B2:F7\nProd: T!C3*T!D3\n" + twice + cells(3, 7)},
           {".removeRows(3, 2)", "table B2:F6\nProd: T!C3*T!D3\n" + twice + cells(3, 6)},
           // A later data row: the first stays.
           {".removeRows(6, 1)", "table B2:F7\nProd: T!C3*T!D3\n" + twice + cells(3, 7)},
           // The whole table moves down.
           {".insertRows(1, 2)", "table B4:F10\nProd: T!C5*T!D5\n" + twice + cells(5, 10)},
       }) {
    RunOutput out;
    EXPECT_EQ(editedAndRead(kReadTable, "T", c.edits, &out), c.want) << c.edits << "\n" << out.err;
  }
}

// Arr holds two array formulas: one on B1:B6 over Data, one on D1:E2 over
// Arr's own A1:B2.
const std::string kArrays = R"PY(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet("Arr")
data = wb.add_worksheet("Data")
for r in range(6):
    data.write_number(r, 0, r + 1)
    ws.write_number(r, 0, r)
    ws.write_number(r, 1, r * 2)
ws.write_array_formula("B1:B6", "{=Data!A1:A6*2}")
ws.write_array_formula("D1:E2", "{=A1:B2*2}")
wb.close()
)PY";

// Every array formula of Arr: its first cell, range and formula.
constexpr const char* kReadArrays = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Arr"]
print(" | ".join("%s %s %s" % (cell, a["ref"], ws[cell].value) for cell, a in sorted(ws.formula_attributes.items())
                 if a.get("t") == "array"))
)PY";

TEST_F(ReportRangeFormulaEditsE2E, ArrayFormulasMoveWholeOrRefuseTheEdit) {
  makeTemplate(kArrays);
  const std::vector<EditCase> cases = {
      {"", "B1 B1:B6 =Data!A1:A6*2 | D1 D1:E2 =A1:B2*2\n", nullptr},
      {".insertRows(1, 2)", "B3 B3:B8 =Data!A1:A6*2 | D3 D3:E4 =A3:B4*2\n", nullptr},
      {".insertRows(7, 1).insertCols(6, 1)", "B1 B1:B6 =Data!A1:A6*2 | D1 D1:E2 =A1:B2*2\n", nullptr},
      // Column A goes: the arrays move left whole, and the one over
      // A1:B2 keeps what is left of it.
      {".removeCols(1, 1)", "A1 A1:A6 =Data!A1:A6*2 | C1 C1:D2 =A1:A2*2\n", nullptr},
      // D and E go with the whole array on them.
      {".removeCols(4, 2)", "B1 B1:B6 =Data!A1:A6*2\n", nullptr},
      {".removeRows(3, 1)", nullptr,
       "sheet Arr operation[0]: removing rows 3..3 would change part of the array formula on B1:B6 of sheet Arr; "
       "edit the array in the template first"},
      {".insertRows(3, 1)", nullptr,
       "sheet Arr operation[0]: inserting 1 row at 3 would change part of the array formula on B1:B6 of sheet "
       "Arr; edit the array in the template first"},
      // Rows 1 and 2 hold all of D1:E2 but only part of B1:B6.
      {".removeRows(1, 2)", nullptr, "removing rows 1..2 would change part of the array formula on B1:B6"},
      {".removeCols(5, 1)", nullptr,
       "sheet Arr operation[0]: removing columns 5..5 would change part of the array formula on D1:E2 of sheet "
       "Arr; edit the array in the template first"},
      {".insertCols(5, 1)", nullptr,
       "sheet Arr operation[0]: inserting 1 column at 5 would change part of the array formula on D1:E2 of "
       "sheet Arr; edit the array in the template first"},
  };
  expectEdits(kReadArrays, "Arr", cases);
}

// What holds two what-if data tables, patched in as a spreadsheet program
// writes them (the formula in the first result cell, the other result
// cells plain values): one of two variables on C5:E8, its formula =A1*A2 in
// B4, reading rates C4:E4 into A1 and years B5:B8 into A2; one of one
// variable on H5:H8, its formula in H4, reading G5:G8 into J1.
const std::string kDataTables = std::string(kRewriteParts) + R"PY(
import sys, xlsxwriter
out = sys.argv[1]
wb = xlsxwriter.Workbook(out)
ws = wb.add_worksheet("What")
ws.write_number("A1", 0.05)
ws.write_number("A2", 10)
ws.write_number("J1", 100)
ws.write_formula("B4", "=A1*A2")
ws.write_formula("H4", "=J1*2")
for i, rate in enumerate((0.01, 0.02, 0.03)):
    ws.write_number(3, 2 + i, rate)
for r in range(4, 8):
    ws.write_number(r, 1, r)
    ws.write_number(r, 6, r * 100)
    ws.write_number(r, 7, r * 200)
    for c in range(2, 5):
        ws.write_number(r, c, r * (c - 1) / 100.0)
wb.close()
def patch(name, x):
    if name == "xl/worksheets/sheet1.xml":
        for cell, f in (("C5", '<f t="dataTable" ref="C5:E8" dt2D="1" dtr="1" r1="A1" r2="A2"/>'),
                        ("H5", '<f t="dataTable" ref="H5:H8" dt2D="0" dtr="0" r1="J1"/>')):
            head = '<c r="%s">' % cell
            assert x.count(head) == 1, cell
            x = x.replace(head, head + f)
    return x
rewrite_parts(out, patch)
)PY";

// Every data table of What from the sheet XML: its first cell, range, and
// each input cell with the value found there (by openpyxl); then whether
// each result cell other than the first is still a plain value.
constexpr const char* kReadDataTables = R"PY(
import sys, re, zipfile, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["What"]
x = zipfile.ZipFile(sys.argv[1]).read("xl/worksheets/sheet1.xml").decode()
lines = []
for cell, attrs in re.findall(r'<c r="([A-Z]+[0-9]+)"[^>]*><f t="dataTable" ([^>]*?)/?>', x):
    a = dict(re.findall(r'(\w+)="([^"]*)"', attrs))
    inputs = " ".join("%s=%s(%s)" % (k, a[k], ws[a[k]].value) for k in ("r1", "r2") if k in a)
    lines.append("%s %s %s" % (cell, a["ref"], inputs))
print(" | ".join(lines))
)PY";

TEST_F(ReportRangeFormulaEditsE2E, DataTablesMoveWholeWithTheirInputsOrRefuseTheEdit) {
  makeTemplate(kDataTables);
  const std::vector<EditCase> cases = {
      {"", "C5 C5:E8 r1=A1(0.05) r2=A2(10) | H5 H5:H8 r1=J1(100)\n", nullptr},
      // Tables and inputs move alike.
      {".insertRows(1, 2)", "C7 C7:E10 r1=A3(0.05) r2=A4(10) | H7 H7:H10 r1=J3(100)\n", nullptr},
      {".insertCols(1, 1)", "D5 D5:F8 r1=B1(0.05) r2=B2(10) | I5 I5:I8 r1=K1(100)\n", nullptr},
      // The tables move and their inputs stay, or the other way round.
      {".removeRows(3, 1)", "C4 C4:E7 r1=A1(0.05) r2=A2(10) | H4 H4:H7 r1=J1(100)\n", nullptr},
      {".removeCols(6, 1)", "C5 C5:E8 r1=A1(0.05) r2=A2(10) | G5 G5:G8 r1=I1(100)\n", nullptr},
      {".insertRows(9, 3).insertCols(9, 1)", "C5 C5:E8 r1=A1(0.05) r2=A2(10) | H5 H5:H8 r1=K1(100)\n",
       nullptr},
      // A table goes whole; the other moves with its input.
      {".removeCols(3, 3)", "E5 E5:E8 r1=G1(100)\n", nullptr},
      {".removeCols(8, 1)", "C5 C5:E8 r1=A1(0.05) r2=A2(10)\n", nullptr},
      {".removeRows(5, 4)", "\n", nullptr},
      // Part of a table.
      {".removeRows(6, 1)", nullptr,
       "removing rows 6..6 would change part of the data table on C5:E8 of sheet What; edit the data table in "
       "the template first"},
      {".insertRows(8, 1)", nullptr,
       "inserting 1 row at 8 would change part of the data table on C5:E8 of sheet What; edit the data table "
       "in the template first"},
      {".insertCols(4, 1)", nullptr,
       "inserting 1 column at 4 would change part of the data table on C5:E8 of sheet What; edit the data "
       "table in the template first"},
      // Rows 4..5 hold the formulas and the first result row only.
      {".removeRows(4, 2)", nullptr, "removing rows 4..5 would change part of the data table on C5:E8"},
      // An input cell.
      {".removeRows(1, 1)", nullptr,
       "removing rows 1..1 would delete A1, the input cell of the data table on C5:E8 of sheet What; edit the "
       "data table in the template first"},
      {".removeRows(2, 1)", nullptr,
       "removing rows 2..2 would delete A2, the input cell of the data table on C5:E8 of sheet What; edit the "
       "data table in the template first"},
      {".removeCols(10, 1)", nullptr,
       "removing columns 10..10 would delete J1, the input cell of the data table on H5:H8 of sheet What; edit "
       "the data table in the template first"},
  };
  expectEdits(kReadDataTables, "What", cases);
  // An input marked deleted names no cell: it neither moves nor refuses.
  std::string deleted = kDataTables;
  const std::string input = R"(r1="J1"/>)";
  deleted.replace(deleted.find(input), input.size(), R"(r1="J1" del1="1"/>)");
  makeTemplate(deleted);
  RunOutput out;
  EXPECT_EQ(editedAndRead(kReadDataTables, "What", ".removeCols(10, 1)", &out),
            "C5 C5:E8 r1=A1(0.05) r2=A2(10) | H5 H5:H8 r1=J1(None)\n")
      << out.err;
  EXPECT_EQ(editedAndRead(kReadDataTables, "What", ".insertCols(1, 1)", &out),
            "D5 D5:F8 r1=B1(0.05) r2=B2(10) | I5 I5:I8 r1=J1(None)\n")
      << out.err;
}

// Deep: a sheet whose extension list holds elements nested tens of
// thousands deep after its cells; Data is the sheet the report edits.
const std::string kDeep = std::string(kRewriteParts) + R"PY(
import sys, xlsxwriter
out, depth = sys.argv[1], int(sys.argv[2])
wb = xlsxwriter.Workbook(out)
data = wb.add_worksheet("Data")
deep = wb.add_worksheet("Deep")
for r in range(4):
    data.write_number(r, 0, r)
    deep.write_formula(r, 0, "=Data!A%d" % (r + 1))
wb.close()
def patch(name, x):
    if name == "xl/worksheets/sheet2.xml":
        x = x.replace("</worksheet>", '<extLst><ext uri="{00000000-0000-0000-0000-00000000DEEP}">' + "<a>" * depth +
                      "</a>" * depth + "</ext></extLst></worksheet>")
    return x
rewrite_parts(out, patch)
)PY";

TEST_F(ReportRangeFormulaEditsE2E, ADeepSheetBesideTheEditedOneIsRefused) {
  for (const char* depth : {"40000", "60000", "200000"}) {
    std::filesystem::create_directories(proj_ + "/templates");
    RunOutput made = python(kDeep, {proj_ + "/templates/x.xlsx", depth});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // A structural edit has every sheet follow it and stops at the one it
    // cannot read, naming that part and not the operation, which is not
    // at fault; any other edit stops there when the saved workbook drops
    // the stored results of every sheet.
    const std::string followed =
        "compile complex report RT workbook: sheet Deep: xl/worksheets/sheet2.xml: elements nest deeper than 256 "
        "levels\n";
    const std::string read =
        "compile complex report RT workbook: save xlsx: sheet Deep: xl/worksheets/sheet2.xml: elements nest deeper "
        "than 256 levels\n";
    for (const auto& [edits, want] : std::vector<std::pair<std::string, std::string>>{
             {".removeRows(2, 1)", followed}, {".insertCols(1, 1)", followed}, {".setValue('C1', 1)", read}}) {
      RunOutput out;
      EXPECT_EQ(editedAndRead(kReadArrays, "Data", edits, &out), "") << depth << edits;
      EXPECT_EQ(out.exitCode, 1) << depth << edits << "\n" << out.err;
      EXPECT_NE(out.err.find(want), std::string::npos) << depth << edits << "\n" << out.err;
    }
  }
}

}  // namespace
}  // namespace tv::e2e
