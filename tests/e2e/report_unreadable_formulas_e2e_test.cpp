// Formulas of a template base that cannot be read for their references (a
// parenthesis never closed, a stray one), made by XlsxWriter, which writes
// them as given with their results, through the real binary. A structural
// edit that could change what such a formula references (it stands on the
// edited sheet, or names it) is refused, naming each with what holds it and
// why, and nothing is written; one the edit cannot change is told in a
// warning and left as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/report_template_project.h"

namespace tv::e2e {
namespace {

// Data holds sales in C2:C21 and under E1 the sum with its parenthesis
// never closed; Summary a sum over Data likewise and a sum of its own
// cells with a stray parenthesis; the defined name Broken a sum over Data
// never closed; Other plain values.
constexpr const char* kMake = R"PY(
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
data = wb.add_worksheet("Data")
summary = wb.add_worksheet("Summary")
other = wb.add_worksheet("Other")
for r in range(1, 21):
    data.write_number(r, 2, r * 10)
    other.write_number(r - 1, 0, r)
data.write_formula("E1", "=SUM(C2:C21", None, 2100)
summary.write_formula("A1", "=SUM(Data!C2:C21", None, 2100)
summary.write_formula("A2", "=SUM(A5:A7))", None, 0)
wb.define_name("Broken", "=SUM(Data!$C$2:$C$21")
wb.close()
)PY";

// The formulas of every sheet and the defined names.
constexpr const char* kRead = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
lines = []
for ws in wb.worksheets:
    lines += ["%s!%s %s" % (ws.title, c.coordinate, c.value) for row in ws.iter_rows() for c in row
              if isinstance(c.value, str) and c.value.startswith("=")]
lines += ["name %s: %s" % (d.name, d.attr_text) for d in wb.defined_names.definedName]
print("\n".join(lines))
)PY";

class ReportUnreadableFormulasE2E : public ReportTemplateProject {
 protected:
  void SetUp() override {
    ReportTemplateProject::SetUp();
    makeTemplate(kMake);
  }
};

TEST_F(ReportUnreadableFormulasE2E, AnEditThatCouldChangeWhatTheyReferenceIsRefused) {
  const std::string refusal =
      "structural edit cannot read formulas whose references it would have to move: \"SUM(C2:C21\" in E1 of sheet "
      "Data (an opening parenthesis is never closed); \"SUM(Data!$C$2:$C$21\" in defined name Broken (an opening "
      "parenthesis is never closed); \"SUM(Data!C2:C21\" in A1 of sheet Summary (an opening parenthesis is never "
      "closed) (correct them in the template first)";
  for (const char* edits : {".removeRows(3, 2)", ".insertCols(1, 1)", ".setValue('A1', 1).insertRows(30, 1)"}) {
    SCOPED_TRACE(edits);
    editSheet("Data", edits);
    const std::string zip = tmp_.path() + "/refused.zip";
    RunOutput out = run({"pack", proj_, "-o", zip});
    EXPECT_EQ(out.exitCode, 1);
    const std::string at = std::string(edits).starts_with(".setValue") ? "operation[1]" : "operation[0]";
    EXPECT_NE(out.err.find("compile complex report RT workbook: sheet Data " + at + ": " + refusal + "\n"),
              std::string::npos)
        << out.err;
    EXPECT_FALSE(std::filesystem::exists(zip));
  }
}

TEST_F(ReportUnreadableFormulasE2E, OneTheEditCannotChangeIsToldAndLeftAsItIs) {
  editSheet("Other", ".insertRows(1, 2)");
  RunOutput out;
  const std::string xlsx = packedTemplate("out", &out);
  ASSERT_FALSE(xlsx.empty()) << out.err;
  const std::string card = "⚠ card r00000000000000000000001 (RT): ";
  EXPECT_NE(out.err.find(card + "the formula \"SUM(A5:A7))\" in A2 of sheet Summary (a closing parenthesis has no "
                                "opening one) cannot be read and was left as it is\n" +
                         card + "the formula \"SUM(C2:C21\" in E1 of sheet Data (an opening parenthesis is never "
                                "closed) cannot be read and was left as it is\n" +
                         card + "the formula \"SUM(Data!$C$2:$C$21\" in defined name Broken (an opening parenthesis "
                                "is never closed) cannot be read and was left as it is\n" +
                         card + "the formula \"SUM(Data!C2:C21\" in A1 of sheet Summary (an opening parenthesis is "
                                "never closed) cannot be read and was left as it is\n"),
            std::string::npos)
      << out.err;
  EXPECT_EQ(readWith(kRead, xlsx),
            "Data!E1 =SUM(C2:C21\nSummary!A1 =SUM(Data!C2:C21\nSummary!A2 =SUM(A5:A7))\n"
            "name Broken: SUM(Data!$C$2:$C$21\n");
}

}  // namespace
}  // namespace tv::e2e
