// End-to-end round trips through the binary and the stand-in: pages stored
// unlike the fixtures (layouts out of (y, x) order, pinned and moved items
// with min and max sizes, a padded description, named card groups, styles
// without the builder's defaults, a null filter layout, no parent
// directory, exact numbers, a responsive page with width adaptation, a
// report whose data views break rules, a custom chart whose script holds
// placeholder-shaped text, card numbers beyond the double range) are
// checked out, show an empty diff and pack (and publish) the page the
// server stored; then one edit of each kind shows exactly that change in
// diff and in the package.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/checkout_round_trip.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/xlsx_fixture.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kEmpty = "{\n  \"changeSummary\": []\n}\n";

// A line chart; `extra` goes into the card object (settings, dsInfo).
std::string card(const std::string& id, const std::string& meta = R"({"chartMain":{"zoneData":{}}})",
                 const std::string& extra = "") {
  return R"({"result":"ok","response":{"cdId":")" + id + R"(","name":"card )" + id +
         R"(","cdType":0,"dsId":"ds_sales","content":{"chartType":"BASIC_LINE","dsId":"ds_sales","meta":)" + meta +
         "}" + extra + "}}";
}

std::string page(const std::string& id, const std::string& members, const std::vector<std::string>& cards) {
  std::string list;
  for (const std::string& c : cards) list += std::string(list.empty() ? "" : ",") + R"({"cdId":")" + c + R"(","name":"card )" + c + "\"}";
  return R"({"result":"ok","response":{"pgId":")" + id + R"(","name":"页 )" + id + R"(","pgType":0,)" + members +
         R"(,"cards":[)" + list + "]}}";
}

// The stand-in pages: each differs from the fixtures in its own way.
struct StoredPage {
  std::string id;
  std::string answer;
  std::vector<std::string> cards;
};

std::vector<StoredPage> storedPages() {
  std::vector<StoredPage> out;
  // Layout stored in the order items were added, pinned and moved items with
  // min and max sizes, a padded description, no parent directory, a null
  // filter layout, no compMap, exact numbers in the layout setting and the
  // settings.
  out.push_back({"pOrder", page("pOrder",
                                R"("description":"  padded description  ","meta":{"layout":[)"
                                R"({"i":"c13","x":6,"y":4,"w":6,"h":4,"moved":false,"static":true},)"
                                R"({"i":"c11","x":0,"y":0,"w":6,"h":4,"minW":2,"maxW":12,"minH":2,"maxH":20,"moved":false},)"
                                R"({"i":"c12","x":6,"y":0,"w":6,"h":4}],)"
                                R"("layoutSetting":{"cardMargin":1.50,"layoutType":"waterfall","seed":9007199254740993},)"
                                R"("filterLayout":null},"settings":{"descriptionVisible":true,"ratio":1.50})",
                                {"c11", "c12", "c13"}),
                 {"c11", "c12", "c13"}});
  // A named card group and an area title whose styles lack every default, in
  // a directory with its stored path.
  out.push_back({"pGroups", page("pGroups",
                                 R"("parentDirId":"dX","dirPath":[{"dirId":"","dirName":"根目录"},{"dirId":"dX","dirName":"X"}],)"
                                 R"("meta":{"layout":[{"i":"cardGroup_g1","x":0,"y":2,"w":12,"h":4,"static":false},)"
                                 R"({"i":"areaTitle_a1","x":0,"y":0,"w":12,"h":2}],)"
                                 R"("layoutItemMap":{"cardGroup_g1":{"name":"组一","style":{"showTitle":false,"bgColor":"#fff"},)"
                                 R"("layout":[{"i":"c22","x":6,"y":0,"w":6,"h":3},{"i":"c21","x":0,"y":0,"w":6,"h":3,"moved":false}]},)"
                                 R"("areaTitle_a1":{"style":{"name":"标题","fontSize":18.0}}},)"
                                 R"("compMap":{},"filterLayout":[],"tabMap":{},"layoutSetting":{}})",
                                 {"c21", "c22"}),
                  {"c21", "c22"}});
  // A tab whose style and panel style lack the defaults, panels in their order.
  out.push_back({"pTabs", page("pTabs",
                               R"("meta":{"layout":[{"i":"tab_t1","x":0,"y":0,"w":12,"h":8,"maxH":1000,"minH":1,"minW":1}],)"
                               R"("tabMap":{"tab_t1":{"tabId":"tab_t1","style":{"ls":"card","activeColor":"#f00"},)"
                               R"("panelStyle":{"panel_p1":{"backgroundColor":"#EEE"}},"layoutItemMap":{},"panelList":[)"
                               R"({"i":"panel_p1","name":"一","layout":[{"i":"c31","x":0,"y":0,"w":12,"h":5,"moved":false}]},)"
                               R"({"i":"panel_p2","name":"二","layout":[{"i":"c32","x":0,"y":0,"w":6,"h":5}]}]}}})",
                               {"c31", "c32"}),
                 {"c31", "c32"}});
  // A responsive page with width adaptation, from its base.
  out.push_back({"pResp", page("pResp",
                               R"("meta":{"layout":[{"i":"c41","x":0,"y":0,"w":12,"h":6}],)"
                               R"("layoutSetting":{"layoutType":"responsive","scale":{"enabled":true,"defaultWidth":1280}}})",
                               {"c41"}),
                 {"c41"}});
  return out;
}

class CheckoutRoundTripE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    for (const StoredPage& p : storedPages()) {
      fake_.writeCheckoutFixture("pages", p.id, p.answer);
      for (const std::string& c : p.cards) {
        if (c == "c13") {
          // Numbers beyond the double range in the meta, the settings and
          // the dataset info.
          fake_.writeCheckoutFixture(
              "cards", c,
              card(c, R"({"chartMain":{"zoneData":{},"props":{"huge":1e400,"tiny":-1e400,"exact":0.10}}})",
                   R"(,"settings":{"limit":1e400,"margin":1.50},"dsInfo":{"dsId":"ds_sales","columns":[],"cap":-1e400})"));
        } else {
          fake_.writeCheckoutFixture("cards", c, card(c));
        }
      }
    }
    stdfs::create_directories(fake_.workDir());
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string dir(const std::string& id) const { return fake_.workDir() + "/" + id; }

  // The page and card payloads the project packs, by ID.
  using Packed = PackageResources;
  Packed pack(const std::string& id) {
    const std::string zip = fake_.workDir() + "/" + id + ".zip";
    RunOutput r = run({"pack", dir(id), "-o", zip});
    EXPECT_EQ(r.exitCode, 0) << id << ": " << r.err;
    return packageResources(testsupport::readBytes(zip));
  }

  FakeServer fake_;
};

TEST_F(CheckoutRoundTripE2E, UnchangedCheckoutsRepublishTheStoredPages) {
  for (const StoredPage& p : storedPages()) {
    RunOutput r = run({"checkout", p.id, "-d", dir(p.id)});
    ASSERT_EQ(r.exitCode, 0) << p.id << ": " << r.err;
    RunOutput d = run({"diff", dir(p.id)});
    EXPECT_EQ(d.exitCode, 0) << p.id << ": " << d.err;
    EXPECT_EQ(d.out, kEmpty) << p.id;
    Packed packed = pack(p.id);
    ASSERT_EQ(packed.pages.count(p.id), 1u) << p.id;
    expectSamePage(storedPageOf(p.answer), packed.pages[p.id], p.id);
  }

  // Card numbers beyond the double range keep their text through checkout,
  // the attached driver and the package.
  Packed packed = pack("pOrder");
  const json::Value& big = packed.cards["c13"];
  EXPECT_EQ(canonicalTextMember(big.get("meta")),
            R"({"chartMain":{"props":{"exact":0.10,"huge":1e400,"tiny":-1e400},"zoneData":{}}})");
  EXPECT_EQ(canonicalTextMember(big.get("settings")), R"({"limit":1e400,"margin":1.50})");
  EXPECT_NE(big.get("dsInfo")->asString().find("-1e400"), std::string::npos) << big.get("dsInfo")->asString();
}

// publish uploads the page the server stored (after the overwrite guard's
// backup), not only pack.
TEST_F(CheckoutRoundTripE2E, PublishUploadsTheStoredPage) {
  fake_.routePageTree(R"({"nodes":[{"id":"dRoot","name":"根目录","isPage":false}]})");
  fake_.routeImport();
  ASSERT_EQ(run({"checkout", "pOrder", "-d", dir("pOrder")}).exitCode, 0);
  fake_.clearLog();
  RunOutput r = run({"publish", dir("pOrder"), "--allow-overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string zipBytes = lastUploadedPackage(fake_);
  ASSERT_FALSE(zipBytes.empty());
  testsupport::PyZipListing py = testsupport::readZipWithPython(zipBytes);
  ASSERT_GE(py.entries.size(), 2u);
  auto desc = json::parse(py.entries[1].content);
  ASSERT_TRUE(desc.ok());
  bool found = false;
  for (const json::Value& res : desc->asArray()) {
    const json::Value* p = res.get("meta") != nullptr ? res.get("meta")->get("page") : nullptr;
    if (p == nullptr) continue;
    found = true;
    expectSamePage(storedPageOf(storedPages()[0].answer), *p, "published pOrder");
  }
  EXPECT_TRUE(found);
}

TEST_F(CheckoutRoundTripE2E, EachEditShowsExactlyItsChange) {
  for (const char* id : {"pOrder", "pGroups"}) {
    RunOutput r = run({"checkout", id, "-d", dir(id)});
    ASSERT_EQ(r.exitCode, 0) << id << ": " << r.err;
  }
  // Rename, move, resize and description on the first page.
  const std::string pageJS = dir("pOrder") + "/page.js";
  std::string js = FakeServer::readFile(pageJS);
  js = replaceOnce(js, "createPage(\"页 pOrder\")", "createPage(\"改名\")");
  js = replaceOnce(js, ".placeCard(\"c11\", 0, 0, 6, 4)", ".placeCard(\"c11\", 0, 8, 6, 4)");
  js = replaceOnce(js, ".placeCard(\"c12\", 6, 0, 6, 4)", ".placeCard(\"c12\", 6, 0, 4, 4)");
  js = replaceOnce(js, ".setDescription(\"  padded description  \")", ".setDescription(\"new text\")");
  FakeServer::writeFile(pageJS, js);

  RunOutput d = run({"diff", dir("pOrder")});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  auto summary = json::parse(d.out);
  ASSERT_TRUE(summary.ok()) << d.out;
  const json::Array& resources = summary->get("changeSummary")->asArray();
  ASSERT_EQ(resources.size(), 1u) << d.out;
  std::vector<std::string> changes;
  for (const json::Value& c : resources[0].get("changes")->asArray()) {
    std::string line = c.get("op")->asString() + " " + c.get("path")->asString();
    for (const char* k : {"before", "after"}) {
      if (const json::Value* v = c.get(k)) line += " " + v->asString();
    }
    changes.push_back(line);
  }
  // The layout keeps the stored order (c13, c11, c12).
  EXPECT_EQ(changes, (std::vector<std::string>{
                         "replace page.description \"  padded description  \" \"new text\"",
                         "replace page.meta.layout[1].y 0 8",
                         "replace page.meta.layout[2].w 6 4",
                         "replace page.name \"页 pOrder\" \"改名\"",
                     }))
      << d.out;

  // The package carries the stored page with exactly these changes.
  json::Value want = storedPageOf(storedPages()[0].answer).clone();
  want.asObject().set("name", json::Value("改名"));
  want.asObject().set("description", json::Value("new text"));
  json::Array& layout = want.get("meta")->get("layout")->asArray();
  layout[1].asObject().set("y", json::Value(8));
  layout[2].asObject().set("w", json::Value(4));
  // A new description is made visible (the stored settings already say so).
  Packed packed = pack("pOrder");
  expectSamePage(want, packed.pages["pOrder"], "edited pOrder");

  // A style edit on the named card group.
  const std::string groupsJS = dir("pGroups") + "/page.js";
  std::string g = FakeServer::readFile(groupsJS);
  const std::string style = ".setRawStyle({\"bgColor\":\"#fff\",\"showTitle\":false})";
  ASSERT_NE(g.find(style), std::string::npos) << g;
  FakeServer::writeFile(groupsJS, replaceOnce(g, style, ".setRawStyle({\"bgColor\":\"#fff\",\"showTitle\":true})"));
  d = run({"diff", dir("pGroups")});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  summary = json::parse(d.out);
  ASSERT_TRUE(summary.ok()) << d.out;
  const json::Array& groupChanges = summary->get("changeSummary")->asArray()[0].get("changes")->asArray();
  ASSERT_EQ(groupChanges.size(), 1u) << d.out;
  EXPECT_EQ(groupChanges[0].get("path")->asString(), "page.meta.layoutItemMap.cardGroup_g1.style.showTitle");
  EXPECT_EQ(groupChanges[0].get("after")->asString(), "true");
  json::Value wantGroups = storedPageOf(storedPages()[1].answer).clone();
  wantGroups.get("meta")->get("layoutItemMap")->get("cardGroup_g1")->get("style")->asObject().set("showTitle",
                                                                                                    json::Value(true));
  packed = pack("pGroups");
  expectSamePage(wantGroups, packed.pages["pGroups"], "edited pGroups");
}

// The example report with a data view that breaks a card rule (a field type
// the server no longer accepts): its checkout builds, the finding listed as
// inherited, and its diff shows only the next template version.
TEST_F(CheckoutRoundTripE2E, ReportWithBrokenDataViewsBuilds) {
  const std::string report = "r1f3e5d7c9b0a2f4e6d8c0b2";
  fake_.writeCheckoutFixture("pages", "psalesreport000000000003",
                             FakeServer::readFile(kCheckoutExample + "pages/psalesreport000000000003.json"));
  std::string answer = FakeServer::readFile(kCheckoutExample + "cards/" + report + ".json");
  const size_t child = answer.find("\"children\"");
  ASSERT_NE(child, std::string::npos);
  const size_t field = answer.find("\"fdType\":\"STRING\"", child);
  ASSERT_NE(field, std::string::npos);
  answer.replace(field, 17, "\"fdType\":\"TEXTISH\"");
  fake_.writeCheckoutFixture("cards", report, answer);
  for (const auto& e : stdfs::directory_iterator(std::string(TARNVUE_SOURCE_DIR) + "/examples/fake-server/routes")) {
    if (e.path().filename().string().find("report-template") == std::string::npos) continue;
    stdfs::copy_file(e.path(), fake_.stateDir() + "/routes/" + e.path().filename().string(),
                     stdfs::copy_options::overwrite_existing);
  }
  const std::string out = dir("report");
  RunOutput r = run({"checkout", "psalesreport000000000003", "-d", out});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Inherited from checkout base"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("invalid fdType 'TEXTISH'"), std::string::npos) << r.err;

  RunOutput d = run({"diff", out});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  auto summary = json::parse(d.out);
  ASSERT_TRUE(summary.ok()) << d.out;
  const json::Array& resources = summary->get("changeSummary")->asArray();
  ASSERT_EQ(resources.size(), 1u) << d.out;
  EXPECT_EQ(resources[0].get("resourceType")->asString(), "complexReportPro");
  const json::Array& changes = resources[0].get("changes")->asArray();
  ASSERT_EQ(changes.size(), 1u) << d.out;
  EXPECT_EQ(changes[0].get("path")->asString(), "card.meta.props.complexReportProConfig.templateVersion");
}

// A custom chart whose stored script holds placeholder-shaped text, with a
// file of that name kept under charts/: the chart keeps its stored content
// (no content files, no loadContent), builds, and packs its script byte for
// byte.
TEST_F(CheckoutRoundTripE2E, CustomChartWithPlaceholderTextKeepsItsContent) {
  const std::string gauge = "csalesgauge0000000000001";
  std::string answer = FakeServer::readFile(kCheckoutExample + "cards/" + gauge + ".json");
  const std::string marker = R"(var marker = '__asset_text(\"./marker.txt\")__';\n)";
  const size_t script = answer.find("\"script\":\"");
  ASSERT_NE(script, std::string::npos);
  answer.insert(script + 10, marker);
  fake_.writeCheckoutFixture("cards", gauge, answer);
  fake_.writeCheckoutFixture("pages", "pCustom",
                             page("pCustom", R"("meta":{"layout":[{"i":")" + gauge + R"(","x":0,"y":0,"w":12,"h":6}]})",
                                  {gauge}));
  const std::string out = dir("custom");
  stdfs::create_directories(out + "/charts");
  FakeServer::writeFile(out + "/charts/marker.txt", "user file");

  RunOutput r = run({"checkout", "pCustom", "-d", out, "--overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string cardJS = FakeServer::readFile(out + "/card_01_" + gauge + ".js");
  EXPECT_EQ(cardJS.find("loadContent"), std::string::npos) << cardJS;
  EXPECT_FALSE(stdfs::exists(out + "/charts/" + gauge + ".js"));
  EXPECT_EQ(FakeServer::readFile(out + "/charts/marker.txt"), "user file");

  RunOutput d = run({"diff", out});
  EXPECT_EQ(d.out, kEmpty) << d.err;
  Packed packed = pack("custom");
  auto stored = json::parse(answer);
  ASSERT_TRUE(stored.ok());
  const std::string storedScript = stored->get("response")->get("content")->get("script")->asString();
  auto meta = json::parse(packed.cards[gauge].get("meta")->asString());
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(meta->get("script")->asString(), storedScript);
  expectSamePage(storedPageOf(page("pCustom", R"("meta":{"layout":[{"i":")" + gauge + R"(","x":0,"y":0,"w":12,"h":6}]})",
                                 {gauge})),
                 packed.pages["pCustom"], "pCustom");
}

}  // namespace
}  // namespace tv::e2e
