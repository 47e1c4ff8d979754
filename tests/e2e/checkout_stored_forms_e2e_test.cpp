// End-to-end round trips through the binary and the stand-in over pages
// whose stored form the builder never writes: layout items without "i" or
// with "i": null (at the root and inside a card group), a root layout
// stored as null or left out, card IDs with a point or Chinese letters,
// grid places written 1.0, 6.00 or 1.2e1, and layout components (selector
// groups on the canvas and in the filter panel, card groups, area titles,
// tabs and their panels) stored with blank, empty, null or absent names,
// names with white space around them or beside a style name, and an empty
// tabId. Each checks out, gives the same empty summary under diff and
// preview, and publishes the page the server stored; one edit (a size, a
// name) publishes exactly that edit, and a reordered filter panel shows
// position by position.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/checkout_round_trip.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kDotted = "c.v2";
const char* const kChinese = "c销售";

std::string chartAnswer(const std::string& id, const std::string& name) {
  return R"({"result":"ok","response":{"cdId":")" + id + R"(","name":")" + name +
         R"(","cdType":0,"dsId":"ds_sales","content":{"chartType":"PIE","dsId":"ds_sales","meta":{"chartMain":{"zoneData":{}}}}}})";
}

// A custom chart: its content goes to charts/<cdId>.*.
std::string customAnswer(const std::string& id) {
  return R"({"result":"ok","response":{"cdId":")" + id +
         R"(","name":"自定义","cdType":"CUSTOM","content":{"subType":"ECHARTS_LITE","html":"<div id=\"m\"></div>",)"
         R"("script":"var chart = 1;","css":".m{color:red}"}}})";
}

struct StoredPage {
  std::string id;
  std::string meta;                                          // the page's "meta" member
  std::vector<std::pair<std::string, std::string>> cards;    // card ID, answer
};

std::string pageAnswer(const StoredPage& p) {
  std::string list;
  for (const auto& [id, answer] : p.cards) {
    list += std::string(list.empty() ? "" : ",") + R"({"cdId":")" + id + R"(","name":"销售卡片"})";
  }
  return R"({"result":"ok","response":{"pgId":")" + p.id + R"(","name":"存量页 )" + p.id +
         R"(","pgType":0,"meta":)" + p.meta + R"(,"cards":[)" + list + "]}}";
}

// Answers for bar charts and for region selectors of these IDs.
std::vector<std::pair<std::string, std::string>> answers(const std::vector<std::string>& charts,
                                                         const std::vector<std::string>& selectors = {}) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& id : charts) out.emplace_back(id, chartAnswer(id, id));
  for (const std::string& id : selectors) out.emplace_back(id, storedRegionSelector(id));
  return out;
}

std::vector<StoredPage> storedPages() {
  return {
      // Items without "i" and with "i": null, at the root and in a card group.
      {"fAnon",
       R"({"layout":[{"x":0,"y":0,"w":12,"h":2,"moved":false},{"i":null,"x":0,"y":2,"w":6,"h":2},)"
       R"({"i":"k1","x":0,"y":4,"w":12,"h":6},{"i":"cardGroup_g1","x":0,"y":10,"w":12,"h":5}],)"
       R"("layoutItemMap":{"cardGroup_g1":{"name":"组","style":{"showTitle":true},)"
       R"("layout":[{"i":"k2","x":0,"y":0,"w":6,"h":4},{"i":null,"x":6,"y":0,"w":6,"h":4,"static":true}]}}})",
       {{"k1", chartAnswer("k1", "k1")}, {"k2", chartAnswer("k2", "k2")}}},
      // A root layout stored as null, and one left out.
      {"fNull", R"({"layout":null,"layoutSetting":{"cardMargin":8}})", {{"k3", chartAnswer("k3", "k3")}}},
      {"fNone", R"({"layoutSetting":{"cardMargin":8}})", {{"k4", chartAnswer("k4", "k4")}}},
      // Two selectors in the filter panel, the second one with a point in its ID.
      {"fFilter",
       R"({"layout":[{"i":"k5","x":0,"y":0,"w":12,"h":6}],"filterLayout":["sregion00000000000000001","s.region2"]})",
       {{"k5", chartAnswer("k5", "k5")}, {"sregion00000000000000001", storedRegionSelector("sregion00000000000000001")},
        {"s.region2", storedRegionSelector("s.region2")}}},
      // Card IDs with a point and with Chinese letters, at places written
      // as whole numbers with a fraction part or an exponent.
      {"fIds",
       R"({"layout":[{"i":"c.v2","x":0.0,"y":0,"w":6.00,"h":6},{"i":"c销售","x":6,"y":0,"w":1.2e1,"h":6.0}]})",
       {{kDotted, customAnswer(kDotted)}, {kChinese, chartAnswer(kChinese, "销售")}}},
      // Filter-panel selector groups: a blank, an empty, a null and an
      // absent name, one with white space around it, and one beside a
      // style name.
      {"nFilter",
       R"({"layout":[{"i":"n1","x":0,"y":0,"w":12,"h":6}],)"
       R"("filterLayout":["selGroup_a","selGroup_b","selGroup_c","selGroup_d","selGroup_e","selGroup_f"],)"
       R"("layoutItemMap":{"selGroup_a":{"name":" ","cdIds":["sA"],"style":{"displayMode":"tiled"}},)"
       R"("selGroup_b":{"name":"","cdIds":["sB"],"style":{}},)"
       R"("selGroup_c":{"name":null,"cdIds":["sC"],"style":null},)"
       R"("selGroup_d":{"cdIds":["sD"]},)"
       R"("selGroup_e":{"name":" 筛选 ","cdIds":["sE"],"style":{"showTitle":true}},)"
       R"("selGroup_f":{"name":"组名","cdIds":["sF"],"style":{"name":"样式名","showTitle":true}}}})",
       answers({"n1"}, {"sA", "sB", "sC", "sD", "sE", "sF"})},
      // Canvas selector groups: a tab character, an empty and a null name, and an
      // entry name beside a style title.
      {"nCanvas",
       R"({"layout":[{"i":"selGroup_c1","x":0,"y":0,"w":12,"h":2},{"i":"selGroup_c2","x":0,"y":2,"w":12,"h":2},)"
       R"({"i":"selGroup_c3","x":0,"y":4,"w":12,"h":2},{"i":"selGroup_c4","x":0,"y":6,"w":12,"h":2}],)"
       R"("layoutItemMap":{"selGroup_c1":{"name":"\t","style":{},"layout":[{"i":"sG","x":0,"y":0,"w":3,"h":1}]},)"
       R"("selGroup_c2":{"name":"","style":{"displayMode":"dropdown"},"layout":[{"i":"sH","x":0,"y":0,"w":3,"h":1}]},)"
       R"("selGroup_c3":{"name":null,"layout":[{"i":"sI","x":0,"y":0,"w":3,"h":1}]},)"
       R"("selGroup_c4":{"name":"名","style":{"title":"标题"},"layout":[{"i":"sJ","x":0,"y":0,"w":3,"h":1}]}}})",
       answers({}, {"sG", "sH", "sI", "sJ"})},
      // Card groups and area titles with blank, empty, null and absent
      // names in the entry and in the style.
      {"nGroups",
       R"({"layout":[{"i":"cardGroup_g1","x":0,"y":0,"w":6,"h":5},{"i":"cardGroup_g2","x":6,"y":0,"w":6,"h":5},)"
       R"({"i":"cardGroup_g3","x":0,"y":5,"w":6,"h":5},{"i":"cardGroup_g4","x":6,"y":5,"w":6,"h":5},)"
       R"({"i":"areaTitle_t1","x":0,"y":10,"w":12,"h":1},{"i":"areaTitle_t2","x":0,"y":11,"w":12,"h":1},)"
       R"({"i":"areaTitle_t3","x":0,"y":12,"w":12,"h":1},{"i":"areaTitle_t4","x":0,"y":13,"w":12,"h":1}],)"
       R"("layoutItemMap":{"cardGroup_g1":{"name":" ","style":{"name":" "},"layout":[{"i":"n1","x":0,"y":0,"w":12,"h":4}]},)"
       R"("cardGroup_g2":{"name":"","style":{"name":"","title":""},"layout":[{"i":"n2","x":0,"y":0,"w":12,"h":4}]},)"
       R"("cardGroup_g3":{"name":null,"style":{"name":null,"showTitle":true},"layout":[{"i":"n3","x":0,"y":0,"w":12,"h":4}]},)"
       R"("cardGroup_g4":{"layout":[{"i":"n4","x":0,"y":0,"w":12,"h":4}]},)"
       R"("areaTitle_t1":{"name":" ","style":{"name":" "}},"areaTitle_t2":{"name":"","style":{"name":""}},)"
       R"("areaTitle_t3":{"name":null,"style":null},"areaTitle_t4":{}}})",
       answers({"n1", "n2", "n3", "n4"})},
      // Tabs with a blank title and an empty tabId, panels with a blank,
      // an empty, a null and an absent name.
      {"nTabs",
       R"({"layout":[{"i":"tab_x","x":0,"y":0,"w":12,"h":6},{"i":"tab_y","x":0,"y":6,"w":12,"h":6}],)"
       R"("tabMap":{"tab_x":{"tabId":"tab_x","style":{"title":" ","name":""},"panelStyle":{},"layoutItemMap":{},)"
       R"("panelList":[{"i":"panel_1","name":" ","layout":[{"i":"n1","x":0,"y":0,"w":12,"h":4}]},)"
       R"({"i":"panel_2","name":"","layout":[{"i":"n2","x":0,"y":0,"w":12,"h":4}]},)"
       R"({"i":"panel_3","name":null,"layout":[{"i":"n3","x":0,"y":0,"w":12,"h":4}]},)"
       R"({"i":"panel_4","layout":[{"i":"n4","x":0,"y":0,"w":12,"h":4}]}]},)"
       R"("tab_y":{"tabId":"","style":null,"panelList":[{"i":"panel_5","name":"面","layout":[{"i":"n5","x":0,"y":0,"w":12,"h":4}]}]}}})",
       answers({"n1", "n2", "n3", "n4", "n5"})},
  };
}

class CheckoutStoredFormsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.routeImport();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    for (const StoredPage& p : storedPages()) {
      fake_.writeCheckoutFixture("pages", p.id, pageAnswer(p));
      for (const auto& [id, answer] : p.cards) fake_.writeCheckoutFixture("cards", id, answer);
    }
    stdfs::create_directories(fake_.workDir());
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string dir(const std::string& id) const { return fake_.workDir() + "/" + id; }

  std::vector<std::string> summary(const std::string& id) { return diffMatchingPreview(fake_, dir(id)); }
  json::Value published(const std::string& id) { return publishedPage(fake_, dir(id), id); }

  FakeServer fake_;
};

const StoredPage& page(const std::string& id) {
  static const std::vector<StoredPage> pages = storedPages();
  for (const StoredPage& p : pages) {
    if (p.id == id) return p;
  }
  throw std::runtime_error("no page " + id);
}

TEST_F(CheckoutStoredFormsE2E, EveryStoredFormChecksOutAndPublishesAsStored) {
  for (const StoredPage& p : storedPages()) {
    SCOPED_TRACE(p.id);
    RunOutput r = run({"checkout", p.id, "-d", dir(p.id)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(summary(p.id), std::vector<std::string>{});
    expectSamePage(storedPageOf(pageAnswer(p)), published(p.id), p.id);
  }
}

// The files made from card IDs with a point or Chinese letters stay plain
// names in their folders, and the IDs reach page.js as they are.
TEST_F(CheckoutStoredFormsE2E, CardIDsOfAnyLettersNameFilesInTheirFolders) {
  RunOutput r = run({"checkout", "fIds", "-d", dir("fIds")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string d = dir("fIds");
  for (const char* rel : {".tarnvue/base/cards/c.v2.json", ".tarnvue/raw/cards/c.v2.response.json",
                                 ".tarnvue/base/cards/c销售.json", ".tarnvue/raw/cards/c销售.response.json",
                                 "charts/c.v2.js", "charts/c.v2.html", "charts/c.v2.css", "card_01_c.v2.js",
                                 "card_02_c销售.js"}) {
    EXPECT_TRUE(stdfs::is_regular_file(d + "/" + rel)) << rel;
  }
  const std::string pageJS = FakeServer::readFile(d + "/page.js");
  EXPECT_NE(pageJS.find(R"(.placeCard("c.v2", 0, 0, 6, 6))"), std::string::npos) << pageJS;
  EXPECT_NE(pageJS.find(R"(.placeCard("c销售", 6, 0, 12, 6))"), std::string::npos) << pageJS;
  const std::string manifest = FakeServer::readFile(d + "/.tarnvue/manifest.json");
  EXPECT_NE(manifest.find(R"("c.v2",)"), std::string::npos) << manifest;
  // The checkout folder is read back whole by a second checkout over it.
  RunOutput again = run({"checkout", "fIds", "-d", d, "--overwrite"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  RunOutput refresh = run({"checkout", "fIds", "-d", d, "--refresh-base"});
  EXPECT_EQ(refresh.exitCode, 0) << refresh.err;
}

// One edit publishes exactly that edit; every other stored form stays.
TEST_F(CheckoutStoredFormsE2E, OneEditPublishesExactlyThatEdit) {
  struct Edit {
    std::string page, from, to;
    std::vector<std::string> changes;
    // The stored meta after the edit.
    std::string meta;
  };
  const std::vector<Edit> edits = {
      {"fAnon", R"(.placeCard("k1", 0, 4, 12, 6))", R"(.placeCard("k1", 0, 4, 12, 8))",
       {"replace page.meta.layout[2].h 6 8"},
       R"({"layout":[{"x":0,"y":0,"w":12,"h":2,"moved":false},{"i":null,"x":0,"y":2,"w":6,"h":2},)"
       R"({"i":"k1","x":0,"y":4,"w":12,"h":8},{"i":"cardGroup_g1","x":0,"y":10,"w":12,"h":5}],)"
       R"("layoutItemMap":{"cardGroup_g1":{"name":"组","style":{"showTitle":true},)"
       R"("layout":[{"i":"k2","x":0,"y":0,"w":6,"h":4},{"i":null,"x":6,"y":0,"w":6,"h":4,"static":true}]}}})"},
      // The anonymous item's own height, edited alone.
      {"fAnon", R"(.placeCard("", 0, 2, 6, 2))", R"(.placeCard("", 0, 2, 6, 3))",
       {"replace page.meta.layout[1].h 2 3"},
       R"({"layout":[{"x":0,"y":0,"w":12,"h":2,"moved":false},{"i":null,"x":0,"y":2,"w":6,"h":3},)"
       R"({"i":"k1","x":0,"y":4,"w":12,"h":6},{"i":"cardGroup_g1","x":0,"y":10,"w":12,"h":5}],)"
       R"("layoutItemMap":{"cardGroup_g1":{"name":"组","style":{"showTitle":true},)"
       R"("layout":[{"i":"k2","x":0,"y":0,"w":6,"h":4},{"i":null,"x":6,"y":0,"w":6,"h":4,"static":true}]}}})"},
      {"fNull", R"(.setLayoutSetting({"cardMargin":8}))", R"(.setLayoutSetting({"cardMargin":12}))",
       {"replace page.meta.layoutSetting.cardMargin 8 12"}, R"({"layout":null,"layoutSetting":{"cardMargin":12}})"},
      // A reordered filter panel changes at each index that holds another ID.
      {"fFilter", R"(.setFilterLayout(["sregion00000000000000001","s.region2"]))",
       R"(.setFilterLayout(["s.region2","sregion00000000000000001"]))",
       {"replace page.meta.filterLayout[0] \"sregion00000000000000001\" \"s.region2\"",
        "replace page.meta.filterLayout[1] \"s.region2\" \"sregion00000000000000001\""},
       R"({"layout":[{"i":"k5","x":0,"y":0,"w":12,"h":6}],"filterLayout":["s.region2","sregion00000000000000001"]})"},
      {"fIds", R"(.placeCard("c销售", 6, 0, 12, 6))", R"(.placeCard("c销售", 6, 0, 12, 9))",
       {"replace page.meta.layout[1].h 6 9"},
       R"({"layout":[{"i":"c.v2","x":0.0,"y":0,"w":6.00,"h":6},{"i":"c销售","x":6,"y":0,"w":1.2e1,"h":9}]})"},
      // A name the script sets publishes as set, and only that name changes.
      {"nFilter", R"(createSelectorGroup("selGroup_a"))", R"(createSelectorGroup("地区"))",
       {"replace page.meta.layoutItemMap.selGroup_a.name \" \" \"地区\""},
       replaceOnce(page("nFilter").meta, R"("name":" ","cdIds")", R"("name":"地区","cdIds")")},
      {"nFilter", R"(createSelectorGroup("selGroup_d"))", R"(createSelectorGroup("城市"))",
       {"add page.meta.layoutItemMap.selGroup_d.name \"城市\""},
       replaceOnce(page("nFilter").meta, R"({"cdIds":["sD"]})", R"({"cdIds":["sD"],"name":"城市"})")},
      {"nFilter", R"(createSelectorGroup("样式名"))", R"(createSelectorGroup("新组"))",
       {"replace page.meta.layoutItemMap.selGroup_f.name \"组名\" \"新组\""},
       replaceOnce(page("nFilter").meta, R"("name":"组名")", R"("name":"新组")")},
      {"nCanvas", R"(createSelectorGroup("selGroup_c2"))", R"(createSelectorGroup("区域"))",
       {"replace page.meta.layoutItemMap.selGroup_c2.name \"\" \"区域\""},
       replaceOnce(page("nCanvas").meta, R"("name":"","style")", R"("name":"区域","style")")},
      {"nTabs", R"(.addPanel(" ", function)", R"(.addPanel("第一", function)",
       {"replace page.meta.tabMap.tab_x.panelList[0].name \" \" \"第一\""},
       replaceOnce(page("nTabs").meta, R"("name":" ","layout")", R"("name":"第一","layout")")},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.page + ": " + e.to);
    stdfs::remove_all(dir(e.page));
    RunOutput r = run({"checkout", e.page, "-d", dir(e.page)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string path = dir(e.page) + "/page.js";
    const std::string js = FakeServer::readFile(path);
    ASSERT_NE(js.find(e.from), std::string::npos) << js;
    FakeServer::writeFile(path, replaceOnce(js, e.from, e.to));
    EXPECT_EQ(summary(e.page), e.changes);
    StoredPage want = page(e.page);
    want.meta = e.meta;
    expectSamePage(storedPageOf(pageAnswer(want)), published(e.page), e.page);
  }
}

}  // namespace
}  // namespace tv::e2e
