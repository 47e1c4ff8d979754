// Template files of the user's own, written by openpyxl, through the real
// binary: the cells whose expressions the server's engine cannot read whole
// are named on every road that reads the template (preview, pack, publish
// --dry-run, report inspect), warnings going on and errors stopping; a
// field named as its dataset names it is told what the view calls it; and
// an edit scaffold names its template from the folder of its output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;
namespace stdfs = std::filesystem;

// A dataset of fares: 线路, 乘车日期 (a date) and 票款 with the alias fare.
constexpr const char* kSchema =
    "defineDataset('ds_fares', [{fdId: 'f_line', name: '线路', fdType: 'STRING', metaType: 'DIMENSION'},\n"
    "  {fdId: 'f_day', name: '乘车日期', fdType: 'DATE', metaType: 'DIMENSION'},\n"
    "  {fdId: 'f_fare', name: '票款', fdType: 'DOUBLE', alias: 'fare', metaType: 'METRIC'}],\n"
    "  {displayType: 'MYSQL'});\n";

// The data view "trips": the line, the day split by month, the fare.
constexpr const char* kView =
    "var trips = createCard(ChartType.DATA_GRID, '行程').setId('v00000000000000000000001').bindDataset('ds_fares')\n"
    "  .addRow(f('线路')).addRow(f('乘车日期', {granularity: Granularity.MONTH})).addMetric(f('票款'));\n";

constexpr const char* kReportID = "r00000000000000000000001";

class ReportExpressionChecksE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = fake_.workDir() + "/fares";
    tmp_ = fake_.workDir() + "/tmp";
    stdfs::create_directories(tmp_);
    stdfs::create_directories(proj_ + "/templates");
    writeUnder(proj_, "schema.js", kSchema);
    writeUnder(proj_, "page.js",
               "registerPage(createPage('票务').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
    writeUnder(proj_, "card_report.js",
               std::string(kView) + "registerComplexReportPro(createComplexReportPro('票务月报').setId('" + kReportID +
                   "')\n  .setTemplate('templates/fares.xlsx').addDataView('trips', trips).build());\n");
    fake_.routePageTree(fixture("publish_page_tree.json"));
    fake_.route("GET", "/api/data-source/ds_fares",
                R"({"body":{"result":"ok","response":{"columns":[{"fdId":"f_line","name":"线路"},)"
                R"({"fdId":"f_day","name":"乘车日期"},{"fdId":"f_fare","name":"票款","alias":"fare"}]}}})");
  }

  RunOutput run(const std::vector<std::string>& args) {
    std::vector<std::string> env = fake_.env();
    for (const std::string& e : fixedRunEnv()) env.push_back(e);
    env.push_back("TMPDIR=" + tmp_);
    return runTarnvue(args, env);
  }

  // templates/fares.xlsx: a cover sheet, then the sheet 明细 whose cells
  // `cells` sets (Python dict items, cell name to text).
  void templateWith(const std::string& cells) {
    const std::string script =
        "import sys, openpyxl\n"
        "wb = openpyxl.Workbook()\nwb.active.title = '封面'\nwb.active['B2'] = '票务月报 {{ 说明 }'\n"
        "ws = wb.create_sheet('明细')\nws['A1'] = '线路'\nws['B1'] = '票款'\n"
        "for k, v in {" + cells + "}.items():\n    ws[k] = v\n"
        "wb.save(sys.argv[1])\n";
    RunOutput made = runProgram("/usr/bin/python3", {"-c", script, proj_ + "/templates/fares.xlsx"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  std::string warning(const std::string& sheet, const std::string& cell, const std::string& what) const {
    return "⚠ card " + std::string(kReportID) + " (票务月报): template templates/fares.xlsx, sheet \"" + sheet +
           "\", cell " + cell + ": " + what + "\n";
  }
  static std::string refusal(const std::string& message) {
    return "Error: card_report.js: convert complex report 0 (票务月报): " + message + "\n";
  }
  static std::string theme() { return "Theme: 简约 (source=built-in simple.json)\n"; }

  FakeServer fake_;
  std::string proj_;
  std::string tmp_;
};

// Cells the engine shows as plain text, or whose props it has no word for,
// are warned of on every road, which goes on; the valid forms get no word.
TEST_F(ReportExpressionChecksE2E, WarningsOnEveryRoad) {
  templateWith("'A2': '{{trips.线路(S=Asc)}', 'B2': '{{=SUM(trips.fare)(S=Ascending)}}',"
               "'C2': '{{ trips.fare }}', 'A5': '小计{{(C=A4)}}', 'A4': '{{trips.线路(S=Desc,G=Repeat)}}',"
               "'B4': '{{=SUM(trips.fare)(S=None,C=A4,X=1)}}', 'B5': '{{=AVERAGE(trips.fare)(S=None,E=N,C=None)}}',"
               "'C5': '{{==B4/B5(S=None,C=A4)}}'");
  const std::string warnings =
      warning("封面", "B2", R"(the text "票务月报 {{ 说明 }" holds "{{" with no "}}" after it, so the engine shows it )"
                            "as it stands") +
      warning("明细", "A2", R"(the text "{{trips.线路(S=Asc)}" holds "{{" with no "}}" after it, so the engine )"
                            "shows it as it stands") +
      warning("明细", "B2", R"(expression "{{=SUM(trips.fare)(S=Ascending)}}" has the prop S=Ascending; S takes )"
                            "None, Asc or Desc") +
      warning("明细", "C2", R"(expression "{{ trips.fare }}" has blanks inside its braces; write it as )"
                            R"("{{trips.fare}}")") +
      warning("明细", "B4", R"(expression "{{=SUM(trips.fare)(S=None,C=A4,X=1)}}" has the prop "X=1" with a key )"
                            "outside S, E, G, FM, C, CP and F");

  RunOutput r = run({"preview", proj_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, warnings);
  r = run({"pack", proj_, "-o", fake_.workDir() + "/fares.zip"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, theme() + warnings + "Package saved to " + fake_.workDir() + "/fares.zip (2 cards, 1 page(s))\n");
  r = run({"publish", proj_, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "CLI: " + FakeServer::binary() + "\n" + theme() + warnings +
                       "Dry run: built 2 cards + 1 page(s); upload skipped.\n");

  // report inspect lists them after the sheets and succeeds.
  r = run({"report", "inspect", proj_ + "/templates/fares.xlsx"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "# Template fares.xlsx\n\nSheets: 封面, 明细\n\n## Data references\n\n- trips.fare\n- trips.线路\n\n"
            "## Sheet 明细 (7 template cells)\n\n| Cell | Expression | Parent | Props |\n|---|---|---|---|\n"
            "| B2 | `{{=SUM(trips.fare)(S=Ascending)}}` | - | S=Ascending |\n"
            "| C2 | `{{ trips.fare }}` | B2 (inherited) | - |\n"
            "| A4 | `{{trips.线路(S=Desc,G=Repeat)}}` | - | G=Repeat, S=Desc |\n"
            "| B4 | `{{=SUM(trips.fare)(S=None,C=A4,X=1)}}` | A4 (explicit) | S=None, X=1 |\n"
            "| A5 | `小计{{(C=A4)}}` | A4 (explicit) | - |\n"
            "| B5 | `{{=AVERAGE(trips.fare)(S=None,E=N,C=None)}}` | None (explicit) | E=N, S=None |\n"
            "| C5 | `{{==B4/B5(S=None,C=A4)}}` | A4 (explicit) | S=None |\n\n"
            "## Expressions that cannot be read\n\n"
            R"(- ⚠ 封面!B2: the text "票务月报 {{ 说明 }" holds "{{" with no "}}" after it, so the engine shows it as )"
            "it stands\n"
            R"(- ⚠ 明细!A2: the text "{{trips.线路(S=Asc)}" holds "{{" with no "}}" after it, so the engine shows it )"
            "as it stands\n"
            R"(- ⚠ 明细!B2: expression "{{=SUM(trips.fare)(S=Ascending)}}" has the prop S=Ascending; S takes None, )"
            "Asc or Desc\n"
            R"(- ⚠ 明细!C2: expression "{{ trips.fare }}" has blanks inside its braces; write it as "{{trips.fare}}")"
            "\n"
            R"(- ⚠ 明细!B4: expression "{{=SUM(trips.fare)(S=None,C=A4,X=1)}}" has the prop "X=1" with a key )"
            "outside S, E, G, FM, C, CP and F\n\n"
            "Parent graph: ✓ no cycles\n");
  EXPECT_EQ(r.err, "");
}

// Where a reference or a parent would be lost, every road stops, naming the
// first such cell and how many more there are; report inspect prints its
// whole report first and then fails.
TEST_F(ReportExpressionChecksE2E, LostReferencesStopEveryRoad) {
  templateWith("'A2': '{{trips.线路(S=None}}', 'B2': '{{SUM(trips.fare)(S=None)}}',"
               "'A3': '{{trips.线路(S=Asc)}', 'B3': '{{=SUM(trips.fare)(S=None,C=A3)}}'");
  const std::string first =
      R"(template templates/fares.xlsx, sheet "明细", cell A2: expression "{{trips.线路(S=None}}" has parentheses )"
      "that do not pair; the engine cannot read its field and props (and 2 more; report inspect lists them all)";
  RunOutput r = run({"preview", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, refusal(first));
  EXPECT_FALSE(stdfs::exists(proj_ + "/.preview.json"));
  r = run({"pack", proj_, "-o", fake_.workDir() + "/fares.zip"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, theme() + refusal(first));
  EXPECT_FALSE(stdfs::exists(fake_.workDir() + "/fares.zip"));
  r = run({"publish", proj_, "--dry-run"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "CLI: " + FakeServer::binary() + "\n" + theme() + refusal(first));

  r = run({"report", "inspect", proj_ + "/templates/fares.xlsx"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string issues =
      "## Expressions that cannot be read\n\n"
      R"(- ⚠ 封面!B2: the text "票务月报 {{ 说明 }" holds "{{" with no "}}" after it, so the engine shows it as it )"
      "stands\n"
      R"(- ✗ 明细!A2: expression "{{trips.线路(S=None}}" has parentheses that do not pair; the engine cannot read )"
      "its field and props\n"
      R"x(- ✗ 明细!B2: expression "{{SUM(trips.fare)(S=None)}}" reads "SUM(trips.fare)" as its field, which is not )x"
      R"x(view.field; an aggregate begins with "=": {{=SUM(trips.fare)(...)}})x"
      "\n"
      R"(- ⚠ 明细!A3: the text "{{trips.线路(S=Asc)}" holds "{{" with no "}}" after it, so the engine shows it as )"
      "it stands\n"
      R"(- ✗ 明细!B3: names A3 as its parent (C=A3), but the engine reads no expression in A3: the text )"
      R"("{{trips.线路(S=Asc)}" holds "{{" with no "}}" after it (a "}" is missing), so the parent is lost)"
      "\n\nParent graph: ✓ no cycles\n";
  ASSERT_GE(r.out.size(), issues.size());
  EXPECT_EQ(r.out.substr(r.out.size() - issues.size()), issues) << r.out;
  EXPECT_NE(r.out.find("| B3 | `{{=SUM(trips.fare)(S=None,C=A3)}}` | A3 (explicit) | S=None |\n"), std::string::npos);
  EXPECT_EQ(r.err, "Error: template expression check failed\n");
}

// A field named as the dataset names it: the view holds 票款 as fare, and
// the day split by month is refused by either name with the dataset's field
// in the hint; on the workbook road as on the template file's.
TEST_F(ReportExpressionChecksE2E, FieldsNamedAsTheDatasetNamesThem) {
  const std::string month =
      " is a date-granularity zone field, which the Pro backend cannot query; add a DATE_FORMAT calc field to the "
      "view as a text dimension (e.g. .addRow(calcField('月份', \"DATE_FORMAT([乘车日期], 'yyyy-MM')\", "
      "{calculationType: 'normal', fdType: FieldType.STRING}))) and bind that instead (trips.月份)";
  const std::string at = R"( at templates/fares.xlsx, sheet "明细", cell A2)";
  struct Case {
    const char* cell;
    std::string message;
  };
  const Case cases[] = {
      {"{{=SUM(trips.票款)(S=None)}}",
       R"(template references unknown field "票款" in data view "trips" at templates/fares.xlsx, sheet "明细", cell )"
       R"(A2; the view holds that field as "fare": write trips.fare)"},
      {"{{trips.乘车日期(S=None)}}", R"(data view "trips" field "乘车日期")" + at + month},
      {"{{trips.月(S=None)}}", R"(data view "trips" field "月")" + at + month},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    templateWith(std::string("'A2': '") + c.cell + "'");
    RunOutput r = run({"preview", proj_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, refusal(c.message));
  }

  writeUnder(proj_, "card_report.js",
             std::string(kView) + "registerComplexReportPro(createComplexReportPro('票务月报').setId('" + kReportID +
                 "')\n  .setWorkbook(createReportWorkbook().addSheet('S', function (s) {\n"
                 "    s.bindDimension('A2', reportField('trips', '乘车日期'));\n  }))\n"
                 "  .addDataView('trips', trips).build());\n");
  RunOutput r = run({"preview", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, refusal(R"(data view "trips" field "乘车日期" at sheet "S", cell A2)" + month));
}

// The calculated field the hint gives: made as the hint writes it, a
// workbook binds it as a dimension and builds; without its fdType it is a
// number, which bindDimension refuses, saying what to give.
TEST_F(ReportExpressionChecksE2E, TheHintsCalculatedFieldIsADimension) {
  auto report = [&](const std::string& options) {
    writeUnder(proj_, "card_report.js",
               "var trips = createCard(ChartType.DATA_GRID, '行程').setId('v00000000000000000000001')\n"
               "  .bindDataset('ds_fares').addRow(f('线路'))\n"
               "  .addRow(calcField('月份', \"DATE_FORMAT([乘车日期], 'yyyy-MM')\", " + options + "))\n"
               "  .addMetric(f('票款'));\n"
               "registerComplexReportPro(createComplexReportPro('票务月报').setId('" + std::string(kReportID) +
                   "')\n  .setWorkbook(createReportWorkbook().addSheet('S', function (s) {\n"
               "    s.bindDimension('A2', reportField('trips', '月份')).bindMetric('B2', reportField('trips', 'fare'));\n"
               "  }))\n  .addDataView('trips', trips).build());\n");
  };
  report("{calculationType: 'normal', fdType: FieldType.STRING}");
  RunOutput r = run({"preview", proj_});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");

  report("{calculationType: 'normal'}");
  r = run({"preview", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, refusal(R"(dimension binding "月份" in data view "trips" at sheet "S", cell A2 must reference a )"
                           R"(dimension, got metaType=METRIC; "月份" is a calculated field: give it fdType in its )"
                           "calcField options to make it a dimension, e.g. calcField(name, formula, {calculationType: "
                           "'normal', fdType: FieldType.STRING}), or to show its number write bindMetric(\"A2\", "
                           R"(reportField("trips", "月份")))"));
}

// A C= whose cell holds no expression the engine reads loses its parent,
// whatever the form of the child and whatever the cell: empty, a text, a
// number, far down, or past the sheet. Each stops the build naming file,
// sheet, cell and parent; report inspect lists them all.
TEST_F(ReportExpressionChecksE2E, AParentWithoutAnExpressionStopsTheBuild) {
  // Keys, values and an aggregate's name in any letter case, and a parent
  // that holds an expression, get no word (the cover's text aside).
  templateWith("'A2': '{{trips.线路(s=none)}}', 'B2': '{{=sum(trips.fare)(s=NONE,c=a2)}}', "
               "'C2': '{{==B2/2(S=None,C=b2)}}'");
  RunOutput fine = run({"preview", proj_});
  EXPECT_EQ(fine.exitCode, 0) << fine.err;
  EXPECT_EQ(fine.err, warning("封面", "B2", R"(the text "票务月报 {{ 说明 }" holds "{{" with no "}}" after it, so )"
                                            "the engine shows it as it stands"));
  stdfs::remove(proj_ + "/.preview.json");

  const std::string lost = "template templates/fares.xlsx, sheet \"明细\", cell ";
  struct Case {
    std::string cells;
    std::string message;
  };
  const Case cases[] = {
      {"'A2': '{{trips.线路(S=None)}}', 'B2': '{{=SUM(trips.fare)(S=None,C=E1)}}'",
       lost + "B2: names E1 as its parent (C=E1), but E1 holds no template expression, so the parent is lost"},
      {"'A2': '{{trips.线路(S=None)}}', 'B3': '小计{{(C=A1)}}'",
       lost + "B3: names A1 as its parent (C=A1), but A1 holds no template expression, so the parent is lost"},
      {"'F1': 42, 'B2': '{{=AVERAGE(trips.fare)(S=None,C=F1)}}'",
       lost + "B2: names F1 as its parent (C=F1), but F1 holds no template expression, so the parent is lost"},
      {"'A2': '{{trips.线路(S=None)}}', 'B2': '{{trips.fare(S=None,c=d200)}}'",
       lost + "B2: names D200 as its parent (C=d200), but D200 holds no template expression, so the parent is lost"},
      {"'A2': '{{trips.线路(S=None)}}', 'C2': '{{==B2/2(S=None,C=XFE1)}}'",
       lost + "C2: names XFE1 as its parent (C=XFE1), but XFE1 lies past the sheet's last cell XFD1048576, so the "
              "parent is lost"},
      {"'A2': '{{trips.线路(S=None)}}', 'B2': '{{=SUM(trips.fare)(S=None,C=A2*A1048577)}}'",
       lost + "B2: names A1048577 as its parent (C=A2*A1048577), but A1048577 lies past the sheet's last cell "
              "XFD1048576, so the parent is lost"},
      // A parent whose braces pair into no expression: the cause is named.
      {"'A5': '{{trips.线路(S=None)}', 'C5': '{{=SUM(trips.fare)(S=None,C=A5)}}'",
       lost + R"(C5: names A5 as its parent (C=A5), but the engine reads no expression in A5: the text )"
              R"("{{trips.线路(S=None)}" holds "{{" with no "}}" after it (a "}" is missing), so the parent is lost)"},
      {"'A5': '线路}}', 'B5': '小计{{(C=A5)}}'",
       lost + R"(B5: names A5 as its parent (C=A5), but the engine reads no expression in A5: the text "线路}}" )"
              R"(holds "}}" with no "{{" before it, so the parent is lost)"},
      {"'A5': '{{trips.线路', 'B5': '{{trips.fare(S=None,C=A5)}}'",
       lost + R"(B5: names A5 as its parent (C=A5), but the engine reads no expression in A5: the text )"
              R"("{{trips.线路" holds "{{" with no "}}" after it, so the parent is lost)"},
      // A parent on another sheet is quoted as written.
      {"'A2': '{{trips.线路(S=None)}}', 'B2': '{{=SUM(trips.fare)(S=None,C=封面!a2)}}'",
       lost + R"(B2: expression "{{=SUM(trips.fare)(S=None,C=封面!a2)}}" has the prop C=封面!a2, whose parent the )"
              R"(engine cannot find: invalid context "封面!a2": invalid A1 cell reference "封面!a2")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells);
    templateWith(c.cells);
    RunOutput r = run({"preview", proj_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, refusal(c.message));
    EXPECT_FALSE(stdfs::exists(proj_ + "/.preview.json"));
  }

  // All at once, with the parents that stand: report inspect names each
  // child once per lost parent, after the sheet's other cells, and fails.
  templateWith("'A2': '{{trips.线路(S=None)}}', 'B2': '{{=SUM(trips.fare)(S=None,C=A2)}}', 'F1': 42,"
               "'A3': '小计{{(C=A2)}}', 'B3': '{{=SUM(trips.fare)(S=None,C=A3)}}', 'A4': '{{ 说明 }',"
               "'B4': '{{=SUM(trips.fare)(S=None,C=A4)}}', 'C4': '{{trips.线路(S=None,C=F1*XFE1)}}',"
               "'D4': '{{trips.线路(S=None,C=None)}}', 'E4': '{{trips.线路(S=None,C=ZZZZ1)}}'");
  RunOutput r = run({"report", "inspect", proj_ + "/templates/fares.xlsx"});
  EXPECT_EQ(r.exitCode, 1);
  const std::string issues =
      "## Expressions that cannot be read\n\n"
      R"(- ⚠ 封面!B2: the text "票务月报 {{ 说明 }" holds "{{" with no "}}" after it, so the engine shows it as it )"
      "stands\n"
      R"(- ⚠ 明细!A4: the text "{{ 说明 }" holds "{{" with no "}}" after it, so the engine shows it as it stands)"
      "\n"
      R"(- ✗ 明细!E4: expression "{{trips.线路(S=None,C=ZZZZ1)}}" has the prop C=ZZZZ1, whose parent the engine )"
      R"(cannot find: invalid context "ZZZZ1": invalid A1 cell reference "ZZZZ1")"
      "\n"
      R"(- ✗ 明细!B4: names A4 as its parent (C=A4), but the engine reads no expression in A4: the text "{{ 说明 }" )"
      R"(holds "{{" with no "}}" after it (a "}" is missing), so the parent is lost)"
      "\n"
      "- ✗ 明细!C4: names F1 as its parent (C=F1*XFE1), but F1 holds no template expression, so the parent is lost\n"
      "- ✗ 明细!C4: names XFE1 as its parent (C=F1*XFE1), but XFE1 lies past the sheet's last cell XFD1048576, so "
      "the parent is lost\n\nParent graph: ✓ no cycles\n";
  ASSERT_GE(r.out.size(), issues.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - issues.size()), issues) << r.out;
  EXPECT_EQ(r.err, "Error: template expression check failed\n");
}

// The edit scaffold of a template names it from the folder of its output
// file, where a script reads it: written beside the report's script, it
// builds. A template outside that folder, which no script there can read,
// is named by its absolute path.
TEST_F(ReportExpressionChecksE2E, ScaffoldNamesTheTemplateFromItsOutputFolder) {
  const std::string script =
      "import sys, openpyxl\nfrom openpyxl.worksheet.datavalidation import DataValidation\n"
      "wb = openpyxl.Workbook()\nws = wb.active\nws.title = '明细'\nws['A2'] = '{{trips.线路(S=None)}}'\n"
      "dv = DataValidation(type='list', formula1='\"甲,乙\"')\nws.add_data_validation(dv)\ndv.add('B2')\n"
      "wb.save(sys.argv[1])\n";
  ASSERT_EQ(runProgram("/usr/bin/python3", {"-c", script, proj_ + "/templates/fares.xlsx"}).exitCode, 0);
  stdfs::create_directories(proj_ + "/drafts");
  RunOutput r = run({"report", "decompile", proj_ + "/templates/fares.xlsx", "-o", proj_ + "/drafts/fares.js"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(FakeServer::readFile(proj_ + "/drafts/fares.js")
                .find("var workbook = createReportWorkbook(\"" + proj_ + "/templates/fares.xlsx\")\n"),
            std::string::npos);

  // Written beside the report's script (the template given by a path that
  // wanders), it names the template as that script reads it, and the report
  // builds with it.
  r = run({"report", "decompile", proj_ + "/templates/../templates/fares.xlsx", "-o", proj_ + "/scaffold.js"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string scaffold = FakeServer::readFile(proj_ + "/scaffold.js");
  EXPECT_NE(scaffold.find("var workbook = createReportWorkbook(\"templates/fares.xlsx\")\n"), std::string::npos)
      << scaffold;
  stdfs::remove(proj_ + "/scaffold.js");
  writeUnder(proj_, "card_report.js",
             scaffold + kView + "registerComplexReportPro(createComplexReportPro('票务月报').setId('" + kReportID +
                 "')\n  .setWorkbook(workbook).addDataView('trips', trips).build());\n");
  stdfs::remove_all(proj_ + "/drafts");
  r = run({"pack", proj_, "-o", fake_.workDir() + "/fares.zip"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace tv::e2e
