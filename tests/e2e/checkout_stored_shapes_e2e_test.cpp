// End-to-end round trips through the binary and the stand-in over pages
// stored the way years of editing in the web editor leave them: layout
// settings outside the builder's choices, selector groups with members the
// builder refuses, empty or stale root layouts, a card placed twice, an
// unknown component kind, null maps, tabs and groups without styles or
// names, map entries no layout places, and directory paths missing or
// outdated. Each checks out, shows an empty diff (or only the directory
// path a publish rewrites), and packs and publishes the page the server
// stored; one edit on such a page shows exactly that edit.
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

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kSelector = "sregion00000000000000001";

std::string pageAnswer(const std::string& id, const std::string& members, const std::vector<std::string>& cards) {
  std::string list;
  for (const std::string& c : cards) list += std::string(list.empty() ? "" : ",") + R"({"cdId":")" + c + R"(","name":"n"})";
  return R"({"result":"ok","response":{"pgId":")" + id + R"(","name":"旧页 )" + id + R"(","pgType":0,)" + members +
         R"(,"cards":[)" + list + "]}}";
}

struct StoredPage {
  std::string id;
  std::string answer;
  std::vector<std::string> cards;  // fetched by checkout (charts, and the selector)
};

// The pages, each stored unlike anything the builder writes.
std::vector<StoredPage> storedPages() {
  std::vector<StoredPage> out;
  // Layout settings outside the builder's choices.
  out.push_back({"sFixed",
                 pageAnswer("sFixed",
                            R"("meta":{"layout":[{"i":"k11","x":0,"y":0,"w":24,"h":6}],)"
                            R"("layoutSetting":{"layoutType":"fixed","scale":null,)"
                            R"("card":{"border":{"enabled":false,"width":0,"color":"","radius":24}}}})",
                            {"k11"}),
                 {"k11"}});
  out.push_back({"sFree",
                 pageAnswer("sFree",
                            R"("meta":{"layout":[{"i":"k21","x":0,"y":0,"w":6,"h":6}],)"
                            R"("layoutSetting":{"layoutType":"free","printView":true,"orientation":1200}})",
                            {"k21"}),
                 {"k21"}});
  // A filter-panel selector group stored with both a layout and its
  // selectors, and a style with the panel width; a canvas group (no name)
  // whose style holds fpWidth; selector-group styles without the defaults.
  out.push_back({"sGroups",
                 pageAnswer("sGroups",
                            R"("meta":{"layout":[{"i":"selGroup_c1","x":0,"y":0,"w":12,"h":2},)"
                            R"({"i":"k31","x":0,"y":2,"w":12,"h":6}],)"
                            R"("filterLayout":["selGroup_f1"],)"
                            R"("layoutItemMap":{"selGroup_f1":{"name":"筛选","cdIds":["sregion00000000000000001"],)"
                            R"("layout":[{"i":"sregion00000000000000001","x":0,"y":0,"w":3,"h":1}],"style":{"fpWidth":200}},)"
                            R"("selGroup_c1":{"layout":[{"i":"k32","x":0,"y":0,"w":4,"h":2}],"style":{"fpWidth":240,"bg":"#fff"}}}})",
                            {"k31", "k32", kSelector}),
                 {"k31", "k32", kSelector}});
  // An empty root layout.
  out.push_back({"sEmpty", pageAnswer("sEmpty", R"("meta":{"layout":[],"layoutSetting":{"cardMargin":8}})", {"k41"}),
                 {"k41"}});
  // A stale layout item, a card placed twice and an unknown component kind.
  out.push_back({"sStale",
                 pageAnswer("sStale",
                            R"("meta":{"layout":[{"i":"k51","x":0,"y":0,"w":6,"h":4},{"i":"kGone","x":6,"y":0,"w":6,"h":4},)"
                            R"({"i":"k51","x":0,"y":4,"w":6,"h":4},{"i":"divider_1","x":0,"y":8,"w":12,"h":1}],)"
                            R"("layoutItemMap":{"divider_1":{"style":{"lineColor":"#ccc"}}}})",
                            {"k51"}),
                 {"k51"}});
  // Null maps.
  out.push_back({"sNulls",
                 pageAnswer("sNulls",
                            R"("meta":{"layout":[{"i":"k61","x":0,"y":0,"w":12,"h":6}],"tabMap":null,)"
                            R"("layoutItemMap":null,"layoutSetting":null,"filterLayout":null,"compMap":null})",
                            {"k61"}),
                 {"k61"}});
  // A tab without style, panel style, map or tabId, a panel without name,
  // another with a null name; an area title with a null style, a card group
  // without style; entries no layout places.
  out.push_back({"sBare",
                 pageAnswer("sBare",
                            R"("meta":{"layout":[{"i":"tab_t1","x":0,"y":2,"w":12,"h":8},)"
                            R"({"i":"areaTitle_a1","x":0,"y":0,"w":12,"h":2},{"i":"cardGroup_g1","x":0,"y":10,"w":12,"h":4}],)"
                            R"("tabMap":{"tab_t1":{"panelList":[{"i":"panel_p1","layout":[{"i":"k71","x":0,"y":0,"w":12,"h":4}]},)"
                            R"({"i":"panel_p2","name":null,"layout":[{"i":"k72","x":0,"y":0,"w":12,"h":4}]}]},)"
                            R"("tab_old":{"tabId":"tab_old","panelList":[{"i":"panel_o1","name":"旧","layout":[]}]}},)"
                            R"("layoutItemMap":{"areaTitle_a1":{"style":null},"cardGroup_g1":{"layout":[{"i":"k73","x":0,"y":0,"w":6,"h":4}]},)"
                            R"("cardGroup_old":{"name":"旧组","layout":[{"i":"k74","x":0,"y":0,"w":6,"h":4}]},"areaTitle_old":{}}})",
                            {"k71", "k72", "k73"}),
                 {"k71", "k72", "k73"}});
  // A parent directory and no stored path.
  out.push_back({"sNoPath",
                 pageAnswer("sNoPath", R"("parentDirId":"dX","meta":{"layout":[{"i":"k81","x":0,"y":0,"w":12,"h":6}]})",
                            {"k81"}),
                 {"k81"}});
  // A stored path whose directory was renamed since.
  out.push_back({"sOldPath",
                 pageAnswer("sOldPath",
                            R"("parentDirId":"dX","dirPath":[{"dirId":"","dirName":"根目录"},{"dirId":"dX","dirName":"旧名"}],)"
                            R"("meta":{"layout":[{"i":"k91","x":0,"y":0,"w":12,"h":6}]})",
                            {"k91"}),
                 {"k91"}});
  return out;
}

const char* const kTree =
    R"({"nodes":[{"id":"dRoot","name":"根目录","isPage":false},)"
    R"({"id":"dX","name":"新名","isPage":false,"parentDirId":"dRoot"},)"
    R"({"id":"dY","name":"另一处","isPage":false,"parentDirId":"dRoot"}]})";

class CheckoutStoredShapesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    fake_.writeCheckoutFixture("cards", kSelector, FakeServer::readFile(kCheckoutExample + "cards/" + kSelector + ".json"));
    for (const StoredPage& p : storedPages()) {
      fake_.writeCheckoutFixture("pages", p.id, p.answer);
      for (const std::string& c : p.cards) {
        if (c != kSelector) fake_.writeCheckoutFixture("cards", c, storedBarChart(c));
      }
    }
    stdfs::create_directories(fake_.workDir());
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  // Checks a page out and replaces one text of its page.js.
  void checkoutAndEdit(const std::string& id, const std::string& from, const std::string& to) {
    RunOutput r = run({"checkout", id, "-d", dir(id)});
    ASSERT_EQ(r.exitCode, 0) << id << ": " << r.err;
    const std::string path = dir(id) + "/page.js";
    const std::string js = FakeServer::readFile(path);
    ASSERT_NE(js.find(from), std::string::npos) << js;
    FakeServer::writeFile(path, replaceOnce(js, from, to));
  }
  std::string dir(const std::string& id) const { return fake_.workDir() + "/" + id; }

  // The page record a pack of the project carries.
  json::Value packedPage(const std::string& id) {
    const std::string zip = fake_.workDir() + "/" + id + ".zip";
    RunOutput r = run({"pack", dir(id), "-o", zip});
    EXPECT_EQ(r.exitCode, 0) << id << ": " << r.err;
    return packagePage(testsupport::readBytes(zip), id);
  }

  // The page of the package publish uploaded last.
  json::Value uploadedPage(const std::string& id) {
    const std::string zipBytes = lastUploadedPackage(fake_);
    return zipBytes.empty() ? json::Value() : packagePage(zipBytes, id);
  }

  // diff's changes as "op path [before] [after]" lines.
  std::vector<std::string> diffLines(const std::string& id) {
    RunOutput d = run({"diff", dir(id)});
    EXPECT_EQ(d.exitCode, 0) << id << ": " << d.err;
    return changeLines(d.out);
  }

  FakeServer fake_;
};

TEST_F(CheckoutStoredShapesE2E, EveryStoredShapeChecksOutAndRepublishesAsStored) {
  for (const StoredPage& p : storedPages()) {
    RunOutput r = run({"checkout", p.id, "-d", dir(p.id)});
    EXPECT_EQ(r.exitCode, 0) << p.id << ": " << r.err;
    if (r.exitCode != 0) continue;
    EXPECT_EQ(diffLines(p.id), std::vector<std::string>{}) << p.id;
    RunOutput preview = run({"preview", dir(p.id)});
    EXPECT_EQ(preview.exitCode, 0) << p.id << ": " << preview.err;
    expectSamePage(storedPageOf(p.answer), packedPage(p.id), p.id);
  }
}

// One edit on such a page shows exactly that edit in diff and in the
// package; the findings about the values kept as stored stay inherited.
TEST_F(CheckoutStoredShapesE2E, OneEditShowsExactlyThatEdit) {
  struct Edit {
    std::string page, from, to;
    std::vector<std::string> changes;
    // The stored meta member the edit sets, and its new value (JSON).
    std::vector<std::string> path;
    std::string value;
  };
  const std::vector<Edit> edits = {
      {"sFixed", R"("layoutType":"fixed")", R"("cardMargin":8,"layoutType":"fixed")",
       {"add page.meta.layoutSetting.cardMargin 8"}, {"layoutSetting", "cardMargin"}, "8"},
      {"sGroups", R"("bg":"#fff")", R"("bg":"#000")",
       {"replace page.meta.layoutItemMap.selGroup_c1.style.bg \"#fff\" \"#000\""},
       {"layoutItemMap", "selGroup_c1", "style", "bg"}, R"("#000")"},
      {"sStale", R"(.placeCard("kGone", 6, 0, 6, 4))", R"(.placeCard("kGone", 6, 0, 6, 4))", {}, {}, ""},
      {"sNulls", R"(.placeCard("k61", 0, 0, 12, 6))", R"(.placeCard("k61", 0, 0, 6, 6))",
       {"replace page.meta.layout[0].w 12 6"}, {}, ""},
      {"sBare", R"(.addPanel("", function(panel) {)", R"(.addPanel("新", function(panel) {)",
       {"add page.meta.tabMap.tab_t1.panelList[0].name \"新\""}, {}, ""},
  };
  for (const Edit& e : edits) {
    checkoutAndEdit(e.page, e.from, e.to);
    EXPECT_EQ(diffLines(e.page), e.changes) << e.page;
    if (e.path.empty()) continue;
    json::Value want;
    for (const StoredPage& p : storedPages()) {
      if (p.id == e.page) want = storedPageOf(p.answer).clone();
    }
    json::Value* at = want.get("meta");
    for (size_t k = 0; k + 1 < e.path.size(); ++k) at = at->get(e.path[k]);
    at->asObject().set(e.path.back(), *json::parse(e.value));
    expectSamePage(want, packedPage(e.page), e.page);
  }
}

// A value the script writes or changes is judged as on any page: the same
// finding about a stored value blocks once the user changes it.
TEST_F(CheckoutStoredShapesE2E, ChangedValuesAreJudgedAsWritten) {
  checkoutAndEdit("sFixed", R"("layoutType":"fixed")", R"("layoutType":"fixed2")");
  RunOutput r = run({"pack", dir("sFixed"), "-o", fake_.workDir() + "/x.zip"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("  ✗ [page:旧页 sFixed] layoutSetting.layoutType must be"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  ⚠ [page:旧页 sFixed] layoutSetting.scale must be an object."), std::string::npos) << r.err;

  checkoutAndEdit("sStale", R"(.placeCard("kGone", 6, 0, 6, 4))", R"(.placeCard("kGone", 6, 1, 6, 4))");
  r = run({"pack", dir("sStale"), "-o", fake_.workDir() + "/y.zip"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("  ✗ [page:旧页 sStale] root layout item[1] references unknown layout card id 'kGone'"),
            std::string::npos)
      << r.err;
}

// What a publish must change on a checked-out page shows in the summary:
// a page type stored as text is written as 0, a print view without export
// orientation gets the vertical one.
TEST_F(CheckoutStoredShapesE2E, RequiredChangesShowInTheSummary) {
  std::string answer = pageAnswer("sPrint", R"("meta":{"layout":[{"i":"k99","x":0,"y":0,"w":12,"h":6}],)"
                                            R"("layoutSetting":{"printView":true}})",
                                  {"k99"});
  answer = replaceOnce(answer, R"("pgType":0)", R"("pgType":"PAGE")");
  fake_.writeCheckoutFixture("pages", "sPrint", answer);
  fake_.writeCheckoutFixture("cards", "k99", storedBarChart("k99"));
  RunOutput r = run({"checkout", "sPrint", "-d", dir("sPrint")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(diffLines("sPrint"), (std::vector<std::string>{
                                     "add page.meta.layoutSetting.orientation \"vertical\"",
                                     "replace page.pgType \"PAGE\" 0",
                                 }));
}

// publish uploads the stored directory members of a page that stays in its
// directory (none, or an outdated path); a page the user moves gets the
// tree's path, and diff and preview show that change before publish.
TEST_F(CheckoutStoredShapesE2E, DirectoryPathsAsStoredUnlessThePageMoves) {
  fake_.routePageTree(kTree);
  fake_.routeImport();
  for (const char* id : {"sNoPath", "sOldPath"}) {
    ASSERT_EQ(run({"checkout", id, "-d", dir(id)}).exitCode, 0);
    EXPECT_EQ(diffLines(id), std::vector<std::string>{}) << id;
    fake_.clearLog();
    RunOutput r = run({"publish", dir(id), "--allow-overwrite"});
    ASSERT_EQ(r.exitCode, 0) << id << ": " << r.err;
    for (const StoredPage& p : storedPages()) {
      if (p.id == id) expectSamePage(storedPageOf(p.answer), uploadedPage(id), id);
    }
  }

  const std::string movedPath = R"([{"dirId":"dRoot","dirName":"根目录"},{"dirId":"dY","dirName":"另一处"}])";
  const std::string pageJS = dir("sOldPath") + "/page.js";
  FakeServer::writeFile(pageJS, replaceOnce(FakeServer::readFile(pageJS), R"(.setParentDir("dX"))", R"(.setParentDir("dY"))"));
  EXPECT_EQ(diffLines("sOldPath"), (std::vector<std::string>{
                                       "replace page.dirPath[0].dirId \"\" \"dRoot\"",
                                       "replace page.dirPath[1].dirId \"dX\" \"dY\"",
                                       "replace page.dirPath[1].dirName \"旧名\" \"另一处\"",
                                       "replace page.parentDirId \"dX\" \"dY\"",
                                   }));
  RunOutput preview = run({"preview", dir("sOldPath")});
  ASSERT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_NE(FakeServer::readFile(dir("sOldPath") + "/.preview.json").find("另一处"), std::string::npos);
  fake_.clearLog();
  RunOutput r = run({"publish", dir("sOldPath"), "--allow-overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json::Value uploaded = uploadedPage("sOldPath");
  ASSERT_TRUE(uploaded.isObject());
  EXPECT_EQ(canonicalOrAbsent(uploaded.get("dirPath")), movedPath);
}

}  // namespace
}  // namespace tv::e2e
