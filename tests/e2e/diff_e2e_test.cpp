// End-to-end tests of diff and of preview's change summary on a page checked
// out of the stand-in (examples/fake-server): the unchanged checkout has an
// empty summary in both; a renamed card gives the one exact change; edits of
// the page and of card settings written with number literals; the errors
// that print no document; the help's word on lists (a reordered filter
// layout compared position by position); the example report page, whose
// checkout shows only the next template version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kPageId = "pSalesOverview0000000001";
const char* const kCardId = "cRegionSales000000000001";
const char* const kCardScript = "card_01_cRegionSales000000000001.js";

const char* const kEmpty = "{\n  \"changeSummary\": []\n}\n";

class DiffE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    serveCheckoutExample(fake_, kPageId, {kCardId});
    stdfs::create_directories(fake_.workDir());
    dir_ = fake_.workDir() + "/overview";
    RunOutput r = run({"checkout", kPageId, "-d", dir_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  void write(const std::string& rel, const std::string& text) { FakeServer::writeFile(dir_ + "/" + rel, text); }
  std::string file(const std::string& rel) const { return FakeServer::readFile(dir_ + "/" + rel); }
  // The card script with the given builder calls after attachCard.
  void editCard(const std::string& calls) {
    write(kCardScript, std::string("var card = attachCard(\"") + kCardId + "\", \".tarnvue/base/cards/" + kCardId +
                           ".json\")" + calls + ";\nregisterCard(card.build());\n");
  }

  FakeServer fake_;
  std::string dir_;
};

TEST_F(DiffE2E, AnUnchangedCheckoutHasAnEmptySummary) {
  RunOutput d = run({"diff", dir_});
  EXPECT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, kEmpty);
  RunOutput byFlag = run({"diff", "-d", dir_});
  EXPECT_EQ(byFlag.out, kEmpty) << byFlag.err;

  RunOutput p = run({"preview", dir_});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  auto summary = json::parse(p.out);
  ASSERT_TRUE(summary.ok()) << p.out;
  EXPECT_EQ(json::write(*summary->get("changeSummary")), "[]");
  EXPECT_EQ(summary->get("validationErrors")->asDouble(), 0);
  auto full = json::parse(file(".preview.json"));
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(json::write(*full->get("changeSummary")), "[]");
}

TEST_F(DiffE2E, ARenamedCardGivesOneChange) {
  editCard("\n  .setName(\"区域销售额 <新>\")");
  RunOutput d = run({"diff", dir_});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out,
            "{\n"
            "  \"changeSummary\": [\n"
            "    {\n"
            "      \"resourceType\": \"card\",\n"
            "      \"resourceId\": \"cRegionSales000000000001\",\n"
            "      \"name\": \"区域销售额 \\u003c新\\u003e\",\n"
            "      \"basePath\": \".tarnvue/base/cards/cRegionSales000000000001.json\",\n"
            "      \"changeCount\": 1,\n"
            "      \"changes\": [\n"
            "        {\n"
            "          \"op\": \"replace\",\n"
            "          \"path\": \"card.name\",\n"
            "          \"before\": \"\\\"区域销售额\\\"\",\n"
            "          \"after\": \"\\\"区域销售额 \\u003c新\\u003e\\\"\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST_F(DiffE2E, PageAndSettingsEditsWithNumberLiterals) {
  // fontSize 16.0 equals the base's 16; the other two keys are new.
  editCard("\n  .setRawSettings(\"style\", {bold: true, color: \"rgba(52, 61, 80, 1)\", fontSize: 16.0, italic: false,"
           " textAlign: \"left\", underline: false})\n"
           "  .setRawSettings(\"line-height\", 1.50)\n"
           "  .setRawSettings(\"间距\", 0.000001)");
  std::string page = file("page.js");
  const std::string from = ".setDescription(\"区域销售概览（线上页面）\")";
  ASSERT_NE(page.find(from), std::string::npos) << page;
  page.replace(page.find(from), from.size(), ".setDescription(\"新的说明\")");
  write("page.js", page);

  RunOutput d = run({"diff", dir_});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  auto doc = json::parseOrdered(d.out);
  ASSERT_TRUE(doc.ok()) << d.out;
  const json::Array& list = doc->get("changeSummary")->asArray();
  ASSERT_EQ(list.size(), 2u) << d.out;
  auto changes = [](const json::Value& resource) {
    std::vector<std::string> out;
    for (const json::Value& c : resource.get("changes")->asArray()) out.push_back(json::write(c));
    return out;
  };
  EXPECT_EQ(list[0].get("resourceType")->asString(), "card");
  EXPECT_EQ(changes(list[0]), (std::vector<std::string>{
                                  R"({"op":"add","path":"card.settings[\"line-height\"]","after":"1.5"})",
                                  R"({"op":"add","path":"card.settings.间距","after":"0.000001"})",
                              }));
  EXPECT_EQ(list[1].get("resourceType")->asString(), "page");
  EXPECT_EQ(list[1].get("resourceId")->asString(), kPageId);
  EXPECT_EQ(list[1].get("name")->asString(), "销售概览");
  // A changed description is made visible; the base hid it.
  EXPECT_EQ(changes(list[1]),
            (std::vector<std::string>{
                R"({"op":"replace","path":"page.description","before":"\"区域销售概览（线上页面）\"","after":"\"新的说明\""})",
                R"({"op":"replace","path":"page.settings.descriptionVisible","before":"false","after":"true"})",
            }));

  // preview shows the same list.
  RunOutput p = run({"preview", dir_});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  auto summary = json::parseOrdered(p.out);
  ASSERT_TRUE(summary.ok()) << p.out;
  EXPECT_EQ(json::write(*summary->get("changeSummary")), json::write(*doc->get("changeSummary")));
}

// A zone the checked-out card does not hold (the region card has no
// tooltip) that the edits open and leave empty is not written: a field
// added and taken out again, or a zone cleared that was never there, leaves
// the summary empty (销售额 in the tooltip is not the summed metric). The
// added field alone is the one change; a field taken out leaves the other
// zones that hold it too (区域, added to the tooltip and taken out, leaves
// the rows); and taking out a field the card does not hold is refused
// naming the selector.
TEST_F(DiffE2E, AZoneOpenedAndLeftEmptyIsNoChange) {
  struct Case {
    const char* what;
    const char* calls;
    std::vector<std::string> changes;  // each as op and path
  };
  const std::vector<Case> cases = {
      {"added and removed", "\n  .addTooltip(f('销售额'))\n  .removeTooltip('销售额')", {}},
      {"added and cleared", "\n  .addTooltip(f('销售额'))\n  .clearZone('tooltip')", {}},
      {"cleared, never held", "\n  .clearZone('colorBy')", {}},
      {"held empty, added and removed", "\n  .addColumn(f('销售额'))\n  .removeColumn('销售额')", {}},
      {"added", "\n  .addTooltip(f('销售额'))", {"add card.meta.chartMain.zoneData.tooltip"}},
      {"a row's field added and removed", "\n  .addTooltip(f('区域'))\n  .removeTooltip('区域')",
       {"remove card.meta.chartMain.zoneData.row[0]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    editCard(c.calls);
    RunOutput d = run({"diff", dir_});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    auto doc = json::parseOrdered(d.out);
    ASSERT_TRUE(doc.ok()) << d.out;
    std::vector<std::string> changes;
    for (const json::Value& resource : doc->get("changeSummary")->asArray()) {
      EXPECT_EQ(resource.get("resourceId")->asString(), kCardId);
      for (const json::Value& change : resource.get("changes")->asArray()) {
        changes.push_back(change.get("op")->asString() + " " + change.get("path")->asString());
      }
    }
    EXPECT_EQ(changes, c.changes) << d.out;
  }
  editCard("\n  .removeTooltip('区域')");
  RunOutput d = run({"diff", dir_});
  EXPECT_NE(d.exitCode, 0);
  EXPECT_NE(d.err.find("remove tooltip field: selector '区域' matched no field"), std::string::npos) << d.err;
}

// What diff's help says of lists, taken as it stands: a filter layout whose
// two entries change places shows a replace at each index (the entries are
// compared by position, not matched by their IDs).
TEST_F(DiffE2E, TheHelpSaysHowListsAreCompared) {
  RunOutput help = run({"diff", "--help"});
  ASSERT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("列表按位置逐项比较：布局项保持服务器保存的顺序，移动一张卡片显示为它的 x/y 变化；筛选布局的条目换了顺序时，\n"
                          "每个现在放着另一个 ID 的位置显示为 replace"),
            std::string::npos)
      << help.out;
  const std::string a = "sflta0000000000000000001", b = "sfltb0000000000000000002";
  std::string stored = FakeServer::readFile(kCheckoutExample + "pages/" + kPageId + ".json");
  const std::string empty = R"("filterLayout":[])";
  ASSERT_NE(stored.find(empty), std::string::npos) << stored;
  stored.replace(stored.find(empty), empty.size(), R"("filterLayout":[")" + a + R"(",")" + b + R"("])");
  fake_.writeCheckoutFixture("pages", kPageId, stored);
  RunOutput again = run({"checkout", kPageId, "-d", dir_, "--overwrite"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  for (const std::string& id : {a, b}) {
    write("selector_" + id + ".js", "registerSelector(createSelector('" + id + "').setId('" + id +
                                        "').bindDataset(DS).bindField(f('区域')).build());\n");
  }
  std::string page = file("page.js");
  const std::string build = "registerPage(page.build());";
  ASSERT_NE(page.find(build), std::string::npos) << page;
  page.replace(page.find(build), build.size(), "page.setFilterLayout(['" + b + "', '" + a + "']);\n" + build);
  write("page.js", page);
  RunOutput d = run({"diff", dir_});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  for (const std::string& change :
       {"\"path\": \"page.meta.filterLayout[0]\",\n          \"before\": \"\\\"" + a + "\\\"\",\n          \"after\": \"\\\"" +
            b + "\\\"\"",
        "\"path\": \"page.meta.filterLayout[1]\",\n          \"before\": \"\\\"" + b + "\\\"\",\n          \"after\": \"\\\"" +
            a + "\\\"\""}) {
    EXPECT_NE(d.out.find("\"op\": \"replace\",\n          " + change), std::string::npos) << change << "\n" << d.out;
  }
}

TEST_F(DiffE2E, FailuresPrintNoDocument) {
  RunOutput two = run({"diff", dir_, dir_});
  EXPECT_NE(two.exitCode, 0);
  EXPECT_EQ(two.out, "");
  EXPECT_NE(two.err.find("accepts at most 1 arg(s), received 2"), std::string::npos) << two.err;

  write("broken.js", "registerCard(;\n");
  RunOutput broken = run({"diff", dir_});
  EXPECT_NE(broken.exitCode, 0);
  EXPECT_EQ(broken.out, "");
  EXPECT_NE(broken.err.find("run scripts: "), std::string::npos) << broken.err;
  stdfs::remove(dir_ + "/broken.js");

  // A base that no longer reads fails the summary, naming the page.
  std::string page = file("page.js");
  const std::string from = ".setBasePath(\".tarnvue/base/page.json\")";
  ASSERT_NE(page.find(from), std::string::npos);
  page.replace(page.find(from), from.size(), ".setBasePath(\"missing/page.json\")");
  write("page.js", page);
  RunOutput missing = run({"diff", dir_});
  EXPECT_NE(missing.exitCode, 0);
  EXPECT_EQ(missing.out, "");
}

// The example board (tabs, a filter panel, a custom chart whose content the
// script loads from its files) checked out and built back: nothing differs
// from its bases.
TEST(DiffBoardE2E, TheCheckedOutBoardHasAnEmptySummary) {
  FakeServer fake;
  const std::string pageID = "psalesboard0000000000002";
  const std::string gauge = "csalesgauge0000000000001";
  serveCheckoutExample(fake, pageID, {"sregion00000000000000001", "cregionbar00000000000001", gauge});
  stdfs::create_directories(fake.workDir());
  const std::string dir = fake.workDir() + "/board";
  RunOutput checkedOut = runTarnvue({"checkout", pageID, "-d", dir}, fake.env());
  ASSERT_EQ(checkedOut.exitCode, 0) << checkedOut.err;
  ASSERT_NE(FakeServer::readFile(dir + "/card_03_" + gauge + ".js").find(".loadContent("), std::string::npos);
  RunOutput d = runTarnvue({"diff", dir}, fake.env());
  EXPECT_EQ(d.exitCode, 0) << d.err;
  EXPECT_EQ(d.out, kEmpty);
}

// The example report page (a complex report over two data views, as the
// server keeps what the example project published) checked out and built
// back. The one change is the template version: the checkout's script
// publishes the next one on purpose, so an edited template never meets the
// server's cache of the old one. The data views are existing cards and keep
// their own look: the theme adds nothing to a view's settings, and the view
// is packed with the settings its base holds.
TEST(DiffReportE2E, TheCheckedOutReportShowsOnlyItsNextTemplateVersion) {
  const std::string examples = std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server/";
  const std::string pageID = "psalesreport000000000003";
  const std::string reportID = "r1f3e5d7c9b0a2f4e6d8c0b2";
  const std::string answer = FakeServer::readFile(kCheckoutExample + "cards/" + reportID + ".json");
  // A view made on the server, whose settings hold a background of its own
  // and none of the theme's title members.
  const std::string ownLook = [&] {
    Result<json::Value> doc = json::parseOrdered(answer);
    EXPECT_TRUE(doc.ok());
    if (!doc.ok()) return answer;
    json::Value& view = doc->get("response")->get("children")->asArray()[0];
    Result<json::Value> settings = json::parseOrdered(R"({"backgroundColor":"#F2F2F2","showTitle":false})");
    view.asObject().set("settings", *settings);
    return json::writeCompact(*doc);
  }();
  const std::string expected =
      "{\n  \"changeSummary\": [\n    {\n"
      "      \"resourceType\": \"complexReportPro\",\n"
      "      \"resourceId\": \"r1f3e5d7c9b0a2f4e6d8c0b2\",\n"
      "      \"name\": \"销售报表\",\n"
      "      \"basePath\": \".tarnvue/base/cards/r1f3e5d7c9b0a2f4e6d8c0b2.json\",\n"
      "      \"changeCount\": 1,\n"
      "      \"changes\": [\n        {\n"
      "          \"op\": \"replace\",\n"
      "          \"path\": \"card.meta.props.complexReportProConfig.templateVersion\",\n"
      "          \"before\": \"1\",\n"
      "          \"after\": \"2\"\n"
      "        }\n      ]\n    }\n  ]\n}\n";
  const struct {
    const char* what;
    std::string answer;
  } cases[] = {{"as published", answer}, {"a data view with its own look", ownLook}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer fake;
    fake.routeCheckoutFixtures();
    fake.writeRoute(FakeServer::readFile(examples + "routes/10-dataset-sales.json"));
    fake.writeRoute(FakeServer::readFile(examples + "routes/75-report-template.json"));
    fake.writeCheckoutFixture("pages", pageID, FakeServer::readFile(kCheckoutExample + "pages/" + pageID + ".json"));
    fake.writeCheckoutFixture("cards", reportID, c.answer);
    stdfs::create_directories(fake.workDir());
    const std::string dir = fake.workDir() + "/report";
    RunOutput checkedOut = runTarnvue({"checkout", pageID, "-d", dir}, fake.env());
    ASSERT_EQ(checkedOut.exitCode, 0) << checkedOut.err;
    ASSERT_NE(FakeServer::readFile(dir + "/card_01_" + reportID + ".js").find(".setTemplateVersion(2)\n"),
              std::string::npos);
    RunOutput d = runTarnvue({"diff", dir}, fake.env());
    EXPECT_EQ(d.exitCode, 0) << d.err;
    EXPECT_EQ(d.out, expected);

    // The packed data view carries the settings its base holds.
    RunOutput p = runTarnvue({"preview", dir}, fake.env());
    ASSERT_EQ(p.exitCode, 0) << p.err;
    Result<json::Value> preview = json::parse(FakeServer::readFile(dir + "/.preview.json"));
    ASSERT_TRUE(preview.ok());
    Result<json::Value> base = json::parse(c.answer);
    ASSERT_TRUE(base.ok());
    const json::Value& baseView = base->get("response")->get("children")->asArray()[0];
    bool found = false;
    for (const json::Value& card : preview->get("cards")->asArray()) {
      if (card.get("card")->get("cdId")->asString() != baseView.get("cdId")->asString()) continue;
      found = true;
      Result<json::Value> settings = json::parse(card.get("card")->get("settings")->asString());
      ASSERT_TRUE(settings.ok());
      EXPECT_EQ(json::writeCompact(*settings), json::writeCompact(*baseView.get("settings")));
    }
    EXPECT_TRUE(found);
  }
}

}  // namespace
}  // namespace tv::e2e
