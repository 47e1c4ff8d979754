// The stored form of a checked-out page laid over its assembled meta: grid
// items keep their stored members and order, component entries and panels
// their stored members, members the base lacks stay away when empty, and
// numbers keep their stored text where the value is the same.
#include "convert/page/stored_form.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/json/json_tree.h"
#include "convert/page/page_test_support.h"

namespace tv::convert {
namespace {

using testing::compact;
using testing::jsonObject;

// The base meta as checkout reads it: numbers keep their text.
json::Object stored(const std::string& text) {
  // The result has two layers: the outer one tells whether decoding succeeded, the inner one
  // whether there was an object at all. Both must hold before the map can be used.
  Result<std::optional<json::Object>> o = json::decodeAttachedJSONMap(text);
  // EXPECT is used because a fatal ASSERT cannot return from a function that has a return value.
  // The text is printed to identify the input.
  EXPECT_TRUE(o.ok() && o->has_value()) << text;
  // Since the failed expectation above does not stop the test, the check is repeated before the
  // double dereference; an empty object stands in after a failure.
  return o.ok() && o->has_value() ? **o : json::Object();
}

// One page exercises the whole overlay: root items, a card group's inner layout, a tab panel's
// layout, and number text. The general pattern is that stored members return, values the script
// really changed win, and limits added by the builder disappear from items that were stored
// without them.
TEST(StoredPageForm, GridItemsComponentsAndNumbers) {
  // The stored order is deliberately not the (y, x) order: c2 at y 4 comes before c1 at y 0. The
  // seed 9007199254740993 is 2^53 + 1, which a double cannot hold, so it reads as 9007199254740992
  // there. The assembled seed is therefore equal as a double and the stored text must win, or the
  // page would lose its last digit. "gone" differs, 1 against 2, so the new value must stay.
  json::Object base = stored(
      R"({"layout":[{"i":"c2","x":6,"y":4,"w":6,"h":4,"moved":false,"static":true},)"
      R"({"i":"c1","x":0,"y":0,"w":6,"h":4,"minH":2,"maxH":20}],)"
      R"("layoutSetting":{"seed":9007199254740993,"margin":1.50,"gone":1},)"
      R"("layoutItemMap":{"cardGroup_g":{"name":"组","style":{"size":12.0},"layout":[{"i":"c3","x":0,"y":0,"w":4,"h":2,"moved":true}]}},)"
      R"("tabMap":{"tab_t":{"tabId":"tab_t","extra":1,"panelList":[{"i":"panel_p","name":"P","hidden":false,)"
      R"("layout":[{"i":"c4","x":0,"y":0,"w":12,"h":3,"static":true}]}]}},"filterLayout":null})");
  // What the assembly makes of an unchanged page.js: items in (y, x) order
  // with the builder's keys, numbers as doubles, entries without the members
  // it does not write, an empty compMap the base lacks.
  json::Object meta = jsonObject(
      R"({"layout":[{"i":"c1","x":0,"y":0,"w":6,"h":4,"minW":1,"minH":1,"maxH":1000},)"
      R"({"i":"c2","x":6,"y":4,"w":6,"h":4,"minW":1,"minH":1,"maxH":1000},{"i":"c5","x":0,"y":8,"w":3,"h":3,"minW":1,"minH":1,"maxH":1000}],)"
      R"("layoutSetting":{"seed":9007199254740992.0,"margin":1.5,"gone":2},)"
      R"("layoutItemMap":{"cardGroup_g":{"style":{"size":12},"layout":[{"i":"c3","x":0,"y":0,"w":5,"h":2,"minW":1,"minH":1,"maxH":1000}]}},)"
      R"("tabMap":{"tab_t":{"tabId":"tab_t","panelList":[{"i":"panel_p","name":"P",)"
      R"("layout":[{"i":"c4","x":0,"y":0,"w":12,"h":3,"minW":1,"minH":1,"maxH":1000}]}]}},)"
      R"("filterLayout":[],"compMap":{}})");
  // Works in place on meta and reads base. c1 gets back its stored minH 2 and maxH 20 in place of
  // the builder's 1 and 1000, and loses minW, which was never stored. c5 has no stored
  // counterpart, so it follows the stored items and keeps all the builder's limits. In the card
  // group, c3 keeps the script's width 5 over the stored 4 but regains moved.
  keepStoredPageForm(meta, base);
  // This compares raw text, so the spelling of numbers is checked too: 1.50 and 12.0 must come
  // back exactly as stored. filterLayout returns to null because the script left it empty, and the
  // empty compMap vanishes because the base has no such member.
  EXPECT_EQ(compact(meta),
            R"({"filterLayout":null,)"
            R"("layout":[{"h":4,"i":"c2","moved":false,"static":true,"w":6,"x":6,"y":4},)"
            R"({"h":4,"i":"c1","maxH":20,"minH":2,"w":6,"x":0,"y":0},)"
            R"({"h":3,"i":"c5","maxH":1000,"minH":1,"minW":1,"w":3,"x":0,"y":8}],)"
            R"("layoutItemMap":{"cardGroup_g":{"layout":[{"h":2,"i":"c3","moved":true,"w":5,"x":0,"y":0}],"name":"组","style":{"size":12.0}}},)"
            R"("layoutSetting":{"gone":2,"margin":1.50,"seed":9007199254740993},)"
            R"("tabMap":{"tab_t":{"extra":1,"panelList":[{"hidden":false,"i":"panel_p",)"
            R"("layout":[{"h":3,"i":"c4","static":true,"w":12,"x":0,"y":0}],"name":"P"}],"tabId":"tab_t"}}})");
}

TEST(StoredPageForm, EmptyMembersTheBaseLacks) {
  // Six empty containers, as an assembly with nothing to place would leave them. The base below
  // stores layout and tabMap, so those two stay and the other four are removed; writing them would
  // add members the stored page never had.
  json::Object meta = jsonObject(R"({"layout":[],"compMap":{},"tabMap":{},"layoutItemMap":{},"filterLayout":[],)"
                                 R"("layoutSetting":{}})");
  keepStoredPageForm(meta, stored(R"({"layout":[],"tabMap":{}})"));
  EXPECT_EQ(compact(meta), R"({"layout":[],"tabMap":{}})");
  // Members with content stay, the base having them or not.
  json::Object filled = jsonObject(R"({"filterLayout":["s1"],"compMap":{"x":1}})");
  // Even against a base with no members at all, filterLayout and compMap survive, because
  // emptiness is a condition for removal and not just the absence in the base.
  keepStoredPageForm(filled, stored("{}"));
  EXPECT_EQ(compact(filled), R"({"compMap":{"x":1},"filterLayout":["s1"]})");
}

// What the page script fills from nothing goes back to the stored absence
// or null; what the script gives of its own stays; entries no assembly
// built stay unless the script took their component off the page.
TEST(StoredPageForm, StoredAbsencesNullsAndUnbuiltEntries) {
  // Each row is one stored page, the meta assembled from it with or without a script change, and
  // the meta expected after the overlay. The difficulty is telling a filled-in default from a
  // given value. For a stored selector group without displayMode, "tiled" is dropped as a default
  // while "dropdown" is kept as a change.
  struct Case {
    const char* what;
    const char* base;
    // Written as the assembly would leave it: empty maps for stored nulls, names derived for
    // display, and grid items with the builder's limits where the row needs them.
    const char* assembled;
    // Array order matters here, since grid items must return in their stored order; key order does
    // not.
    const char* want;
  };
  // Derived names are recognised by comparing with what the stored entry would show. A stored " "
  // shows as the id selGroup_a, " 筛 " shows trimmed, and 组 gives way to style.name 样式, so these
  // three keep their stored text. selGroup_d gets 新, which nothing derives, so it is kept. A panel
  // differs: its empty name shows as empty, so "panel_a" counts as given. For unbuilt entries the
  // stored placement decides: cardGroup_old was in no layout and stays, whereas cardGroup_g was
  // placed and is now gone from the layout, so its entry goes as well.
  const std::vector<Case> cases = {
      {"null maps stay null while left empty",
       R"({"layout":[],"tabMap":null,"layoutItemMap":null,"layoutSetting":null,"compMap":null,"filterLayout":null})",
       R"({"layout":[],"tabMap":{},"layoutItemMap":{},"layoutSetting":{},"compMap":{},"filterLayout":[]})",
       R"({"compMap":null,"filterLayout":null,"layout":[],"layoutItemMap":null,"layoutSetting":null,"tabMap":null})"},
      {"a null map the script fills takes the script's content",
       R"({"layout":[],"layoutSetting":null})", R"({"layout":[],"layoutSetting":{"cardMargin":8}})",
       R"({"layout":[],"layoutSetting":{"cardMargin":8}})"},
      {"a bare tab and its panels: no style, panel style, map or tabId, names absent or null",
       R"({"layout":[],"tabMap":{"tab_t":{"panelList":[{"i":"panel_a","layout":[]},{"i":"panel_b","name":null,"layout":[]}]}}})",
       R"({"layout":[],"tabMap":{"tab_t":{"tabId":"tab_t","style":{},"panelStyle":{},"layoutItemMap":{},)"
       R"("panelList":[{"i":"panel_a","name":"","layout":[]},{"i":"panel_b","name":"","layout":[]}]}}})",
       R"({"layout":[],"tabMap":{"tab_t":{"panelList":[{"i":"panel_a","layout":[]},{"i":"panel_b","layout":[],"name":null}]}}})"},
      {"a panel name the script gives is kept",
       R"({"layout":[],"tabMap":{"tab_t":{"panelList":[{"i":"panel_a","layout":[]}]}}})",
       R"({"layout":[],"tabMap":{"tab_t":{"panelList":[{"i":"panel_a","name":"新","layout":[]}]}}})",
       R"({"layout":[],"tabMap":{"tab_t":{"panelList":[{"i":"panel_a","layout":[],"name":"新"}]}}})"},
      {"an area title's null style, a group without style or name (its shown name derived)",
       R"({"layout":[],"layoutItemMap":{"areaTitle_a":{"style":null},"cardGroup_g":{"layout":[]},)"
       R"("selGroup_s":{"layout":[],"style":{"title":"标题"}}}})",
       R"({"layout":[],"layoutItemMap":{"areaTitle_a":{"style":{}},"cardGroup_g":{"style":{},"layout":[]},)"
       R"("selGroup_s":{"name":"标题","layout":[],"style":{"title":"标题","showTitle":false,"displayMode":"tiled",)"
       R"("titleStyle":{"fontSize":14,"bold":true}}}}})",
       R"({"layout":[],"layoutItemMap":{"areaTitle_a":{"style":null},"cardGroup_g":{"layout":[]},)"
       R"("selGroup_s":{"layout":[],"style":{"title":"标题"}}}})"},
      {"a selector group keeps the defaults it stored and the values the script changed",
       R"({"layout":[],"layoutItemMap":{"selGroup_s":{"name":"S","cdIds":[],"style":{"showTitle":false}}}})",
       R"({"layout":[],"layoutItemMap":{"selGroup_s":{"name":"新名","cdIds":[],"style":{"showTitle":false,)"
       R"("displayMode":"dropdown","titleStyle":{"fontSize":14,"bold":true}}}}})",
       R"({"layout":[],"layoutItemMap":{"selGroup_s":{"cdIds":[],"name":"新名","style":{"displayMode":"dropdown","showTitle":false}}}})"},
      {"names and tabIds shown otherwise than stored keep their stored text; given ones are kept",
       R"({"layout":[],"layoutItemMap":{"selGroup_a":{"name":" ","cdIds":[]},"selGroup_b":{"name":" 筛 ","cdIds":[]},)"
       R"("selGroup_c":{"name":"组","style":{"name":"样式"},"cdIds":[]},"selGroup_d":{"name":"","cdIds":[]}},)"
       R"("tabMap":{"tab_t":{"tabId":"","panelList":[{"i":"panel_a","name":"","layout":[]}]}}})",
       R"({"layout":[],"layoutItemMap":{"selGroup_a":{"name":"selGroup_a","cdIds":[]},"selGroup_b":{"name":"筛","cdIds":[]},)"
       R"("selGroup_c":{"name":"样式","style":{"name":"样式"},"cdIds":[]},"selGroup_d":{"name":"新","cdIds":[]}},)"
       R"("tabMap":{"tab_t":{"tabId":"tab_t","panelList":[{"i":"panel_a","name":"panel_a","layout":[]}]}}})",
       R"({"layout":[],"layoutItemMap":{"selGroup_a":{"cdIds":[],"name":" "},"selGroup_b":{"cdIds":[],"name":" 筛 "},)"
       R"("selGroup_c":{"cdIds":[],"name":"组","style":{"name":"样式"}},"selGroup_d":{"cdIds":[],"name":"新"}},)"
       R"("tabMap":{"tab_t":{"panelList":[{"i":"panel_a","layout":[],"name":"panel_a"}],"tabId":""}}})"},
      {"entries no layout places and components the tool does not build stay",
       R"({"layout":[{"i":"divider_1","x":0,"y":0,"w":12,"h":1}],"layoutItemMap":{"divider_1":{"style":{"c":1}},)"
       R"("cardGroup_old":{"name":"旧","layout":[]}},"tabMap":{"tab_old":{"tabId":"tab_old","panelList":[]}}})",
       R"({"layout":[{"i":"divider_1","x":0,"y":0,"w":12,"h":1}],"layoutItemMap":{},"tabMap":{}})",
       R"({"layout":[{"h":1,"i":"divider_1","w":12,"x":0,"y":0}],"layoutItemMap":{"cardGroup_old":{"layout":[],"name":"旧"},)"
       R"("divider_1":{"style":{"c":1}}},"tabMap":{"tab_old":{"panelList":[],"tabId":"tab_old"}}})"},
      {"a component the script took off the page leaves its map",
       R"({"layout":[{"i":"cardGroup_g","x":0,"y":0,"w":12,"h":4}],"filterLayout":["selGroup_f"],)"
       R"("layoutItemMap":{"cardGroup_g":{"layout":[]},"selGroup_f":{"cdIds":["s"]}}})",
       R"({"layout":[],"filterLayout":[],"layoutItemMap":{}})", R"({"filterLayout":[],"layout":[],"layoutItemMap":{}})"},
      {"repeated identities meet their stored occurrences in turn",
       R"({"layout":[{"i":"c","x":0,"y":0,"w":6,"h":4,"moved":true},{"i":"g","x":6,"y":0,"w":6,"h":4},)"
       R"({"i":"c","x":0,"y":4,"w":6,"h":4,"static":true}]})",
       R"({"layout":[{"i":"c","x":0,"y":0,"w":6,"h":4},{"i":"c","x":0,"y":4,"w":6,"h":4},{"i":"g","x":6,"y":0,"w":6,"h":4}]})",
       R"({"layout":[{"h":4,"i":"c","moved":true,"w":6,"x":0,"y":0},{"h":4,"i":"g","w":6,"x":6,"y":0},)"
       R"({"h":4,"i":"c","static":true,"w":6,"x":0,"y":4}]})"},
      {"a repeated identity edited at one place keeps the other place's own members",
       R"({"layout":[{"i":"c","x":0,"y":4,"w":6,"h":4,"static":true},{"i":"c","x":0,"y":0,"w":6,"h":4,"moved":true}]})",
       R"({"layout":[{"i":"c","x":0,"y":0,"w":6,"h":5},{"i":"c","x":0,"y":4,"w":6,"h":4}]})",
       R"({"layout":[{"h":4,"i":"c","static":true,"w":6,"x":0,"y":4},{"h":5,"i":"c","moved":true,"w":6,"x":0,"y":0}]})"},
      {"items stored without i, with null or empty i keep that form and their members",
       R"({"layout":[{"x":0,"y":4,"w":6,"h":2,"static":true},{"i":null,"x":0,"y":0,"w":6,"h":2,"moved":false},)"
       R"({"i":"","x":6,"y":0,"w":6,"h":2}],"layoutItemMap":{"cardGroup_g":{"layout":[{"i":null,"x":0,"y":0,"w":3,"h":1}]}}})",
       R"({"layout":[{"i":"","x":0,"y":0,"w":6,"h":2,"minW":1,"minH":1,"maxH":1000},)"
       R"({"i":"","x":6,"y":0,"w":6,"h":2,"minW":1,"minH":1,"maxH":1000},)"
       R"({"i":"","x":0,"y":4,"w":6,"h":3,"minW":1,"minH":1,"maxH":1000}],)"
       R"("layoutItemMap":{"cardGroup_g":{"layout":[{"i":"","x":0,"y":0,"w":3,"h":1,"minW":1,"minH":1,"maxH":1000}]}}})",
       R"({"layout":[{"h":3,"static":true,"w":6,"x":0,"y":4},{"h":2,"i":null,"moved":false,"w":6,"x":0,"y":0},)"
       R"({"h":2,"i":"","w":6,"x":6,"y":0}],"layoutItemMap":{"cardGroup_g":{"layout":[{"h":1,"i":null,"w":3,"x":0,"y":0}]}}})"},
      {"a root layout stored as null stays null while empty, one left out stays away",
       R"({"layout":null,"layoutSetting":{}})", R"({"layout":[],"layoutSetting":{}})",
       R"({"layout":null,"layoutSetting":{}})"},
      {"a root layout the base lacks", R"({"layoutSetting":{}})", R"({"layout":[],"layoutSetting":{}})",
       R"({"layoutSetting":{}})"},
      {"a null root layout the script fills", R"({"layout":null})",
       R"({"layout":[{"i":"c","x":0,"y":0,"w":6,"h":4,"minW":1,"minH":1,"maxH":1000}]})",
       R"({"layout":[{"i":"c","x":0,"y":0,"w":6,"h":4,"minW":1,"minH":1,"maxH":1000}]})"},
  };
  // In the rows with a repeated identity, pairing by plain list order would be wrong. Stored are c
  // at y 4 with static and then c at y 0 with moved, while the assembly lists y 0 first, now with
  // height 5. The height 5 item must receive moved, not static. Items stored with i missing, null
  // or empty all assemble to an empty i, so they share one identity and need the same care.
  for (const Case& c : cases) {
    // Parsed anew for each row because the overlay changes it in place.
    json::Object meta = jsonObject(c.assembled);
    // The base goes through the text-keeping reader, as in a real checkout, and not through the
    // reader used for the assembled meta.
    keepStoredPageForm(meta, stored(c.base));
    // The expected text is parsed and written again, so a row may list its keys in any order. The
    // description is printed because the rows have no other label.
    EXPECT_EQ(compact(meta), compact(jsonObject(c.want))) << c.what;
  }
}

}  // namespace
}  // namespace tv::convert
