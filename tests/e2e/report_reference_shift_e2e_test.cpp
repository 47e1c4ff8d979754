// Structural edits on a template base made by openpyxl, through the real
// binary: every reference that names the edited sheet follows its cells
// (cell formulas of every sheet, shared formulas, conditional-format rules,
// validation lists, defined names, link targets, chart data and computed
// table columns), while structured table references, quoted sheet names,
// 3-D spans, references to other sheets and places in outside documents
// keep their text; an edit that would leave a link going nowhere is
// refused, naming the link. Decompiling writes a shared formula out with
// its names kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// The template: sheet Main holds table T (A1:B3, columns Q1 and R1, R1
// computed), a formula of each form in column E, a shared formula in
// F2:F3, a dynamic formula in H1, validations in D5 and D6, a rule on D8:D9, links to Main and to
// Q1 Sales in A10 and A11, a link to a place in an outside document in A12
// and a chart (at I12) of Main and Other data; sheet Other names Main in a
// formula, a validation list, a link, a chart and the computed column of
// its table U; the workbook names cells of both.
const std::string kMake = std::string(kRewriteParts) + R"PY(
import sys, openpyxl
from openpyxl.worksheet.table import Table, TableColumn, TableFormula
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.hyperlink import Hyperlink
from openpyxl.formatting.rule import FormulaRule
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.chart import BarChart, Reference, Series
out = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Main"
q1 = wb.create_sheet("Q1 Sales")
wb.create_sheet("Q1")
wb.create_sheet("Q2")
other = wb.create_sheet("Other")
for row in (["Q1", "R1"], [1, 2], [3, 4]):
    ws.append(row)
def table(sheet, name, ref, formula):
    t = Table(displayName=name, ref=ref)
    t.tableColumns = [TableColumn(id=1, name="Q1"),
                      TableColumn(id=2, name="R1", calculatedColumnFormula=TableFormula(attr_text=formula))]
    sheet.add_table(t)
table(ws, "T", "A1:B3", "T[[#This Row],[Q1]]*$G$1")
ws["E1"] = "=SUM(T[Q1])"
ws["E2"] = "='Q1 Sales'!A1"
ws["E3"] = "=SUM('Q1:Q2'!A1)"
ws["E4"] = "=Main!B2+B3"
ws["E5"] = "=Other!B2"
ws["E6"] = '=COUNTIF(A1:A3,"B2")+T[[#Totals],[R1]]'
ws["H1"] = "{{==SUM(T[Q1])+'Q1 Sales'!B2+B3(S=None)}}"
ws["F2"] = "='Q1 Sales'!A1"
ws["F3"] = "='Q1 Sales'!A2"
for r, v in enumerate(["a", "b", "c"], 1):
    ws["G%d" % r] = v
own = DataValidation(type="list", formula1="$G$1:$G$3")
ws.add_data_validation(own)
own.add("D5")
theirs = DataValidation(type="list", formula1="Other!$A$1:$A$2")
ws.add_data_validation(theirs)
theirs.add("D6")
ws.conditional_formatting.add("D8:D9", FormulaRule(formula=["'Q1 Sales'!$A$1>D8"]))
ws["A10"].hyperlink = Hyperlink(ref="A10", location="Main!C5")
ws["A10"] = "to C5"
ws["A11"].hyperlink = Hyperlink(ref="A11", location="'Q1 Sales'!C5")
ws["A11"] = "to Q1 Sales"
ws["A12"].hyperlink = Hyperlink(ref="A12", target="https://example.com/doc", location="B2")
ws["A12"] = "outside"
chart = BarChart()
chart.series.append(Series(Reference(ws, min_col=2, min_row=3, max_row=4)))
chart.series.append(Series(Reference(other, min_col=1, min_row=1, max_row=2)))
ws.add_chart(chart, "I12")
other["A1"], other["A2"] = "x", "y"
other["B1"] = "=Main!B2"
other["B2"] = "=SUM(T[Q1])+A1"
ov = DataValidation(type="list", formula1="Main!$G$1:$G$3")
other.add_data_validation(ov)
ov.add("C1")
other["A4"].hyperlink = Hyperlink(ref="A4", location="Main!C6")
other["A4"] = "to Main C6"
theirChart = BarChart()
theirChart.series.append(Series(Reference(ws, min_col=1, min_row=2, max_row=3)))
other.add_chart(theirChart, "E2")
for row in (["Q1", "R1"], [1, 2], [3, 4]):
    other.append(row)
table(other, "U", "A5:B7", "Main!$G$1+$A$1")
q1["A1"] = "=Main!A1+A1"
wb.defined_names.append(DefinedName("top", attr_text="'Q1 Sales'!$A$1"))
wb.defined_names.append(DefinedName("mainCol", attr_text="Main!$B$1:$B$4"))
wb.save(out)
# openpyxl writes each formula on its own; F2:F3 becomes one shared formula
# as spreadsheet programs store a filled-down formula.
def patch(name, x):
    if name == "xl/worksheets/sheet1.xml":
        x = x.replace('<c r="F2"><f>\'Q1 Sales\'!A1</f>', '<c r="F2"><f t="shared" ref="F2:F3" si="0">\'Q1 Sales\'!A1</f>')
        x = x.replace('<c r="F3"><f>\'Q1 Sales\'!A2</f>', '<c r="F3"><f t="shared" si="0"/>')
        assert 't="shared" si="0"/>' in x, x
    return x
rewrite_parts(out, patch)
)PY";

// What the workbook names, in a stable order that leaves out positions:
// each sheet's formulas (openpyxl expands shared formulas itself),
// validation lists, rule formulas and link targets, each chart's data and
// the defined names.
constexpr const char* kRead = R"PY(
import sys, re, zipfile, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
lines = []
for ws in wb.worksheets:
    f = [c.value for row in ws.iter_rows() for c in row if isinstance(c.value, str) and c.value.startswith("=")]
    dv = [d.formula1 for d in ws.data_validations.dataValidation]
    cf = [r.formula[0] for rng in ws.conditional_formatting for r in rng.rules]
    links = [c.hyperlink.location for row in ws.iter_rows() for c in row if c.hyperlink is not None]
    cells = [c.value for row in ws.iter_rows() for c in row if isinstance(c.value, str) and "{{" in c.value]
    for what, items in (("formulas", f), ("templates", cells), ("lists", dv), ("rules", cf), ("links", links)):
        if items:
            lines.append("%s %s: %s" % (ws.title, what, " | ".join(items)))
z = zipfile.ZipFile(sys.argv[1])
for name in sorted(n for n in z.namelist() if re.match(r"xl/charts/chart\d+\.xml$", n)):
    lines.append("%s: %s" % (name, " | ".join(re.findall(r"<(?:\w+:)?f>([^<]*)<", z.read(name).decode()))))
for name in sorted(n for n in z.namelist() if re.match(r"xl/tables/table\d+\.xml$", n)):
    part = z.read(name).decode()
    lines.append("%s %s: %s" % (name, re.search(r' ref="([^"]*)"', part).group(1),
                                " | ".join(re.findall(r"<(?:\w+:)?calculatedColumnFormula>([^<]*)<", part))))
for name in sorted(wb.defined_names.definedName, key=lambda d: d.name):
    lines.append("name %s: %s" % (name.name, name.attr_text))
print("\n".join(lines))
)PY";

class ReportReferenceShiftE2E : public ReportTemplateProject {
 protected:
  void SetUp() override {
    ReportTemplateProject::SetUp();
    makeTemplate(kMake);
  }
  // The report edits sheet Main of the template with `edits`.
  void edit(const std::string& edits) { editSheet("Main", edits); }
  // Packs the project and reads what its template names; "" when the pack
  // fails (its output in *out).
  std::string packedNames(RunOutput* out = nullptr) {
    const std::string xlsx = packedTemplate("out", out);
    return xlsx.empty() ? "" : names(xlsx);
  }
  std::string names(const std::string& xlsx) { return readWith(kRead, xlsx); }
};

TEST_F(ReportReferenceShiftE2E, EditsMoveWhatNamesTheSheetAndNothingElse) {
  // The template as openpyxl reads it.
  EXPECT_EQ(names(proj_ + "/templates/x.xlsx"),
            "Main formulas: =SUM(T[Q1]) | ='Q1 Sales'!A1 | ='Q1 Sales'!A1 | =SUM('Q1:Q2'!A1) | ='Q1 Sales'!A2 | "
            "=Main!B2+B3 | =Other!B2 | =COUNTIF(A1:A3,\"B2\")+T[[#Totals],[R1]]\n"
            "Main templates: {{==SUM(T[Q1])+'Q1 Sales'!B2+B3(S=None)}}\n"
            "Main lists: $G$1:$G$3 | Other!$A$1:$A$2\nMain rules: 'Q1 Sales'!$A$1>D8\n"
            "Main links: Main!C5 | 'Q1 Sales'!C5 | B2\n"
            "Q1 Sales formulas: =Main!A1+A1\n"
            "Other formulas: =Main!B2 | =SUM(T[Q1])+A1\nOther lists: Main!$G$1:$G$3\nOther links: Main!C6\n"
            "xl/charts/chart1.xml: 'Main'!$B$3:$B$4 | 'Other'!$A$1:$A$2\n"
            "xl/charts/chart2.xml: 'Main'!$A$2:$A$3\n"
            "xl/tables/table1.xml A1:B3: T[[#This Row],[Q1]]*$G$1\nxl/tables/table2.xml A5:B7: Main!$G$1+$A$1\n"
            "name mainCol: Main!$B$1:$B$4\nname top: 'Q1 Sales'!$A$1\n");

  struct Case {
    const char* edits;
    std::string want;
  };
  // The dynamic formula added after the first edit names a sheet and a
  // table column with dots in them, which no data field is.
  for (const Case& c : std::vector<Case>{
           {".insertRows(1, 1).setDynamicFormula('H5', \"SUM('Sales.2024'!A1:A3)+T[Q1.5]\")",
            "Main formulas: =SUM(T[Q1]) | ='Q1 Sales'!A1 | ='Q1 Sales'!A1 | =SUM('Q1:Q2'!A1) | ='Q1 Sales'!A2 | "
            "=Main!B3+B4 | =Other!B2 | =COUNTIF(A2:A4,\"B2\")+T[[#Totals],[R1]]\n"
            "Main templates: {{==SUM(T[Q1])+'Q1 Sales'!B2+B4(S=None)}} | {{==SUM('Sales.2024'!A1:A3)+T[Q1.5](S=None)}}\n"
            "Main lists: $G$2:$G$4 | Other!$A$1:$A$2\nMain rules: 'Q1 Sales'!$A$1>D9\n"
            "Main links: Main!C6 | 'Q1 Sales'!C5 | B2\n"
            "Q1 Sales formulas: =Main!A2+A1\n"
            "Other formulas: =Main!B3 | =SUM(T[Q1])+A1\nOther lists: Main!$G$2:$G$4\nOther links: Main!C7\n"
            "xl/charts/chart1.xml: 'Main'!$B$4:$B$5 | 'Other'!$A$1:$A$2\n"
            "xl/charts/chart2.xml: 'Main'!$A$3:$A$4\n"
            "xl/tables/table1.xml A2:B4: T[[#This Row],[Q1]]*$G$2\nxl/tables/table2.xml A5:B7: Main!$G$2+$A$1\n"
            "name mainCol: Main!$B$2:$B$5\nname top: 'Q1 Sales'!$A$1\n"},
           {".insertCols('A', 1)",
            "Main formulas: =SUM(T[Q1]) | ='Q1 Sales'!A1 | ='Q1 Sales'!A1 | =SUM('Q1:Q2'!A1) | ='Q1 Sales'!A2 | "
            "=Main!C2+C3 | =Other!B2 | =COUNTIF(B1:B3,\"B2\")+T[[#Totals],[R1]]\n"
            "Main templates: {{==SUM(T[Q1])+'Q1 Sales'!B2+C3(S=None)}}\n"
            "Main lists: $H$1:$H$3 | Other!$A$1:$A$2\nMain rules: 'Q1 Sales'!$A$1>E8\n"
            "Main links: Main!D5 | 'Q1 Sales'!C5 | B2\n"
            "Q1 Sales formulas: =Main!B1+A1\n"
            "Other formulas: =Main!C2 | =SUM(T[Q1])+A1\nOther lists: Main!$H$1:$H$3\nOther links: Main!D6\n"
            "xl/charts/chart1.xml: 'Main'!$C$3:$C$4 | 'Other'!$A$1:$A$2\n"
            "xl/charts/chart2.xml: 'Main'!$B$2:$B$3\n"
            "xl/tables/table1.xml B1:C3: T[[#This Row],[Q1]]*$H$1\nxl/tables/table2.xml A5:B7: Main!$H$1+$A$1\n"
            "name mainCol: Main!$C$1:$C$4\nname top: 'Q1 Sales'!$A$1\n"},
           // Removed cells become #REF!; ranges shrink to what is left.
           {".removeRows(2, 1)",
            "Main formulas: =SUM(T[Q1]) | =SUM('Q1:Q2'!A1) | ='Q1 Sales'!A2 | =Main!#REF!+B2 | =Other!B2 | "
            "=COUNTIF(A1:A2,\"B2\")+T[[#Totals],[R1]]\n"
            "Main templates: {{==SUM(T[Q1])+'Q1 Sales'!B2+B2(S=None)}}\n"
            "Main lists: $G$1:$G$2 | Other!$A$1:$A$2\nMain rules: 'Q1 Sales'!$A$1>D7\n"
            "Main links: Main!C4 | 'Q1 Sales'!C5 | B2\n"
            "Q1 Sales formulas: =Main!A1+A1\n"
            "Other formulas: =Main!#REF! | =SUM(T[Q1])+A1\nOther lists: Main!$G$1:$G$2\nOther links: Main!C5\n"
            "xl/charts/chart1.xml: 'Main'!$B$2:$B$3 | 'Other'!$A$1:$A$2\n"
            "xl/charts/chart2.xml: 'Main'!$A$2:$A$2\n"
            "xl/tables/table1.xml A1:B2: T[[#This Row],[Q1]]*$G$1\nxl/tables/table2.xml A5:B7: Main!$G$1+$A$1\n"
            "name mainCol: Main!$B$1:$B$3\nname top: 'Q1 Sales'!$A$1\n"},
           // Between the cells of the shared formula: its cells get their
           // own formulas, the other sheet's cells unmoved. The row lands
           // inside table T, whose computed column fills B3.
           {".insertRows(3, 1)",
            "Main formulas: =SUM(T[Q1]) | ='Q1 Sales'!A1 | ='Q1 Sales'!A1 | =T[[#This Row],[Q1]]*$G$1 | "
            "=SUM('Q1:Q2'!A1) | ='Q1 Sales'!A2 | "
            "=Main!B2+B4 | =Other!B2 | =COUNTIF(A1:A4,\"B2\")+T[[#Totals],[R1]]\n"
            "Main templates: {{==SUM(T[Q1])+'Q1 Sales'!B2+B4(S=None)}}\n"
            "Main lists: $G$1:$G$4 | Other!$A$1:$A$2\nMain rules: 'Q1 Sales'!$A$1>D9\n"
            "Main links: Main!C6 | 'Q1 Sales'!C5 | B2\n"
            "Q1 Sales formulas: =Main!A1+A1\n"
            "Other formulas: =Main!B2 | =SUM(T[Q1])+A1\nOther lists: Main!$G$1:$G$4\nOther links: Main!C7\n"
            "xl/charts/chart1.xml: 'Main'!$B$4:$B$5 | 'Other'!$A$1:$A$2\n"
            "xl/charts/chart2.xml: 'Main'!$A$2:$A$4\n"
            "xl/tables/table1.xml A1:B4: T[[#This Row],[Q1]]*$G$1\nxl/tables/table2.xml A5:B7: Main!$G$1+$A$1\n"
            "name mainCol: Main!$B$1:$B$5\nname top: 'Q1 Sales'!$A$1\n"},
       }) {
    edit(c.edits);
    RunOutput out;
    EXPECT_EQ(packedNames(&out), c.want) << c.edits << "\n" << out.err;
  }

  // A removal that takes the cell a link leads to is refused, naming the
  // link, wherever it is.
  for (const auto& [edits, message] : std::vector<std::pair<std::string, std::string>>{
           {".removeCols(3, 1)", "removing columns 3..3 would delete C5, where the hyperlink on A10 of sheet Main "
                                 "leads; change or remove the link in the template first"},
           {".removeRows(6, 1)", "removing rows 6..6 would delete C6, where the hyperlink on A4 of sheet Other "
                                 "leads; change or remove the link in the template first"},
       }) {
    edit(edits);
    RunOutput refused;
    EXPECT_EQ(packedNames(&refused), "") << edits;
    EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
  }
}

// Decompiling writes each cell of a shared formula out as that cell reads
// it: the references move, the names around them stay.
TEST_F(ReportReferenceShiftE2E, DecompiledSharedFormulaKeepsItsNames) {
  RunOutput out = runTarnvue({"report", "decompile", proj_ + "/templates/x.xlsx"}, fixedRunEnv());
  ASSERT_EQ(out.exitCode, 0) << out.err;
  EXPECT_NE(out.out.find(R"(setFormula("F3", "'Q1 Sales'!A2"))"), std::string::npos) << out.out;
  EXPECT_EQ(out.out.find("Q2 Sales"), std::string::npos) << out.out;
}

}  // namespace
}  // namespace tv::e2e
