// Every card kind the builders make goes the whole road back through the
// real binary and the stand-in: the example project, with a list view, a
// metric chart, a selector of every selector type, a text, an image, a
// custom chart and a DuPont tree added, is published, checked out and
// published again unchanged; the stand-in then holds the very records it
// held before, field by field, chart types included. Card reads shaped like
// the stand-in's (the chart type beside the content, as a code or a name)
// keep their chart type through checkout, --refresh-base and an edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "e2e/checkout_example.h"
#include "e2e/checkout_round_trip.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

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

class CheckoutCardKindsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The example server state and a copy of the example project.
    const std::string source = TARNVUE_SOURCE_DIR;
    stdfs::copy(source + "/examples/fake-server", fake_.stateDir(),
                stdfs::copy_options::recursive | stdfs::copy_options::overwrite_existing);
    proj_ = fake_.workDir() + "/proj";
    stdfs::copy(source + "/examples/sales-dashboard", proj_, stdfs::copy_options::recursive);
    writeUnder(proj_, "card_04_kinds.js", kKindCards);
    writeUnder(proj_, "selector_kinds.js", kKindSelectors);
    writeUnder(proj_, "page.js", kKindPage);
  }
  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, env_); }

  FakeServer fake_;
  std::string proj_;
  std::vector<std::string> env_ = [this] {
    std::vector<std::string> env = fake_.env();
    env.push_back("TARNCTL_CONFIG_DIR=" + fake_.configDir());
    env.push_back("TARNCTL_USAGE_STATS=0");
    env.push_back("TMPDIR=" + fake_.workDir());
    return env;
  }();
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
      // A report is built from its script: its times are those of the build.
      for (const char* time : {"ctime", "utime"}) expected.asObject().set(time, now->second.get(time)->clone());
    }
    std::set<std::string> keys;
    for (const auto& [k, v] : expected.asObject()) keys.insert(k);
    for (const auto& [k, v] : now->second.asObject()) keys.insert(k);
    for (const std::string& k : keys) {
      EXPECT_EQ(canonicalOrAbsent(now->second.get(k)), canonicalOrAbsent(expected.get(k))) << id << " " << k;
    }
  }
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
