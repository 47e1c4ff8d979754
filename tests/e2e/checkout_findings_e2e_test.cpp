// End-to-end round trips through the binary and the stand-in over pages
// whose stored values the builder's checks refuse: filter-panel entries
// that are stale, doubled or placed on the canvas too, a canvas selector
// also in a filter group, display modes outside the builder's two, grid
// items without size or out of the grid, a card placed in two lists, and
// attached cards of five kinds with findings of their own. Each checks
// out, shows the same empty summary in diff and preview and publishes the
// page as stored; one edit (a size, a place, a card's name) publishes
// exactly that edit, and the values the script writes or changes are
// still judged as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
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

const std::string kSelector = "sregion00000000000000001";

std::string pageAnswer(const std::string& id, const std::string& meta, const std::vector<std::string>& cards) {
  std::string list;
  for (const std::string& c : cards) list += std::string(list.empty() ? "" : ",") + R"({"cdId":")" + c + R"(","name":"n"})";
  return R"({"result":"ok","response":{"pgId":")" + id + R"(","name":"存页 )" + id + R"(","pgType":0,"meta":)" + meta +
         R"(,"cards":[)" + list + "]}}";
}

// Attached cards of five kinds, each with findings the server let stand.
const std::map<std::string, std::string> kKindCards = {
    {"kList",
     R"({"result":"ok","response":{"cdId":"kList","name":"列表","cdType":7,"dsId":"ds_sales",)"
     R"("content":{"chartType":"LIST_VIEW","dsId":"ds_sales","meta":{"chartMain":{"zoneData":{}}}}}})"},
    {"kDupont", R"({"result":"ok","response":{"cdId":"kDupont","name":"杜邦","cdType":9,"content":{"meta":{"layoutType":"DU_PONT"}}}})"},
    {"kMetric",
     R"({"result":"ok","response":{"cdId":"kMetric","name":"指标","cdType":13,"dsId":"ds_sales",)"
     R"("content":{"chartType":"KPI_CARD","metricIds":["m1"],"meta":{"chartMain":{"zoneData":{}}}}}})"},
    {"kNull",
     R"({"result":"ok","response":{"cdId":"kNull","name":"空","cdType":0,"dsId":null,"description":null,)"
     R"("content":{"chartType":"BASIC_BAR","dsId":null,"meta":{"chartMain":{"zoneData":{},"zoneInfo":null},"summary":null},)"
     R"("dsInfo":null,"settings":null}}})"},
    {"kCustom",
     R"({"result":"ok","response":{"cdId":"kCustom","name":"自定义","cdType":10,"dsId":"ds_sales",)"
     R"("content":{"dsId":"ds_sales","meta":{"chartMain":{"zoneData":{}}}}}})"},
};

struct StoredPage {
  std::string id;
  std::string meta;
  std::vector<std::string> cards;
};

std::vector<StoredPage> storedPages() {
  const std::string s = kSelector;
  return {
      // A selector deleted since, still in the filter panel's list.
      {"fStale", R"({"layout":[{"i":"k1","x":0,"y":0,"w":12,"h":6}],"filterLayout":["sGone000000000000000001",")" + s + R"("]})",
       {"k1", s}},
      // The same entry twice.
      {"fDouble", R"({"layout":[{"i":"k1","x":0,"y":0,"w":12,"h":6}],"filterLayout":[")" + s + R"(",")" + s + R"("]})",
       {"k1", s}},
      // A selector in the filter panel and on the canvas.
      {"fRoot",
       R"({"layout":[{"i":"k1","x":0,"y":0,"w":12,"h":6},{"i":")" + s + R"(","x":0,"y":6,"w":3,"h":1}],"filterLayout":[")" + s +
           R"("]})",
       {"k1", s}},
      // A canvas selector also in a filter-panel group.
      {"fCanvasGroup",
       R"({"layout":[{"i":"k1","x":0,"y":0,"w":12,"h":6},{"i":")" + s + R"(","x":0,"y":6,"w":3,"h":1}],)"
       R"("filterLayout":["selGroup_f1"],"layoutItemMap":{"selGroup_f1":{"name":"筛","cdIds":[")" + s + R"("],"style":{}}}})",
       {"k1", s}},
      // Display modes outside the builder's two, on the canvas and in the panel.
      {"fModeCanvas",
       R"({"layout":[{"i":"selGroup_c1","x":0,"y":0,"w":12,"h":2}],"layoutItemMap":{"selGroup_c1":{"name":"c",)"
       R"("layout":[{"i":")" + s + R"(","x":0,"y":0,"w":3,"h":1}],"style":{"displayMode":"list"}}}})",
       {s}},
      {"fModePanel",
       R"({"layout":[{"i":"k1","x":0,"y":0,"w":12,"h":6}],"filterLayout":["selGroup_f1"],)"
       R"("layoutItemMap":{"selGroup_f1":{"name":"筛","cdIds":[")" + s + R"("],"style":{"displayMode":"grid"}}}})",
       {"k1", s}},
      // Items stored without a size, or without a height only.
      {"fNoSize", R"({"layout":[{"i":"k1","x":0,"y":0},{"i":"k2","x":0,"y":6,"w":12}]})", {"k1", "k2"}},
      // An item out of the grid.
      {"fOut", R"({"layout":[{"i":"k1","x":48,"y":0,"w":24,"h":6}]})", {"k1"}},
      // A card on the canvas and in a card group.
      {"fTwice",
       R"({"layout":[{"i":"k1","x":0,"y":0,"w":6,"h":6},{"i":"cardGroup_g1","x":0,"y":6,"w":12,"h":6}],)"
       R"("layoutItemMap":{"cardGroup_g1":{"name":"g","style":{},"layout":[{"i":"k1","x":0,"y":0,"w":6,"h":4}]}}})",
       {"k1"}},
      // A stored card gone since and an area title without a style, on the
      // canvas; a stale filter entry beside a filter-panel group stored
      // without a name and with the panel's display mode.
      {"fLoose",
       R"({"layout":[{"i":"k1","x":0,"y":0,"w":12,"h":6},{"i":"kLost","x":0,"y":6,"w":4,"h":2},)"
       R"({"i":"areaTitle_n1","x":4,"y":6,"w":8,"h":1}],"filterLayout":["sOld00000000000000000001","selGroup_q1"],)"
       R"("layoutItemMap":{"selGroup_q1":{"cdIds":[")" + s + R"("],"style":{"displayMode":"grid"}},)"
       R"("areaTitle_n1":{"name":"题","style":null}}})",
       {"k1", s}},
      // Attached cards of five kinds.
      {"fKinds",
       R"({"layout":[{"i":"kList","x":0,"y":0,"w":6,"h":4},{"i":"kDupont","x":6,"y":0,"w":6,"h":4},)"
       R"({"i":"kMetric","x":0,"y":4,"w":6,"h":4},{"i":"kNull","x":6,"y":4,"w":6,"h":4},{"i":"kCustom","x":0,"y":8,"w":6,"h":4}]})",
       {"kList", "kDupont", "kMetric", "kNull", "kCustom"}},
  };
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

const StoredPage& storedPage(const std::string& id) {
  static const std::vector<StoredPage> pages = storedPages();
  for (const StoredPage& p : pages) {
    if (p.id == id) return p;
  }
  return pages.front();
}

json::Value storedRecord(const std::string& id) {
  const StoredPage& p = storedPage(id);
  auto v = json::parse(pageAnswer(p.id, p.meta, p.cards));
  return v ? v->get("response")->clone() : json::Value();
}


class CheckoutFindingsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.routePageTree(R"({"nodes":[{"id":"dRoot","name":"根目录","isPage":false}]})");
    fake_.routeImport();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    fake_.writeCheckoutFixture("cards", kSelector, FakeServer::readFile(kCheckoutExample + "cards/" + kSelector + ".json"));
    for (const StoredPage& p : storedPages()) {
      fake_.writeCheckoutFixture("pages", p.id, pageAnswer(p.id, p.meta, p.cards));
      for (const std::string& c : p.cards) {
        if (c == kSelector) continue;
        auto kind = kKindCards.find(c);
        fake_.writeCheckoutFixture("cards", c, kind != kKindCards.end() ? kind->second : storedBarChart(c));
      }
    }
    stdfs::create_directories(fake_.workDir());
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string dir(const std::string& id) const { return fake_.workDir() + "/" + id; }

  void checkout(const std::string& id) {
    RunOutput r = run({"checkout", id, "-d", dir(id)});
    ASSERT_EQ(r.exitCode, 0) << id << ": " << r.err;
  }
  // Replaces one text of a script of the project.
  void edit(const std::string& id, const std::string& script, const std::string& from, const std::string& to) {
    const std::string path = dir(id) + "/" + script;
    const std::string js = FakeServer::readFile(path);
    ASSERT_NE(js.find(from), std::string::npos) << js;
    FakeServer::writeFile(path, replaceOnce(js, from, to));
  }

  // diff's changes; preview must show the same summary and pass.
  std::vector<std::string> summary(const std::string& id) { return diffMatchingPreview(fake_, dir(id)); }

  // Publishes the project; the resources of the uploaded package by ID.
  std::map<std::string, json::Value> publish(const std::string& id) {
    fake_.clearLog();
    RunOutput r = run({"publish", dir(id), "--allow-overwrite"});
    EXPECT_EQ(r.exitCode, 0) << id << ": " << r.err;
    return resources(lastUploadedPackage(fake_));
  }

  std::map<std::string, json::Value> packed(const std::string& id) {
    const std::string zip = fake_.workDir() + "/" + id + ".zip";
    RunOutput r = run({"pack", dir(id), "-o", zip});
    EXPECT_EQ(r.exitCode, 0) << id << ": " << r.err;
    return resources(testsupport::readBytes(zip));
  }

  // The page and card records of a package by their IDs.
  static std::map<std::string, json::Value> resources(const std::string& zipBytes) {
    PackageResources found = packageResources(zipBytes);
    found.pages.merge(found.cards);
    return std::move(found.pages);
  }

  FakeServer fake_;
};

TEST_F(CheckoutFindingsE2E, EveryStoredShapeChecksOutAndPublishesAsStored) {
  for (const StoredPage& p : storedPages()) {
    RunOutput r = run({"checkout", p.id, "-d", dir(p.id)});
    EXPECT_EQ(r.exitCode, 0) << p.id << ": " << r.err;
    if (r.exitCode != 0) continue;
    // Each finding about a stored value is listed once, as inherited.
    EXPECT_NE(r.err.find("Inherited from checkout base"), std::string::npos) << p.id << ": " << r.err;
    EXPECT_EQ(r.err.find("✗"), std::string::npos) << p.id << ": " << r.err;
    EXPECT_EQ(summary(p.id), std::vector<std::string>{}) << p.id;
    std::map<std::string, json::Value> uploaded = publish(p.id);
    expectSamePage(storedRecord(p.id), uploaded[p.id], p.id);
  }
}

// The messages name what the page script calls, never an internal list.
TEST_F(CheckoutFindingsE2E, InheritedFindingsNameWhatTheyAreAbout) {
  RunOutput r = run({"checkout", "fStale", "-d", dir("fStale")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("filterLayoutOps"), std::string::npos) << r.err;
  r = run({"checkout", "fModeCanvas", "-d", dir("fModeCanvas")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("  ⚠ [page:存页 fModeCanvas] selectorGroup[0:selGroup_c1] style.displayMode must be tiled or "
                       "dropdown."),
            std::string::npos)
      << r.err;
}

// Where the page check and payload validation both find a stored value, or
// payload validation finds it twice, it is listed once, by the first
// finding about it; checkout and preview list the same lines.
TEST_F(CheckoutFindingsE2E, EachStoredValueIsListedOnce) {
  const std::map<std::string, std::vector<std::string>> want = {
      {"fCanvasGroup",
       {"  ⚠ [page:存页 fCanvasGroup] Selector 'sregion00000000000000001' is placed in both layout and "
        "filterSelectorGroup 'selGroup_f1' cdIds[0]",
        "  ⚠ [page] layoutItemMap[selGroup_f1].style.displayMode must be tiled or dropdown"}},
      {"fModePanel",
       {"  ⚠ [page:存页 fModePanel] filterSelectorGroup[0:selGroup_f1] style.displayMode must be tiled or dropdown."}},
      {"fTwice",
       {"  ⚠ [page:存页 fTwice] Card 'k1' is placed in multiple layouts: root layout item[0] and cardGroup "
        "'cardGroup_g1' layout item[0]"}},
      {"fLoose",
       {"  ⚠ [page:存页 fLoose] filterSelectorGroup[0:selGroup_q1] style.displayMode must be tiled or dropdown.",
        "  ⚠ [page:存页 fLoose] root layout item[1] references unknown layout card id 'kLost'",
        "  ⚠ [page] layout item[2] references unknown areaTitle ID 'areaTitle_n1'",
        "  ⚠ [page] layoutItemMap[selGroup_q1].name is required",
        "  ⚠ [page] filterLayout[0] references unknown selector ID 'sOld00000000000000000001'"}},
  };
  auto pageLines = [](const std::string& err) {
    std::vector<std::string> out;
    for (const std::string& line : splitLines(err)) {
      if (line.starts_with("  ⚠ [page")) out.push_back(line);
    }
    return out;
  };
  for (const auto& [id, lines] : want) {
    RunOutput r = run({"checkout", id, "-d", dir(id)});
    ASSERT_EQ(r.exitCode, 0) << id << ": " << r.err;
    EXPECT_EQ(pageLines(r.err), lines) << id << ": " << r.err;
    RunOutput p = run({"preview", dir(id)});
    ASSERT_EQ(p.exitCode, 0) << id << ": " << p.err;
    EXPECT_EQ(pageLines(p.err), lines) << id << ": " << p.err;
  }
}

// One edit publishes exactly that edit; the stored values beside it stay
// inherited.
TEST_F(CheckoutFindingsE2E, OneEditPublishesExactlyThatEdit) {
  // The height of an item stored at x 48, w 24.
  checkout("fOut");
  edit("fOut", "page.js", R"(.placeCard("k1", 48, 0, 24, 6))", R"(.placeCard("k1", 48, 0, 24, 8))");
  EXPECT_EQ(summary("fOut"), std::vector<std::string>{"replace page.meta.layout[0].h 6 8"});
  json::Value want = storedRecord("fOut");
  want.get("meta")->get("layout")->asArray()[0].asObject().set("h", json::Value(8));
  expectSamePage(want, publish("fOut")["fOut"], "fOut h");

  // One of the two places of a card, moved within its list.
  checkout("fTwice");
  edit("fTwice", "page.js", R"(.placeCard("k1", 0, 0, 6, 4))", R"(.placeCard("k1", 6, 0, 6, 4))");
  EXPECT_EQ(summary("fTwice"), std::vector<std::string>{"replace page.meta.layoutItemMap.cardGroup_g1.layout[0].x 0 6"});
  want = storedRecord("fTwice");
  want.get("meta")->get("layoutItemMap")->get("cardGroup_g1")->get("layout")->asArray()[0].asObject().set(
      "x", json::Value(6));
  expectSamePage(want, publish("fTwice")["fTwice"], "fTwice move");

  // The size of an item stored without one.
  checkout("fNoSize");
  edit("fNoSize", "page.js", R"(.placeCard("k2", 0, 6, 12, 0))", R"(.placeCard("k2", 0, 6, 12, 4))");
  EXPECT_EQ(summary("fNoSize"), std::vector<std::string>{"add page.meta.layout[1].h 4"});
  want = storedRecord("fNoSize");
  want.get("meta")->get("layout")->asArray()[1].asObject().set("h", json::Value(4));
  expectSamePage(want, publish("fNoSize")["fNoSize"], "fNoSize h");
}

// Renaming an attached card of each kind publishes the new name and
// nothing else; its findings stay inherited.
TEST_F(CheckoutFindingsE2E, RenamedAttachedCardsPublishOnlyTheName) {
  checkout("fKinds");
  const std::map<std::string, json::Value> before = packed("fKinds");
  std::vector<std::string> scripts;
  for (const auto& e : stdfs::directory_iterator(dir("fKinds"))) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("card_")) scripts.push_back(name);
  }
  ASSERT_EQ(scripts.size(), kKindCards.size());
  for (const std::string& script : scripts) {
    const std::string js = FakeServer::readFile(dir("fKinds") + "/" + script);
    const size_t call = js.find("attachCard(\"");
    ASSERT_NE(call, std::string::npos) << js;
    const std::string id = js.substr(call + 12, js.find('"', call + 12) - call - 12);
    edit("fKinds", script, "registerCard(card.build());", "card.setName(\"改名 " + id + "\");\nregisterCard(card.build());");
  }
  RunOutput p = run({"preview", dir("fKinds")});
  ASSERT_EQ(p.exitCode, 0) << p.err;
  for (const char* kept : {"  ⚠ [改名 kList] dsInfo is empty", "  ⚠ [改名 kDupont] DuPont layout card meta missing 'layout'",
                           "  ⚠ [改名 kMetric] chartMain missing 'zoneInfo'", "  ⚠ [改名 kNull] dsId is empty",
                           "  ⚠ [改名 kCustom] custom chart meta missing 'subType'"}) {
    EXPECT_NE(p.err.find(kept), std::string::npos) << kept << "\n" << p.err;
  }
  std::vector<std::string> want;
  for (const auto& [id, card] : kKindCards) {
    want.push_back("replace card.name \"" + before.at(id).get("name")->asString() + "\" \"改名 " + id + "\"");
  }
  std::vector<std::string> got = summary("fKinds");
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  std::map<std::string, json::Value> uploaded = publish("fKinds");
  for (const auto& [id, card] : kKindCards) {
    ASSERT_TRUE(uploaded[id].isObject()) << id;
    json::Value expected = before.at(id).clone();
    expected.asObject().set("name", json::Value("改名 " + id));
    EXPECT_EQ(json::writeCompact(uploaded[id]), json::writeCompact(expected)) << id;
  }
  expectSamePage(storedRecord("fKinds"), uploaded["fKinds"], "fKinds");
}

// What the script writes or changes is judged as written, on the same pages.
TEST_F(CheckoutFindingsE2E, ValuesTheScriptChangesAreJudged) {
  struct Case {
    std::string page, script, from, to, blocking;
  };
  const std::vector<Case> cases = {
      {"fOut", "page.js", R"(.placeCard("k1", 48, 0, 24, 6))", R"(.placeCard("k1", 48, 0, 30, 6))",
       "  ✗ [page:存页 fOut] Layout item 'k1' has invalid width 30 (must be 1-12)"},
      {"fModeCanvas", "page.js", R"({"displayMode":"list"})", R"({"displayMode":"cards"})",
       "  ✗ [page:存页 fModeCanvas] selectorGroup[0:selGroup_c1] style.displayMode must be tiled or dropdown."},
      {"fStale", "page.js", R"(.setFilterLayout(["sGone000000000000000001",)",
       R"(.setFilterLayout(["sNew0000000000000000001","sGone000000000000000001",)",
       "page 存页 fStale setFilterLayout(['sNew0000000000000000001', 'sGone000000000000000001', "
       "'sregion00000000000000001']) items[0] references unknown selector or filter selectorGroup ID "
       "\"sNew0000000000000000001\""},
      {"fTwice", "page.js", R"(.placeCard("k1", 0, 0, 6, 6))", R"(.placeCard("k1", 0, 0, 6, 6).placeCard("k1", 6, 0, 6, 6))",
       "  ✗ [page:存页 fTwice] Card 'k1' is placed in multiple layouts: root layout item[0] and root layout item[1]"},
  };
  for (const Case& c : cases) {
    checkout(c.page);
    edit(c.page, c.script, c.from, c.to);
    RunOutput r = run({"pack", dir(c.page), "-o", fake_.workDir() + "/" + c.page + "-bad.zip"});
    EXPECT_NE(r.exitCode, 0) << c.page;
    EXPECT_NE((r.err + r.out).find(c.blocking), std::string::npos) << c.page << ": " << r.err;
  }
}

// Payload validation judges what it finds on a checked-out page by the
// values it is about, as the page check does: an edit beside such a value
// leaves it inherited (a stale filter entry moved, an area title without a
// style resized), a value the script changes is judged as written and is
// not listed as inherited.
TEST_F(CheckoutFindingsE2E, PayloadFindingsAreJudgedByTheirValues) {
  struct Case {
    std::string from, to;
    std::string blocking;   // the line that blocks; none: the pack passes
    std::string inherited;  // a line listed as inherited; with a blocking line, a text no inherited line holds
  };
  const std::vector<Case> cases = {
      {R"(.setFilterLayout(["sOld00000000000000000001","selGroup_q1"]))",
       R"(.setFilterLayout(["selGroup_q1","sOld00000000000000000001"]))", "",
       "  ⚠ [page] filterLayout[1] references unknown selector ID 'sOld00000000000000000001'\n"},
      {".placeAreaTitle(areaTitle_n1, 4, 6, 8, 1)", ".placeAreaTitle(areaTitle_n1, 4, 6, 8, 2)", "",
       "  ⚠ [page] layout item[2] references unknown areaTitle ID 'areaTitle_n1'\n"},
      // The display mode of the canvas is not the filter panel's.
      {R"(.setRawStyle({"displayMode":"grid"}))", R"(.setRawStyle({"displayMode":"list"}))",
       "  ✗ [page:存页 fLoose] filterSelectorGroup[0:selGroup_q1] style.displayMode must be tiled or dropdown.",
       "displayMode"},
      // The card gone since, moved: the page check stops the build first.
      {R"(.placeCard("kLost", 0, 6, 4, 2))", R"(.placeCard("kLost", 4, 6, 4, 2))",
       "  ✗ [page:存页 fLoose] root layout item[1] references unknown layout card id 'kLost'", "kLost"},
  };
  checkout("fLoose");
  const std::string pageJS = dir("fLoose") + "/page.js";
  const std::string stored = FakeServer::readFile(pageJS);
  for (const Case& c : cases) {
    FakeServer::writeFile(pageJS, stored);
    edit("fLoose", "page.js", c.from, c.to);
    RunOutput r = run({"pack", dir("fLoose"), "-o", fake_.workDir() + "/fLoose.zip"});
    if (c.blocking.empty()) {
      EXPECT_EQ(r.exitCode, 0) << c.to << ": " << r.err;
      EXPECT_NE(r.err.find(c.inherited), std::string::npos) << c.to << ": " << r.err;
      continue;
    }
    EXPECT_NE(r.exitCode, 0) << c.to;
    EXPECT_NE(r.err.find(c.blocking), std::string::npos) << c.to << ": " << r.err;
    for (const std::string& line : splitLines(r.err)) {
      if (!line.starts_with("  ⚠")) continue;
      EXPECT_EQ(line.find(c.inherited), std::string::npos) << c.to << ": " << r.err;
    }
  }
}

}  // namespace
}  // namespace tv::e2e
