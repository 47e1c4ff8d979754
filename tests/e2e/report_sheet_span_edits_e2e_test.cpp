// Structural edits on a template base made by openpyxl whose formulas,
// template expressions and defined names hold 3-D references (Q1:Q4!B3),
// through the real binary, read back with openpyxl. A 3-D reference reads
// the same cells on every sheet from the first named to the last in
// workbook order; an edit of one of those sheets that would move its cells
// is refused, naming each such reference and what holds it, and an edit of
// a sheet outside the span leaves the reference as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// The template: the sheets Summary, Q1, Q2, Q4 and Q3 in that order (Q3
// moved behind Q4, so Q1:Q4 spans Q1, Q2 and Q4 but not Q3), each quarter
// with numbers in B1:B10; 3-D references on Summary (formulas and a
// template expression), on Q3 beside one of Q3's own cells, and in the
// defined name Total; Summary!A5 is a template expression naming Q3 alone.
constexpr const char* kMake = R"PY(
import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
summary = wb.active
summary.title = "Summary"
for name in ["Q1", "Q2", "Q4", "Q3"]:
    ws = wb.create_sheet(name)
    for r in range(1, 11):
        ws.cell(row=r, column=2, value=r * 10)
summary["A1"] = "=SUM(Q1:Q4!B3)"
summary["A2"] = "=SUM('Q1:Q4'!B2:B4)"
summary["A3"] = "=Q3!B3"
summary["A4"] = "{{==SUM(Q1:Q4!B3)(C=None)}}"
summary["A5"] = "{{==Q3!B7*2(C=None)}}"
wb["Q3"]["D1"] = "=SUM(Q1:Q4!B3)+B5"
wb.defined_names.append(DefinedName("Total", attr_text="Q1:Q4!$B$3"))
wb.save(sys.argv[1])
)PY";

// The formulas and template texts of Summary and Q3 by cell, and the
// defined names.
constexpr const char* kRead = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
lines = []
for title in ["Summary", "Q3"]:
    ws = wb[title]
    cells = ["%s=%s" % (c.coordinate, c.value) for row in ws.iter_rows() for c in row
             if isinstance(c.value, str) and (c.value.startswith("=") or "{{" in c.value)]
    lines.append("%s: %s" % (title, " | ".join(cells)))
for d in wb.defined_names.definedName:
    lines.append("%s: %s" % (d.name, d.attr_text))
print("\n".join(lines))
)PY";

constexpr const char* kRefusal = "structural edit cannot move 3-D references whose sheets include the edited one: ";

class ReportSheetSpanEditsE2E : public ReportTemplateProject {
 protected:
  void SetUp() override {
    ReportTemplateProject::SetUp();
    makeTemplate(kMake);
  }
};

TEST_F(ReportSheetSpanEditsE2E, EditsItCannotFollowAreRefusedNamingEachReference) {
  struct Case {
    const char* sheet;
    const char* edits;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           // Q2 lies inside Q1:Q4: every reference whose rows move is named
           // with what holds it; Q3!B3 names a single sheet and would move.
           {"Q2", ".insertRows(2, 1)",
            std::string("sheet Q2 operation[0]: ") + kRefusal +
                "'Q1:Q4'!B2:B4 (in A2 of sheet Summary); Q1:Q4!$B$3 (in defined name Total); "
                "Q1:Q4!B3 (in A1 of sheet Summary); Q1:Q4!B3 (in A4 of sheet Summary); "
                "Q1:Q4!B3 (in D1 of sheet Q3) (point them at single sheets first)"},
           // The last sheet of the span, a column removal that takes what
           // each of them reads there.
           {"Q4", ".removeCols(2, 1)",
            std::string("sheet Q4 operation[0]: ") + kRefusal +
                "'Q1:Q4'!B2:B4 (in A2 of sheet Summary); Q1:Q4!$B$3 (in defined name Total); "
                "Q1:Q4!B3 (in A1 of sheet Summary); Q1:Q4!B3 (in A4 of sheet Summary); "
                "Q1:Q4!B3 (in D1 of sheet Q3) (point them at single sheets first)"},
           // Outside the span, a removal under a template expression of a
           // sheet where nothing else would change.
           {"Q3", ".removeRows(7, 1)",
            "sheet Q3 operation[0]: structural edit removed cells still referenced by template expressions: "
            "B7 (referenced from A5 of sheet Summary)"},
       }) {
    SCOPED_TRACE(c.sheet);
    editSheet(c.sheet, c.edits);
    RunOutput out;
    EXPECT_EQ(packedTemplate("out", &out), "");
    EXPECT_NE(out.exitCode, 0);
    EXPECT_NE(out.err.find(c.message), std::string::npos) << out.err;
  }
}

TEST_F(ReportSheetSpanEditsE2E, AnEditOutsideTheSpanOrOfCellsItDoesNotReadPasses) {
  struct Case {
    const char* sheet;
    const char* edits;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           // Q3 lies between Q1 and Q4 by name but after Q4 in the workbook:
           // the 3-D references stay; Q3!B3 and Q3's own B5 move (D1 with
           // its row).
           {"Q3", ".insertRows(1, 1)",
            "Summary: A1==SUM(Q1:Q4!B3) | A2==SUM('Q1:Q4'!B2:B4) | A3==Q3!B4 | A4={{==SUM(Q1:Q4!B3)(C=None)}} | "
            "A5={{==Q3!B8*2(C=None)}}\n"
            "Q3: D2==SUM(Q1:Q4!B3)+B6\n"
            "Total: Q1:Q4!$B$3\n"},
           // Inside the span, but below every cell the references read.
           {"Q2", ".insertRows(5, 2)",
            "Summary: A1==SUM(Q1:Q4!B3) | A2==SUM('Q1:Q4'!B2:B4) | A3==Q3!B3 | A4={{==SUM(Q1:Q4!B3)(C=None)}} | "
            "A5={{==Q3!B7*2(C=None)}}\n"
            "Q3: D1==SUM(Q1:Q4!B3)+B5\n"
            "Total: Q1:Q4!$B$3\n"},
       }) {
    SCOPED_TRACE(c.sheet);
    editSheet(c.sheet, c.edits);
    RunOutput out;
    const std::string xlsx = packedTemplate("out", &out);
    ASSERT_NE(xlsx, "") << out.err;
    EXPECT_EQ(readWith(kRead, xlsx), c.want);
  }
}

}  // namespace
}  // namespace tv::e2e
