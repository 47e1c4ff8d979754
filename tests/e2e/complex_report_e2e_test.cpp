// End-to-end tests of complex reports through the real binary: a report
// with two data views, a relation group and a workbook previewed and packed
// (parent, children, normalised relations, the template attachment), a
// template reference to a field the data view lacks, and the temporary
// directories of compiles, which are gone when the command ends, failed
// builds included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/json/json.h"
#include "e2e/openpyxl_plain.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

namespace stdfs = std::filesystem;

constexpr const char* kSchema =
    "defineDataset('ds1', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f_sales', name: 'Sales', fdType: 'DOUBLE'},\n"
    "  {fdId: 'f_profit', name: 'Profit', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n";

// Two data views joined on Region into the table "joined", which selects
// the region and the profit under names of its own.
constexpr const char* kViews =
    "var sales = createCard(ChartType.DATA_GRID, 's').setId('v00000000000000000000001').bindDataset('ds1')\n"
    "  .addRow(f('Region')).addMetric(f('Sales'));\n"
    "var profit = createCard(ChartType.DATA_GRID, 'p').setId('v00000000000000000000002').bindDataset('ds1')\n"
    "  .addRow(f('Region')).addMetric(f('Profit'));\n";

constexpr const char* kRelations =
    "  .setDataSourceRelations([{tableName: ' joined ', relations: [\n"
    "    {leftId: 'sales', rightId: 'v00000000000000000000002', leftColumnKey: 'Region',\n"
    "     rightColumnKey: 'f_region', joinType: ' inner '}],\n"
    "    selectedCols: [{viewId: 'sales', key: 'Region', name: 'Area'},\n"
    "                   {viewId: 'profit', key: 'Profit'}]}])\n";

std::string reportScript(const std::string& id, const std::string& sheetOps, const std::string& extra = "") {
  return std::string(kViews) +
         "registerComplexReportPro(createComplexReportPro('Report " + id + "').setId('" + id + "')\n" +
         "  .setTemplateVersion(3).setWorkbook(createReportWorkbook().addSheet('S', function (s) {\n" + sheetOps +
         "  }))\n  .addDataView('sales', sales).addDataView('profit', profit)\n" + extra + "  .build());\n";
}

constexpr const char* kGoodOps =
    "    s.setRow('A1', ['Region', 'Sales', 'Profit'], {bold: true})\n"
    "     .bindDimension('A2', reportField('sales', 'Region'))\n"
    "     .bindMetric('B2', reportField('sales', 'Sales'))\n"
    "     .bindMetric('C2', reportField('joined', 'Profit'))\n"
    "     .bindDimension('D2', reportField('joined', 'Area'));\n";

class ComplexReportE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = tmp_.path() + "/proj";
    sysTmp_ = tmp_.path() + "/systmp";
    stdfs::create_directories(proj_);
    stdfs::create_directories(sysTmp_);
    write("schema.js", kSchema);
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  // A page placing the first `count` layout cards.
  void page(int count) {
    std::string script = "registerPage(createPage('Reports').setId('p00000000000000000000001')";
    for (int i = 0; i < count; ++i) script += ".addFullWidthCard(" + std::to_string(i) + ")";
    write("page.js", script + ".build());\n");
  }
  RunOutput run(std::vector<std::string> args) {
    std::vector<std::string> env = fixedRunEnv();
    env.push_back("TMPDIR=" + sysTmp_);
    return runTarnvue(args, env);
  }

  // Runs python3 (with openpyxl) on the script with these arguments.
  void python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOutput made = runProgram("/usr/bin/python3", argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // Packs the project; the template its one report carries, written to a
  // file named after `name` ("" when the pack fails).
  std::string packedTemplate(const std::string& name, RunOutput* out = nullptr) {
    const std::string zip = tmp_.path() + "/" + name + ".zip";
    RunOutput packed = run({"pack", proj_, "-o", zip});
    if (out != nullptr) *out = packed;
    if (packed.exitCode != 0) return "";
    testsupport::PyZipListing py = testsupport::readZipWithPython(FakeServer::readFile(zip));
    if (py.entries.size() != 3) return "";
    const std::string xlsx = tmp_.path() + "/" + name + ".xlsx";
    std::ofstream(xlsx, std::ios::binary) << py.entries[2].content;
    return xlsx;
  }
  // One report whose workbook the script defines as `workbook`.
  void reportWithWorkbook(const std::string& script) {
    write("card_report.js", std::string(kViews) + script +
                                "registerComplexReportPro(createComplexReportPro('RT').setId('r00000000000000000000001')"
                                "\n  .setTemplateVersion(3).setWorkbook(workbook)\n"
                                "  .addDataView('sales', sales).addDataView('profit', profit).build());\n");
    page(1);
  }

  TempDir tmp_;
  std::string proj_;
  std::string sysTmp_;  // the system's temporary directory of the runs
};

TEST_F(ComplexReportE2E, PreviewAndPackCarryTheReport) {
  write("card_report.js", reportScript("r00000000000000000000001", kGoodOps, kRelations));
  page(1);

  RunOutput shown = run({"preview", proj_, "--full"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  json::Value full = testsupport::parseOrderedJSON(shown.out);
  const json::Array& cards = full.get("cards")->asArray();
  ASSERT_EQ(cards.size(), 3u);
  const json::Value& parent = *cards[0].get("card");
  EXPECT_EQ(parent.get("cdId")->asString(), "r00000000000000000000001");
  EXPECT_EQ(parent.get("cdType")->asDouble(), 10);
  EXPECT_EQ(parent.get("name")->asString(), "Report r00000000000000000000001");
  EXPECT_EQ(parent.get("settings"), nullptr);
  EXPECT_EQ(parent.get("chartType"), nullptr);
  EXPECT_EQ(parent.get("ctime")->asString(), "2026-01-01 00:00:00.3");

  // The two views, named by their aliases, under the parent as data grids.
  std::vector<std::string> keys;
  for (size_t i = 1; i < 3; ++i) {
    const json::Value& child = *cards[i].get("card");
    EXPECT_EQ(child.get("pId")->asString(), "r00000000000000000000001");
    EXPECT_EQ(child.get("chartType")->asDouble(), 68);
    json::Value meta = testsupport::parseOrderedJSON(child.get("meta")->asString());
    keys.push_back(meta.get("chartMain")->get("zoneData")->get("row")->asArray()[0].get("key")->asString());
  }
  EXPECT_EQ(cards[1].get("card")->get("name")->asString(), "sales");
  EXPECT_EQ(cards[2].get("card")->get("name")->asString(), "profit");
  const std::string profitKey = [&]() -> std::string {
    json::Value meta = testsupport::parseOrderedJSON(cards[2].get("card")->get("meta")->asString());
    return meta.get("chartMain")->get("zoneData")->get("metric")->asArray()[0].get("key")->asString();
  }();

  // Views and columns written as card IDs and zone keys, the join type
  // canonical, the joined table listed after the aliases.
  EXPECT_EQ(parent.get("meta")->asString(),
            R"({"css":"","html":"","libs":[],"props":{"complexReportProConfig":{"columnWidthStretch":false,)"
            R"("dataSourceRelations":[{"relations":[{"joinType":"INNER","leftColumnKey":")" + keys[0] +
                R"(","leftId":"v00000000000000000000001","rightColumnKey":")" + keys[1] +
                R"(","rightId":"v00000000000000000000002"}],"selectedCols":[{"key":")" + keys[0] +
                R"(","name":"Area","viewId":"v00000000000000000000001"},{"key":")" + profitKey +
                R"(","name":"","viewId":"v00000000000000000000002"}],"tableName":"joined"}],)"
                R"("gcVersion":"new","pagination":false,"reserveFormulaAndHiddenRCS":true,)"
                R"("templateName":"r00000000000000000000001.xlsx","templateVersion":3,)"
                R"("viewNames":["sales","profit","joined"]},"specialValue":[],"templateType":"JSON",)"
                R"("version":"COMPLEX_REPORT_PRO"},"script":"","subType":"COMPLEX_REPORT"})");

  const std::string zip = tmp_.path() + "/out.zip";
  RunOutput packed = run({"pack", proj_, "-o", zip});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  testsupport::PyZipListing py = testsupport::readZipWithPython(FakeServer::readFile(zip));
  ASSERT_EQ(py.entries.size(), 3u);
  const std::string root = testsupport::expectResourcePackageLayout(py);
  json::Value desc = testsupport::parseOrderedJSON(py.entries[1].content);
  const json::Value* owner = nullptr;
  for (const json::Value& res : desc.asArray()) {
    if (res.get("resourceId")->asString() == "r00000000000000000000001") owner = &res;
  }
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(owner->get("resourceType")->asDouble(), 7);
  const json::Array& item = owner->get("appendixList")->asArray()[0].asArray();
  EXPECT_EQ(json::writeCompact(item[0]),
            R"({"sourcePath":"/tarnwerk-store/complexReport_folder/:domId/:cdId/3/template.xlsx",)"
            R"("targetPath":"/tarnwerk-store/complexReport_folder/:domId/:cdId/3/template.xlsx"})");
  EXPECT_EQ(item[1].asString().substr(24), ".xlsx");
  EXPECT_EQ(py.entries[2].name, root + item[1].asString());
  EXPECT_EQ(py.entries[2].content.substr(0, 2), "PK");

  // The compiled template is read back as the workbook described it.
  const std::string xlsx = tmp_.path() + "/template.xlsx";
  std::ofstream(xlsx, std::ios::binary) << py.entries[2].content;
  RunOutput inspected = runTarnvue({"report", "inspect", xlsx});
  ASSERT_EQ(inspected.exitCode, 0) << inspected.err;
  EXPECT_NE(inspected.out.find("- joined.Area\n- joined.Profit\n- sales.Region\n- sales.Sales\n"),
            std::string::npos)
      << inspected.out;
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

TEST_F(ComplexReportE2E, ReferencesToMissingFieldsAreRefused) {
  struct Case {
    const char* what;
    std::string ops;
    std::string relations;
    std::string message;
  };
  const std::string prefix = "Error: card_report.js: convert complex report 0 (Report r00000000000000000000001): ";
  const Case cases[] = {
      {"a field the view lacks", "    s.bindMetric('A1', reportField('sales', 'Profit'));\n", "",
       R"(template references unknown field "Profit" in data view "sales" at sheet "S", cell A1)"},
      {"a field the view has in another letter case",
       "    s.setValue('A1', 'Total').bindMetric('B3', reportField('sales', 'sales'));\n", "",
       R"(template references unknown field "sales" in data view "sales" at sheet "S", cell B3 — did you mean )"
       R"("Sales"?)"},
      {"a view that is neither an alias nor a table", "    s.bindMetric('A1', reportField('cost', 'Sales'));\n",
       "", R"(template references unknown data view "cost" (field "Sales") at sheet "S", cell A1)"},
      {"a column the joined table does not select", "    s.bindMetric('A1', reportField('joined', 'Sales'));\n",
       kRelations,
       R"(template references unknown column "Sales" in joined view "joined" at sheet "S", cell A1; declare it in )"
       R"(the relation group selectedCols: {viewId: "sales", key: "Sales"})"},
      {"a metric bound as a dimension", "    s.bindDimension('A1', reportField('sales', 'Sales'));\n", "",
       R"(dimension binding "Sales" in data view "sales" at sheet "S", cell A1 must reference a dimension, got )"
       R"(metaType=METRIC: write bindMetric("A1", reportField("sales", "Sales")))"},
      {"a relation column the view lacks", "    s.bindMetric('A1', reportField('sales', 'Sales'));\n",
       "  .setDataSourceRelations([[{leftId: 'sales', rightId: 'profit', leftColumnKey: 'Profit', "
       "rightColumnKey: 'Region'}]])\n",
       R"(dataSourceRelations[0]: relations[0].leftColumnKey: unknown column "Profit" in data view "sales")"},
      {"a misspelt relation column of a view named by its card ID: the view's alias and the nearest column",
       "    s.bindMetric('A1', reportField('sales', 'Sales'));\n",
       "  .setDataSourceRelations([[{leftId: 'sales', rightId: 'v00000000000000000000002', "
       "leftColumnKey: 'Region', rightColumnKey: 'region '}]])\n",
       R"(dataSourceRelations[0]: relations[0].rightColumnKey: unknown column "region" in data view "profit" — )"
       R"(did you mean "Region"?)"},
  };
  page(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("card_report.js", reportScript("r00000000000000000000001", c.ops, c.relations));
    RunOutput r = run({"preview", proj_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(prefix + c.message + "\n"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

// A workbook registered in a shape the workbook model does not read (made
// by hand, not by createReportWorkbook) is refused with the builders' advice.
TEST_F(ComplexReportE2E, AWorkbookOfAnotherShapeIsRefusedWithAdvice) {
  reportWithWorkbook("var workbook = {sheets: [{name: 'S', operations: 'merge A1:B1'}]};\n");
  RunOutput r = run({"preview", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: card_report.js: convert complex report 0 (RT): decode registered complex report workbook: "
                   "decode Workbook: field \"sheets[0]\": decode Sheet: field \"operations\": expected array, got string "
                   "(the JS registry emitted an incompatible shape — register resources via the "
                   "create*/attach* builders)\n");
  EXPECT_FALSE(stdfs::exists(proj_ + "/.preview.json"));
}

// A template file of the user's own that reads a field its data view lacks:
// the message names the file, the sheet and the cell, and the nearest field.
TEST_F(ComplexReportE2E, AnUnknownFieldOfATemplateFileIsToldWhereItStands) {
  write("schema.js",
        "defineDataset('ds_fares', [{fdId: 'f_route', name: '线路', fdType: 'STRING'},\n"
        "  {fdId: 'f_revenue', name: '销售额', fdType: 'DOUBLE'}], {displayType: 'MYSQL'});\n");
  stdfs::create_directories(proj_ + "/templates");
  python("import sys, openpyxl\n"
         "wb = openpyxl.Workbook()\nwb.active.title = '封面'\nwb.active['A1'] = '票务月报'\n"
         "ws = wb.create_sheet('明细')\nws['A1'] = '线路'\nws['A2'] = '{{sales.线路}}'\n"
         "ws['B2'] = '合计 {{=SUM(sales.销售)(S=None,C=A2)}}'\nws['B9'] = '{{sales.销售}}'\nwb.save(sys.argv[1])\n",
         {proj_ + "/templates/fares.xlsx"});
  write("card_report.js",
        "var sales = createCard(ChartType.DATA_GRID, '票款').setId('v00000000000000000000001')\n"
        "  .bindDataset('ds_fares').addRow(f('线路')).addMetric(f('销售额'));\n"
        "registerComplexReportPro(createComplexReportPro('票务月报').setId('r00000000000000000000001')\n"
        "  .setTemplate('templates/fares.xlsx').addDataView('sales', sales).build());\n");
  page(1);
  RunOutput r = run({"preview", proj_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Error: card_report.js: convert complex report 0 (票务月报): template references unknown field \"销售\" in "
            "data view \"sales\" at templates/fares.xlsx, sheet \"明细\", cell B2 — did you mean \"销售额\"?\n");
  EXPECT_FALSE(stdfs::exists(proj_ + "/.preview.json"));
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

// The first report compiles; the second refers to an image that is not
// there, so its compile fails: the package is not written and neither
// report leaves a temporary directory.
TEST_F(ComplexReportE2E, FailedBuildLeavesNoTemporaryDirectory) {
  write("card_a.js", reportScript("r00000000000000000000001", kGoodOps, kRelations));
  std::string second = reportScript("r00000000000000000000002",
                                    "    s.bindMetric('A1', reportField('sales', 'Sales'))"
                                    ".setImage('B5', 'img/missing.png');\n");
  // The second report has views of its own.
  for (auto [from, to] : {std::pair{"v00000000000000000000001", "v00000000000000000000003"},
                          std::pair{"v00000000000000000000002", "v00000000000000000000004"},
                          std::pair{"var sales", "var sales2"}, std::pair{"var profit", "var profit2"},
                          std::pair{"('sales', sales)", "('sales', sales2)"},
                          std::pair{"('profit', profit)", "('profit', profit2)"}}) {
    second.replace(second.find(from), std::string(from).size(), to);
  }
  write("card_b.js", second);
  page(2);
  const std::string zip = tmp_.path() + "/out.zip";
  RunOutput r = run({"pack", proj_, "-o", zip});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: build complex report attachments: compile complex report Report "
                       "r00000000000000000000002 workbook: "),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(stdfs::exists(zip));
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

// A count of a dimension (a date, a text counted distinct) in a view's
// metric zone is a metric of that view: a template file made by openpyxl
// that aggregates it builds, and so does its decompiled script, written
// with -o as a card script that runs before the one that takes it, with
// the same payload; a field the view holds as a dimension, or lists
// without aggregating it, is still refused as a metric.
TEST_F(ComplexReportE2E, ACountedDimensionIsAMetricOfItsViewOnBothRoads) {
  write("schema.js",
        "defineDataset('ds_trips', [{fdId: 'f_line', name: '线路', fdType: 'STRING'},\n"
        "  {fdId: 'f_day', name: '出发日期', fdType: 'DATE'}, {fdId: 'f_train', name: '车次', fdType: 'STRING'}],\n"
        "  {displayType: 'MYSQL'});\n");
  stdfs::create_directories(proj_ + "/templates");
  python(std::string(R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "班次"
ws.append(["线路", "趟数", "车次"])
ws["A2"] = "{{trips.线路(S=Desc)}}"
ws["B2"] = "{{=SUM(trips.trips)(S=None)}}"
ws["C2"] = "{{=SUM(trips.车次)(S=None)}}"
ws["B3"] = "小计{{(C=A2)}}"
ws["C3"] = "{{=SUM(trips.trips)(S=None,C=B3)}}"
ws["A4"] = "合计"
ws["B4"] = "{{=SUM(trips.trips)(S=None,E=N,C=None)}}"
wb.save(sys.argv[1])
)PY"),
         {proj_ + "/templates/trips.xlsx"});
  python(kOpenpyxlPlain, {proj_ + "/templates/trips.xlsx"});
  // 车次 is filtered too: the filter, listed first, is not the metric.
  const std::string view =
      "var trips = createCard(ChartType.DATA_GRID, '班次').setId('v00000000000000000000001').bindDataset('ds_trips')\n"
      "  .addRow(f('线路')).addMetric(f('出发日期', {alias: 'trips'}))\n"
      "  .addMetric(f('车次', {aggrType: 'CNT_DISTINCT'})).addFilter(f('车次'), FilterType.IN, ['G1', 'G2']);\n";
  auto report = [&](const std::string& views, const std::string& source) {
    write("card_report.js", views + "registerComplexReportPro(createComplexReportPro('班次报表')"
                                    ".setId('r00000000000000000000001')\n  " +
                                source + ".addDataView('trips', trips).build());\n");
  };
  page(1);

  report(view, ".setTemplate('templates/trips.xlsx')");
  RunOutput fromFile = run({"preview", proj_, "--full"});
  ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;

  RunOutput decompiled =
      run({"report", "decompile", proj_ + "/templates/trips.xlsx", "-o", proj_ + "/card_00_trips_workbook.js"});
  ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
  EXPECT_EQ(decompiled.out, "Workbook DSL written to " + proj_ + "/card_00_trips_workbook.js\n");
  EXPECT_EQ(FakeServer::readFile(proj_ + "/card_00_trips_workbook.js"),
            "// Decompiled by `tarnvue report decompile`; review before use.\n"
            "var workbook = createReportWorkbook()\n"
            "    .addSheet(\"班次\", function (sheet) {\n"
            "        sheet.setValue(\"A1\", \"线路\");\n"
            "        sheet.setValue(\"B1\", \"趟数\");\n"
            "        sheet.setValue(\"C1\", \"车次\");\n"
            "        sheet.bindDimension(\"A2\", reportField(\"trips\", \"线路\"), {\"sort\":\"desc\"});\n"
            "        sheet.bindMetric(\"B2\", reportField(\"trips\", \"trips\"), {\"aggregate\":\"SUM\"});\n"
            "        sheet.bindMetric(\"C2\", reportField(\"trips\", \"车次\"), {\"aggregate\":\"SUM\"});\n"
            "        sheet.setContextText(\"B3\", \"小计\", {\"context\":\"A2\"});\n"
            "        sheet.bindSubtotal(\"C3\", reportField(\"trips\", \"trips\"), "
            "{\"aggregate\":\"SUM\",\"context\":\"B3\"});\n"
            "        sheet.setValue(\"A4\", \"合计\");\n"
            "        sheet.bindGrandTotal(\"B4\", reportField(\"trips\", \"trips\"), {\"aggregate\":\"SUM\"});\n"
            "    });\n");
  report(view, ".setWorkbook(workbook)");
  RunOutput fromScript = run({"preview", proj_, "--full"});
  ASSERT_EQ(fromScript.exitCode, 0) << fromScript.err;
  EXPECT_EQ(fromScript.out, fromFile.out);

  // A field the view groups by, or a date a detail table lists as it is.
  const std::string detail =
      "var trips = createCard(ChartType.DETAIL_TABLE, '班次').setId('v00000000000000000000001')\n"
      "  .bindDataset('ds_trips').addColumn(f('线路')).addColumn(f('出发日期', {alias: 'trips'}));\n";
  const std::string prefix = "Error: card_report.js: convert complex report 0 (班次报表): ";
  auto count = [](const std::string& kind) {
    return "; a " + kind + " totals a metric of the view: count the field there, as .addMetric(f(\"线路\", {alias: "
           "\"线路_count\", aggrType: AggrType.COUNT})), and write ";
  };
  for (const auto& [views, binding, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {view, "bindMetric('B2', reportField('trips', '线路'))",
            "metric binding \"线路\" in data view \"trips\" at sheet \"班次\", cell B2 must reference a metric, got "
            "metaType=DIM: to show its values write bindDimension(\"B2\", reportField(\"trips\", \"线路\"))"},
           {view, "setContextText('B3', '小计', {context: 'A2'}).bindSubtotal('C3', reportField('trips', '线路'), "
                  "{context: 'B3'})",
            "subtotal binding \"线路\" in data view \"trips\" at sheet \"班次\", cell C3 must reference a metric, got "
            "metaType=DIM" + count("subtotal") +
                "bindSubtotal(\"C3\", reportField(\"trips\", \"线路_count\"), {\"context\":\"B3\"})"},
           {view, "bindGrandTotal('B4', reportField('trips', '线路'))",
            "grand total binding \"线路\" in data view \"trips\" at sheet \"班次\", cell B4 must reference a metric, "
            "got metaType=DIM" + count("grand total") +
                "bindGrandTotal(\"B4\", reportField(\"trips\", \"线路_count\"))"},
           {detail, "bindMetric('B2', reportField('trips', 'trips'))",
            "metric binding \"trips\" in data view \"trips\" at sheet \"班次\", cell B2 must reference a metric, got "
            "metaType=DIM: to show its values write bindDimension(\"B2\", reportField(\"trips\", \"trips\"))"},
       }) {
    SCOPED_TRACE(binding);
    write("card_00_trips_workbook.js",
          "var workbook = createReportWorkbook().addSheet('班次', function (sheet) {\n"
          "  sheet.bindDimension('A2', reportField('trips', '线路')).\n" + binding + ";\n});\n");
    report(views, ".setWorkbook(workbook)");
    RunOutput r = run({"preview", proj_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, prefix + message + "\n");
  }
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

// What a field is to a view follows one rule for every binding the script
// makes, from scratch as on a template base (a sheet of the base edited, or
// one added to it): a field the view aggregates (a counted date, a text
// counted distinct) is no dimension, not as a block anchor, a block member
// or an image's text either, and a name the view groups by is a dimension
// (a text one an image's) even when the view counts that field under
// another alias, so no metric, subtotal or grand total. A refusal says what
// the binding is and where it stands, and names the call to write (with
// what to add to the view, when it must count the field), and that call,
// written in its place, builds. The cells
// the base holds are read as a template file's are. Whole standard error
// compared.
TEST_F(ComplexReportE2E, AFieldIsADimensionOrAMetricOfItsViewByOneRule) {
  write("schema.js",
        "defineDataset('ds_orders', [{fdId: 'f_area', name: '区域', fdType: 'STRING'},\n"
        "  {fdId: 'f_day', name: '下单日期', fdType: 'DATE'}, {fdId: 'f_buyer', name: '客户', fdType: 'STRING'},\n"
        "  {fdId: 'f_amount', name: '销售额', fdType: 'DOUBLE'}, {fdId: 'f_channel', name: '渠道', fdType: 'STRING'}],\n"
        "  {displayType: 'MYSQL'});\n");
  // The base: a sheet 订单 whose own cells bind the counted field as a
  // dimension, which a template file may.
  stdfs::create_directories(proj_ + "/templates");
  python("import sys, openpyxl\nwb = openpyxl.Workbook()\nws = wb.active\nws.title = '订单'\n"
         "ws['A1'] = '区域'\nws['A9'] = '{{sales.orders(S=None)}}'\nwb.save(sys.argv[1])\n",
         {proj_ + "/templates/base.xlsx"});
  // 区域 and 下单日期 grouped and counted under aliases of their own, 渠道
  // grouped only.
  const std::string views =
      "var sales = createCard(ChartType.DATA_GRID, '订单').setId('v00000000000000000000001')\n"
      "  .bindDataset('ds_orders').addRow(f('区域')).addRow(f('下单日期')).addRow(f('渠道'))\n"
      "  .addMetric(f('下单日期', {alias: 'orders'}))\n"
      "  .addMetric(f('客户', {aggrType: 'CNT_DISTINCT'})).addMetric(f('区域', {alias: '区域数', aggrType: 'CNT'}))\n"
      "  .addMetric(f('销售额'))";
  page(1);
  const std::string prefix =
      "Theme: 简约 (source=built-in simple.json)\nError: card_report.js: convert complex report 0 (订单报表): ";
  struct Case {
    std::string ops, err;  // err "" packs
    std::string written = "";  // the ops as the refusal says to write them
    std::string view = "";     // and what it says to add to the view
  };
  const std::string subtotalRow =
      "s.bindDimension('A3', reportField('sales', '区域')).setContextText('B4', '小计', {context: 'A3'})";
  const std::vector<Case> cases = {
      {"s.bindDimension('A3', reportField('sales', '区域')).bindMetric('B3', reportField('sales', '区域数'))"
       ".bindMetric('C3', reportField('sales', 'orders')).bindMetric('D3', reportField('sales', '客户'))"
       ".bindGrandTotal('E3', reportField('sales', '销售额'))",
       ""},
      {"s.bindDimension('D3', reportField('sales', 'orders'))",
       "dimension binding \"orders\" in data view \"sales\" at sheet \"%s\", cell D3 must reference a dimension; "
       "the view counts it (aggrType CNT in its metric zone), which makes it a metric: write "
       "bindMetric(\"D3\", reportField(\"sales\", \"orders\"))",
       "s.bindMetric(\"D3\", reportField(\"sales\", \"orders\"))"},
      {"s.beginBlock('A3', reportField('sales', '客户')).text('B4', '客户数').end()",
       "block anchor \"客户\" in data view \"sales\" at sheet \"%s\", cell A3 must reference a dimension; the view "
       "counts its distinct values (aggrType CNT_DISTINCT in its metric zone), which makes it a metric: a block "
       "repeats per value of a dimension; anchor it on one, as beginBlock(\"A3\", reportField(\"sales\", "
       "\"区域\")), and bind this field in the block with .metric(cell, reportField(\"sales\", \"客户\"))",
       "s.beginBlock(\"A3\", reportField(\"sales\", \"区域\")).text('B4', '客户数')"
       ".metric('C4', reportField(\"sales\", \"客户\")).end()"},
      {"s.beginBlock('A3', reportField('sales', '区域')).dimension('B4', reportField('sales', '区域数')).end()",
       "dimension binding \"区域数\" in data view \"sales\" at sheet \"%s\", cell B4 must reference a dimension; "
       "the view counts it (aggrType CNT in its metric zone), which makes it a metric: write .metric(\"B4\", "
       "reportField(\"sales\", \"区域数\")) in the block",
       "s.beginBlock('A3', reportField('sales', '区域')).metric(\"B4\", reportField(\"sales\", \"区域数\")).end()"},
      {"s.bindImage('C3', reportField('sales', '客户'))",
       "image binding \"客户\" in data view \"sales\" at sheet \"%s\", cell C3 must be a STRING dimension; the view "
       "counts its distinct values (aggrType CNT_DISTINCT in its metric zone), which makes it a metric: to show "
       "its number write bindMetric(\"C3\", reportField(\"sales\", \"客户\"))",
       "s.bindMetric(\"C3\", reportField(\"sales\", \"客户\"))"},
      // A name the view groups by is a dimension, a text one a picture's,
      // though the view counts the field under an alias of its own.
      {"s.bindImage('B3', reportField('sales', '区域')).bindDimension('C3', reportField('sales', '下单日期'))", ""},
      {"s.bindImage('B3', reportField('sales', '下单日期'))",
       "image binding \"下单日期\" in data view \"sales\" at sheet \"%s\", cell B3 must be a STRING dimension, got "
       "fdType=DATE metaType=DIM: to show its values write bindDimension(\"B3\", reportField(\"sales\", "
       "\"下单日期\"))",
       "s.bindDimension(\"B3\", reportField(\"sales\", \"下单日期\"))"},
      // The metric side: where, what kind, and the call with its options.
      {"s.bindDimension('A3', reportField('sales', '区域')).bindMetric('B3', reportField('sales', '区域'), "
       "{context: 'A3'})",
       "metric binding \"区域\" in data view \"sales\" at sheet \"%s\", cell B3 must reference a metric, got "
       "metaType=DIM; the view also aggregates that field as \"区域数\": write bindMetric(\"B3\", "
       "reportField(\"sales\", \"区域数\"), {\"context\":\"A3\"})",
       "s.bindDimension('A3', reportField('sales', '区域')).bindMetric(\"B3\", reportField(\"sales\", \"区域数\"), "
       "{\"context\":\"A3\"})"},
      {subtotalRow + ".bindSubtotal('C4', reportField('sales', '下单日期'), {context: 'B4', aggregate: 'max'})",
       "subtotal binding \"下单日期\" in data view \"sales\" at sheet \"%s\", cell C4 must reference a metric, got "
       "metaType=DIM; the view also aggregates that field as \"orders\": write bindSubtotal(\"C4\", "
       "reportField(\"sales\", \"orders\"), {\"aggregate\":\"max\",\"context\":\"B4\"})",
       subtotalRow + ".bindSubtotal(\"C4\", reportField(\"sales\", \"orders\"), "
                     "{\"aggregate\":\"max\",\"context\":\"B4\"})"},
      {"s.bindGrandTotal('C5', reportField('sales', '下单日期'))",
       "grand total binding \"下单日期\" in data view \"sales\" at sheet \"%s\", cell C5 must reference a metric, "
       "got metaType=DIM; the view also aggregates that field as \"orders\": write bindGrandTotal(\"C5\", "
       "reportField(\"sales\", \"orders\"))",
       "s.bindGrandTotal(\"C5\", reportField(\"sales\", \"orders\"))"},
      {"s.beginBlock('A3', reportField('sales', '区域')).metric('B4', reportField('sales', '下单日期')).end()",
       "metric binding \"下单日期\" in data view \"sales\" at sheet \"%s\", cell B4 must reference a metric, got "
       "metaType=DIM; the view also aggregates that field as \"orders\": write .metric(\"B4\", "
       "reportField(\"sales\", \"orders\")) in the block",
       "s.beginBlock('A3', reportField('sales', '区域')).metric(\"B4\", reportField(\"sales\", \"orders\")).end()"},
      // A field the view groups by and counts nowhere.
      {"s.bindDimension('A3', reportField('sales', '区域')).bindMetric('B3', reportField('sales', '渠道'), "
       "{aggregate: 'SUM'})",
       "metric binding \"渠道\" in data view \"sales\" at sheet \"%s\", cell B3 must reference a metric, got "
       "metaType=DIM: to show its values write bindDimension(\"B3\", reportField(\"sales\", \"渠道\"))",
       "s.bindDimension('A3', reportField('sales', '区域')).bindDimension(\"B3\", reportField(\"sales\", \"渠道\"))"},
      {subtotalRow + ".bindSubtotal('C4', reportField('sales', '渠道'), {context: 'B4'})",
       "subtotal binding \"渠道\" in data view \"sales\" at sheet \"%s\", cell C4 must reference a metric, got "
       "metaType=DIM; a subtotal totals a metric of the view: count the field there, as .addMetric(f(\"渠道\", "
       "{alias: \"渠道_count\", aggrType: AggrType.COUNT})), and write bindSubtotal(\"C4\", reportField(\"sales\", "
       "\"渠道_count\"), {\"context\":\"B4\"})",
       subtotalRow + ".bindSubtotal(\"C4\", reportField(\"sales\", \"渠道_count\"), {\"context\":\"B4\"})",
       ".addMetric(f(\"渠道\", {alias: \"渠道_count\", aggrType: AggrType.COUNT}))"},
  };
  // From scratch, on a sheet of the base, and on a sheet added to the base.
  const struct Road {
    const char* name;
    std::string workbook;  // %s: the sheet's function
    const char* sheet;
  } roads[] = {
      {"from scratch", "createReportWorkbook().addSheet('订单', %s)", "订单"},
      {"editing the base", "createReportWorkbook('templates/base.xlsx').editSheet('订单', %s)", "订单"},
      {"adding to the base", "createReportWorkbook('templates/base.xlsx').addSheet('新', %s)", "新"},
  };
  auto pack = [&](const Road& road, const std::string& ops, const std::string& view = "") {
    std::string workbook = road.workbook;
    workbook.replace(workbook.find("%s"), 2, "function (s) {\n  " + ops + ";\n}");
    write("card_report.js", views + view + ";\nvar workbook = " + workbook +
                                ";\nregisterComplexReportPro(createComplexReportPro('订单报表')"
                                ".setId('r00000000000000000000001')\n  .setWorkbook(workbook).addDataView('sales', "
                                "sales).build());\n");
    return run({"pack", proj_, "-o", tmp_.path() + "/out.zip"});
  };
  for (const Road& road : roads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.ops);
      RunOutput r = pack(road, c.ops);
      EXPECT_EQ(r.exitCode, c.err.empty() ? 0 : 1);
      if (c.err.empty()) continue;
      std::string err = c.err;
      if (size_t at = err.find("%s"); at != std::string::npos) err.replace(at, 2, road.sheet);
      EXPECT_EQ(r.err, prefix + err + "\n");
      // Followed to the letter, the refusal's call builds.
      r = pack(road, c.written, c.view);
      EXPECT_EQ(r.exitCode, 0) << r.err;
    }
  }
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

// Joined views take a field by the name its dataset gives it, though the
// views hold it under its alias (Berth is berth_no to them): as a relation's
// column and a selected column. A template (a workbook's binding, a file's
// cell) that names a column the joined view does not offer under that name
// is told what to write, and what it is told builds. Whole standard error
// compared.
TEST_F(ComplexReportE2E, JoinedViewsTakeAFieldByItsName) {
  write("schema.js",
        "defineDataset('ds_port', [{fdId: 'f_berth', name: 'Berth', alias: 'berth_no', fdType: 'STRING'},\n"
        "  {fdId: 'f_tons', name: '吨位', fdType: 'DOUBLE'}, {fdId: 'f_calls', name: '靠泊', fdType: 'DOUBLE'}],\n"
        "  {displayType: 'MYSQL'});\n");
  page(1);
  // `ops` of a workbook's sheet, or the report's template source.
  auto preview = [&](const std::string& ops, const std::string& selected) {
    const std::string source = ops.rfind(".setTemplate", 0) == 0
                                   ? ops
                                   : ".setWorkbook(createReportWorkbook().addSheet('S', function (s) { s." + ops +
                                         "; }))";
    write("card_report.js",
          "var ops = createCard(ChartType.DATA_GRID, 'o').setId('v00000000000000000000001').bindDataset('ds_port')\n"
          "  .addRow(f('Berth')).addMetric(f('吨位'));\n"
          "var calls = createCard(ChartType.DATA_GRID, 'c').setId('v00000000000000000000002').bindDataset('ds_port')\n"
          "  .addRow(f('Berth')).addMetric(f('靠泊'));\n"
          "registerComplexReportPro(createComplexReportPro('港口').setId('r00000000000000000000001')\n"
          "  " + source + "\n"
          "  .addDataView('ops', ops).addDataView('calls', calls)\n"
          "  .setDataSourceRelations([{tableName: 'berthjoin', relations: [{leftId: 'ops', rightId: 'calls',\n"
          "    leftColumnKey: 'Berth', rightColumnKey: 'Berth'}], selectedCols: [" + selected + "]}])\n"
          "  .build());\n");
    return run({"preview", proj_});
  };
  const std::string prefix = "Error: card_report.js: convert complex report 0 (港口): ";
  struct Case {
    const char* what;
    std::string ops, selected, err;
    std::string writtenOps = "", writtenSelected = "";  // as the refusal says
  };
  const std::string tons = "{viewId: 'ops', key: '吨位'}";
  const Case cases[] = {
      {"by the name, as a relation's and a selected column", "bindDimension('A2', reportField('berthjoin', "
       "'berth_no'))", "{viewId: 'ops', key: 'Berth'}, " + tons, ""},
      {"a column the group does not select",
       "bindDimension('A2', reportField('berthjoin', 'Berth'))", tons,
       R"(template references unknown column "Berth" in joined view "berthjoin" at sheet "S", cell A2; declare it )"
       R"(in the relation group selectedCols: {viewId: "ops", key: "Berth", name: "Berth"})",
       "bindDimension('A2', reportField('berthjoin', 'Berth'))",
       tons + R"(, {viewId: "ops", key: "Berth", name: "Berth"})"},
      {"a column the group selects under another name",
       "bindDimension('A2', reportField('berthjoin', 'Berth'))", "{viewId: 'ops', key: 'Berth'}",
       R"(template references unknown column "Berth" in joined view "berthjoin" at sheet "S", cell A2; the joined )"
       "view names that column \"berth_no\": write berthjoin.berth_no",
       "bindDimension('A2', reportField('berthjoin', 'berth_no'))", "{viewId: 'ops', key: 'Berth'}"},
      {"a template file's column the group does not select", ".setTemplate('templates/port.xlsx')", tons,
       R"(template references unknown column "Berth" in joined view "berthjoin" at templates/port.xlsx, sheet )"
       R"("泊位", cell B2; declare it in the relation group selectedCols: {viewId: "ops", key: "Berth", name: )"
       R"("Berth"})",
       ".setTemplate('templates/port.xlsx')", tons + R"(, {viewId: "ops", key: "Berth", name: "Berth"})"},
  };
  stdfs::create_directories(proj_ + "/templates");
  python("import sys, openpyxl\nwb = openpyxl.Workbook()\nwb.active.title = '泊位'\n"
         "wb.active['B2'] = '{{=SUM(berthjoin.Berth)(S=None)}}'\nwb.save(sys.argv[1])\n",
         {proj_ + "/templates/port.xlsx"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunOutput r = preview(c.ops, c.selected);
    if (c.err.empty()) {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, prefix + c.err + "\n");
    r = preview(c.writtenOps, c.writtenSelected);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

// What report decompile writes with -o builds as a card script of its own
// when its name runs before the card script that takes `workbook`: a
// template that decompiles from scratch and one (as openpyxl writes it,
// with its page set-up and document parts) that gives an edit scaffold
// naming the template relative to the project. Under a name that runs
// after the card scripts, the card script meets no workbook.
TEST_F(ComplexReportE2E, ADecompiledWorkbookRunsBeforeTheCardScriptThatTakesIt) {
  stdfs::create_directories(proj_ + "/templates");
  python("import sys, openpyxl\n"
         "wb = openpyxl.Workbook()\nws = wb.active\nws.title = 'Regions'\nws['A1'] = 'Region'\n"
         "ws['A2'] = '{{sales.Region(S=Asc)}}'\nws['B2'] = '{{=MAX(sales.Sales)(S=None)}}'\nwb.save(sys.argv[1])\n",
         {proj_ + "/templates/regions.xlsx"});
  reportWithWorkbook("");
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "from scratch" : "edit scaffold");
    if (plain) python(kOpenpyxlPlain, {proj_ + "/templates/regions.xlsx"});
    const std::string tpl = plain ? "regions.xlsx" : "regions-kept.xlsx";
    if (!plain) stdfs::copy_file(proj_ + "/templates/regions.xlsx", proj_ + "/templates/" + tpl);
    if (!plain) {
      python("import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1])\n"
             "wb.active.page_setup.orientation = 'landscape'\nwb.save(sys.argv[1])\n",
             {proj_ + "/templates/" + tpl});
    }
    const std::string script = proj_ + "/card_00_workbook.js";
    RunOutput decompiled = run({"report", "decompile", proj_ + "/templates/" + tpl, "-o", script});
    ASSERT_EQ(decompiled.exitCode, 0) << decompiled.err;
    const std::string text = FakeServer::readFile(script);
    EXPECT_NE(text.find(plain ? "var workbook = createReportWorkbook()\n"
                              : "var workbook = createReportWorkbook(\"templates/regions-kept.xlsx\")\n"),
              std::string::npos)
        << text;
    RunOutput packed = run({"pack", proj_, "-o", tmp_.path() + "/out.zip"});
    EXPECT_EQ(packed.exitCode, 0) << packed.err;

    stdfs::rename(script, proj_ + "/workbook.js");
    RunOutput late = run({"preview", proj_});
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_EQ(late.err, "Error: run scripts: execute script card_report.js: ReferenceError: identifier 'workbook' "
                        "undefined (line 6)\n");
    stdfs::remove(proj_ + "/workbook.js");
  }
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

// A script edits a real template, made by openpyxl, through
// createReportWorkbook("templates/x.xlsx").editSheet(...): the packed
// template opens in openpyxl with the edits and everything untouched still
// in place.
TEST_F(ComplexReportE2E, EditedTemplateBaseIsPacked) {
  stdfs::create_directories(proj_ + "/templates");
  constexpr const char* kMake = R"PY(
import sys
import openpyxl
from openpyxl.styles import Font
from openpyxl.formatting.rule import CellIsRule
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws["A1"] = "Region"
ws["A1"].font = Font(bold=True)
ws["A2"] = "{{sales.Region(S=None)}}"
ws["B2"] = "{{=SUM(sales.Sales)(S=None,C=A2)}}"
ws["B4"] = "=SUM(B2:B3)"
ws.merge_cells("C1:D1")
ws.conditional_formatting.add("B2:B3", CellIsRule(operator="greaterThan", formula=["0"], font=Font(color="FF0000")))
notes = wb.create_sheet("Notes")
notes["A1"] = "kept as it was"
wb.save(sys.argv[1])
)PY";
  RunOutput made = runProgram("/usr/bin/python3", {"-c", kMake, proj_ + "/templates/x.xlsx"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  write("card_report.js",
        std::string(kViews) +
            "registerComplexReportPro(createComplexReportPro('Edited').setId('r00000000000000000000001')\n"
            "  .setTemplateVersion(3).setWorkbook(createReportWorkbook('templates/x.xlsx').editSheet('Data', "
            "function (s) {\n"
            "    s.insertRows(1, 1).setValue('A1', 'Sales by region')\n"
            "     .setCellStyle('A2', {backgroundColor: '#FFFF00'})\n"
            "     .bindMetric('C3', reportField('profit', 'Profit'), {context: 'A3'});\n"
            "  }))\n  .addDataView('sales', sales).addDataView('profit', profit).build());\n");
  page(1);
  const std::string zip = tmp_.path() + "/out.zip";
  RunOutput packed = run({"pack", proj_, "-o", zip});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  testsupport::PyZipListing py = testsupport::readZipWithPython(FakeServer::readFile(zip));
  ASSERT_EQ(py.entries.size(), 3u);
  const std::string xlsx = tmp_.path() + "/template.xlsx";
  std::ofstream(xlsx, std::ios::binary) << py.entries[2].content;

  constexpr const char* kRead = R"PY(
import sys, json
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Data"]
out = {"sheets": wb.sheetnames,
       "cells": {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None},
       "notes": wb["Notes"]["A1"].value,
       "merges": [str(r) for r in ws.merged_cells.ranges],
       "cf": [str(cf.sqref) for cf in ws.conditional_formatting],
       "a2": [bool(ws["A2"].font.b), ws["A2"].fill.fgColor.rgb]}
print(json.dumps(out, sort_keys=True))
)PY";
  RunOutput read = runProgram("/usr/bin/python3", {"-c", kRead, xlsx});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.out,
            R"~({"a2": [true, "FFFFFF00"], "cells": {"A1": "Sales by region", "A2": "Region", )~"
            R"~("A3": "{{sales.Region(S=None)}}", "B3": "{{=SUM(sales.Sales)(S=None,C=A3)}}", "B5": "=SUM(B3:B4)", )~"
            R"~("C3": "{{=SUM(profit.Profit)(S=None,C=A3)}}"}, "cf": ["B3:B4"], "merges": ["C2:D2"], )~"
            R"~("notes": "kept as it was", "sheets": ["Data", "Notes"]})~"
            "\n");
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

// A template made by openpyxl the way templates are made: a table, a
// comment, a sheet filter, a chart, a selection and a formula filled down
// (stored once, as Excel stores it).
const std::string kAnchored = std::string(kRewriteParts) + R"PY(
import sys, openpyxl
from openpyxl.worksheet.table import Table
from openpyxl.chart import BarChart, Reference
from openpyxl.comments import Comment
out = sys.argv[1]
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
ws.append(["Region", "Sales"])
ws.append(["{{sales.Region(S=None)}}", "{{=SUM(sales.Sales)(S=None,C=A2)}}"])
ws.append(["x", 3])
ws.add_table(Table(displayName="Regions", ref="A1:B3"))
ws["D5"] = "see note"
ws["D5"].comment = Comment("check this", "me")
ws["F1"], ws["G1"], ws["F2"], ws["G2"] = "k", "v", "a", 1
ws.auto_filter.ref = "F1:G3"
chart = BarChart()
chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=3), titles_from_data=True)
ws.add_chart(chart, "D8")
ws.sheet_view.selection[0].activeCell = "B3"
ws.sheet_view.selection[0].sqref = "B3"
for r in (2, 3, 4):
    ws["H%d" % r] = "=B%d*2" % r
wb.save(out)
def patch(name, x):
    if name == "xl/worksheets/sheet1.xml":
        x = x.replace("<f>B2*2</f>", '<f t="shared" ref="H2:H4" si="0">B2*2</f>')
        x = x.replace("<f>B3*2</f>", '<f t="shared" si="0"/>').replace("<f>B4*2</f>", '<f t="shared" si="0"/>')
    return x
rewrite_parts(out, patch)
)PY";

// What openpyxl reads of the anchored objects, and the comment shape's
// cell in the VML part.
constexpr const char* kReadAnchored = R"PY(
import sys, re, json, zipfile, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb["Data"]
t = ws.tables["Regions"]
vml = [n for n in zipfile.ZipFile(sys.argv[1]).namelist() if n.endswith(".vml")]
shape = re.findall(r"<(?:\w+:)?(Row|Column)>(\d+)<", zipfile.ZipFile(sys.argv[1]).read(vml[0]).decode())
a = ws._charts[0].anchor._from
out = {"table": [t.ref, t.autoFilter.ref if t.autoFilter else None],
       "comments": [c.coordinate for row in ws.iter_rows() for c in row if c.comment],
       "filter": ws.auto_filter.ref, "chart": [a.col, a.row],
       "selection": [ws.sheet_view.selection[0].activeCell, ws.sheet_view.selection[0].sqref],
       "shape": shape,
       "formulas": {c.coordinate: c.value for row in ws.iter_rows() for c in row
                    if isinstance(c.value, str) and c.value.startswith("=")}}
print(json.dumps(out, sort_keys=True))
)PY";

// Inserting or removing rows and columns on a template base moves every
// object anchored to cells with them; an edit that would cut a table's
// columns is refused, naming the table; a removal that takes the first cell
// of a shared formula writes the formula out into the cells left. Preview
// of such a report leaves no compiled template behind.
TEST_F(ComplexReportE2E, StructuralEditsMoveAnchoredObjects) {
  stdfs::create_directories(proj_ + "/templates");
  python(kAnchored, {proj_ + "/templates/x.xlsx"});
  auto edited = [&](const std::string& edits) {
    reportWithWorkbook("var workbook = createReportWorkbook('templates/x.xlsx').editSheet('Data', function (s) {\n"
                       "  s" + edits + ";\n});\n");
  };
  auto readBack = [&](const std::string& xlsx) {
    RunOutput read = runProgram("/usr/bin/python3", {"-c", kReadAnchored, xlsx});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    return read.out;
  };

  edited(".insertRows(1, 2).insertCols(1, 1)");
  std::string xlsx = packedTemplate("inserted");
  ASSERT_FALSE(xlsx.empty());
  EXPECT_EQ(readBack(xlsx),
            R"~({"chart": [4, 9], "comments": ["E7"], "filter": "G3:H5", )~"
            R"~("formulas": {"I4": "=C4*2", "I5": "=C5*2", "I6": "=C6*2"}, "selection": ["C5", "C5"], )~"
            R"~("shape": [["Row", "6"], ["Column", "4"]], "table": ["B3:C5", "B3:C5"]})~"
            "\n");

  edited(".removeRows(2, 1)");
  xlsx = packedTemplate("removed");
  ASSERT_FALSE(xlsx.empty());
  EXPECT_EQ(readBack(xlsx),
            R"~({"chart": [3, 6], "comments": ["D4"], "filter": "F1:G2", )~"
            R"~("formulas": {"H2": "=B2*2", "H3": "=B3*2"}, "selection": ["B2", "B2"], )~"
            R"~("shape": [["Row", "3"], ["Column", "3"]], "table": ["A1:B2", "A1:B2"]})~"
            "\n");

  // Edits that would cut an object apart are refused, naming it.
  for (const auto& [edit, message] : std::vector<std::pair<std::string, std::string>>{
           {".removeCols(2, 1)", "removing columns 2..2 would change the columns of table \"Regions\" (A1:B3) on sheet "
                                 "Data; edit the table in the template first"},
           {".removeRows(1, 1)", "removing rows 1..1 would delete the header row of table \"Regions\" (A1:B3) on "
                                 "sheet Data; edit the table in the template first"},
           {".removeRows(5, 1)", "removing rows 5..5 would delete the comment on D5 of sheet Data; delete or move it "
                                 "in the template first"},
           {".removeRows(8, 40)", "removing rows 8..47 would delete the drawing object \"Chart 1\" anchored at D8 on "
                                  "sheet Data; delete or move it in the template first"},
       }) {
    RunOutput refused;
    edited(edit);
    EXPECT_EQ(packedTemplate("refused", &refused), "") << edit;
    EXPECT_NE(refused.err.find(message), std::string::npos) << refused.err;
  }

  edited(".insertRows(1, 1)");
  RunOutput shown = run({"preview", proj_});
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_TRUE(listDir(sysTmp_).empty());
}

// A template decompiled, compiled back from the script and decompiled again
// gives the same script: a styled template made by openpyxl (a column
// styled at the sheet's default width, a dynamic formula with an escaped
// quote), and one of 100,000 cells, whose script the engine runs in
// functions of bounded size.
TEST_F(ComplexReportE2E, DecompileCompileDecompileReachesAFixedPoint) {
  const std::string kStyled = std::string(kRewriteParts) + R"PY(
import sys, openpyxl
from openpyxl.styles import Font, PatternFill, Border, Side, Alignment
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Sales"
ws.sheet_format.defaultColWidth = 20
ws.column_dimensions["C"].font = Font(italic=True)
ws.merge_cells("A1:C1")
ws["A1"] = "Sales by region"
ws["A1"].font = Font(bold=True, size=14)
ws["A1"].alignment = Alignment(horizontal="center")
thin = Side(style="thin", color="000000")
for col, name in zip("ABC", ["Region", "Sales", "Share"]):
    c = ws[col + "2"]
    c.value = name
    c.font = Font(bold=True)
    c.fill = PatternFill("solid", fgColor="DDEBF7")
    c.border = Border(bottom=thin)
ws["A3"] = "{{sales.Region(S=None)}}"
ws["B3"] = "{{=SUM(sales.Sales)(S=None,C=A3)}}"
ws["B3"].number_format = "#,##0.00"
ws["C3"] = '=IF(B3>0,"x""y","z")'
ws["C3"].font = Font(italic=True)
ws["D3"] = '{{==IF(B3>0,"x""y","z")(C=A3)}}'
ws.column_dimensions["A"].width = 18
ws.row_dimensions[1].height = 28
ws.freeze_panes = "A3"
wb.save(sys.argv[1])
# Column C styled at the sheet's default width, as Excel writes a column
# that was only formatted.
def patch(name, x):
    if name == "xl/worksheets/sheet1.xml":
        x = x.replace('<col width="13" customWidth="1" style="1" min="3" max="3"/>',
                      '<col min="3" max="3" width="20" style="1"/>')
    return x
rewrite_parts(sys.argv[1], patch)
)PY";
  constexpr const char* kLarge = R"PY(
import sys, openpyxl
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Big")
for r in range(1, 5001):
    row = []
    for c in range(1, 21):
        if c == 20:
            row.append("=SUM(A%d:S%d)" % (r, r))
        elif c % 2:
            row.append("t%d.%d" % (r, c))
        else:
            row.append(r * c)
    ws.append(row)
wb.save(sys.argv[1])
)PY";
  // openpyxl's fonts that name no typeface are named once, on the first
  // decompile: the rebuilt template names Calibri.
  const std::string kNameless =
      "从零重建的模板与原模板有以下不同（Workbook DSL 无法写出原样）：\n"
      "  ~ sheet \"Sales\": the font of column C, A1, A2, B2, C2, C3 names no typeface; the rebuilt template names "
      "Calibri, where a spreadsheet program showed a typeface of its own choosing\n";
  for (const auto& [name, maker, firstErr] :
       {std::tuple<const char*, std::string, std::string>{"styled", kStyled, kNameless},
        std::tuple<const char*, std::string, std::string>{"large", kLarge, ""}}) {
    SCOPED_TRACE(name);
    const std::string tpl = tmp_.path() + "/" + name + ".xlsx";
    python(maker, {tpl});
    python(kOpenpyxlPlain, {tpl});
    RunOutput first = run({"report", "decompile", tpl});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, firstErr);
    reportWithWorkbook(first.out);
    const std::string compiled = packedTemplate(name + std::string("-compiled"));
    ASSERT_FALSE(compiled.empty());
    RunOutput second = run({"report", "decompile", compiled});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.err, "");
    EXPECT_TRUE(second.out == first.out) << "first:\n" << first.out.substr(0, 4000) << "\nsecond:\n"
                                         << second.out.substr(0, 4000);
  }
}

}  // namespace
}  // namespace tv::e2e
