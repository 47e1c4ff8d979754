// Tests of the custom-chart builder as project scripts see it: the
// registered record (content, libraries, properties, data views, content
// files with the script's directory), its warnings and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// Holds a project and its results together so the sourceDir check can still ask the project for
// its path. The unnamed namespace keeps this type and run() apart from those of the same name in
// the complex-report tests.
struct ScriptRun {
  TempProject project;
  // Stays an error until run() replaces it, so reading results without a run fails at the ok()
  // assertion.
  Result<std::shared_ptr<RunResults>> results = Error::New("not run");
};

// Runs the bare two-field schema followed by the test's script. There is no ready-made data view
// here, so scripts that need one create it themselves from the fields the schema defines.
void run(ScriptRun& r, const std::string& script) {
  // The script is placed in charts/ so that the sourceDir recorded for content files can be told
  // from the project root.
  r.results = RunScripts(
      {r.project.write("schema.js", testing::kRegionSalesSchema), r.project.write("charts/card_x.js", script)});
}

// Registers one chart with inline content and one that names content files, because the two leave
// different members in the record. No files are written for 'viz/map', yet no error or warning is
// expected for them, so a chart can be built and registered before its content is there.
TEST(CustomChartBuilderTest, TheRegisteredRecord) {
  ScriptRun r;
  run(r,
      "var view = createCard(ChartType.DATA_GRID, 'rows').setId('c00000000000000000000001').bindDataset('ds1')\n"
      "  .addRow(f('Region')).addMetric(f('Sales'));\n"
      "registerCustomChart(createCustomChart('Map').setId('u00000000000000000000001').setDescription('d')\n"
      "  .setSubType(CustomChartSubType.ECHARTS_LITE).setContent('<div></div>', undefined, 'draw()')\n"
      "  .addLib('https://cdn/a.js').addLib('https://cdn/b.js').setProps({zoom: 2}).setRawSettings('k', true)\n"
      "  .addDataView(view).build());\n"
      "registerCustomChart(createCustomChart('Files').setId('u00000000000000000000002').loadContent('viz/map')\n"
      "  .build());\n");
  ASSERT_TRUE(r.results.ok()) << r.results.error().message();
  const RunResults& res = **r.results;
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  // The undefined css is taken as not given, and said so.
  EXPECT_EQ(res.ValidationWarnings,
            fromScript("card_x.js", {"[customChart:Map] setContent() argument 2 is undefined (a constant "
                                                   "or variable that does not exist?); it counts as not given."}));
  ASSERT_EQ(res.CustomCharts.size(), 2u);
  // The trailing underscore is needed because `inline` is a C++ keyword.
  const CustomChartResult& inline_ = *res.CustomCharts[0];
  ASSERT_EQ(inline_.DataViews.size(), 1u);
  EXPECT_EQ(inline_.DataViews[0]->ChartType, "DATA_GRID");
  EXPECT_EQ(inline_.DataViews[0]->CardID, "c00000000000000000000001");
  json::Object record = inline_.toJSON().asObject();
  // The data view was checked through its typed members above; without it the rest fits one fixed
  // text.
  record.erase("dataViews");
  EXPECT_EQ(json::write(json::Value(record)),
            R"({"type":"customChart","name":"Map","cardId":"u00000000000000000000001","description":"d",)"
            R"j("subType":"ECHARTS_LITE","html":"\u003cdiv\u003e\u003c/div\u003e","css":"","script":"draw()",)j"
            R"("libs":["https://cdn/a.js","https://cdn/b.js"],"props":{"zoom":2},"settings":{"k":true}})");
  // Content files carry the directory of the script that built the chart.
  const CustomChartResult& files = *res.CustomCharts[1];
  EXPECT_EQ(json::stringMember(files.Raw, "contentBaseName"), "viz/map");
  // This is the directory of the script, not that of 'viz/map', so a base name can be resolved
  // against it.
  EXPECT_EQ(json::stringMember(files.Raw, "sourceDir"), r.project.path("charts"));
  // An unused list is written as an empty array, whereas props that were not set are left out
  // entirely, as the next check shows.
  EXPECT_EQ(json::write(*files.Raw.find("dataViews")), "[]");
  EXPECT_EQ(files.Raw.find("props"), nullptr);
  // Both charts take a layout place; data views do not.
  EXPECT_EQ(res.LayoutCardIDs, (std::vector<std::string>{"u00000000000000000000001", "u00000000000000000000002"}));
}

// Separates what only warns from what is an error. Missing content, or inline content next to
// loadContent(), warns; a missing name or ID, an unknown sub-type and a wrong data view are
// errors.
TEST(CustomChartBuilderTest, WarningsAndRefusals) {
  struct Case {
    const char* what;
    const char* script;
    // Both lists are given without the script name. An empty list is a check too: nothing of that
    // kind may be reported.
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };
  const std::string noId =
      "Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to generate one.";
  // Two scripts test the built record from inside and throw if it is wrong. A throw would end the
  // run, so the ok() assertion in the loop catches it without the chart being registered. The last
  // case shows that a data view is checked under its own name: the error starts with [v], not with
  // the chart's prefix.
  const Case cases[] = {
      {"no content", "createCustomChart('c').setId('u00000000000000000000001').build();", {},
       {"[customChart:c] No content set. Use .loadContent(baseName) or .setScript()."}},
      {"a plug-in needs no content",
       "createCustomChart('c').setId('u00000000000000000000001').setSubType(CustomChartSubType.PLUGIN_LITE).build();",
       {}, {}},
      {"css alone is content", "createCustomChart('c').setId('u00000000000000000000001').setCss('a{}').build();", {}, {}},
      {"inline content and files",
       "createCustomChart('c').setId('u00000000000000000000001').setHtml('<p>').loadContent('c').build();", {},
       {"[customChart:c] Both inline content and loadContent() set. loadContent() takes priority."}},
      {"no name, no ID", "createCustomChart().setScript('x').build();",
       {"[customChart:unnamed] Custom chart name is empty", "[customChart:unnamed] " + noId}, {}},
      {"an unknown sub-type is kept and reported without owner",
       "var r = createCustomChart('c').setId('u00000000000000000000001').setScript('x').setSubType('D3').build();\n"
       "if (r.subType !== 'D3') throw new Error('sub-type not kept');",
       {"Invalid custom chart subType 'D3'. Use CustomChartSubType.SDK, ECHARTS_LITE, or PLUGIN_LITE."}, {}},
      {"a data view is a card builder",
       "var r = createCustomChart('c').setId('u00000000000000000000001').setScript('x')\n"
       "  .addDataView({chartType: 'PIE'}).build();\n"
       "if (r.dataViews.length !== 0) throw new Error('kept');",
       {"[customChart:c] addDataView() requires a card builder from createCard()."}, {}},
      {"data views are built with their own checks",
       "createCustomChart('c').setId('u00000000000000000000001').setScript('x')\n"
       "  .addDataView(createCard(ChartType.DATA_GRID, 'v').bindDataset('ds1').addMetric(f('Sales'))).build();",
       {"[v] " + noId}, {}},
  };
  for (const Case& c : cases) {
    ScriptRun r;
    run(r, c.script);
    // An assertion leaves the whole test, so later cases are not run once a script fails outright;
    // the streamed label tells which one it was.
    ASSERT_TRUE(r.results.ok()) << c.what << ": " << r.results.error().message();
    EXPECT_EQ((*r.results)->ValidationErrors, fromScript("card_x.js", c.errors)) << c.what;
    // Compared for every case, so a message that moved from errors to warnings fails on both
    // sides.
    EXPECT_EQ((*r.results)->ValidationWarnings, fromScript("card_x.js", c.warnings)) << c.what;
  }
}

}  // namespace
}  // namespace tv::runtime
