// Grid items: auto heights of tabs, card groups and selector groups with the
// shifts they cause (also where items then overlap), reference resolution in
// each layout context, placement records and the written grid objects.
#include "convert/page/layout_items.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/json/json_helpers.h"

#include "convert/page/page_test_support.h"

namespace tv::convert {
namespace {

using testing::jsonObject;
using testing::jsonValue;
using testing::layoutItems;

// Builds a tab for the height and shift tests below, with the given grid items in a single
// panel_1. An empty layout text adds no panel at all, rather than a panel without items, and that
// is how the tab_c case gets a tab whose PanelList is empty.
TabResult tab(const std::string& id, const std::string& firstPanelLayout) {
  TabResult t;
  t.TabID = id;
  if (!firstPanelLayout.empty()) {
    PanelResult p;
    p.I = "panel_1";
    p.Layout = layoutItems(firstPanelLayout);
    t.PanelList.push_back(p);
  }
  return t;
}

// The expected heights start from the bottom of the content, y + h of its lowest item, and add
// rows that depend on the title and on fineMode. The shift tests further down are built on the
// same amounts, so changing one here moves their expected positions too.
TEST(AutoHeights, ComponentKindsByStyleAndFineMode) {
  const json::Object normal = jsonObject("{}");
  const json::Object fine = jsonObject(R"({"fineMode":true})");
  const json::Object fineText = jsonObject(R"({"fineMode":"true"})");
  TabResult t18 = tab("tab_a", R"([{"i":"x","x":0,"y":0,"w":60,"h":18}])");
  TabResult t6 = tab("tab_b", R"([{"i":"x","x":0,"y":0,"w":12,"h":6}])");
  // In fine mode content of 18 rows becomes 18 + 6 = 24 with the title on top, but 18 + 3 = 21
  // with the title at the left: a top title takes three more rows than a side one.
  EXPECT_EQ(tabAutoHeight(t18, jsonObject(R"({"showTitle":true,"titlePosition":"TOP"})"), fine), 24);
  EXPECT_EQ(tabAutoHeight(t18, jsonObject(R"({"showTitle":true,"titlePosition":"LEFT"})"), fine), 21);
  EXPECT_EQ(tabAutoHeight(t6, jsonObject(R"({"showTitle":false,"titlePosition":"TOP"})"), normal), 7);
  // The text "true" is not the boolean true, neither for showTitle nor for fineMode: the result is
  // 6 + 1 = 7, the same as for the untitled tab in normal mode.
  EXPECT_EQ(tabAutoHeight(t6, jsonObject(R"({"showTitle":"true","titlePosition":"TOP"})"), fineText), 7);
  // Without any panel the content counts as 0 rows and the 3 rows of fine mode remain, so the
  // height does not drop to 0.
  EXPECT_EQ(tabAutoHeight(tab("tab_c", ""), jsonObject("{}"), fine), 3);

  CardGroupResult g;
  // The item starts at y 2, so its bottom is 2 + 4 = 6: the blank rows above it belong to the
  // group's height.
  g.Layout = layoutItems(R"([{"i":"x","x":0,"y":2,"w":12,"h":4}])");
  EXPECT_EQ(cardGroupAutoHeight(g, jsonObject(R"({"showTitle":false})"), normal), 6);
  EXPECT_EQ(cardGroupAutoHeight(g, jsonObject(R"({"showTitle":false})"), fine), 6);
  // A card group shows its title unless showTitle is false: a missing member and null both add the
  // title rows, 6 + 1 = 7 in normal mode and 6 + 3 = 9 in fine mode.
  EXPECT_EQ(cardGroupAutoHeight(g, jsonObject("{}"), normal), 7);
  EXPECT_EQ(cardGroupAutoHeight(g, jsonObject(R"({"showTitle":null})"), fine), 9);

  SelectorGroupResult s;
  s.Layout = layoutItems(R"([{"i":"x","x":0,"y":0,"w":12,"h":1},{"i":"y","x":0,"y":1,"w":12,"h":3}])");
  // The stacked items reach down to row 4, yet the dropdown group gets 2 rows, or 6 in fine mode:
  // as a dropdown its height does not follow the layout of its selectors.
  EXPECT_EQ(selectorGroupAutoHeight(s, jsonObject(R"({"showTitle":true,"displayMode":"dropdown"})"), normal), 2);
  EXPECT_EQ(selectorGroupAutoHeight(s, jsonObject(R"({"showTitle":true,"displayMode":"dropdown"})"), fine), 6);
  EXPECT_EQ(selectorGroupAutoHeight(s, jsonObject(R"({"showTitle":false,"displayMode":"tiled"})"), normal), 4);
  // Without a displayMode the layout counts again, as for tiled: 4 rows of items and 3 for the
  // title in fine mode make 7.
  EXPECT_EQ(selectorGroupAutoHeight(s, jsonObject(R"({"showTitle":true})"), fine), 7);
}

// Writes each item as its ID, "@", y, "+" and h, so one string comparison covers order, positions
// and heights. Each entry ends in a blank, hence the blank at the end of the expected strings. x
// and w are left out.
std::string places(const std::vector<LayoutItem>& items) {
  std::string out;
  for (const LayoutItem& i : items) out += i.I + "@" + std::to_string(i.Y) + "+" + std::to_string(i.H) + " ";
  return out;
}

TEST(AutoHeights, ShiftsMoveOnlyLaterItemsAtOrBelowTheOldBottom) {
  // The tab is recomputed from 7 to 9: items registered at y >= 7 move down
  // by 2; the card at y 6 stays. The card group below it then grows from 3
  // to 5, adding its own 2 for items at y >= 13.
  std::vector<TabResult> tabs = {tab("tab_a", R"([{"i":"x","x":0,"y":0,"w":12,"h":8}])")};
  CardGroupResult group;
  group.CardGroupID = "cardGroup_g";
  group.Layout = layoutItems(R"([{"i":"x","x":0,"y":0,"w":12,"h":4}])");
  StyleLookup tabStyles{{"tab_a", jsonObject(R"({"showTitle":false})")}};
  StyleLookup groupStyles{{"cardGroup_g", jsonObject(R"({"showTitle":true})")}};
  auto items = layoutItems(R"([
    {"i":"tab_a","x":0,"y":0,"w":12,"h":7,"autoHeight":true},
    {"i":"c1","x":0,"y":6,"w":6,"h":2},
    {"i":"c2","x":6,"y":7,"w":6,"h":3},
    {"i":"cardGroup_g","x":0,"y":10,"w":12,"h":3,"autoHeight":true},
    {"i":"c3","x":0,"y":13,"w":12,"h":2},
    {"i":"tab_unknown","x":0,"y":15,"w":12,"h":4,"autoHeight":true},
    {"i":"c4","x":0,"y":19,"w":12,"h":1}])");
  // Both growths add up for the items after the group: c3 goes from 13 to 15 with the tab and to
  // 17 with the group, c4 from 19 to 23. tab_unknown asks for an auto height, but no tab result
  // has its ID, so it keeps its 4 rows and is merely moved.
  auto got = adjustLayoutComponentAutoHeights(items, tabs, {group}, {}, tabStyles, groupStyles, {}, json::Object());
  EXPECT_EQ(places(got), "tab_a@0+9 c1@6+2 c2@9+3 cardGroup_g@12+5 c3@17+2 tab_unknown@19+4 c4@23+1 ");
}

TEST(AutoHeights, AnEarlierItemStaysEvenWhenTheGrowthMakesItemsOverlap) {
  // The card listed before the tab lies lower on the page; the tab grows
  // from 2 to 7 over it, and the card keeps its place: only later items move.
  std::vector<TabResult> tabs = {tab("tab_a", R"([{"i":"x","x":0,"y":0,"w":12,"h":6}])")};
  auto items = layoutItems(R"([
    {"i":"c_before","x":0,"y":4,"w":12,"h":2},
    {"i":"tab_a","x":0,"y":0,"w":12,"h":2,"autoHeight":true},
    {"i":"c_after","x":0,"y":4,"w":12,"h":2}])");
  // The tab's old bottom is 0 + 2 = 2 and its growth 7 - 2 = 5, so c_after goes from 4 to 9.
  // c_before has the same y of 4, which shows that list order decides here, not the position on
  // the page. The tab has no style entry and still gets its height.
  auto got = adjustLayoutComponentAutoHeights(items, tabs, {}, {}, {}, {}, {}, json::Object());
  EXPECT_EQ(places(got), "c_before@4+2 tab_a@0+7 c_after@9+2 ");
}

TEST(AutoHeights, ShrinkingMovesLaterItemsUpAndSelectorGroupsCount) {
  SelectorGroupResult s;
  s.SelectorGroupID = "selGroup_s";
  s.Layout = layoutItems(R"([{"i":"s1","x":0,"y":0,"w":12,"h":1}])");
  StyleLookup styles{{"selGroup_s", jsonObject(R"({"showTitle":false,"displayMode":"tiled"})")}};
  auto items = layoutItems(R"([
    {"i":"selGroup_s","x":0,"y":0,"w":12,"h":4,"autoHeight":true},
    {"i":"c1","x":0,"y":4,"w":12,"h":6},
    {"i":"selGroup_s2","x":0,"y":10,"w":12,"h":3}])");
  // The tiled, untitled group needs 1 row instead of 4, a shift of -3: c1 goes from 4 to 1 and
  // selGroup_s2 from 10 to 7. selGroup_s2 does not set autoHeight and keeps its 3 rows.
  auto got = adjustLayoutComponentAutoHeights(items, {}, {}, {s}, {}, {}, styles, json::Object());
  EXPECT_EQ(places(got), "selGroup_s@0+1 c1@1+6 selGroup_s2@7+3 ");
}

// The ID sets behind the layout contexts. The contexts point into this object, so it has to
// outlive them. The third layout card has an empty ID, c9 is layoutable without having a card
// position, and the selectors are kept apart from the layoutable cards.
struct Sets {
  std::vector<std::string> layoutCards{"c1", "c2", ""};
  StringSet layoutable{"c1", "c2", "c9"};
  StringSet selectors{"s1", "s2"};
  StringSet components{"tab_a", "areaTitle_t", "cardGroup_g", "selGroup_s"};
};

TEST(ResolveLayoutItemID, ReferencesInEachContext) {
  Sets s;
  // The three contexts differ in what they let in: root knows the component IDs, inner has no
  // component set and refuses tab_a, and selectorsOnly, with its last flag set, takes nothing but
  // selectors.
  LayoutContext root{&s.layoutCards, &s.layoutable, &s.selectors, &s.components, true, false};
  LayoutContext inner{&s.layoutCards, &s.layoutable, &s.selectors, nullptr, false, false};
  LayoutContext selectorsOnly{&s.layoutCards, &s.layoutable, &s.selectors, nullptr, false, true};
  struct Case {
    const LayoutContext* ctx;
    std::string ref;
    std::string want;  // "id", "id*" for a component, or the error
  };
  // Positions count from 0 and may carry a plus sign. A position is turned into its card ID before
  // the context is checked, so __card_1 among selectors is reported as c2. Component prefixes are
  // case-sensitive: Tab_a is looked up as a card. The position of the card with the empty ID
  // resolves to an empty ID without an error.
  const Case cases[] = {
      {&root, "__card_0", "c1"},
      {&root, "__card_+1", "c2"},
      {&root, "__card_2", ""},
      {&root, "__card_3", R"(references card position 3 but only 3 layout card(s) are registered)"},
      {&root, "__card_", R"(references card position "" but only 3 layout card(s) are registered)"},
      {&root, "__card_-1", R"(references card position -1 but only 3 layout card(s) are registered)"},
      {&root, "__card_1x", R"(references card position 1x but only 3 layout card(s) are registered)"},
      {&root, "", ""},
      {&root, "s1", "s1"},
      {&selectorsOnly, "s2", "s2"},
      {&root, "tab_a", "tab_a*"},
      {&root, "selGroup_s", "selGroup_s*"},
      {&root, "tab_x", R"(references unknown tab ID "tab_x")"},
      {&root, "areaTitle_x", R"(references unknown areaTitle ID "areaTitle_x")"},
      {&root, "cardGroup_x", R"(references unknown cardGroup ID "cardGroup_x")"},
      {&root, "selGroup_x", R"(references unknown selectorGroup ID "selGroup_x")"},
      {&root, "panel_a",
       R"(references layout component ID "panel_a"; only layoutable non-selector cards are allowed here)"},
      {&inner, "tab_a", R"(references layout component ID "tab_a"; only layoutable non-selector cards are allowed here)"},
      {&inner, "c9", "c9"},
      {&selectorsOnly, "c1",
       R"(references non-selector card ID "c1"; selector groups can only contain selectors)"},
      {&selectorsOnly, "__card_1",
       R"(references non-selector card ID "c2"; selector groups can only contain selectors)"},
      {&root, "c7", R"(references unknown or non-layoutable card ID "c7")"},
      {&root, "Tab_a", R"(references unknown or non-layoutable card ID "Tab_a")"},
  };
  for (const Case& c : cases) {
    auto r = resolveLayoutItemID(c.ref, *c.ctx);
    // The second half of the result tells a component from a card; the star makes it visible in
    // the compared text.
    std::string got = r ? r->first + (r->second ? "*" : "") : r.error().message();
    EXPECT_EQ(got, c.want) << c.ref;
  }
}

TEST(ResolveLayoutCardIndex, EmptyIDAndRange) {
  Sets s;
  EXPECT_EQ(*resolveLayoutCardIndex(1, s.layoutCards, s.layoutable, s.selectors), "c2");
  // Asked for by index, the card with the empty ID is an error, while the reference __card_2 above
  // resolves to an empty ID.
  EXPECT_EQ(resolveLayoutCardIndex(2, s.layoutCards, s.layoutable, s.selectors).error().message(),
            R"(references card position 2 but the card registered there has an empty ID)");
  EXPECT_EQ(resolveLayoutCardIndex(5, s.layoutCards, s.layoutable, s.selectors).error().message(),
            R"(references card position 5 but only 3 layout card(s) are registered)");
}

TEST(ResolveLayoutItems, GridObjectsAndPlacementRecords) {
  Sets s;
  LayoutContext root{&s.layoutCards, &s.layoutable, &s.selectors, &s.components, true, false};
  PagePlacement placement;
  // The written objects carry the resolved ID and the added size limits, but not autoHeight. The
  // empty ID of __card_2 is written as well, so the grid keeps that item.
  auto got = resolveLayoutItems(layoutItems(R"([
      {"i":"__card_0","x":0,"y":0,"w":6,"h":4},
      {"i":"tab_a","x":0,"y":4,"w":12,"h":7,"autoHeight":true},
      {"i":"__card_2","x":6,"y":0,"w":6,"h":4},
      {"i":"s1","x":0,"y":11,"w":3,"h":1}])"),
                                root, placement, "page P root");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(json::writeCompact(json::Value(*got)),
            R"([{"h":4,"i":"c1","maxH":1000,"minH":1,"minW":1,"w":6,"x":0,"y":0},)"
            R"({"h":7,"i":"tab_a","maxH":1000,"minH":1,"minW":1,"w":12,"x":0,"y":4},)"
            R"({"h":4,"i":"","maxH":1000,"minH":1,"minW":1,"w":6,"x":6,"y":0},)"
            R"({"h":1,"i":"s1","maxH":1000,"minH":1,"minW":1,"w":3,"x":0,"y":11}])");
  // The index in a place is that of the item in the whole list, so s1 is item 3. The tab and the
  // item with the empty ID get no record.
  EXPECT_EQ(placement.Places, (PlacementMap{{"c1", "page P root layout item[0]"}, {"s1", "page P root layout item[3]"}}));
  EXPECT_EQ(placement.Placed, (StringSet{"c1", "s1"}));
  EXPECT_EQ(placement.CanvasSelectors, (StringSet{"s1"}));

  // The same selector first in two panels of one page.
  LayoutContext inner{&s.layoutCards, &s.layoutable, &s.selectors, nullptr, false, false};
  // Both calls share one placement record; the second finds s2 there, and this is how a repeat
  // across two layouts is noticed.
  PagePlacement twice;
  ASSERT_TRUE(resolveLayoutItems(layoutItems(R"([{"i":"s2","x":0,"y":0,"w":3,"h":1}])"), inner, twice,
                                 "page P tab tab_a panel panel_1")
                  .ok());
  auto again = resolveLayoutItems(layoutItems(R"([{"i":"s2","x":0,"y":0,"w":3,"h":1}])"), inner, twice,
                                  "page P tab tab_a panel panel_2");
  EXPECT_EQ(again.error().message(),
            "card s2 is placed in multiple layouts: page P tab tab_a panel panel_1 layout item[0] and page P tab "
            "tab_a panel panel_2 layout item[0]");

  // An unknown tab at the fourth root item; earlier items stay recorded.
  PagePlacement partial;
  // Items are recorded one by one as they resolve, so after an error the placement holds those
  // before the failing item. A caller can't take it as untouched.
  auto failed = resolveLayoutItems(layoutItems(R"([{"i":"c1","x":0,"y":0,"w":1,"h":1},{"i":"c2","x":0,"y":0,"w":1,"h":1},
      {"i":"c9","x":0,"y":0,"w":1,"h":1},{"i":"tab_z","x":0,"y":0,"w":1,"h":1}])"),
                                   root, partial, "page Sales root");
  EXPECT_EQ(failed.error().message(), R"(page Sales root layout item[3]: references unknown tab ID "tab_z")");
  EXPECT_EQ(partial.Placed, (StringSet{"c1", "c2", "c9"}));
}

// Items the stored layout holds at the same place pass as stored: an
// unknown reference places nothing, a repeated place keeps the first; the
// same item anywhere else fails as on any page.
TEST(ResolveLayoutItems, ItemsKeptAsStored) {
  Sets s;
  // cGone and divider_1 are in none of the sets. The list also has another order than the script's
  // items below, so a match depends on ID and place, not on the index.
  const json::Value stored = jsonValue(
      R"([{"i":"cGone","x":6,"y":0,"w":6,"h":4},{"i":"c1","x":0,"y":0,"w":6,"h":4},{"i":"c1","x":0,"y":4,"w":6,"h":4},)"
      R"({"i":"divider_1","x":0,"y":8,"w":12,"h":1}])");
  LayoutContext root{&s.layoutCards, &s.layoutable, &s.selectors, &s.components, true, false, &stored};
  PagePlacement placement;
  // The repeated c1 and the two unknown references stay in the written grid, which has four
  // objects, but just the first c1 is recorded as placed.
  auto got = resolveLayoutItems(layoutItems(R"([{"i":"c1","x":0,"y":0,"w":6,"h":4},{"i":"cGone","x":6,"y":0,"w":6,"h":4},
      {"i":"c1","x":0,"y":4,"w":6,"h":4},{"i":"divider_1","x":0,"y":8,"w":12,"h":1}])"),
                                root, placement, "page P root");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->size(), 4u);
  EXPECT_EQ(json::stringMember((*got)[1], "i"), "cGone");
  EXPECT_EQ(placement.Places, (PlacementMap{{"c1", "page P root layout item[0]"}}));
  EXPECT_EQ(placement.Placed, (StringSet{"c1"}));

  struct Case {
    const char* items;
    const char* error;
  };
  const std::vector<Case> moved = {
      {R"([{"i":"cGone","x":6,"y":1,"w":6,"h":4}])",
       R"(page P root layout item[0]: references unknown or non-layoutable card ID "cGone")"},
      // The stored list places c1 twice: a third place is the script's own.
      {R"([{"i":"c1","x":0,"y":0,"w":6,"h":4},{"i":"c1","x":0,"y":5,"w":6,"h":4},{"i":"c1","x":6,"y":5,"w":6,"h":4}])",
       "card c1 is placed in multiple layouts: page P root layout item[0] and page P root layout item[2]"},
  };
  for (const Case& c : moved) {
    // Each case starts with an empty record, or a c1 placed by one case would count as an earlier
    // place in another.
    PagePlacement fresh;
    auto failed = resolveLayoutItems(layoutItems(c.items), root, fresh, "page P root");
    ASSERT_FALSE(failed.ok()) << c.items;
    EXPECT_EQ(failed.error().message(), c.error);
  }

  // Moving one of the two stored places keeps the doubled place as stored.
  PagePlacement movedOne;
  // The second c1 has a new place and a new size, 3 by 2, and still passes, because the stored
  // list also holds c1 twice.
  auto kept = resolveLayoutItems(
      layoutItems(R"([{"i":"c1","x":0,"y":0,"w":6,"h":4},{"i":"c1","x":6,"y":5,"w":3,"h":2}])"), root, movedOne,
      "page P root");
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ(movedOne.Places, (PlacementMap{{"c1", "page P root layout item[0]"}}));
}

}  // namespace
}  // namespace tv::convert
