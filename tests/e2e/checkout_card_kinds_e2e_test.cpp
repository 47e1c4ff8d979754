// Every card kind the builders make goes the whole road back through the
// real binary and the stand-in: the example project, with a list view, a
// metric chart, a selector of every selector type, a text, an image, a
// custom chart and a DuPont tree added, is published, checked out and
// published again unchanged; the stand-in then holds the very records it
// held before, field by field, chart types included. Card reads shaped like
// the stand-in's (the chart type beside the content, as a code or a name)
// keep their chart type through checkout, --refresh-base and an edit. What
// a checkout does not carry (a drill path, DuPont node cards, a custom
// chart's data views) is told on every road; what it carries keeps its
// creation times and its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/checkout_round_trip.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

constexpr const char* kPageID = "p1c0a7e5d2b9f4e6a8c3d1b0";
constexpr const char* kReportID = "r1f3e5d7c9b0a2f4e6d8c0b2";

// The kinds the example lacks, over its dataset DS1, its metrics and its
// global parameters; every selector type, a plain one as a multi-select.
constexpr const char* kKindCards = R"JS(
registerCard(createCard(ChartType.LIST_VIEW, '清单').setId('k1000000000000000000000a').bindDataset(DS1)
  .addMetric(f('销售额')).build());
registerMetricChart(createMetricChart(ChartType.BASIC_BAR, '指标柱图').setId('k1000000000000000000000b')
  .addRow(metricDim('m_sales_amount', '区域')).addMetric(metric('m_sales_amount')).build());
registerTextCard(createTextCard('说明').setId('k1000000000000000000000c').addHeader('读我', 3)
  .addMarkdown('**本周** 销售').build());
registerImageCard(createImageCard('横幅').setId('k1000000000000000000000d').setUrl('https://example.com/b.png')
  .build());
registerCustomChart(createCustomChart('自绘').setId('k1000000000000000000000e').setSubType(CustomChartSubType.SDK)
  .setContent('<div id="box"></div>', '#box { color: red; }', 'draw(document.getElementById("box"));')
  .addDataView(createCard(ChartType.DATA_GRID, '自绘数据').setId('k1000000000000000000000f').bindDataset(DS1)
    .addRow(f('区域')).addMetric(f('销售额')))
  .build());
function kpi(id, name, fieldName) {
  return createCard(ChartType.SINGLE_VALUE, name).setId(id).bindDataset(DS1).addMetric(f(fieldName));
}
var profit = kpi('k1000000000000000000001a', '利润树', '利润');
var sales = kpi('k1000000000000000000001b', '销售额树', '销售额');
registerDuPontChart(createDuPontChart('杜邦').setId('k1000000000000000000001c').setRoot(profit)
  .addChild(profit, sales, {operation: DuPontOperation.SUBTRACT}).build());
)JS";

constexpr const char* kKindSelectors = R"JS(
registerSelector(createSelector('多选区域').setId('k2000000000000000000000a').bindDataset(DS1).bindField(f('区域'))
  .setMultiSelect().linkTo(0).build());
registerSelector(createSelector('区域搜索').setId('k2000000000000000000000b').setSelectorType(SelectorType.TEXT_MATCH)
  .bindDataset(DS1).bindField(f('区域')).linkTo(0).build());
registerSelector(createSelector('月份').setId('k2000000000000000000000c').setSelectorType(SelectorType.CALENDAR)
  .bindDataset(DS1).bindField(f('订单日期', {granularity: Granularity.MONTH})).setFilterType(FilterType.EQ)
  .linkTo(1).build());
registerSelector(createSelector('金额区间').setId('k2000000000000000000000d').setSelectorType(SelectorType.DS_INTERVAL)
  .bindDataset(DS1).bindField(f('销售额')).linkTo(0).build());
registerSelector(createSelector('时段').setId('k2000000000000000000000e')
  .setTimeMacroOptions([{name: '今天', expr: ['TODAY']}, {name: '近7天', expr: ['LAST_7_DAY']}], '近7天')
  .linkTo(1).build());
registerSelector(createSelector('区域参数').setId('k2000000000000000000000f')
  .bindParameter(param('dpSalesRegion00000000001')).build());
registerSelector(createSelector('区域树').setId('k2000000000000000000001a').setSelectorType(SelectorType.TREE)
  .bindDataset(DS1).bindTreeFields(f('区域'), f('订单日期')).setTreeSetting({path: {withPath: true}})
  .linkTo(0, {区域: '区域', fd_order_date: '订单日期'})
  .build());
registerSelector(createSelector('组织').setId('k2000000000000000000001b').setSelectorType(SelectorType.LAYER_TREE)
  .bindDataset(DS1).bindLayerTreeField(f('区域')).build());
registerSelector(createSelector('条件').setId('k2000000000000000000001c').setSelectorType(SelectorType.COMBINATION)
  .bindDataset(DS1).bindCombinationFields(f('区域'), f('销售额')).linkTo(0).build());
)JS";

// Every card and selector on the page: the example's three cards, then the
// kinds above, one per row; the selectors in the filter panel.
constexpr const char* kKindPage = R"JS(
registerPage(createPage('销售看板').setId('p1c0a7e5d2b9f4e6a8c3d1b0').setDescription('区域销售概览')
  .addFilterSelector('s7d2e9c1a5b3f8046d9e2c1b').addFilterSelector('k2000000000000000000000a')
  .addFilterSelector('k2000000000000000000000b').addFilterSelector('k2000000000000000000000c')
  .addFilterSelector('k2000000000000000000000d').addFilterSelector('k2000000000000000000000e')
  .addFilterSelector('k2000000000000000000000f').addFilterSelector('k2000000000000000000001a')
  .addFilterSelector('k2000000000000000000001b').addFilterSelector('k2000000000000000000001c')
  .addFullWidthCard(0).addFullWidthCard(1).addFullWidthCard(2).addFullWidthCard(3).addFullWidthCard(4)
  .addFullWidthCard(5).addFullWidthCard(6).addFullWidthCard(7).addFullWidthCard(8)
  .build());
)JS";

// The card records the stand-in holds, by card ID.
std::map<std::string, json::Value> storedCards(const FakeServer& fake) {
  std::map<std::string, json::Value> out;
  auto doc = json::parse(FakeServer::readFile(fake.stateDir() + "/data/imported_cards.json"));
  if (!doc || !doc->isObject()) return out;
  for (const auto& [id, record] : doc->asObject()) out[id] = record.clone();
  return out;
}

// A drill path under the example's first card, the bar by region.
constexpr const char* kDrillPath = R"JS(
registerDrillPath(0, [createCard(ChartType.PIE, '区域利润').setId('k3000000000000000000000a').bindDataset(DS1)
  .addRow(f('区域')).addMetric(f('利润')).build()]);
)JS";

// The page record the stand-in holds for page `id`.
json::Value storedPage(const FakeServer& fake, const std::string& id) {
  auto doc = json::parse(FakeServer::readFile(fake.stateDir() + "/data/page_tree.json"));
  if (!doc) return json::Value();
  for (const json::Value& node : doc->get("nodes")->asArray()) {
    if (node.get("id")->asString() == id) return node.clone();
  }
  return json::Value();
}

// The page's card relations and card list in the last package uploaded.
struct PageCardLists {
  std::vector<std::string> related;
  std::vector<std::string> listed;
};
PageCardLists uploadedPageCards(const FakeServer& fake) {
  PageCardLists out;
  testsupport::PyZipListing py = testsupport::readZipWithPython(lastUploadedPackage(fake));
  if (py.entries.size() < 2) return out;
  auto desc = json::parse(py.entries[1].content);
  if (!desc || !desc->isArray()) return out;
  for (const json::Value& res : desc->asArray()) {
    const json::Value* meta = res.get("meta");
    if (meta == nullptr || meta->get("page") == nullptr) continue;
    for (const json::Value& rel : meta->get("pageCardRels")->asArray()) out.related.push_back(rel.get("cdId")->asString());
    for (const json::Value& id : meta->get("cdIds")->asArray()) out.listed.push_back(id.asString());
  }
  return out;
}

// The lines of a run's standard error that tell what a checkout leaves out.
std::vector<std::string> leftoverLines(const std::string& err) { return linesHolding(err, "not part of the checkout"); }

// The top-level card scripts of a folder, sorted.
std::vector<std::string> cardScripts(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& entry : stdfs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card_")) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Expects `now` to hold the record `expected` field by field.
void expectSameRecord(const json::Value& now, const json::Value& expected, const std::string& what) {
  std::set<std::string> keys;
  for (const auto& [k, v] : expected.asObject()) keys.insert(k);
  for (const auto& [k, v] : now.asObject()) keys.insert(k);
  for (const std::string& k : keys) {
    EXPECT_EQ(canonicalOrAbsent(now.get(k)), canonicalOrAbsent(expected.get(k))) << what << " " << k;
  }
}

class CheckoutCardKindsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    proj_ = copyExampleServerAndProject(fake_);
    writeUnder(proj_, "card_04_kinds.js", kKindCards);
    writeUnder(proj_, "selector_kinds.js", kKindSelectors);
    writeUnder(proj_, "page.js", kKindPage);
  }
  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, env_); }

  FakeServer fake_;
  std::string proj_;
  std::vector<std::string> env_ = publishingEnv(fake_);
};

TEST_F(CheckoutCardKindsE2E, AnUnchangedCheckoutRepublishesEveryKindAsStored) {
  RunOutput r = run({"publish", proj_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::map<std::string, json::Value> before = storedCards(fake_);
  // Every kind is there, with the chart type its payload carried.
  std::set<std::string> chartTypes;
  for (const auto& [id, record] : before) {
    const json::Value* beside = record.get("chartType");
    const json::Value* content = record.get("content");
    const json::Value* inside = content != nullptr ? content->get("chartType") : nullptr;
    if (beside != nullptr) chartTypes.insert(json::writeCompact(*beside));
    if (inside != nullptr) chartTypes.insert(json::writeCompact(*inside));
  }
  for (const char* kind : {"46", "47", "49", "51", "52", "\"BASIC_BAR\"", "\"LIST_VIEW\"", "\"DATA_GRID\"", "4"}) {
    EXPECT_EQ(chartTypes.count(kind), 1u) << kind;
  }
  ASSERT_EQ(before.size(), 24u);  // 15 cards (data views and DuPont children included) and 9 selectors

  const std::string co = fake_.workDir() + "/co";
  r = run({"checkout", kPageID, "-d", co});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("chartType is nil"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("✗"), std::string::npos) << r.err;
  // The DuPont tree's node cards stay on the server, unfetched: still its children.
  EXPECT_EQ(r.err.find("non-child"), std::string::npos) << r.err;
  // Nothing changes but the report's next template version.
  EXPECT_EQ(diffMatchingPreview(fake_, co),
            std::vector<std::string>{"replace card.meta.props.complexReportProConfig.templateVersion 1 2"});

  r = run({"publish", co, "--allow-overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("non-child"), std::string::npos) << r.err;
  const std::map<std::string, json::Value> after = storedCards(fake_);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [id, was] : before) {
    auto now = after.find(id);
    ASSERT_NE(now, after.end()) << id;
    json::Value expected = was.clone();
    if (id == kReportID) {
      // The one change publish makes on purpose: the next template version.
      json::Value* config = expected.get("content")->get("props")->get("complexReportProConfig");
      ASSERT_NE(config, nullptr);
      config->asObject().set("templateVersion", json::Value(int64_t{2}));
      // A report is built from its script: it keeps the creation time it
      // was stored with, and is updated by the publish.
      expected.asObject().set("utime", now->second.get("utime")->clone());
    }
    expectSameRecord(now->second, expected, id);
  }
}

// The review's road with a drill path on the page: checkout, diff, preview
// and publish each name the drilling card, the DuPont tree and the custom
// chart whose stored parts the checkout does not carry; the unchanged
// republish sends the cards the run builds in the stored order, keeps every
// stored record and creation time (the report's and the page's included),
// and a second checkout numbers the scripts as the first did.
TEST_F(CheckoutCardKindsE2E, WhatACheckoutLeavesOutIsToldAndWhatItCarriesIsKept) {
  writeUnder(proj_, "card_05_drill.js", kDrillPath);
  RunOutput r = run({"publish", proj_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(leftoverLines(r.err), std::vector<std::string>{}) << r.err;
  const PageCardLists first = uploadedPageCards(fake_);
  const std::map<std::string, json::Value> before = storedCards(fake_);
  ASSERT_EQ(before.size(), 25u);
  const json::Value pageBefore = storedPage(fake_, kPageID);
  ASSERT_NE(pageBefore.get("ctime"), nullptr);

  const std::vector<std::string> told = {
      "⚠ card t9f9595090e0d57a5ee0dd9e (区域销售额): its settings say a click drills (drillPathPosition \"bottom\", "
      "interaction 2), but its drill path and drill cards are not part of the checkout and are not sent; to send the "
      "card without them, which ends this warning, write .setRawSettings('drillPathPosition', null)"
      ".setRawSettings('interaction', 0) in card_11_t9f9595090e0d57a5ee0dd9e.js",
      "⚠ custom chart k1000000000000000000000e (自绘): its data views, any it has, are not part of the checkout and are "
      "not sent; the page's card list (cdIds) no longer names them",
      "⚠ DuPont chart k1000000000000000000001c (杜邦): its node cards k1000000000000000000001a, "
      "k1000000000000000000001b are not part of the checkout and are not sent; the page's card list (cdIds) no "
      "longer names them",
  };
  const std::string co = fake_.workDir() + "/co";
  r = run({"checkout", kPageID, "-d", co});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(leftoverLines(r.err), told);
  for (const char* command : {"diff", "preview"}) {
    r = run({command, co});
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    EXPECT_EQ(leftoverLines(r.err), told) << command;
  }
  EXPECT_EQ(diffMatchingPreview(fake_, co),
            std::vector<std::string>{"replace card.meta.props.complexReportProConfig.templateVersion 1 2"});
  fake_.clearLog();
  r = run({"publish", co, "--allow-overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(leftoverLines(r.err), told);

  // The cards the run builds, in the stored order: everything the first
  // publish related, and its card list without the parts told of.
  const PageCardLists again = uploadedPageCards(fake_);
  EXPECT_EQ(again.related, first.related);
  const std::set<std::string> leftOut = {"k1000000000000000000000f", "k1000000000000000000001a",
                                         "k1000000000000000000001b", "k3000000000000000000000a"};
  std::vector<std::string> listed;
  for (const std::string& id : first.listed) {
    if (leftOut.count(id) == 0) listed.push_back(id);
  }
  EXPECT_EQ(again.listed, listed);
  EXPECT_EQ(first.listed.size(), listed.size() + leftOut.size());

  // The stored records, field by field: only the report's template version
  // and the update times follow the publish.
  const std::map<std::string, json::Value> after = storedCards(fake_);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [id, was] : before) {
    json::Value expected = was.clone();
    const json::Value& now = after.at(id);
    if (id == kReportID) {
      expected.get("content")->get("props")->get("complexReportProConfig")->asObject().set("templateVersion",
                                                                                         json::Value(int64_t{2}));
      expected.asObject().set("utime", now.get("utime")->clone());
    }
    expectSameRecord(now, expected, id);
  }
  json::Value page = pageBefore.clone();
  const json::Value pageAfter = storedPage(fake_, kPageID);
  page.asObject().set("utime", pageAfter.get("utime")->clone());
  expectSameRecord(pageAfter, page, "page");

  // A second checkout numbers the scripts as the first did.
  const std::string co2 = fake_.workDir() + "/co2";
  r = run({"checkout", kPageID, "-d", co2});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(cardScripts(co2), cardScripts(co));
}

// The drill settings are judged as the scripts leave them: a card whose
// script clears them with the calls its warning gives is not told of any
// more, one whose script writes its own is.
TEST_F(CheckoutCardKindsE2E, DrillSettingsAreJudgedAsTheScriptLeavesThem) {
  writeUnder(proj_, "card_05_drill.js", kDrillPath);
  RunOutput r = run({"publish", proj_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string co = fake_.workDir() + "/co";
  r = run({"checkout", kPageID, "-d", co});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto editScript = [&](const std::string& cardID, const std::string& call) {
    for (const std::string& name : cardScripts(co)) {
      std::string js = FakeServer::readFile(co + "/" + name);
      if (js.find(cardID) == std::string::npos) continue;
      FakeServer::writeFile(co + "/" + name, replaceOnce(js, ".build()", call + ".build()"));
      return;
    }
    ADD_FAILURE() << "no script attaches " << cardID;
  };
  auto drillLines = [&] {
    r = run({"diff", co});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> out;
    for (const std::string& line : leftoverLines(r.err)) {
      if (line.find("click drills") != std::string::npos) out.push_back(line);
    }
    return out;
  };
  // The bar clears its drill settings with the calls its warning gives, in
  // the script it names; the trend writes its own.
  const std::vector<std::string> bar = drillLines();
  ASSERT_EQ(bar.size(), 1u);
  const std::string tail = bar[0].substr(bar[0].find("which ends this warning, write ") + 31);
  const std::string calls = tail.substr(0, tail.find(" in "));
  const std::string script = tail.substr(tail.find(" in ") + 4);
  EXPECT_EQ(calls, ".setRawSettings('drillPathPosition', null).setRawSettings('interaction', 0)");
  std::string js = FakeServer::readFile(co + "/" + script);
  ASSERT_NE(js.find("t9f9595090e0d57a5ee0dd9e"), std::string::npos) << script;
  FakeServer::writeFile(co + "/" + script, replaceOnce(js, ".build()", calls + ".build()"));
  editScript("c4e1b7a9d3f2065e8b1c9a7d", ".setRawSettings('drillPathPosition', 'top')");
  EXPECT_EQ(drillLines(), std::vector<std::string>{
                              "⚠ card c4e1b7a9d3f2065e8b1c9a7d (月度销售趋势): its settings say a click drills "
                              "(drillPathPosition \"top\"), but its drill path and drill cards are not part of the "
                              "checkout and are not sent; to send the card without them, which ends this warning, "
                              "write .setRawSettings('drillPathPosition', null) in card_12_c4e1b7a9d3f2065e8b1c9a7d.js"});
}

// A checked-out DuPont tree whose node card a script makes a card of its
// own no longer has that child: the finding blocks, naming the node.
TEST_F(CheckoutCardKindsE2E, AScriptTakingATreeNodeStillBreaksTheTree) {
  RunOutput r = run({"publish", proj_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string co = fake_.workDir() + "/co";
  r = run({"checkout", kPageID, "-d", co});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::map<std::string, json::Value> before = storedCards(fake_);
  writeUnder(co, "card_99_node.js",
             "registerTextCard(createTextCard('抢走的节点').setId('k1000000000000000000001b')\n"
             "  .addMarkdown('不再是杜邦树的子卡').build());\n");
  r = run({"publish", co, "--allow-overwrite"});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.err.find("  ✗ [杜邦] DuPont layout root.children[0] references unknown or non-child cardId "
                       "'k1000000000000000000001b'\n"),
            std::string::npos)
      << r.err;
  // The root node is still the tree's own, and nothing was uploaded.
  EXPECT_EQ(r.err.find("non-child cardId 'k1000000000000000000001a'"), std::string::npos) << r.err;
  const std::map<std::string, json::Value> after = storedCards(fake_);
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [id, was] : before) EXPECT_EQ(json::writeCompact(after.at(id)), json::writeCompact(was)) << id;
}

// A selector, a metric chart and a tree selector as the card read answers
// them (chart type beside the content: a code, a name, a code), the card a
// page places; checkout, an edit and --refresh-base all publish their
// chart types.
class CheckoutChartTypeBesideE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    fake_.writeCheckoutFixture(
        "pages", "pK",
        R"({"result":"ok","response":{"pgId":"pK","name":"旁","pgType":0,"meta":{"layout":[)"
        R"({"i":"cBar","x":0,"y":0,"w":12,"h":6},{"i":"sTree","x":0,"y":6,"w":6,"h":2}],)"
        R"("filterLayout":["sMulti"]},"cards":[{"cdId":"cBar","name":"柱"},{"cdId":"sMulti","name":"多选"},)"
        R"({"cdId":"cMetric","name":"指标"},{"cdId":"sTree","name":"树"}]}})");
    fake_.writeCheckoutFixture(
        "cards", "cBar",
        R"({"result":"ok","response":{"cdId":"cBar","name":"柱","cdType":0,"dsId":"ds_sales","displayType":"MYSQL",)"
        R"("content":{"chartType":"BASIC_BAR","dsId":"ds_sales","meta":{"chartMain":{"zoneData":{}}}}}})");
    // The example's region selector as a multi-select (47 beside the
    // content), and as a tree selector (46) with its display type by code.
    std::string multi = storedRegionSelector("sMulti");
    multi = replaceOnce(multi, R"("chartType":46)", R"("chartType":47)");
    multi = replaceOnce(multi, R"("multiSelect":false)", R"("multiSelect":true)");
    fake_.writeCheckoutFixture("cards", "sMulti", multi);
    std::string tree = storedRegionSelector("sTree");
    tree = replaceOnce(tree, R"("displayType":"MYSQL")", R"("displayType":5)");
    fake_.writeCheckoutFixture("cards", "sTree", replaceOnce(tree, R"("selectorType":"DS_ELEMENTS")", R"("selectorType":"TREE")"));
    fake_.writeCheckoutFixture(
        "cards", "cMetric",
        R"({"result":"ok","response":{"cdId":"cMetric","name":"指标","cdType":13,"chartType":"BASIC_BAR",)"
        R"("content":{"chartMain":{"zoneData":{}},"metricIds":["m1"],"columns":[]}}})");
    fake_.routePageTree(R"({"nodes":[{"id":"dRoot","name":"根目录","isPage":false}]})");
    fake_.routeImport();
  }
  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, fake_.env()); }
  std::string dir() const { return fake_.workDir() + "/pK"; }

  // The chart type and display type of each card of the last upload.
  std::map<std::string, std::string> uploaded() {
    std::map<std::string, std::string> out;
    for (const auto& [id, card] : packageResources(lastUploadedPackage(fake_)).cards) {
      out[id] = canonicalOrAbsent(card.get("chartType")) + " " + canonicalOrAbsent(card.get("displayType")) + " " +
                canonicalOrAbsent(card.get("dsId"));
    }
    return out;
  }

  FakeServer fake_;
};

TEST_F(CheckoutChartTypeBesideE2E, ChartTypesBesideTheContentArePublished) {
  // MYSQL is display type 4; the tree selector's 5 is taken as answered.
  const std::map<std::string, std::string> expected = {
      {"cBar", "4 4 \"ds_sales\""},
      {"sMulti", "47 4 \"ds_sales\""},
      {"cMetric", "4 0 <absent>"},
      {"sTree", "46 5 \"ds_sales\""},
  };
  RunOutput r = run({"checkout", "pK", "-d", dir()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("chartType is nil"), std::string::npos) << r.err;
  EXPECT_EQ(diffMatchingPreview(fake_, dir()), std::vector<std::string>{});
  fake_.clearLog();
  r = run({"publish", dir(), "--allow-overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(uploaded(), expected);

  // An edit of the selector's script keeps its chart type, and the change
  // summary shows only the edit.
  for (const auto& entry : stdfs::directory_iterator(dir())) {
    const std::string name = entry.path().filename().string();
    if (name.find("sMulti") == std::string::npos) continue;
    std::string js = FakeServer::readFile(entry.path().string());
    js = replaceOnce(js, ".build()", ".setName(\"多选二\").build()");
    FakeServer::writeFile(entry.path().string(), js);
  }
  EXPECT_EQ(diffMatchingPreview(fake_, dir()), std::vector<std::string>{"replace card.name \"区域\" \"多选二\""});

  // Fresh bases: the same chart types.
  r = run({"checkout", "pK", "-d", dir(), "--refresh-base"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  fake_.clearLog();
  r = run({"publish", dir(), "--allow-overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(uploaded(), expected);
}

}  // namespace
}  // namespace tv::e2e
