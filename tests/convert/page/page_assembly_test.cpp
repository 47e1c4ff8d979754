// Page payloads: a full page fixture (rows, a tab, card and selector groups,
// a filter panel and a local background image) compared byte for byte; the
// component checks; pages that split the cards; descriptions, settings and
// directories; checked-out pages read from each base-page shape.
#include "convert/page/page_assembly.h"

#include <gtest/gtest.h>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "convert/page/image_assets.h"
#include "convert/page/page_test_support.h"
#include "runtime/project_fixture.h"
#include "runtime/project_runner.h"

namespace tv::convert {
namespace {

using runtime::testing::TempProject;
using testing::card;
using testing::jsonObject;
using testing::jsonValue;
using testing::pageResult;

// Builds the path from the source directory set at build time, so the tests find their fixtures
// whatever directory they are started in.
std::string fixture(const std::string& name) {
  return std::string(TARNVUE_SOURCE_DIR) + "/tests/convert/page/fixtures/" + name;
}

// A small theme that touches the page meta and every component style.
theme::Resolved smallTheme() {
  theme::Resolved t;
  t.meta.ThemeID = "theme_small";
  t.meta.ThemeName = "Small";
  t.Source = theme::kSourcePreference;
  // Each entry pairs a key with its settings: the meta entry holds the page's own layout settings,
  // the others the styles of one component kind each. input() gives this theme to each assembly
  // unless the test replaces CheckoutTheme afterwards.
  t.ThemeSettings = jsonValue(R"([
    {"key":"meta","value":{"layoutSetting":{"cardMargin":8,"fineMode":true},"layoutHeaderSettings":{"bgColor":"#fafafa"}}},
    {"key":"tab","value":{"style":{"ls":"card"},"panelStyle":{"bgColor":"#ffffff"}}},
    {"key":"cardGroup","value":{"titleBg":"#eeeeee"}},
    {"key":"areaTitle","value":{"color":"#333333"}}])")
                        .asArray();
  return t;
}

// The card list of a run as the conversion would order it: selectors, then
// the other cards; stand-ins carry only what page assembly reads.
struct Cards {
  std::vector<payload::CardPayload> selectors;
  std::vector<payload::CardPayload> others;
  // The pointers lead into the selectors vector of this object. It has to outlive the list, and
  // adding a card afterwards may move the elements and leave the pointers dangling; otherPart has
  // the same rule. So a test completes its cards first and calls input() last.
  std::vector<const payload::CardPayload*> selectorPart() const {
    std::vector<const payload::CardPayload*> out;
    for (const auto& c : selectors) out.push_back(&c);
    return out;
  }
  std::vector<const payload::CardPayload*> otherPart() const {
    std::vector<const payload::CardPayload*> out;
    for (const auto& c : others) out.push_back(&c);
    return out;
  }
};

// Prepares what the assembly tests share: fixed user and domain IDs, the small theme, the card
// lists and a fixed time. The result points into cards, so cards must live as long as the input is
// used. ScriptDir and PageDirPaths are left for the caller to set.
PageAssemblyInput input(const Cards& cards, std::vector<std::shared_ptr<runtime::PageResult>> pages,
                        std::vector<std::string> layoutCardIDs) {
  PageAssemblyInput in;
  in.Pages = std::move(pages);
  in.LayoutCardIDs = std::move(layoutCardIDs);
  in.DomID = "T-A-R-N-W-E-R-K-D-O-M-I-D";
  in.UID = "T-A-R-N-W-E-R-K-U-I-D";
  in.CheckoutTheme = smallTheme();
  in.SelectorPart = cards.selectorPart();
  in.NonSelectorPart = cards.otherPart();
  // Needs the two lines before it: the placement sets are computed from the card parts already
  // stored in the input.
  in.Sets = cardPlacementSets(in.SelectorPart, in.NonSelectorPart);
  // fixedClock returns a clock, and the second pair of parentheses calls it. With a fixed time the
  // written timestamps can be compared as text.
  in.Now = testing::fixedClock()();
  return in;
}

// Runs the fixture project through the script run, the page assembly and the two image steps, then
// gathers their results in one JSON document. A wanted change in any of these outputs needs a
// matching change in expected_page.json.
TEST(PageAssembly, FullPageFixture) {
  // The assembly writes times as text without a zone, so the zone is fixed before anything runs;
  // otherwise the result would depend on the machine.
  testing::ScopedTimeZone utc("UTC");
  auto run = runtime::RunDirectory(fixture("full_page"));
  ASSERT_TRUE(run.ok()) << run.error().message();
  const runtime::RunResults& results = **run;
  // The message after << is evaluated just when the check fails, so front() is not called on an
  // empty list. The error() calls behind the other checks rely on the same.
  ASSERT_TRUE(results.ValidationErrors.empty()) << results.ValidationErrors.front();

  Cards cards;
  for (const auto& s : results.Selectors) cards.selectors.push_back(card(s->CardID, 6));
  for (const auto& c : results.Cards) cards.others.push_back(card(c->CardID, 0));
  // A child of the placed KPI card (a drill child, say) and a card placed nowhere.
  cards.others.push_back(card("c00000000000000000000012", 0, "c00000000000000000000002"));
  PageAssemblyInput in = input(cards, results.Pages, results.LayoutCardIDs);
  in.ScriptDir = results.ScriptDir;

  auto assembled = assemblePagePayloads(in);
  ASSERT_TRUE(assembled.ok()) << assembled.error().message();
  // The images are read from the assembled payloads, not from the script's results, so assembly
  // has to come first. The appendixes are then built from this list and the script directory that
  // the image paths belong to.
  auto assets = collectLocalPageBackgroundAssets(assembled->Payloads);
  ASSERT_TRUE(assets.ok()) << assets.error().message();
  auto appendixes = buildImageAssetAppendixes(results.ScriptDir, *assets);
  ASSERT_TRUE(appendixes.ok()) << appendixes.error().message();

  // Everything the stage hands back, with the page meta also shown decoded.
  json::Object out = json::Object::record();
  json::Array payloads;
  json::Array metas;
  for (const auto& p : assembled->Payloads) {
    payloads.push_back(p.toJSON());
    // In the payload the meta is a JSON text inside a string. The decoded copy makes a difference
    // readable, while the string in payloads still pins the exact text.
    metas.push_back(jsonValue(*p.Page.Meta));
  }
  out.set("payloads", std::move(payloads));
  out.set("metas", std::move(metas));
  json::Array ids;
  for (const auto& a : assembled->IDAssignments) {
    json::Object o = json::Object::record();
    o.set("label", a.Label);
    o.set("id", a.ID);
    o.set("explicit", a.WasExplicit);
    ids.emplace_back(std::move(o));
  }
  out.set("idAssignments", std::move(ids));
  json::Object dirs;
  // Maps a page ID to the directory the page goes to, as the publish case further down shows with
  // a single entry.
  for (const auto& [page, dir] : assembled->TargetDirs) dirs.set(page, dir);
  out.set("targetDirs", std::move(dirs));
  json::Array resolutions;
  for (const auto& r : assembled->Resolutions) {
    json::Object o = json::Object::record();
    o.set("pageId", r.PageID);
    o.set("pageName", r.PageName);
    json::Array ids;
    // CardIDSet is a sorted set, so the IDs come out in sorted order and not in the order of the
    // page.
    for (const auto& id : r.CardIDSet) ids.emplace_back(id);
    o.set("cardIds", std::move(ids));
    // A page without a card theme is written with an empty theme ID, so the member is there in
    // either case.
    o.set("cardTheme", r.CardTheme ? r.CardTheme->meta.ThemeID : "");
    resolutions.emplace_back(std::move(o));
  }
  out.set("resolutions", std::move(resolutions));
  json::Array images;
  // Asset and appendix are paired by index: the appendix list has to keep the order of the assets
  // it was built from.
  for (size_t i = 0; i < assets->size(); ++i) {
    const resourceImageAsset& a = (*assets)[i];
    json::Object o = json::Object::record();
    o.set("resourceType", a.resourceType);
    o.set("resourceId", a.resourceID);
    o.set("slot", a.slot);
    o.set("uploadPath", a.uploadPath);
    o.set("storePath", a.storePath);
    // Written relative to the script directory, because the absolute path differs from one
    // checkout to the next and could not stand in the expected file.
    o.set("filePath", *files::relativePath(results.ScriptDir, (*appendixes)[i].FilePath));
    o.set("appendixStorePath", (*appendixes)[i].StorePath);
    images.emplace_back(std::move(o));
  }
  out.set("images", std::move(images));

  Result<std::string> expected = files::readFile(fixture("full_page/expected_page.json"));
  ASSERT_TRUE(expected.ok()) << expected.error().message();
  // The written text has no newline at its end but the expected file does, hence the added one.
  EXPECT_EQ(json::writeIndented(json::Value(std::move(out))) + "\n", *expected);
}

// Three layout cards (c1 with a child), three selectors.
Cards smallRun() {
  // The third argument of card names the parent, so c1_view belongs to c1. The tests below use it
  // to see where a child goes when its parent is placed, reordered or left out of a layout.
  Cards c;
  c.selectors = {card("s1", 6), card("s2", 6), card("s3", 6)};
  c.others = {card("c1"), card("c2"), card("c3"), card("c1_view", 0, "c1")};
  return c;
}

// Pages given as JSON member lists, assembled over smallRun's cards.
Result<PageAssemblyResult> assemble(const std::vector<std::string>& pages, const std::string& scriptDir = "",
                                    const std::map<std::string, std::string>& dirPaths = {}) {
  // Built on the first call and shared by the later ones. Being static, the cards stay valid for
  // the pointers in the input even after the function returns; no test may change them.
  static Cards cards = smallRun();
  std::vector<std::shared_ptr<runtime::PageResult>> results;
  // A page that gives no name is called p, which is why most messages below begin with "page p".
  // Members of the wrong type don't stop the test here: they come back as an error of the
  // assembly, as the case with a width of 1.5 shows.
  for (const auto& p : pages) results.push_back(pageResult(p));
  // c1_view is not among the layout cards, so it has no card position and a layout can't refer to
  // it; the component checks include that case.
  PageAssemblyInput in = input(cards, results, {"c1", "c2", "c3"});
  in.ScriptDir = scriptDir;
  in.PageDirPaths = dirPaths;
  return assemblePagePayloads(in);
}

// Gives the message of a failed assembly, or "ok", so that passing and failing pages fit in one
// table.
std::string errorOf(const std::vector<std::string>& pages) {
  auto r = assemble(pages);
  return r ? "ok" : r.error().message();
}

// The payload stores the meta as JSON text; this decodes it so that a test can look at single
// members.
json::Object metaOf(const payload::PagePayload& p) { return jsonObject(*p.Page.Meta); }

TEST(PageComponents, ChecksInOrder) {
  struct Case {
    const char* members;
    const char* want;
  };
  // Each row compares the whole message, so a row with more than one fault also fixes which is
  // reported first. A card group named areaTitle_x, for example, repeats an area title's ID but
  // fails on its prefix. The bare tab_ passes: nothing has to follow the prefix. A filter group
  // may set fpWidth, a group on the canvas may not. Setting the filter layout to s1 alone drops
  // the group declared beside it, which is an error too.
  const Case cases[] = {
      {R"({"tabs":[{"tabId":""}]})", "page p has tab with empty tabId"},
      {R"({"tabs":[{"tabId":"Tab_a"}]})", "page p tabId Tab_a must start with tab_"},
      {R"({"tabs":[{"tabId":"tab_a"},{"tabId":"tab_a"}]})", "page p has duplicate tabId tab_a"},
      {R"({"tabs":[{"tabId":"tab_"}]})", "ok"},
      {R"({"areaTitles":[{"areaTitleId":"areaTitle_x"},{"areaTitleId":"areaTitle_x"}]})",
       "page p has duplicate areaTitleId areaTitle_x"},
      {R"({"areaTitles":[{"areaTitleId":"title_x"}]})", "page p areaTitleId title_x must start with areaTitle_"},
      {R"({"areaTitles":[{"areaTitleId":"areaTitle_x"}],"cardGroups":[{"cardGroupId":"areaTitle_x"}]})",
       "page p cardGroupId areaTitle_x must start with cardGroup_"},
      {R"({"cardGroups":[{"cardGroupId":""}]})", "page p has cardGroup with empty cardGroupId"},
      {R"({"cardGroups":[{"cardGroupId":"cardGroup_g"}]})",
       "page p cardGroup cardGroup_g must contain at least one layout item"},
      {R"({"selectorGroups":[{"selectorGroupId":"selGroup_s","name":"S","layout":[{"i":"s1","x":0,"y":0,"w":12,"h":1}]}],
           "tabs":[{"tabId":"tab_a","panelList":[{"i":"panel_a","layout":[{"i":"selGroup_s","x":0,"y":0,"w":1,"h":1}]}]}]})",
       "page p selectorGroup selGroup_s must appear in root layout"},
      {R"({"layoutItems":[{"i":"selGroup_s","x":0,"y":0,"w":12,"h":1}],
           "selectorGroups":[{"selectorGroupId":"selGroup_s","name":"S","style":{"fpWidth":200},"layout":[{"i":"s1","x":0,"y":0,"w":12,"h":1}]}]})",
       "page p selectorGroup selGroup_s fpWidth is only supported in filterLayout"},
      {R"({"layoutItems":[{"i":"selGroup_s","x":0,"y":0,"w":12,"h":1}],
           "selectorGroups":[{"selectorGroupId":"selGroup_s","name":" ","layout":[{"i":"s1","x":0,"y":0,"w":12,"h":1}]}]})",
       "page p selectorGroup selGroup_s name is required"},
      {R"({"layoutItems":[{"i":"selGroup_s","x":0,"y":0,"w":12,"h":1}],
           "selectorGroups":[{"selectorGroupId":"selGroup_s","name":"S","layout":[{"i":"c1","x":0,"y":0,"w":12,"h":1}]}]})",
       R"(page p selectorGroup selGroup_s layout item[0]: references non-selector card ID "c1"; selector groups can only contain selectors)"},
      {R"({"layoutItems":[{"i":"selGroup_s","x":0,"y":0,"w":12,"h":1}],
           "selectorGroups":[{"selectorGroupId":"selGroup_s","name":"S","layout":[{"i":"s1","x":0,"y":0,"w":12,"h":1}]}],
           "filterSelectorGroups":[{"selectorGroupId":"selGroup_s","name":"F","cdIds":["s2"]}]})",
       "page p has duplicate layout component ID selGroup_s"},
      {R"({"filterSelectorGroups":[{"selectorGroupId":"selGroup_f","name":"F","style":{"fpWidth":200},"cdIds":["s2"]},
                                   {"selectorGroupId":"selGroup_f","name":"F","cdIds":["s3"]}]})",
       "page p has duplicate filter selectorGroupId selGroup_f"},
      {R"({"filterSelectorGroups":[{"selectorGroupId":"selGroup_f","name":"F","cdIds":[]}]})",
       "page p filter selectorGroup selGroup_f must contain at least one selector"},
      {R"({"filterSelectorGroups":[{"selectorGroupId":"selGroup_f","name":"F","cdIds":["s2","c1"]}]})",
       R"(page p filter selectorGroup selGroup_f cdIds[1] references unknown selector ID "c1")"},
      {R"({"layoutItems":[{"i":"s2","x":0,"y":0,"w":3,"h":1}],
           "filterSelectorGroups":[{"selectorGroupId":"selGroup_f","name":"F","cdIds":["s2"]}]})",
       "selector s2 is placed in both page p root layout item[0] and filter selectorGroup selGroup_f"},
      {R"({"filterSelectorGroups":[{"selectorGroupId":"selGroup_f","name":"F","cdIds":["s2"]},
                                   {"selectorGroupId":"selGroup_g","name":"G","cdIds":["s2"]}]})",
       "selector s2 is placed in multiple filterLayout locations"},
      {R"({"filterItems":[{"type":"Selector","id":"s1"}]})", R"(page p filterItems[0] has invalid type "Selector")"},
      {R"({"filterItems":[{"type":"selector","id":"s1"},{"type":"selectorGroup","id":"selGroup_zz"}]})",
       R"(page p filterItems[1] references unknown filter selectorGroup ID "selGroup_zz")"},
      {R"({"filterItems":[{"type":"selector","id":"c1"}]})", R"(page p filterItems[0] references unknown selector ID "c1")"},
      {R"({"filterSelectorGroups":[{"selectorGroupId":"selGroup_f","name":"F","cdIds":["s2"]}],
           "filterLayoutOps":[{"op":"set","items":["s1"]}]})",
       "page p filter selectorGroup selGroup_f must appear in filterLayout"},
      {R"({"tabs":[{"tabId":"tab_a","panelList":[{"i":"pane_a","layout":[]}]}]})",
       "page p tab tab_a panelId pane_a must start with panel_"},
      {R"({"tabs":[{"tabId":"tab_a","panelList":[{"i":"panel_a","layout":[{"i":"c1","x":0,"y":0,"w":1,"h":1}]},
                                                  {"i":"panel_b","layout":[{"i":"c1","x":0,"y":0,"w":1,"h":1}]}]}]})",
       "card c1 is placed in multiple layouts: page p tab tab_a panel panel_a layout item[0] and page p tab tab_a panel "
       "panel_b layout item[0]"},
      {R"({"layoutItems":[{"i":"panel_a","x":0,"y":0,"w":1,"h":1}]})",
       R"(page p root layout item[0]: references layout component ID "panel_a"; only layoutable non-selector cards are allowed here)"},
      {R"({"layoutItems":[{"i":"c1_view","x":0,"y":0,"w":1,"h":1}]})",
       R"(page p root layout item[0]: references unknown or non-layoutable card ID "c1_view")"},
      {R"({"layoutItems":[{"i":"__card_3","x":0,"y":0,"w":1,"h":1}]})",
       R"(page p root layout item[0]: references card position 3 but only 3 layout card(s) are registered)"},
      {R"({"layoutItems":[{"i":"c1","x":0,"y":0,"w":1.5,"h":1}]})",
       R"(page p: decode PageResult: field "layoutItems[0]": decode LayoutItem: field "w": expected integer, got number 1.5)"},
  };
  // The whole page text is printed with a failed row, since several rows differ in just one
  // member.
  for (const Case& c : cases) EXPECT_EQ(errorOf({c.members}), c.want) << c.members;
}

// A selector group ID counts once for the whole run, whether the group stands on the canvas or in
// the filter panel. The two groups hold different selectors, s1 and s2, so the repeated ID alone
// causes the error. It is also reported ahead of s3, which is on neither page.
TEST(PageComponents, SelectorGroupOnTwoPages) {
  const char* canvas = R"({"name":"A","pgId":"g1","layoutItems":[{"i":"selGroup_s","x":0,"y":0,"w":12,"h":1}],
    "selectorGroups":[{"selectorGroupId":"selGroup_s","name":"S","layout":[{"i":"s1","x":0,"y":0,"w":12,"h":1}]}]})";
  const char* filter = R"({"name":"B","pgId":"g2","filterSelectorGroups":[{"selectorGroupId":"selGroup_s","name":"F","cdIds":["s2"]}]})";
  EXPECT_EQ(errorOf({canvas, filter}), "selectorGroup selGroup_s is placed in multiple pages: A and B");
}

TEST(PageAssembly, OnePageTakesEveryCard) {
  auto r = assemble({R"({"layoutItems":[]})"});
  ASSERT_TRUE(r.ok()) << r.error().message();
  const payload::PagePayload& p = r->Payloads.at(0);
  // A single page lists the whole run, selectors first, even though its layout is empty. The seven
  // cards give six relations, because the child c1_view gets none.
  EXPECT_EQ(p.CdIDs, (std::vector<std::string>{"s1", "s2", "s3", "c1", "c2", "c3", "c1_view"}));
  ASSERT_TRUE(p.PageCardRels.has_value());
  EXPECT_EQ(p.PageCardRels->size(), 6u);
  // Unplaced selectors fill the filter panel.
  EXPECT_EQ(json::writeCompact(*metaOf(p).find("filterLayout")), R"(["s1","s2","s3"])");
  // The resolution names the placed cards, not the listed ones: the three selectors are placed by
  // filling the filter panel, while c1, c2 and c3 are in the payload but in no layout.
  EXPECT_EQ(r->Resolutions.at(0).CardIDSet, (std::set<std::string>{"s1", "s2", "s3"}));
}

// With several pages a card goes to the page that places it. c3 is placed nowhere and is simply
// left out of both pages, whereas a selector placed nowhere is an error, as the last case shows.
TEST(PageAssembly, SeveralPagesSplitTheCards) {
  const char* a = R"({"name":"A","pgId":"g1","layoutItems":[{"i":"__card_0","x":0,"y":0,"w":6,"h":6},
      {"i":"s1","x":6,"y":0,"w":6,"h":1}],"filterItems":[{"type":"selector","id":"s2"}]})";
  const char* b = R"({"name":"B","pgId":"","layoutItems":[{"i":"c2","x":0,"y":0,"w":6,"h":6}],
      "filterItems":[{"type":"selector","id":"s3"}]})";
  auto r = assemble({a, b});
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Page A places c1 through __card_0, and the child c1_view follows its parent without being
  // placed itself. It gets no relation, so the four cards have three relations: s1, s2 and c1.
  EXPECT_EQ(r->Payloads.at(0).CdIDs, (std::vector<std::string>{"s1", "s2", "c1", "c1_view"}));
  EXPECT_EQ(r->Payloads.at(1).CdIDs, (std::vector<std::string>{"s3", "c2"}));
  EXPECT_EQ(r->Payloads.at(0).PageCardRels->size(), 3u);
  // A generated page ID, not explicit.
  const std::string& generated = r->Payloads.at(1).Page.PgID;
  // An empty pgId counts as not given. The generated ID differs between runs, so the test checks
  // its length and that payload and assignment hold the same one.
  EXPECT_EQ(generated.size(), 24u);
  EXPECT_EQ(r->IDAssignments.at(1).Label, "page B");
  EXPECT_EQ(r->IDAssignments.at(1).ID, generated);
  EXPECT_FALSE(r->IDAssignments.at(1).WasExplicit);
  EXPECT_TRUE(r->IDAssignments.at(0).WasExplicit);
  // No unplaced selectors in the filter panel with several pages.
  EXPECT_EQ(json::writeCompact(*metaOf(r->Payloads.at(1)).find("filterLayout")), R"(["s3"])");

  const char* c2Again = R"({"name":"C","pgId":"g3","layoutItems":[{"i":"c2","x":0,"y":0,"w":6,"h":6}]})";
  EXPECT_EQ(errorOf({a, b, c2Again}), "card c2 is placed in multiple pages: B and C");
  const char* s1Again = R"({"name":"C","pgId":"g3","filterItems":[{"type":"selector","id":"s1"}]})";
  // The pages in the message follow the order in which they are assembled: C comes before A here.
  // A place on the canvas and one in the filter panel count alike.
  EXPECT_EQ(errorOf({b, s1Again, a}), "selector s1 is placed in multiple pages: C and A");
  const char* noS1 = R"({"name":"A","pgId":"g1","layoutItems":[{"i":"__card_0","x":0,"y":0,"w":6,"h":6}],
      "filterItems":[{"type":"selector","id":"s2"}]})";
  EXPECT_EQ(errorOf({noS1, b}),
            "selector s1 is not placed in any page; multi-page dashboards require each selector to be placed in "
            "exactly one page");
}

TEST(PageAssembly, DescriptionsSettingsAndDirectories) {
  TempProject p;
  // The description is empty, the directory ID has blanks around it, and the numbers are spelled
  // 1.50. The checks below rely on these details: the marker, the trimming, and the spelling
  // carried over unchanged.
  p.write("base/plain.json", R"({"payLoadType":"PagePayload","page":{"pgId":"g9","name":"Old","description":"",
      "parentDirId":" dir_base ","dirPath":[{"dirId":"dir_base","dirName":"Base"}],"pgType":7,
      "settings":"{\"zoom\":1.50}","meta":"{\"compMap\":{\"k\":1},\"filterLayout\":[\"s2\"],\"x\":1.50}"}})");
  auto page = [&](const std::string& members) {
    // A failure is recorded with EXPECT and a null value is returned, because the ASSERT macros
    // return without a value and can't be used in a lambda that has to return one.
    auto r = assemble({members}, p.root(), {});
    EXPECT_TRUE(r.ok()) << (r ? "" : r.error().message());
    return r ? r->Payloads.at(0).toJSON() : json::Value();
  };
  auto member = [](const json::Value& payload, const char* key) {
    const json::Value* v = payload.get("page")->get(key);
    // Writes the member as JSON, so strings show their quotes and a member holding null can be
    // told from one that is absent.
    return v ? json::writeCompact(*v) : std::string("absent");
  };

  // A new page without a description gets the marker text and no settings, and without a directory
  // it goes to the root.
  json::Value fresh = page("{}");
  EXPECT_EQ(member(fresh, "description"), R"("[tarnvue:created]")");
  EXPECT_EQ(member(fresh, "settings"), "absent");
  EXPECT_EQ(member(fresh, "dirPath"), R"([{"dirId":"","dirName":"根目录"}])");
  EXPECT_EQ(member(fresh, "parentDirId"), "absent");
  // The marker with blanks around it is still taken as the marker and is written back trimmed.
  json::Value marked = page(R"({"description":" [tarnvue:created] "})");
  EXPECT_EQ(member(marked, "description"), R"("[tarnvue:created]")");
  // A description of its own makes the page visible through descriptionVisible. The directory ID
  // is trimmed. No page tree is given here, so the path to d1 is unknown and dirPath is left out
  // instead of naming the root.
  json::Value described = page(R"({"description":"Mine","parentDirId":" d1 "})");
  EXPECT_EQ(member(described, "description"), R"("Mine")");
  EXPECT_EQ(member(described, "settings"), R"("{\"descriptionVisible\":true}")");
  EXPECT_EQ(member(described, "parentDirId"), R"("d1")");
  EXPECT_EQ(member(described, "dirPath"), "absent");

  // A checked-out page: the base's settings, type, directory and meta members.
  json::Value checkedOut = page(R"({"basePath":"base/plain.json"})");
  EXPECT_EQ(member(checkedOut, "description"), "absent");
  EXPECT_EQ(member(checkedOut, "settings"), R"("{\"zoom\":1.50}")");
  EXPECT_EQ(member(checkedOut, "pgType"), "7");
  EXPECT_EQ(member(checkedOut, "parentDirId"), R"("dir_base")");
  EXPECT_EQ(member(checkedOut, "dirPath"), R"([{"dirId":"dir_base","dirName":"Base"}])");
  json::Object meta = jsonObject(checkedOut.get("page")->get("meta")->asString());
  EXPECT_EQ(json::writeCompact(*meta.find("compMap")), R"({"k":1})");
  EXPECT_EQ(json::writeCompact(*meta.find("filterLayout")), R"(["s2"])");
  EXPECT_EQ(json::writeCompact(*meta.find("x")), "1.50");
  // Once the script gives a filter item, the base's list no longer counts. The item s3 comes
  // first, and the unplaced selectors s1 and s2 follow in the order of the run.
  json::Value withItem = page(R"({"basePath":"base/plain.json","filterItems":[{"type":"selector","id":"s3"}]})");
  meta = jsonObject(withItem.get("page")->get("meta")->asString());
  EXPECT_EQ(json::writeCompact(*meta.find("filterLayout")), R"(["s3","s1","s2"])");
  // The new description adds descriptionVisible beside the base's zoom. The base's dirPath leads
  // to dir_base, so it is dropped when the page moves to d2.
  json::Value redescribed = page(R"({"basePath":"base/plain.json","description":"New","parentDirId":"d2"})");
  EXPECT_EQ(member(redescribed, "settings"), R"("{\"descriptionVisible\":true,\"zoom\":1.50}")");
  EXPECT_EQ(member(redescribed, "parentDirId"), R"("d2")");
  EXPECT_EQ(member(redescribed, "dirPath"), "absent");

  // A base that hides its description: the same description (as checkout
  // writes it) keeps the base's settings and its stored text, blanks
  // included; a changed one is made visible.
  p.write("base/hidden.json", R"({"response":{"pgId":"g8","name":"Hidden","description":" Story ",)"
                              R"("settings":{"descriptionVisible":false,"zoom":1.50},"meta":{}}})");
  // This base holds its settings as an object, not as text as in plain.json; the payload has them
  // as text in both cases.
  json::Value kept = page(R"({"basePath":"base/hidden.json","description":"Story"})");
  EXPECT_EQ(member(kept, "description"), R"(" Story ")");
  EXPECT_EQ(member(kept, "settings"), R"("{\"descriptionVisible\":false,\"zoom\":1.50}")");
  json::Value changed = page(R"({"basePath":"base/hidden.json","description":"Another story"})");
  EXPECT_EQ(member(changed, "settings"), R"("{\"descriptionVisible\":true,\"zoom\":1.50}")");

  // With the server's page tree (publish).
  std::map<std::string, std::string> tree{{"d1", R"([{"dirId":"","dirName":"根目录"},{"dirId":"d1","dirName":"Sales"}])"}};
  auto published = assemble({R"({"parentDirId":"d1"})"}, p.root(), tree);
  ASSERT_TRUE(published.ok());
  EXPECT_EQ(json::writeCompact(*published->Payloads.at(0).Page.DirPath),
            R"([{"dirId":"","dirName":"根目录"},{"dirId":"d1","dirName":"Sales"}])");
  EXPECT_EQ(published->TargetDirs, (std::map<std::string, std::string>{{"g00000000000000000000001", "d1"}}));
  // With a tree at hand an unknown directory is an error. The pages above named d1 and d2 with an
  // empty tree and passed, so the lookup depends on the tree being given.
  auto missing = assemble({R"({"parentDirId":"d7"})"}, p.root(), tree);
  EXPECT_EQ(missing.error().message(), "page p target parentDirId d7 not found in page tree");
}

TEST(PageAssembly, BaseShapesAndTheirFailures) {
  TempProject p;
  // The quotes are escaped because this text is put inside a JSON string below; the raw literal
  // keeps the backslashes.
  const std::string meta = R"({\"filterLayout\":null,\"layoutSetting\":{\"layoutType\":\"responsive\",\"scale\":{\"enabled\":true}}})";
  p.write("payload.json", R"({"page":{"pgId":"g1","pgType":4,"meta":")" + meta + R"("}})");
  // A response of null does not end the search: the page is found one level deeper, under data.
  // pgType is a word here, and the case expects it to become 5.
  p.write("wrapped.json", R"({"response":null,"data":{"response":{"pgId":"g1","pgType":"builtin","meta":{"filterLayout":null}}}})");
  // The page stands at the top level without a wrapper, with its type as text with blanks around
  // it, read as 7, and its settings as an object.
  p.write("bare.json", R"({"pgId":"g1","pgType":" 7 ","meta":{"layoutSetting":{"fineMode":true}},"settings":{"a":1}})");
  p.write("neither.json", R"({"page":{"pgId":""}})");
  struct Case {
    std::string members;
    std::string want;  // pgType|filterLayout|settings, or the error
  };
  // Relative base paths start at the script directory, and an absolute one, as for bare.json, is
  // taken as it is. A path of blanks means no base at all, so the type is 0. Responsive layout
  // with scaling passes when it repeats the base, but adding a defaultWidth makes it the script's
  // own setting and brings the usual error.
  const Case cases[] = {
      // A base list of null is kept as the server stored it; a base without
      // one gets the page's own list (here the unplaced selectors of a
      // single page).
      {R"({"basePath":"payload.json"})", "4|null|absent"},
      {R"({"basePath":"wrapped.json"})", "5|null|absent"},
      // The base's own width adaptation, repeated by the script, builds.
      {R"({"basePath":"payload.json","layoutSetting":{"layoutType":"responsive","scale":{"enabled":true}}})",
       "4|null|absent"},
      {R"({"basePath":")" + p.path("bare.json") + R"("})", R"(7|["s1","s2","s3"]|"{\"a\":1}")"},
      {R"({"basePath":"   "})", R"(0|["s1","s2","s3"]|absent)"},
      {R"({"basePath":"payload.json","layoutSetting":{"scale":{"enabled":true,"defaultWidth":1440}}})",
       "page p: width adaptive is not supported when layoutSetting.layoutType is PageLayoutType.RESPONSIVE"},
      {R"({"basePath":"neither.json"})",
       "page p: normalize base page JSON " + p.path("neither.json") +
           ": base page JSON is neither PagePayload nor page API response"},
      {R"({"basePath":"gone.json"})", "page p: read base page JSON " + p.path("gone.json") + ": lstat " +
                                          p.path("gone.json") + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    auto r = assemble({c.members}, p.root());
    std::string got;
    if (!r) {
      got = r.error().message();
    } else {
      const payload::PageMetaPayload& page = r->Payloads.at(0).Page;
      json::Object m = metaOf(r->Payloads.at(0));
      // A missing member gives a null pointer, written as "absent"; a stored JSON null gives a
      // value, written as "null". The first two cases depend on this difference.
      const json::Value* list = m.find("filterLayout");
      got = std::to_string(page.PgType) + "|" + (list ? json::writeCompact(*list) : "absent") + "|" +
            (page.Settings.hasValue() ? json::writeCompact(json::Value(*page.Settings)) : "absent");
    }
    EXPECT_EQ(got, c.want) << c.members;
  }
}

// A checked-out page keeps the order its base stored the page's cards in
// and its creation time, from either base shape: the stored cards take the
// places they held among the run's in their stored order, a child follows
// its page card, and a card the base does not list stays where the run put
// it. The update time is the assembly's.
TEST(PageAssembly, CheckedOutPagesKeepTheirCardOrderAndCreationTime) {
  // The creation time falls back to the assembly's time when the base has none, and both are
  // compared as text, so the zone has to be fixed.
  testing::ScopedTimeZone utc("UTC");
  TempProject p;
  // The page sits under response, and its cards are objects of which the order uses just the cdId.
  p.write("answer.json", R"({"result":"ok","response":{"pgId":"g1","ctime":"2020-01-02 03:04:05.6",)"
                         R"("cards":[{"cdId":"s3","name":"x"},{"cdId":"s1"},{"cdId":"s2"},{"cdId":"c3"},)"
                         R"({"cdId":"c1"},{"cdId":"c2"}]}})");
  // The run's order is s1, s2, s3, c1, c2, c3, c1_view, and c2 is not listed here, so it holds
  // index 4. The listed cards, with c1_view after its parent, are c3, s2, c1, c1_view, s1, s3;
  // they fill indexes 0 to 3, then 5 and 6. The entry without an ID and the unknown card "gone"
  // take no place.
  p.write("some.json", R"({"pgId":"g1","cards":[{"cdId":"c3"},{"cdId":"s2"},{"name":"no ID"},{"cdId":"c1"},)"
                       R"({"cdId":"s1"},{"cdId":"s3"},{"cdId":"gone"}]})");
  p.write("payload.json", R"({"page":{"pgId":"g1","ctime":"2021-05-06 07:08:09.1"},)"
                          R"("cdIds":["c2","c1","c1_view","s1","s2","s3","c3"]})");
  // The relations name c3, c2 and c1. The selectors keep indexes 0 to 2, and c3, c2, c1 and then
  // c1_view fill indexes 3 to 6.
  p.write("rels.json", R"({"page":{"pgId":"g1"},"pageCardRels":[{"pgId":"g1","cdId":"c3"},)"
                       R"({"pgId":"g1","cdId":"c2"},{"pgId":"g1","cdId":"c1"}]})");
  // An empty card list gives no order, so the run's order stays as it is.
  p.write("none.json", R"({"pgId":"g1","cards":[]})");
  struct Case {
    const char* base;
    std::vector<std::string> cdIDs;
    const char* ctime;
  };
  const Case cases[] = {
      {"answer.json", {"s3", "s1", "s2", "c3", "c1", "c1_view", "c2"}, "2020-01-02 03:04:05.6"},
      // c2 is new: it keeps its place, the others fill theirs as stored.
      {"some.json", {"c3", "s2", "c1", "c1_view", "c2", "s1", "s3"}, "2026-03-01 14:05:09.3"},
      {"payload.json", {"c2", "c1", "c1_view", "s1", "s2", "s3", "c3"}, "2021-05-06 07:08:09.1"},
      // Without cdIds the relations give the order; the selectors, not
      // related, stay first.
      {"rels.json", {"s1", "s2", "s3", "c3", "c2", "c1", "c1_view"}, "2026-03-01 14:05:09.3"},
      {"none.json", {"s1", "s2", "s3", "c1", "c2", "c3", "c1_view"}, "2026-03-01 14:05:09.3"},
  };
  for (const Case& c : cases) {
    auto r = assemble({std::string(R"({"basePath":")") + c.base + R"("})"}, p.root());
    ASSERT_TRUE(r.ok()) << c.base << ": " << r.error().message();
    const payload::PagePayload& page = r->Payloads.at(0);
    EXPECT_EQ(page.CdIDs, c.cdIDs) << c.base;
    std::vector<std::string> related;
    for (const payload::PageCardRelationPayload& rel : *page.PageCardRels) related.push_back(rel.CdID);
    std::vector<std::string> expected;
    // The relations have to follow the same order as the page's card IDs. The child is taken out
    // of the expectation because it has no relation of its own.
    for (const std::string& id : c.cdIDs) {
      if (id != "c1_view") expected.push_back(id);
    }
    EXPECT_EQ(related, expected) << c.base;
    EXPECT_EQ(page.Page.Ctime.valueOr("<absent>"), c.ctime) << c.base;
    EXPECT_EQ(page.Page.Utime.valueOr("<absent>"), "2026-03-01 14:05:09.3") << c.base;
  }
}

TEST(PageSettingsWithDescriptionVisible, Forms) {
  // No settings, blank text and the JSON text null all start from an empty object, so the flag is
  // the sole member.
  EXPECT_EQ(*pageSettingsWithDescriptionVisible(std::nullopt), R"({"descriptionVisible":true})");
  EXPECT_EQ(*pageSettingsWithDescriptionVisible(std::string("  ")), R"({"descriptionVisible":true})");
  EXPECT_EQ(*pageSettingsWithDescriptionVisible(std::string("null")), R"({"descriptionVisible":true})");
  // A stored false is overwritten, other members stay, and the keys come out sorted: z was first
  // and is now last.
  EXPECT_EQ(*pageSettingsWithDescriptionVisible(std::string(R"({"z":1,"descriptionVisible":false})")),
            R"({"descriptionVisible":true,"z":1})");
  // Settings that are valid JSON but not an object are refused rather than replaced, so a stored
  // value isn't lost unnoticed.
  EXPECT_EQ(pageSettingsWithDescriptionVisible(std::string("[1]")).error().message(),
            "decode page settings: cannot decode a JSON array into an object");
}

TEST(PageAssembly, FallbackThemeKeepsTheBaseTheme) {
  TempProject p;
  // The members stand in an unsorted order, value before key and themeSettings before themeId, and
  // the number is spelled 1.50, so that any rewriting of the theme would show.
  p.write("base.json",
          R"({"pgId":"g1","meta":{"theme":{"themeSettings":[{"value":{"b":1.50},"key":"k"}],"themeId":"t9"}}})");
  Cards cards = smallRun();
  // The input is built here and not through assemble(), because the theme has to be replaced
  // before the assembly runs. cards is a local variable that lives to the end of the test, as the
  // pointers in the input need.
  PageAssemblyInput in = input(cards, {pageResult(R"({"basePath":"base.json"})")}, {"c1", "c2", "c3"});
  in.ScriptDir = p.root();
  // Replaces the small theme set by input(). With the fallback as the checkout theme, the theme
  // stored in the base is the one the page keeps.
  in.CheckoutTheme = theme::Fallback();
  auto r = assemblePagePayloads(in);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const std::string& meta = *r->Payloads.at(0).Page.Meta;
  // Searches the meta as text: decoding it first could hide a changed member order or number
  // spelling.
  EXPECT_NE(meta.find(R"("theme":{"themeSettings":[{"value":{"b":1.50},"key":"k"}],"themeId":"t9"})"),
            std::string::npos)
      << meta;
  ASSERT_TRUE(r->Resolutions.at(0).CardTheme.has_value());
  // The base's theme is handed on for the page's cards as well, not just written into the page
  // meta.
  EXPECT_EQ(r->Resolutions.at(0).CardTheme->meta.ThemeID, "t9");
}

}  // namespace
}  // namespace tv::convert
