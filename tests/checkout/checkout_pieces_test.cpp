// Tests of the pieces of a checkout: the comment line of a card script,
// script file names, the ordinary card script, the page-type gate, the
// dataset and parameter IDs of a card answer, and the write-once snapshots.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "checkout/card_script.h"
#include "checkout/checkout.h"
#include "checkout/dataset_snapshots.h"
#include "checkout/page_answer.h"
#include "checkout/page_script.h"
#include "checkout/snapshot_tree.h"
#include "runtime/runner.h"
#include "support/temp_dir.h"

namespace tv::checkout {
namespace {

TEST(CardScriptTest, CommentLineOfTheNameStaysOneLine) {
  EXPECT_EQ(renderAttachedCardJS("c1", "line1\nline2 */", ".tarnvue/base/cards/c1.json"),
            "// line1 line2 */\n"
            "var card = attachCard(\"c1\", \".tarnvue/base/cards/c1.json\");\n"
            "\n"
            "registerCard(card.build());\n");
  // An empty name still gets its comment line, so the script keeps the same layout.
  EXPECT_EQ(renderAttachedCardJS("c1", "", "b.json").substr(0, 4), "// \n");
}

TEST(CardScriptTest, FileNames) {
  // The width is never below two digits: 1, 9 and 99 all give 2, and 100 is the first value here
  // that needs 3.
  EXPECT_EQ(checkoutCardFileIndexWidth(1), 2);
  EXPECT_EQ(checkoutCardFileIndexWidth(9), 2);
  EXPECT_EQ(checkoutCardFileIndexWidth(99), 2);
  EXPECT_EQ(checkoutCardFileIndexWidth(100), 3);
  EXPECT_EQ(sanitizeJSFileName("Sales Trend 2024", "c1"), "sales_trend_2024");
  // Nothing in this name survives as a file name character, so the card ID stands in for it.
  EXPECT_EQ(sanitizeJSFileName("销售趋势", "c1"), "c1");
  // Hyphens at the ends are kept, unlike the underscores trimmed from "__Sales__" below, but a
  // name of hyphens alone falls back to the ID.
  EXPECT_EQ(sanitizeJSFileName("-a-", "c1"), "-a-");
  EXPECT_EQ(sanitizeJSFileName("--", "c1"), "c1");
  EXPECT_EQ(sanitizeJSFileName("__Sales__", "c1"), "sales");
  const std::string sixty(60, 'A');
  EXPECT_EQ(sanitizeJSFileName(sixty, "c1"), std::string(48, 'a'));
  // The cut at 48 comes before the last trim: 47 b's and "_tail" are cut to 47 b's and "_", and
  // the underscore left at the end is then dropped.
  EXPECT_EQ(sanitizeJSFileName(std::string(47, 'b') + " tail", "c1"), std::string(47, 'b'));
  // The first argument is the digit width and the second the card's index, so 2 and 1 give "01",
  // and 3 and 12 give "012".
  EXPECT_EQ(checkoutCardFileName(2, 1, "Sales Trend", "c1"), "card_01_sales_trend.js");
  EXPECT_EQ(checkoutCardFileName(3, 12, "", "c9"), "card_012_c9.js");
}

TEST(CheckoutPageTypeTest, OnlyOrdinaryDashboardsPass) {
  const std::string tail =
      " is not supported by checkout; only ordinary dashboards (pgType=PAGE) can be safely edited and republished";
  struct Case {
    const char* json;
    std::string want;  // empty: passes
  };
  // Numbers between -1 and 1 pass just as 0 does, while 2.5 is refused and reported with its
  // fraction. Text is matched without regard to case or outer spaces, and empty text or null
  // counts as an ordinary page.
  const std::vector<Case> cases = {
      {"0", ""},
      {"0.5", ""},
      {"-0.9", ""},
      {"\"0\"", ""},
      {"\" page \"", ""},
      {"\"\"", ""},
      {"null", ""},
      {"1", "page type 1" + tail},
      {"2.5", "page type 2.5" + tail},
      {"1e6", "page type 1e+06" + tail},
      {"\"REPORT\"", "page type \"REPORT\"" + tail},
      {"true", "page type true (bool)" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = json::parse(c.json);
    ASSERT_TRUE(v.ok());
    Error e = rejectUnsupportedCheckoutPageType(&*v);
    // An Error tests true only when it holds a failure, so a passing case compares as the empty
    // string.
    EXPECT_EQ(e ? e.message() : "", c.want);
  }
  // A null pointer, meaning no value at all, passes like a JSON null.
  EXPECT_FALSE(rejectUnsupportedCheckoutPageType(nullptr));
  auto obj = json::parse("{}");
  Error e = rejectUnsupportedCheckoutPageType(&*obj);
  ASSERT_TRUE(e);
  // For an object only the fixed tail is checked, which leaves the wording of the value itself
  // open.
  EXPECT_NE(e.message().find(tail), std::string::npos);
}

TEST(CheckoutIDsTest, DatasetIDsOfACard) {
  // The card's own dsId, that of dsInfo, then content keys in byte order;
  // linkage targets under settings, asFilter, columnMappings and
  // targetFields are not the card's datasets.
  const char* answer = R"({"response": {"dsId": " ds1 ", "dsInfo": {"dsId": "ds2"}, "content": {
      "zones": {"metric": [{"DSID": "ds4"}, {"dsId": "ds1"}]},
      "a": {"dsid": "ds3"},
      "settings": {"dsId": "skipped1"},
      "x": {"asFilter": {"dsId": "skipped2"}, "columnMappings": [{"dsId": "skipped3"}],
            "targetFields": [{"dsId": "skipped4"}]},
      "n": {"dsId": 7}}}})";
  // Key "a" sorts before "zones", so ds3 precedes ds4 although it is written later. The second ds1
  // is dropped as a duplicate of the trimmed first one, DSID and dsid match whatever their case,
  // and the numeric 7 is ignored.
  EXPECT_EQ(collectCheckoutDatasetIDs(answer), (std::vector<std::string>{"ds1", "ds2", "ds3", "ds4"}));
  // Without a "response" wrapper the top-level object is itself taken as the card.
  EXPECT_EQ(collectCheckoutDatasetIDs(R"({"cdId": "child", "dsId": "dsC"})"), (std::vector<std::string>{"dsC"}));
  EXPECT_TRUE(collectCheckoutDatasetIDs("not json").empty());
  EXPECT_TRUE(collectCheckoutDatasetIDs("[1]").empty());
}

TEST(CheckoutIDsTest, ParameterIDsOfACardIncludeThoseInsideJSONTexts) {
  const char* answer =
      R"({"response": {"content": {"meta": "{\"filters\":[{\"dpId\":\"dpB\"}]}", "plain": "no parameters here {"},
          "p": [{"dpId": " dpA "}, {"dpId": "dpB"}, {"dpId": ""}, {"dpId": 3}]}})";
  auto ids = collectCheckoutDynamicParameterIDs(answer);
  ASSERT_TRUE(ids.ok());
  // dpB occurs first in the answer, inside the text of "meta", yet dpA leads the result. The
  // repeated dpB is listed once, and the empty and numeric IDs are skipped.
  EXPECT_EQ(*ids, (std::vector<std::string>{"dpA", "dpB"}));
  // An answer that does not parse gives an empty list and no error; excessive depth, below, is an
  // error.
  EXPECT_TRUE(collectCheckoutDynamicParameterIDs("{").value().empty());

  // Nesting is bounded across JSON kept inside texts as well.
  std::string inner = std::string(900, '[') + "{\"dpId\":\"deep\"}" + std::string(900, ']');
  // Each part alone stays under 1000 levels: 501 outside and 901 inside the text. Only their sum,
  // 1402, passes the limit, so the depth must carry over into the inner parse.
  std::string outer = "{\"x\":" + std::string(500, '[') + json::quoteString(inner) + std::string(500, ']') + "}";
  auto deep = collectCheckoutDynamicParameterIDs(outer);
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "JSON nesting exceeds the maximum depth of 1000");
}

TEST(SnapshotTreeTest, SnapshotsAreWrittenOnceReadOnlyAndNeverThroughALink) {
  testsupport::TempDir dir;
  // This mask would reduce a mode of 0444 given at creation to 0400, so the check below shows that
  // the final mode does not depend on the umask.
  const mode_t old = ::umask(0077);
  const std::string path = dir.file("a.json");
  ASSERT_FALSE(writeCheckoutSnapshotFile(path, "{\"a\":1}"));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_FALSE(writeCheckoutSnapshotFile(path, "{\"a\":1}")) << "the same bytes again are harmless";
  Error conflict = writeCheckoutSnapshotFile(path, "{\"a\":2}");
  ASSERT_TRUE(conflict);
  EXPECT_EQ(conflict.message(), "checkout snapshot conflict: " + path +
                                    " already written with different content (the same resource appears multiple "
                                    "times in the page graph with mismatched payloads)");
  // The refused write must leave the first content in place.
  EXPECT_EQ(*files::readFile(path), "{\"a\":1}");

  const std::string victim = dir.file("victim.txt");
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, dir.file("link.json"));
  // The bytes equal those of the link's target, so a writer that followed the link would see a
  // harmless repeat. The error therefore comes from the link, not from a difference in content.
  EXPECT_TRUE(writeCheckoutSnapshotFile(dir.file("link.json"), "keep"));
  std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling.json"));
  EXPECT_TRUE(writeCheckoutSnapshotFile(dir.file("dangling.json"), "x"));
  // Creating a file through the dangling link would have made its target appear here.
  EXPECT_FALSE(std::filesystem::exists(dir.file("nowhere")));
  EXPECT_EQ(*files::readFile(victim), "keep");
}

TEST(SnapshotTreeTest, RecordsConflictOnlyWhenTheyDiffer) {
  checkoutManifestFiles files;
  ASSERT_FALSE(addCheckoutManifestFile(files, "/r", "/r/.tarnvue/base/cards/a.json", "base-card", "card", "a", "x"));
  // An identical record is accepted again without adding an entry, hence the size of 1.
  ASSERT_FALSE(addCheckoutManifestFile(files, "/r", "/r/.tarnvue/base/cards/a.json", "base-card", "card", "a", "x"));
  ASSERT_EQ(files.size(), 1u);
  // The key is the path relative to the root "/r" given as the second argument.
  EXPECT_EQ(files.begin()->first, ".tarnvue/base/cards/a.json");
  EXPECT_EQ(files.begin()->second.Sha256, "2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881");
  // Role, ID and content all differ from the stored record; the message names the stored one
  // first, then the new one.
  Error e = addCheckoutManifestFile(files, "/r", "/r/.tarnvue/base/cards/a.json", "raw-card", "card", "b", "y");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(),
            "checkout manifest conflict: .tarnvue/base/cards/a.json recorded twice with different content/role "
            "(base-card/card/a vs raw-card/card/b)");
}

TEST(PageScriptTest, RootCardsSortedOnTheBase) {
  auto page = decodeCheckoutPageResponse(R"({"result":"ok","response":{"pgId":"p1","name":"P \"1\"",
      "parentDirId":" d1 ","description":" text ","meta":{"layoutSetting":{"cardMargin":12.0,"compact":true},
      "layout":[{"i":"b","x":6,"y":0,"w":6,"h":4},{"i":"c","x":0,"y":4,"w":12,"h":3},{"i":"a","x":0,"y":0,"w":6,"h":4},
                {"i":"a2","x":0,"y":0,"w":1,"h":1}],
      "filterLayout":null},"cards":[]}})");
  ASSERT_TRUE(page.ok()) << page.error().message();
  auto js = renderCheckoutPageJS(*page);
  ASSERT_TRUE(js.ok()) << js.error().message();
  // Cards are ordered by y, then x: b at (6,0) precedes c at (0,4), though c has the smaller x.
  // The parent directory is trimmed but the description keeps its spaces, 12.0 is written as 12,
  // and a filter layout that is present but null still gets its call.
  EXPECT_EQ(*js,
            "var page = createPage(\"P \\\"1\\\"\")\n"
            "    .setId(\"p1\")\n"
            "    .setBasePath(\".tarnvue/base/page.json\")\n"
            "    .setParentDir(\"d1\")\n"
            "    .setDescription(\" text \")\n"
            "    .setLayoutSetting({\"cardMargin\":12,\"compact\":true})\n"
            "    .placeCard(\"a\", 0, 0, 6, 4)\n"
            "    .placeCard(\"a2\", 0, 0, 1, 1)\n"
            "    .placeCard(\"b\", 6, 0, 6, 4)\n"
            "    .placeCard(\"c\", 0, 4, 12, 3)\n"
            "    .setFilterLayout(null);\n"
            "\n"
            "registerPage(page.build());\n");

  // This flag separates an absent filter layout from a null one; only the absent one drops the
  // call.
  page->Meta.HasFilterLayout = false;
  page->Meta.LayoutSetting = json::Object();
  // A description of spaces alone counts as empty, although spaces around real text are kept.
  page->Description = "  ";
  page->ParentDirID = "";
  page->Meta.Layout.clear();
  // With the optional calls gone, the closing semicolon moves to setBasePath, the last call left
  // in the chain.
  EXPECT_EQ(*renderCheckoutPageJS(*page),
            "var page = createPage(\"P \\\"1\\\"\")\n"
            "    .setId(\"p1\")\n"
            "    .setBasePath(\".tarnvue/base/page.json\");\n"
            "\n"
            "registerPage(page.build());\n");
}

TEST(PageScriptTest, FractionalPositionsAreRefused) {
  // The half position already fails in decoding, so no rounded place can reach the renderer.
  auto fraction = decodeCheckoutPageResponse(
      R"({"response":{"pgId":"p1","meta":{"layout":[{"i":"c","x":0.5,"y":0,"w":1,"h":1}]}}})");
  EXPECT_FALSE(fraction.ok());
  // Whole numbers however written are places.
  auto whole = decodeCheckoutPageResponse(
      R"({"response":{"pgId":"p1","meta":{"layout":[{"i":"c","x":6.0,"y":1e1,"w":1.20e1,"h":40E-1}]}}})");
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  const checkoutLayoutItem& item = whole->Meta.Layout.at(0);
  // The exponents are worked out exactly: 1e1 is 10, 1.20e1 is 12 and 40E-1 is 4.
  EXPECT_EQ(std::vector<int64_t>({item.X, item.Y, item.W, item.H}), std::vector<int64_t>({6, 10, 12, 4}));
  // A numeric page ID is an error and is not turned into text.
  auto wrongKind = decodeCheckoutPageResponse(R"({"response":{"pgId":1}})");
  EXPECT_FALSE(wrongKind.ok());
  // The 2000 nested arrays must end in an ordinary error, which the caller can report.
  auto deep = decodeCheckoutPageResponse("{\"response\":" + std::string(2000, '[') + std::string(2000, ']') + "}");
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "JSON nesting exceeds the maximum depth of 1000");
}

}  // namespace
}  // namespace tv::checkout
