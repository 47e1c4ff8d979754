// End-to-end round trips through the binary and the stand-in over pages
// whose layout components are stored with names the page script cannot
// write back as they are: blank, empty, null or absent names of selector
// groups (in the filter panel and on the canvas), card groups, area titles,
// tabs and tab panels, names with white space around them, and entry names
// beside a style name or title. Each checks out, gives the same empty
// summary under diff and preview, and publishes the page the server stored;
// a rename publishes exactly that name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json.h"
#include "e2e/checkout_example.h"
#include "e2e/checkout_round_trip.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

struct StoredPage {
  std::string id;
  std::string meta;
  std::vector<std::string> charts;
  std::vector<std::string> selectors;
};

std::string pageAnswer(const StoredPage& p) {
  std::string list;
  for (const auto* ids : {&p.charts, &p.selectors}) {
    for (const std::string& c : *ids) list += std::string(list.empty() ? "" : ",") + R"({"cdId":")" + c + R"(","name":"n"})";
  }
  return R"({"result":"ok","response":{"pgId":")" + p.id + R"(","name":"名页 )" + p.id + R"(","pgType":0,"meta":)" +
         p.meta + R"(,"cards":[)" + list + "]}}";
}

std::vector<StoredPage> storedPages() {
  return {
      // Filter-panel selector groups: a blank, an empty, a null and an
      // absent name, one with white space around it, and one beside a
      // style name.
      {"nFilter",
       R"({"layout":[{"i":"k1","x":0,"y":0,"w":12,"h":6}],)"
       R"("filterLayout":["selGroup_a","selGroup_b","selGroup_c","selGroup_d","selGroup_e","selGroup_f"],)"
       R"("layoutItemMap":{"selGroup_a":{"name":" ","cdIds":["sA"],"style":{"displayMode":"tiled"}},)"
       R"("selGroup_b":{"name":"","cdIds":["sB"],"style":{}},)"
       R"("selGroup_c":{"name":null,"cdIds":["sC"],"style":null},)"
       R"("selGroup_d":{"cdIds":["sD"]},)"
       R"("selGroup_e":{"name":" 筛选 ","cdIds":["sE"],"style":{"showTitle":true}},)"
       R"("selGroup_f":{"name":"组名","cdIds":["sF"],"style":{"name":"样式名","showTitle":true}}}})",
       {"k1"},
       {"sA", "sB", "sC", "sD", "sE", "sF"}},
      // Canvas selector groups: a tab, an empty and a null name, and an
      // entry name beside a style title.
      {"nCanvas",
       R"({"layout":[{"i":"selGroup_c1","x":0,"y":0,"w":12,"h":2},{"i":"selGroup_c2","x":0,"y":2,"w":12,"h":2},)"
       R"({"i":"selGroup_c3","x":0,"y":4,"w":12,"h":2},{"i":"selGroup_c4","x":0,"y":6,"w":12,"h":2}],)"
       R"("layoutItemMap":{"selGroup_c1":{"name":"\t","style":{},"layout":[{"i":"sG","x":0,"y":0,"w":3,"h":1}]},)"
       R"("selGroup_c2":{"name":"","style":{"displayMode":"dropdown"},"layout":[{"i":"sH","x":0,"y":0,"w":3,"h":1}]},)"
       R"("selGroup_c3":{"name":null,"layout":[{"i":"sI","x":0,"y":0,"w":3,"h":1}]},)"
       R"("selGroup_c4":{"name":"名","style":{"title":"标题"},"layout":[{"i":"sJ","x":0,"y":0,"w":3,"h":1}]}}})",
       {},
       {"sG", "sH", "sI", "sJ"}},
      // Card groups and area titles with blank, empty, null and absent
      // names in the entry and in the style.
      {"nGroups",
       R"({"layout":[{"i":"cardGroup_g1","x":0,"y":0,"w":6,"h":5},{"i":"cardGroup_g2","x":6,"y":0,"w":6,"h":5},)"
       R"({"i":"cardGroup_g3","x":0,"y":5,"w":6,"h":5},{"i":"cardGroup_g4","x":6,"y":5,"w":6,"h":5},)"
       R"({"i":"areaTitle_t1","x":0,"y":10,"w":12,"h":1},{"i":"areaTitle_t2","x":0,"y":11,"w":12,"h":1},)"
       R"({"i":"areaTitle_t3","x":0,"y":12,"w":12,"h":1},{"i":"areaTitle_t4","x":0,"y":13,"w":12,"h":1}],)"
       R"("layoutItemMap":{"cardGroup_g1":{"name":" ","style":{"name":" "},"layout":[{"i":"k1","x":0,"y":0,"w":12,"h":4}]},)"
       R"("cardGroup_g2":{"name":"","style":{"name":"","title":""},"layout":[{"i":"k2","x":0,"y":0,"w":12,"h":4}]},)"
       R"("cardGroup_g3":{"name":null,"style":{"name":null,"showTitle":true},"layout":[{"i":"k3","x":0,"y":0,"w":12,"h":4}]},)"
       R"("cardGroup_g4":{"layout":[{"i":"k4","x":0,"y":0,"w":12,"h":4}]},)"
       R"("areaTitle_t1":{"name":" ","style":{"name":" "}},"areaTitle_t2":{"name":"","style":{"name":""}},)"
       R"("areaTitle_t3":{"name":null,"style":null},"areaTitle_t4":{}}})",
       {"k1", "k2", "k3", "k4"},
       {}},
      // Tabs with a blank title and an empty tabId, panels with a blank,
      // an empty, a null and an absent name.
      {"nTabs",
       R"({"layout":[{"i":"tab_x","x":0,"y":0,"w":12,"h":6},{"i":"tab_y","x":0,"y":6,"w":12,"h":6}],)"
       R"("tabMap":{"tab_x":{"tabId":"tab_x","style":{"title":" ","name":""},"panelStyle":{},"layoutItemMap":{},)"
       R"("panelList":[{"i":"panel_1","name":" ","layout":[{"i":"k1","x":0,"y":0,"w":12,"h":4}]},)"
       R"({"i":"panel_2","name":"","layout":[{"i":"k2","x":0,"y":0,"w":12,"h":4}]},)"
       R"({"i":"panel_3","name":null,"layout":[{"i":"k3","x":0,"y":0,"w":12,"h":4}]},)"
       R"({"i":"panel_4","layout":[{"i":"k4","x":0,"y":0,"w":12,"h":4}]}]},)"
       R"("tab_y":{"tabId":"","style":null,"panelList":[{"i":"panel_5","name":"面","layout":[{"i":"k5","x":0,"y":0,"w":12,"h":4}]}]}}})",
       {"k1", "k2", "k3", "k4", "k5"},
       {}},
  };
}

const StoredPage& storedPage(const std::string& id) {
  static const std::vector<StoredPage> pages = storedPages();
  for (const StoredPage& p : pages) {
    if (p.id == id) return p;
  }
  throw std::runtime_error("no page " + id);
}

class CheckoutComponentNamesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.routeImport();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    for (const StoredPage& p : storedPages()) {
      fake_.writeCheckoutFixture("pages", p.id, pageAnswer(p));
      for (const std::string& c : p.charts) fake_.writeCheckoutFixture("cards", c, storedBarChart(c));
      for (const std::string& s : p.selectors) fake_.writeCheckoutFixture("cards", s, storedRegionSelector(s));
    }
    stdfs::create_directories(fake_.workDir());
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string dir(const std::string& id) const { return fake_.workDir() + "/" + id; }

  std::vector<std::string> summary(const std::string& id) { return diffMatchingPreview(fake_, dir(id)); }
  json::Value published(const std::string& id) { return publishedPage(fake_, dir(id), id); }

  FakeServer fake_;
};

TEST_F(CheckoutComponentNamesE2E, StoredNamesPublishAsStored) {
  for (const StoredPage& p : storedPages()) {
    SCOPED_TRACE(p.id);
    RunOutput r = run({"checkout", p.id, "-d", dir(p.id)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(summary(p.id), std::vector<std::string>{});
    expectSamePage(storedPageOf(pageAnswer(p)), published(p.id), p.id);
  }
}

// A name the script sets publishes as set, and only that name changes.
TEST_F(CheckoutComponentNamesE2E, RenamePublishesExactlyThatName) {
  struct Rename {
    std::string page, from, to;
    std::vector<std::string> changes;
    std::string storedFrom, storedTo;  // the stored meta's text before and after the rename
  };
  const std::vector<Rename> renames = {
      {"nFilter", R"(createSelectorGroup("selGroup_a"))", R"(createSelectorGroup("地区"))",
       {"replace page.meta.layoutItemMap.selGroup_a.name \" \" \"地区\""}, R"("name":" ","cdIds":["sA"])",
       R"("name":"地区","cdIds":["sA"])"},
      {"nFilter", R"(createSelectorGroup("selGroup_d"))", R"(createSelectorGroup("城市"))",
       {"add page.meta.layoutItemMap.selGroup_d.name \"城市\""}, R"({"cdIds":["sD"]})",
       R"({"cdIds":["sD"],"name":"城市"})"},
      {"nFilter", R"(createSelectorGroup("样式名"))", R"(createSelectorGroup("新组"))",
       {"replace page.meta.layoutItemMap.selGroup_f.name \"组名\" \"新组\""}, R"("name":"组名")", R"("name":"新组")"},
      {"nCanvas", R"(createSelectorGroup("selGroup_c2"))", R"(createSelectorGroup("区域"))",
       {"replace page.meta.layoutItemMap.selGroup_c2.name \"\" \"区域\""}, R"("name":"","style":{"displayMode")",
       R"("name":"区域","style":{"displayMode")"},
      {"nTabs", R"(.addPanel(" ", function)", R"(.addPanel("第一", function)",
       {"replace page.meta.tabMap.tab_x.panelList[0].name \" \" \"第一\""}, R"("i":"panel_1","name":" ")",
       R"("i":"panel_1","name":"第一")"},
  };
  for (const Rename& e : renames) {
    SCOPED_TRACE(e.page + ": " + e.to);
    stdfs::remove_all(dir(e.page));
    RunOutput r = run({"checkout", e.page, "-d", dir(e.page)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string path = dir(e.page) + "/page.js";
    const std::string js = FakeServer::readFile(path);
    ASSERT_NE(js.find(e.from), std::string::npos) << js;
    FakeServer::writeFile(path, replaceOnce(js, e.from, e.to));
    EXPECT_EQ(summary(e.page), e.changes);
    StoredPage want = storedPage(e.page);
    ASSERT_NE(want.meta.find(e.storedFrom), std::string::npos);
    want.meta = replaceOnce(want.meta, e.storedFrom, e.storedTo);
    expectSamePage(storedPageOf(pageAnswer(want)), published(e.page), e.page);
  }
}

}  // namespace
}  // namespace tv::e2e
