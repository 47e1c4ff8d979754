// A workbook in the JSON form that a script registers, compiled from
// scratch and read by report inspect through the real binary.
#include <gtest/gtest.h>

#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "report/compile/compile.h"
#include "support/temp_dir.h"

namespace tv::e2e {
namespace {

using testsupport::TempDir;

// Parses a workbook of operations written as JSON, decodes it, and compiles it twice to the same
// path. The first compile must fail with an exact message and leave no file; once one option is
// erased from the decoded workbook, the second must succeed. The real binary then inspects the
// result and its whole output is compared, so a change in wording, order or counts fails here.
TEST(ReportCompileE2E, CompiledTemplateIsReadByReportInspect) {
  const char* registered = R"~({"sheets":[
   {"name":"销售","operations":[
    {"op":"setRow","cell":"A1","value":["地区","门店","金额"],"style":{"bold":true}},
    {"op":"bindDimension","cell":"A2","field":{"view":"sales","name":"region"},"options":{"sort":"asc"}},
    {"op":"bindDimension","cell":"B2","block":"B2","field":{"view":"stores","name":"name"},"options":{"context":"A2"}},
    {"op":"bindMetric","cell":"C2","block":"B2","field":{"view":"stores","name":"amount"},"options":{"context":"B2","style":{"numberFormat":"#,##0"}},"style":{"numberFormat":"#,##0"}},
    {"op":"setContextText","cell":"A3","value":"合计","options":{"context":"A2"}},
    {"op":"bindSubtotal","cell":"C3","field":{"view":"sales","name":"amount"},"options":{"context":"A3"}},
    {"op":"bindGrandTotal","cell":"C5","field":{"view":"sales","name":"amount"}},
    {"op":"merge","range":"A5:B5"},
    {"op":"setValue","cell":"A5","value":"总计"},
    {"op":"setFreeze","options":{"rows":1}}
   ]}]})~";
  auto v = json::parse(registered);
  ASSERT_TRUE(v.ok());
  auto wb = report::decodeWorkbook(*v);
  ASSERT_TRUE(wb.ok()) << wb.error().message();
  // The block anchor above has a context parent, which blocks refuse.
  TempDir dir;
  const std::string out = dir.file("template.xlsx");
  EXPECT_EQ(report::Compile(*wb, out).message(), "sheet 销售: block anchor B2 must not declare a context parent");
  // Checked before the second compile, so the file inspected later can only come from the compile
  // that succeeded.
  EXPECT_FALSE(std::filesystem::exists(out));

  // Index 2 is the third operation, the B2 dimension that anchors block B2. With its context gone,
  // the report shows its parent A2 as inherited, while C2 keeps its explicit parent B2.
  wb->Sheets[0].Operations[2].Options.erase("context");
  ASSERT_FALSE(report::Compile(*wb, out));
  auto r = runTarnvue({"report", "inspect", out});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The six template cells are A2, B2, C2, A3, C3 and C5; the plain texts in row 1 and A5 are not
  // counted. References are sorted and listed once, though C3 and C5 both use sales.amount.
  EXPECT_EQ(r.out,
            "# Template template.xlsx\n\nSheets: 销售\n\n## Data references\n\n"
            "- sales.amount\n- sales.region\n- stores.amount\n- stores.name\n\n"
            "## Sheet 销售 (6 template cells)\n\nMerged ranges: A5:B5\n\n"
            "| Cell | Expression | Parent | Props |\n|---|---|---|---|\n"
            "| A2 | `{{sales.region(S=Asc)}}` | - | S=Asc |\n"
            "| B2 | `{{stores.name(S=None)}}` | A2 (inherited) | S=None |\n"
            "| C2 | `{{=SUM(stores.amount)(S=None,C=B2)}}` | B2 (explicit) | S=None |\n"
            "| A3 | `合计{{(C=A2)}}` | A2 (explicit) | - |\n"
            "| C3 | `{{=SUM(sales.amount)(S=None,C=A3)}}` | A3 (explicit) | S=None |\n"
            "| C5 | `{{=SUM(sales.amount)(S=None,E=N,C=None)}}` | None (explicit) | E=N, S=None |\n\n"
            "Parent graph: ✓ no cycles\n");
}

}  // namespace
}  // namespace tv::e2e
