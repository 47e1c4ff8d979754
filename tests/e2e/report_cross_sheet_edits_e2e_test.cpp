// Structural edits on a template base made by XlsxWriter, through the real
// binary, read back with openpyxl and from the sheet XML: what other sheets
// say about the edited sheet follows its cells by the rule the edited
// sheet's own texts follow (shared formula groups, written out where their
// cells would no longer agree, and template expressions); a row inserted
// inside a table gets the table's calculated column; a data bar's extension
// rule goes, shrinks or moves with its sheet rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// The template:
// - Data: numbers in A1:B12;
// - Other: one shared formula Data!A1+Data!$A$1 over A1:A10 and one,
//   Data!A20, over C1:C3 (XlsxWriter writes each formula on its own; the
//   groups are patched in as spreadsheet programs store a filled-down
//   formula);
// - Other Sheet: template expressions naming Data (B3 and C=A1 in A2 are
//   that sheet's own cells) and a real formula beside them;
// - Table: table Sales on B2:E8 whose column Both is calculated;
// - Bars: data bars with their extension rules on B2:B6 and C2:D6.
const std::string kMake = std::string(kRewriteParts) + R"PY(
import sys, re, xlsxwriter
out = sys.argv[1]
wb = xlsxwriter.Workbook(out)
data = wb.add_worksheet("Data")
for r in range(12):
    data.write_number(r, 0, r + 1)
    data.write_number(r, 1, (r + 1) * 10)
other = wb.add_worksheet("Other")
for r in range(10):
    other.write_formula(r, 0, "=Data!A%d+Data!$A$1" % (r + 1))
for r in range(3):
    other.write_formula(r, 2, "=Data!A%d" % (r + 20))
tmpl = wb.add_worksheet("Other Sheet")
tmpl.write_string("A1", "{{==Data!B4*2(C=None)}}")
tmpl.write_formula("B1", "=Data!B4")
tmpl.write_string("A2", "{{==SUM('Data'!B3:B6)+B3(S=None,C=A1)}}")
tmpl.write_string("A3", "{{== Data!B1 }}")
table = wb.add_worksheet("Table")
table.add_table("B2:E8", {"name": "Sales", "columns": [{"header": "Name"}, {"header": "Q1"}, {"header": "Q2"},
                                                       {"header": "Both", "formula": "=[@Q1]+[@Q2]"}]})
bars = wb.add_worksheet("Bars")
for r in range(1, 6):
    for c in range(1, 4):
        bars.write_number(r, c, r * c)
bars.conditional_format("B2:B6", {"type": "data_bar", "data_bar_2010": True})
bars.conditional_format("C2:D6", {"type": "data_bar", "data_bar_2010": True, "bar_color": "#63C384"})
wb.close()
def patch(name, x):
    if name == "xl/worksheets/sheet2.xml":
        x = x.replace('<c r="A1"><f>', '<c r="A1"><f t="shared" ref="A1:A10" si="0">', 1)
        x, n = re.subn(r'<c r="A(\d+)"><f>Data!A\d+\+Data!\$A\$1</f>', r'<c r="A\1"><f t="shared" si="0"/>', x)
        assert n == 9, x
        x = x.replace('<c r="C1"><f>', '<c r="C1"><f t="shared" ref="C1:C3" si="1">', 1)
        x, n = re.subn(r'<c r="C([23])"><f>Data!A2\d</f>', r'<c r="C\1"><f t="shared" si="1"/>', x)
        assert n == 2, x
    return x
rewrite_parts(out, patch)
)PY";

// For each sheet but Data: its formulas and template texts by cell (openpyxl
// works out the cells of a shared formula itself) and which cells still
// share theirs; the table's range; Bars' rules with their extension IDs and
// its extension rules with their IDs and ranges, from the sheet XML.
constexpr const char* kRead = R"PY(
import sys, re, zipfile, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
z = zipfile.ZipFile(sys.argv[1])
lines = []
for i, ws in enumerate(wb.worksheets[1:], 2):
    cells = ["%s=%s" % (c.coordinate, c.value) for row in ws.iter_rows() for c in row
             if isinstance(c.value, str) and (c.value.startswith("=") or "{{" in c.value)]
    if cells:
        lines.append("%s: %s" % (ws.title, " | ".join(cells)))
    x = z.read("xl/worksheets/sheet%d.xml" % i).decode()
    shared = re.findall(r'<c r="([A-Z]+\d+)"[^>]*><f t="shared"', x)
    if shared:
        lines.append("%s shared: %s" % (ws.title, " ".join(shared)))
    for t in ws.tables.values():
        lines.append("%s table %s: %s" % (ws.title, t.name, t.ref))
    if ws.title == "Bars":
        assert "<xm:sqref></xm:sqref>" not in x and "<xm:sqref/>" not in x, x
        rules = re.findall(r'<conditionalFormatting sqref="([^"]*)">.*?<x14:id>([^<]*)</x14:id>', x)
        ext = re.findall(r'<x14:cfRule [^>]*id="([^"]*)".*?<xm:sqref>([^<]*)</xm:sqref>', x)
        lines.append("Bars rules: %s" % " ".join("%s %s" % r for r in rules))
        lines.append("Bars extension rules: %s" % " ".join("%s %s" % r for r in ext))
        if "extLst" not in x:
            lines.append("Bars: no extension list")
print("\n".join(lines))
)PY";

class ReportCrossSheetEditsE2E : public ReportTemplateProject {
 protected:
  void SetUp() override {
    ReportTemplateProject::SetUp();
    makeTemplate(kMake);
  }
  // Packs the report that edits `sheet` of the template with `edits` and
  // reads the result; "" when the pack fails (its output in *out).
  std::string editedAndRead(const std::string& sheet, const std::string& edits, RunOutput* out) {
    editSheet(sheet, edits);
    const std::string xlsx = packedTemplate("out", out);
    return xlsx.empty() ? "" : readWith(kRead, xlsx);
  }
};

// The lines of the reading that do not change with an edit of Data.
constexpr const char* kUntouchedByData =
    "Table: E3==[[#This Row],Q1]+[[#This Row],Q2] | E4==[[#This Row],Q1]+[[#This Row],Q2] | "
    "E5==[[#This Row],Q1]+[[#This Row],Q2] | E6==[[#This Row],Q1]+[[#This Row],Q2] | "
    "E7==[[#This Row],Q1]+[[#This Row],Q2] | E8==[[#This Row],Q1]+[[#This Row],Q2]\n"
    "Table table Sales: B2:E8\n"
    "Bars rules: B2:B6 {DA7ABA51-AAAA-BBBB-0005-000000000001} C2:D6 {DA7ABA51-AAAA-BBBB-0005-000000000002}\n"
    "Bars extension rules: {DA7ABA51-AAAA-BBBB-0005-000000000001} B2:B6 {DA7ABA51-AAAA-BBBB-0005-000000000002} "
    "C2:D6\n";

// Items 1 and 2: Other's shared groups and Other Sheet's template
// expressions follow an edit of Data as the edited sheet's own would. A
// group whose cells all move alike stays shared; one the edit falls inside
// is written out, each cell with its own formula. Unqualified references
// and C items in Other Sheet are its own cells and stay.
TEST_F(ReportCrossSheetEditsE2E, OtherSheetsFollowAnEditOfData) {
  struct Case {
    const char* edits;
    std::string want;
  };
  const std::string untouched = kUntouchedByData;
  for (const Case& c : std::vector<Case>{
           {"",
            "Other: A1==Data!A1+Data!$A$1 | C1==Data!A20 | A2==Data!A2+Data!$A$1 | C2==Data!A21 | "
            "A3==Data!A3+Data!$A$1 | C3==Data!A22 | A4==Data!A4+Data!$A$1 | A5==Data!A5+Data!$A$1 | "
            "A6==Data!A6+Data!$A$1 | A7==Data!A7+Data!$A$1 | A8==Data!A8+Data!$A$1 | A9==Data!A9+Data!$A$1 | "
            "A10==Data!A10+Data!$A$1\n"
            "Other shared: A1 C1 A2 C2 A3 C3 A4 A5 A6 A7 A8 A9 A10\n"
            "Other Sheet: A1={{==Data!B4*2(C=None)}} | B1==Data!B4 | A2={{==SUM('Data'!B3:B6)+B3(S=None,C=A1)}} | "
            "A3={{== Data!B1 }}\n"},
           // Row 3 goes: Other!A3 named it and reads #REF!, A4..A10 read one
           // row higher; C1:C3 all move up one and stay one group.
           {".removeRows(3, 1)",
            "Other: A1==Data!A1+Data!$A$1 | C1==Data!A19 | A2==Data!A2+Data!$A$1 | C2==Data!A20 | "
            "A3==Data!#REF!+Data!$A$1 | C3==Data!A21 | A4==Data!A3+Data!$A$1 | A5==Data!A4+Data!$A$1 | "
            "A6==Data!A5+Data!$A$1 | A7==Data!A6+Data!$A$1 | A8==Data!A7+Data!$A$1 | A9==Data!A8+Data!$A$1 | "
            "A10==Data!A9+Data!$A$1\n"
            "Other shared: C1 C2 C3\n"
            "Other Sheet: A1={{==Data!B3*2(C=None)}} | B1==Data!B3 | A2={{==SUM('Data'!B3:B5)+B3(S=None,C=A1)}} | "
            "A3={{== Data!B1 }}\n"},
           // Two rows before row 5: A5..A10 read two rows lower.
           {".insertRows(5, 2)",
            "Other: A1==Data!A1+Data!$A$1 | C1==Data!A22 | A2==Data!A2+Data!$A$1 | C2==Data!A23 | "
            "A3==Data!A3+Data!$A$1 | C3==Data!A24 | A4==Data!A4+Data!$A$1 | A5==Data!A7+Data!$A$1 | "
            "A6==Data!A8+Data!$A$1 | A7==Data!A9+Data!$A$1 | A8==Data!A10+Data!$A$1 | A9==Data!A11+Data!$A$1 | "
            "A10==Data!A12+Data!$A$1\n"
            "Other shared: C1 C2 C3\n"
            "Other Sheet: A1={{==Data!B4*2(C=None)}} | B1==Data!B4 | A2={{==SUM('Data'!B3:B8)+B3(S=None,C=A1)}} | "
            "A3={{== Data!B1 }}\n"},
           // The issue's case: the template beside the real formula moves
           // with it.
           {".insertRows(3, 2)",
            "Other: A1==Data!A1+Data!$A$1 | C1==Data!A22 | A2==Data!A2+Data!$A$1 | C2==Data!A23 | "
            "A3==Data!A5+Data!$A$1 | C3==Data!A24 | A4==Data!A6+Data!$A$1 | A5==Data!A7+Data!$A$1 | "
            "A6==Data!A8+Data!$A$1 | A7==Data!A9+Data!$A$1 | A8==Data!A10+Data!$A$1 | A9==Data!A11+Data!$A$1 | "
            "A10==Data!A12+Data!$A$1\n"
            "Other shared: C1 C2 C3\n"
            "Other Sheet: A1={{==Data!B6*2(C=None)}} | B1==Data!B6 | A2={{==SUM('Data'!B5:B8)+B3(S=None,C=A1)}} | "
            "A3={{== Data!B1 }}\n"},
           // A column before A moves every reference alike: both groups
           // stay shared. A rewritten expression loses the blanks inside
           // its braces, as on the edited sheet.
           {".insertCols(1, 1)",
            "Other: A1==Data!B1+Data!$B$1 | C1==Data!B20 | A2==Data!B2+Data!$B$1 | C2==Data!B21 | "
            "A3==Data!B3+Data!$B$1 | C3==Data!B22 | A4==Data!B4+Data!$B$1 | A5==Data!B5+Data!$B$1 | "
            "A6==Data!B6+Data!$B$1 | A7==Data!B7+Data!$B$1 | A8==Data!B8+Data!$B$1 | A9==Data!B9+Data!$B$1 | "
            "A10==Data!B10+Data!$B$1\n"
            "Other shared: A1 C1 A2 C2 A3 C3 A4 A5 A6 A7 A8 A9 A10\n"
            "Other Sheet: A1={{==Data!C4*2(C=None)}} | B1==Data!C4 | A2={{==SUM('Data'!C3:C6)+B3(S=None,C=A1)}} | "
            "A3={{== Data!C1}}\n"},
       }) {
    RunOutput out;
    EXPECT_EQ(editedAndRead("Data", c.edits, &out), c.want + untouched) << c.edits << "\n" << out.err;
  }

  // A template expression elsewhere that names a removed cell refuses the
  // edit, as one on the edited sheet does.
  RunOutput refused;
  EXPECT_EQ(editedAndRead("Data", ".removeRows(4, 1)", &refused), "");
  EXPECT_NE(refused.err.find("structural edit removed cells still referenced by template expressions: B4 "
                             "(referenced from A1 of sheet Other Sheet)"),
            std::string::npos)
      << refused.err;
}

// Item 3: rows inserted among a table's data rows get its calculated column;
// rows inserted at its header or after it are not the table's.
TEST_F(ReportCrossSheetEditsE2E, RowsInsertedInATableGetItsCalculatedColumn) {
  const std::string both = "=[[#This Row],Q1]+[[#This Row],Q2]";
  auto column = [&](int first, int last) {
    std::string out;
    for (int r = first; r <= last; ++r) out += (out.empty() ? "E" : " | E") + std::to_string(r) + "=" + both;
    return out;
  };
  struct Case {
    const char* edits;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {".insertRows(5, 1)", "Table: " + column(3, 9) + "\nTable table Sales: B2:E9\n"},
           // At the first data row: the new rows read as the row below them.
           {".insertRows(3, 2)", "Table: " + column(3, 10) + "\nTable table Sales: B2:E10\n"},
           // Before the last data row, and right after the table: only the
           // first grows it.
           {".insertRows(8, 1).insertRows(10, 1)", "Table: " + column(3, 9) + "\nTable table Sales: B2:E9\n"},
           {".insertRows(2, 1)", "Table: " + column(4, 9) + "\nTable table Sales: B3:E9\n"},
       }) {
    RunOutput out;
    const std::string got = editedAndRead("Table", c.edits, &out);
    const size_t from = got.find("Table: ");
    const size_t to = got.find("Bars rules");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << c.edits << "\n" << got << out.err;
    EXPECT_EQ(got.substr(from, to - from), c.want) << c.edits;
  }
}

// Item 4: a data bar's extension rule goes with a removed range and its
// sheet rule, and shrinks or moves with a range that stays.
TEST_F(ReportCrossSheetEditsE2E, ExtensionRulesFollowTheirRanges) {
  const std::string one = "{DA7ABA51-AAAA-BBBB-0005-000000000001}";
  const std::string two = "{DA7ABA51-AAAA-BBBB-0005-000000000002}";
  struct Case {
    const char* edits;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {".removeCols(2, 1)", "Bars rules: B2:C6 " + two + "\nBars extension rules: " + two + " B2:C6\n"},
           {".removeCols(3, 1)", "Bars rules: B2:B6 " + one + " C2:C6 " + two + "\nBars extension rules: " + one +
                                     " B2:B6 " + two + " C2:C6\n"},
           {".removeCols(2, 3)", "Bars rules: \nBars extension rules: \nBars: no extension list\n"},
           {".insertCols(2, 1)", "Bars rules: C2:C6 " + one + " D2:E6 " + two + "\nBars extension rules: " + one +
                                     " C2:C6 " + two + " D2:E6\n"},
       }) {
    RunOutput out;
    const std::string got = editedAndRead("Bars", c.edits, &out);
    const size_t from = got.find("Bars rules");
    ASSERT_NE(from, std::string::npos) << c.edits << "\n" << got << out.err;
    EXPECT_EQ(got.substr(from), c.want) << c.edits;
  }
}

}  // namespace
}  // namespace tv::e2e
