// The road from a published project back to an editable one, through the
// real binary against the stand-in: what an import stores is what a page and
// card read answers, so a page published by the tool checks out (under the
// server's IDs, when the import gave new ones), an unchanged checkout
// compares as unchanged, and an edit is the one change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

class StandInImportE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = fake_.workDir() + "/shop";
    write("schema.js", kOneDatasetSchema);
    // A bar card, a pie with a description and settings, a text card (no
    // chart type) and a selector in the filter panel, the bar card in a tab.
    write("card_a.js",
          std::string(kOneDatasetCard) +
              "registerCard(createCard(ChartType.PIE, 'Share').setId('c00000000000000000000002').bindDataset('ds1')\n"
              "  .setDescription('by region').setShowTitle(false)\n"
              "  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n"
              "registerTextCard(createTextCard('Notes').setId('c00000000000000000000003').addHeader('Read me', 3)"
              ".build());\n");
    write("selector_region.js", "registerSelector(createSelector('Region').setId('s00000000000000000000001')"
                                ".bindDataset('ds1').bindField(f('Region')).linkTo(0).linkTo(1).build());\n");
    write("page.js",
          "var tab = createTab('Views').setId('tab_Qwerty').addPanel('Bars', function (panel) {\n"
          "  panel.setId('panel_Qwerty').addFullWidthCard(0);\n"
          "});\n"
          "registerPage(createPage('Shop').setId('p00000000000000000000001').setDescription('weekly')\n"
          "  .addFilterSelector('s00000000000000000000001').addTab(tab)\n"
          "  .addHalfWidthCards(1, 2).build());\n");
    fake_.routePageTree(R"({"nodes":[{"id":"dRoot","name":"root","isPage":false}]})");
    // The server gives the page and the pie new IDs.
    fake_.routeImport(R"({"newIds":{"p00000000000000000000001":"pServer0000000000000001",)"
                      R"("c00000000000000000000002":"cServer0000000000000002"}})");
    fake_.writeRoute(R"({"method":"GET","pathPrefix":"/api/card/","handler":"card-detail"})");
    fake_.route("GET", "/api/data-source/ds1",
                R"({"body":{"result":"ok","response":{"dsId":"ds1","name":"Shop","displayType":"MYSQL","columns":)"
                R"([{"fdId":"f_region","name":"Region","fdType":"STRING","metaType":"DIMENSION"},)"
                R"({"fdId":"f_sales","name":"Sales","fdType":"DOUBLE","metaType":"METRIC"}]}}})");
  }
  void write(const std::string& rel, const std::string& text) { writeUnder(proj_, rel, text); }
  // The tool against the stand-in, its temporary files kept in the work folder.
  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, env_); }

  FakeServer fake_;
  std::string proj_;
  std::vector<std::string> env_ = [this] {
    std::vector<std::string> env = fake_.env();
    env.push_back("TMPDIR=" + fake_.workDir());
    return env;
  }();
};

TEST_F(StandInImportE2E, APublishedPageChecksOutEditsAndComparesAsPublished) {
  RunOutput r = run({"publish", proj_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_NE(r.err.find("Page ID: pServer0000000000000001\n"), std::string::npos) << r.err;

  const std::string co = fake_.workDir() + "/co";
  r = run({"checkout", "pServer0000000000000001", "-d", co});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The page lists its cards and the selector, each under its server ID.
  EXPECT_NE(r.err.find("Checked out page pServer0000000000000001 (Shop) to " + co + " with 4 card(s)\n"),
            std::string::npos)
      << r.err;
  const std::string pie = FakeServer::readFile(co + "/.tarnvue/base/cards/cServer0000000000000002.json");
  for (const char* kept : {R"("cdId":"cServer0000000000000002")", R"("pgId":"pServer0000000000000001")",
                           R"("description":"by region")", R"("displayType":"MYSQL")", R"("chartType":"PIE")"}) {
    EXPECT_NE(pie.find(kept), std::string::npos) << kept << "\n" << pie;
  }
  const std::string page = FakeServer::readFile(co + "/page.js");
  EXPECT_NE(page.find(".setDescription(\"weekly\")"), std::string::npos) << page;
  EXPECT_NE(page.find("tab_Qwerty"), std::string::npos) << page;

  // Nothing edited: nothing changed.
  r = run({"diff", co});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "{\n  \"changeSummary\": []\n}\n") << r.err;

  // One edit: the one change.
  std::string edited = page;
  const std::string from = ".setDescription(\"weekly\")";
  edited.replace(edited.find(from), from.size(), ".setDescription(\"daily\")");
  write("../co/page.js", edited);
  r = run({"diff", co});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"changeCount\": 1,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(R"("path": "page.description",
          "before": "\"weekly\"",
          "after": "\"daily\"")"),
            std::string::npos)
      << r.out;
}

// A resource that failed to import is not kept: its page lists no card the
// server does not have, and a read of that card finds nothing.
TEST_F(StandInImportE2E, AFailedCardIsNotKept) {
  fake_.writeData("import_options", R"({"failResources":["c00000000000000000000003"]})");
  RunOutput r = run({"publish", proj_});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Error: 1 resource(s) failed to import"), std::string::npos) << r.err;
  const std::string kept = FakeServer::readFile(fake_.stateDir() + "/data/imported_cards.json");
  EXPECT_EQ(kept.find("c00000000000000000000003"), std::string::npos) << kept;
  EXPECT_NE(kept.find("c00000000000000000000001"), std::string::npos) << kept;
}

}  // namespace
}  // namespace tv::e2e
