// End-to-end tests of checkout on the example page with layout components
// and a custom chart (examples/fake-server): page.js rebuilds the tabs, the
// area title and the filter panel on the base page, the custom chart's
// content goes to charts/ with its inline image and long configuration as
// asset files, the project builds its cards and a page equal to its base,
// a second checkout with --overwrite replaces the chart's files but no
// other chart's, and a charts/ link is never written through.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

const char* const kPageId = "psalesboard0000000000002";
const char* const kGauge = "csalesgauge0000000000001";

// Scanning resumes after the inserted text, so a `to` that contains `from` is not replaced again:
// "a" to "aa" in "aba" gives "aabaa". `from` must not be empty, because an empty string matches at
// each position and the loop would not end.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// googletest builds a new fixture for each test, so each one starts with its own server and an
// empty `dir_` path. SetUp creates the work directory but not the project folder in it; a test
// that needs files there before the first checkout has to create the folder itself.
class CheckoutBoardE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of the ids matters: the tests expect the bar card's script as card_02, the gauge's
    // as card_03, and the rebuilt cards in this same order.
    serveCheckoutExample(fake_, kPageId, {"sregion00000000000000001", "cregionbar00000000000001", kGauge});
    stdfs::create_directories(fake_.workDir());
    dir_ = fake_.workDir() + "/board";
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string file(const std::string& rel) const { return FakeServer::readFile(dir_ + "/" + rel); }
  // Success is read from the message on stderr, not from the exit code. The page id and name are
  // spelled out here, so they must change together with kPageId and the example page.
  static bool checkedOut(const RunOutput& r) {
    return r.err.find("Checked out page psalesboard0000000000002 (销售看板) to ") != std::string::npos;
  }
  // The stored content of the custom chart.
  static json::Value gaugeContent() {
    // Read from the example's recorded answer, not from anything checkout wrote, so comparing with
    // it shows what the round trip through the project's files did to the content. An answer that
    // does not parse gives a null value.
    auto answer = json::parse(FakeServer::readFile(kCheckoutExample + "cards/" + kGauge + ".json"));
    return answer ? *answer->get("response")->get("content") : json::Value();
  }

  FakeServer fake_;
  std::string dir_;
};

TEST_F(CheckoutBoardE2E, TabsFilterPanelAndCustomChartAreCheckedOut) {
  RunOutput r = run({"checkout", kPageId, "-d", dir_});
  ASSERT_TRUE(checkedOut(r)) << r.err;

  // The whole script is compared, so order and spacing count too. The area title, the tab and the
  // selector group come before the page because the page's place and add calls refer to them by
  // variable; inside the tab, cards are placed by id.
  EXPECT_EQ(file("page.js"),
            "var areaTitle_Hdr001 = createAreaTitle(\"销售看板\")\n"
            "    .setId(\"areaTitle_Hdr001\")\n"
            "    .setRawStyle({\"bgImage\":{\"renderType\":3,\"sourceType\":2,\"url\":\"\"},\"bold\":true,"
            "\"color\":\"rgba(52, 61, 80, 1)\",\"fontSize\":18,\"name\":\"销售看板\",\"textAlign\":\"left\"})\n"
            "    .build();\n"
            "\n"
            "var tab_Region1 = createTab(\"tab_Region1\")\n"
            "    .setId(\"tab_Region1\")\n"
            "    .setRawStyle({\"activeColor\":\"#2E88FF\",\"alignment\":\"left\",\"backgroundColor\":\"#FFFFFF\","
            "\"color\":\"rgba(105, 115, 133, 1)\",\"fontSize\":14,\"ls\":\"underline\",\"mode\":\"horizontal\","
            "\"showTitle\":false,\"titlePosition\":\"TOP\",\"ts\":\"MAX_CONTENT\"})\n"
            "    .setRawPanelStyle({\"panel_Chart1\":{\"backgroundColor\":\"#FFFFFF\"},"
            "\"panel_Gauge1\":{\"backgroundColor\":\"#FFFFFF\"}})\n"
            "    .setRawLayoutItemMap({})\n"
            "    .addPanel(\"图表\", function(panel) {\n"
            "        panel\n"
            "            .setId(\"panel_Chart1\")\n"
            "            .placeCard(\"cregionbar00000000000001\", 0, 0, 12, 6);\n"
            "    })\n"
            "    .addPanel(\"自定义\", function(panel) {\n"
            "        panel\n"
            "            .setId(\"panel_Gauge1\")\n"
            "            .placeCard(\"csalesgauge0000000000001\", 0, 0, 12, 6);\n"
            "    });\n"
            "\n"
            "var selGroup_Flt001 = createSelectorGroup(\"筛选\")\n"
            "    .setId(\"selGroup_Flt001\")\n"
            "    .setRawStyle({\"displayMode\":\"tiled\",\"showTitle\":false,\"titleStyle\":{\"bold\":true,"
            "\"fontSize\":14}})\n"
            "    .addSelectors([\"sregion00000000000000001\"]);\n"
            "\n"
            "\n"
            "var page = createPage(\"销售看板\")\n"
            "    .setId(\"psalesboard0000000000002\")\n"
            "    .setBasePath(\".tarnvue/base/page.json\")\n"
            "    .setParentDir(\"dDashboards\")\n"
            "    .setDescription(\"区域销售看板（含页签、筛选面板和自定义图表）\")\n"
            "    .setLayoutSetting({\"card\":{\"borderRadius\":{\"enabled\":false,\"value\":6},\"boxShadow\":"
            "{\"enabled\":false}},\"cardMargin\":12,\"compact\":true,\"layoutType\":\"waterfall\",\"page\":"
            "{\"background\":{\"image\":{\"enabled\":false}},\"scrollbar\":{\"alwaysShow\":false}},"
            "\"pageBackgroundColor\":\"rgba(234, 243, 251, 1)\"})\n"
            "    .setFilterPanelLayout({\"type\":\"grid\",\"spacing\":\"middle\",\"labelPosition\":\"top\","
            "\"labelFont\":{\"bold\":true,\"fontSize\":12},\"buttonColor\":\"#2E88FF\","
            "\"backgroundColor\":\"#F7F8FA\"})\n"
            "    .placeAreaTitle(areaTitle_Hdr001, 0, 0, 12, 1)\n"
            "    .placeTab(tab_Region1, 0, 1, 12, 8)\n"
            "    .addFilterSelectorGroup(selGroup_Flt001)\n"
            "    .setFilterLayout([\"selGroup_Flt001\"]);\n"
            "\n"
            "registerPage(page.build());\n");

  // Only the custom chart's script has the loadContent call and the notes on its content files.
  // The path it is given has no extension, since one name stands for the .js, .html and .css files
  // alike.
  EXPECT_EQ(file("card_03_csalesgauge0000000000001.js"),
            "// 销售仪表盘\n"
            "// 自定义图表内容已反编译到 charts/csalesgauge0000000000001.js（.html/.css 同名文件存在时一并生效）；\n"
            "// 直接编辑这些文件即可修改图表，pack/publish 会自动回填进卡片。\n"
            "// 内嵌资源已抽取为可替换文件（脚本中以 __asset_text/__asset_base64 占位符引用）：\n"
            "//   charts/csalesgauge0000000000001_assets/asset_01.png\n"
            "//   charts/csalesgauge0000000000001_assets/asset_02.json\n"
            "var card = attachCard(\"csalesgauge0000000000001\", "
            "\".tarnvue/base/cards/csalesgauge0000000000001.json\")\n"
            "    .loadContent(\"charts/csalesgauge0000000000001\");\n"
            "\n"
            "registerCard(card.build());\n");
  // The other cards keep the ordinary script.
  EXPECT_EQ(file("card_02_cregionbar00000000000001.js"),
            "// 区域销售额\n"
            "var card = attachCard(\"cregionbar00000000000001\", \".tarnvue/base/cards/cregionbar00000000000001.json\");\n"
            "\n"
            "registerCard(card.build());\n");

  // The content files: the literals come back from the assets byte for byte.
  const json::Value content = gaugeContent();
  // The image is read as raw bytes and encoded again below, so a single changed byte would show up
  // in the comparison with the stored script.
  const std::string png = file("charts/csalesgauge0000000000001_assets/asset_01.png");
  const std::string config = file("charts/csalesgauge0000000000001_assets/asset_02.json");
  // The hex escape ends before P, which is not a hex digit, so the literal is four bytes: 0x89, P,
  // N, G.
  EXPECT_EQ(png.substr(0, 4), "\x89PNG");
  EXPECT_TRUE(json::parse(config).ok());
  std::string script = file("charts/csalesgauge0000000000001.js");
  EXPECT_NE(script.find("__asset_base64(\"./csalesgauge0000000000001_assets/asset_01.png\")__"), std::string::npos);
  // The placeholder stands for the whole string literal, quotes included, so the quotes are put
  // back together with the base64 text.
  script = replaceAll(script, "__asset_base64(\"./csalesgauge0000000000001_assets/asset_01.png\")__",
                      "\"" + base64::encode(png) + "\"");
  // The configuration was a string literal inside the script, so its text has to be quoted and
  // escaped again, and in the same way as in the stored script, or the equality below fails.
  script = replaceAll(script, "__asset_text(\"./csalesgauge0000000000001_assets/asset_02.json\")__",
                      json::quoteString(config, true));
  EXPECT_EQ(script, content.get("script")->asString());
  EXPECT_EQ(file("charts/csalesgauge0000000000001.html"), content.get("html")->asString());
  EXPECT_EQ(file("charts/csalesgauge0000000000001.css"), content.get("css")->asString());
}

// The checked-out project, as checkout wrote it, builds back into its
// bases: every card converts, the page equals its base and the custom
// chart's content, loaded from the files under charts/ with its asset
// placeholders resolved, is the stored one.
TEST_F(CheckoutBoardE2E, TheProjectRebuildsItsBases) {
  ASSERT_TRUE(checkedOut(run({"checkout", kPageId, "-d", dir_})));
  // The project is run directly for its payloads, with nothing published: stdout must be one JSON
  // document with the `pages` and `cards` that the checks below walk through.
  RunOutput built = runProgram(RUN_PROJECT_BIN, {"--payloads", dir_}, fake_.env());
  ASSERT_EQ(built.exitCode, 0) << built.err << built.out.substr(0, 2000);
  auto out = json::parse(built.out);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->get("pages")->asArray().size(), 1u);
  // This refers into `out`, which therefore has to stay alive and unmoved while `page` is in use.
  const json::Value& page = *out->get("pages")->asArray()[0].get("page");

  // The base file keeps the server's answer with its envelope, so the page itself is under
  // `response`.
  auto baseAnswer = json::parse(file(".tarnvue/base/page.json"));
  ASSERT_TRUE(baseAnswer.ok());
  const json::Value& base = *baseAnswer->get("response");
  // The built page carries `meta` and `settings` as strings of JSON, while the base holds them as
  // JSON values. The string is parsed and both sides go through the same writer, so whitespace in
  // the string makes no difference.
  auto meta = json::parse(page.get("meta")->asString());
  ASSERT_TRUE(meta.ok());
  EXPECT_EQ(json::writeCompact(*meta), json::writeCompact(*base.get("meta")));
  auto settings = json::parse(page.get("settings")->asString());
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(json::writeCompact(*settings), json::writeCompact(*base.get("settings")));
  for (const char* key : {"pgId", "name", "description", "parentDirId"}) {
    ASSERT_NE(page.get(key), nullptr) << key;
    EXPECT_EQ(page.get(key)->asString(), base.get(key)->asString()) << key;
  }
  // Compared as written JSON instead of through asString, so the kind of value counts as well: 1
  // and "1" would differ.
  EXPECT_EQ(json::writeCompact(*page.get("pgType")), json::writeCompact(*base.get("pgType")));

  std::vector<std::string> cards;
  for (const json::Value& c : out->get("cards")->asArray()) {
    const json::Value& card = *c.get("card");
    // Each id is recorded before the other cards are skipped, so the check after the loop covers
    // the number and order of all cards, although only the gauge's content is compared.
    cards.push_back(card.get("cdId")->asString());
    if (cards.back() != kGauge) continue;
    // A card payload carries the chart's content as JSON text in `meta`, so it is decoded before
    // it is compared with the stored content.
    auto content = json::parse(card.get("meta")->asString());
    ASSERT_TRUE(content.ok());
    EXPECT_EQ(json::writeCompact(*content), json::writeCompact(gaugeContent()));
  }
  EXPECT_EQ(cards, (std::vector<std::string>{"sregion00000000000000001", "cregionbar00000000000001", kGauge}));
}

TEST_F(CheckoutBoardE2E, OverwriteReplacesOnlyThisChartsFiles) {
  ASSERT_TRUE(checkedOut(run({"checkout", kPageId, "-d", dir_})));
  // Three cases are set up: a file of a different chart, an extra file in this chart's asset
  // folder, and an edit to this chart's own script. Only the first may survive the second
  // checkout.
  FakeServer::writeFile(dir_ + "/charts/other.js", "// another chart\n");
  FakeServer::writeFile(dir_ + "/charts/csalesgauge0000000000001_assets/asset_09.txt", "stale");
  FakeServer::writeFile(dir_ + "/charts/csalesgauge0000000000001.js", "// edited\n");

  RunOutput r = run({"checkout", kPageId, "-d", dir_, "--overwrite"});
  ASSERT_TRUE(checkedOut(r)) << r.err;
  EXPECT_EQ(file("charts/other.js"), "// another chart\n");
  // The chart's asset folder is replaced as a whole, not merged: a file the new checkout does not
  // write is gone, while asset_02.json is there again.
  EXPECT_FALSE(stdfs::exists(dir_ + "/charts/csalesgauge0000000000001_assets/asset_09.txt"));
  EXPECT_TRUE(stdfs::exists(dir_ + "/charts/csalesgauge0000000000001_assets/asset_02.json"));
  EXPECT_NE(file("charts/csalesgauge0000000000001.js"), "// edited\n");
  EXPECT_NE(r.err.find("--overwrite removed " + dir_ + "/charts/csalesgauge0000000000001.js\n"), std::string::npos)
      << r.err;
  std::vector<std::string> left;
  for (const auto& e : stdfs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  // With position 0, rfind can match only at the start of the name, so this is a prefix test. No
  // entry with the working prefix may remain at the top of the project once the checkout is done.
  for (const std::string& name : left) EXPECT_EQ(name.rfind(".tarnvue-checkout-", 0), std::string::npos) << name;
}

// A charts/ that is a link leading out of the project is never written
// through: the checkout is refused before anything moves and leaves the
// project as it was.
TEST_F(CheckoutBoardE2E, ALinkedChartsDirectoryIsNotWrittenThrough) {
  // Beside the project folder, not inside it, so the link made below leads out of the project.
  const std::string outside = fake_.workDir() + "/outside";
  stdfs::create_directories(outside);
  // SetUp leaves this folder uncreated, and both the script and the link need it to exist.
  stdfs::create_directories(dir_);
  FakeServer::writeFile(dir_ + "/page.js", "// mine\n");
  stdfs::create_directory_symlink(outside, dir_ + "/charts");

  // With --overwrite a checkout may replace existing files, so page.js keeping its text below
  // shows that the refusal comes before any removal.
  RunOutput r = run({"checkout", kPageId, "-d", dir_, "--overwrite"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The whole of stderr is compared, so a progress or removal line printed before the refusal
  // would fail the test too.
  EXPECT_EQ(r.err, "Error: " + dir_ +
                       "/charts is a symbolic link; checkout moves files into and out of it only as a folder of the "
                       "project: replace the link by a folder and run checkout again\n");
  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_EQ(file("page.js"), "// mine\n");
  EXPECT_TRUE(stdfs::is_symlink(dir_ + "/charts"));
  // The bases folder must not appear either, so a refused checkout leaves no half-written state
  // behind.
  EXPECT_FALSE(stdfs::exists(dir_ + "/.tarnvue"));
}

}  // namespace
}  // namespace tv::e2e
