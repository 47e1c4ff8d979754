// Tests of the page payload checks and of the package rule that every card
// sits on a page: a table of page rules over four valid cards (charts c1
// and c2, selectors s1 and s2), each case with every message it must give,
// in order; the owner tag of several pages; the membership messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/validate.h"
#include "package/validate_test_support.h"

namespace tv::package {
namespace {

using testing::cardPayload;
using testing::joinLines;
using testing::kChart;
using testing::pagePayload;

// Builds the four cards from the one chart record kChart in a fixed order: c1, c2, s1, s2. The
// tests pick cards by index (all[1] is c2, all[3] is s2), so a new card belongs at the end. Each
// call decodes a fresh set, which lets a test change its copy freely.
std::vector<payload::CardPayload> cards() {
  // The null removes the chartType that kChart has. The meta object merges into the chart's meta
  // rather than replacing it, so the selectors still carry chartMain and summary beside
  // selectorType.
  const char* const selector = R"({"cdType": 6, "chartType": null, "meta": {"selectorType": "DS_ELEMENTS"}})";
  std::vector<payload::CardPayload> out = {cardPayload(kChart, R"({"cdId": "c1", "name": "C1"})"),
                                           cardPayload(kChart, R"({"cdId": "c2", "name": "C2"})"),
                                           cardPayload(kChart, selector), cardPayload(kChart, selector)};
  // Both selectors were decoded with the base record's ID c1 and name C, since their patch sets
  // neither. Without these assignments they would share the ID of the first card. They are made on
  // the decoded struct, after the JSON step.
  out[2].Card.CdID = "s1";
  out[2].Card.Name = "S1";
  out[3].Card.CdID = "s2";
  out[3].Card.Name = "S2";
  return out;
}

// Places c1 alone, and names it in all three spots that the cases vary: the layout, pageCardRels
// and cdIds. The meta is an object here so that patches can reach inside it; pagePayload turns it
// into text after the merge. Arrays in a patch replace the whole array, so a case that adds s1 to
// cdIds has to repeat c1.
const char* const kPage = R"({"payLoadType": "PagePayload",
  "page": {"pgId": "p1", "name": "P", "pgType": 0, "meta": {"layout": [{"i": "c1"}]}},
  "pageCardRels": [{"cdId": "c1"}], "cdIds": ["c1"]})";

// One row of the table. The patch is applied to kPage anew for each row, so rows do not affect one
// another and can be added or moved freely.
struct PageCase {
  // Serves as the trace label that tells which row failed.
  std::string rule;
  std::string patch;  // merge patch of the page payload
  // The full list of messages in the order they are given; an empty list means that the patched
  // page must pass.
  std::vector<std::string> want;
};

TEST(PageValidationTest, EachRuleGivesItsMessages) {
  // Entries that give no message still count towards the index: in "root layout references" {"x":
  // 1}, {"i": ""} and 5 are items 4 to 6, so the two c1 entries are items 7 and 8. A null behaves
  // in two ways: "layout": null removes the base's layout and gives the missing message, while
  // "filterLayout": null, which the base lacks, stays in the meta as null. In the case of a group
  // examined twice, the bad entries 2 and 3 of selGroup_f are reported once from layoutItemMap and
  // again when filterLayout reaches the group.
  const PageCase cases[] = {
      {"valid page", "{}", {}},
      {"an empty layout on its own passes", R"({"page": {"meta": {"layout": []}}, "pageCardRels": [], "cdIds": []})",
       {}},
      {"page ID", R"({"page": {"pgId": ""}})", {"[page] pgId is empty"}},
      {"page ID held by a card", R"({"page": {"pgId": "c2"}})",
       {"[page] duplicate resource ID 'c2' (also used by C2)"}},
      {"name and kind", R"({"page": {"name": "", "pgType": 3}})",
       {"[page] page name is empty", "[page] pgType should be 0 (PAGE), got 3"}},
      {"empty meta skips the meta checks only",
       R"({"page": {"meta": ""}, "pageCardRels": [{"cdId": "areaTitle_1"}]})",
       {"[page] meta is empty", "[page] pageCardRel[0] must not reference areaTitle ID 'areaTitle_1'"}},
      {"meta of another kind", R"({"page": {"meta": "[]"}})",
       {"[page] meta is not valid JSON: cannot decode a JSON array into object"}},
      {"root layout missing", R"({"page": {"meta": {"layout": null}}})", {"[page] meta missing 'layout'"}},
      {"root layout references",
       R"({"page": {"meta": {"layoutItemMap": {"areaTitle_a": {}}, "layout": [{"i": "tab_x"}, {"i": "panel_1"},
           {"i": "areaTitle_a"}, {"i": "nope"}, {"x": 1}, {"i": ""}, 5, {"i": "c1"}, {"i": "c1"}]}}})",
       {"[page] layout item[0] references unknown tab ID 'tab_x'",
        "[page] layout item[1] references unsupported layout component ID 'panel_1'",
        "[page] layout item[2] references unknown areaTitle ID 'areaTitle_a'",
        "[page] layout item[3] references unknown card ID 'nope'",
        "[page] layout item[8] references card ID 'c1' already placed in [page] layout item[7]"}},
      {"area titles with a style are components",
       R"({"page": {"meta": {"layoutItemMap": {"areaTitle_a": {"style": {}}},
           "layout": [{"i": "areaTitle_a"}, {"i": "c1"}]}}})",
       {}},
      {"tabs",
       R"({"page": {"meta": {"layout": [{"i": "tab_2"}, {"i": "c1"}], "tabMap": {
           "t1": {"tabId": "", "panelList": [{"i": ""}, {"i": "p1", "layout": [{"i": "tab_x"}, {"i": "c2"}]}, 3]},
           "tab_2": {"tabId": "x_2"}, "tab_3": 7}}}, "pageCardRels": [{"cdId": "c1"}, {"cdId": "c2"}]})",
       {"[page] tabMap key 't1' must start with tab_", "[page] tabMap[t1].tabId is empty",
        "[page] tabMap[t1].panelList[0].i is empty", "[page] tabMap[t1].panelList[1].i 'p1' must start with panel_",
        "[page] tabMap[t1].panelList[1].layout item[0] references unsupported layout component ID 'tab_x'",
        "[page] tabMap[tab_2].tabId 'x_2' must start with tab_"}},
      {"card groups",
       R"({"page": {"meta": {"layout": [{"i": "c1"}, {"i": "cardGroup_1"}], "layoutItemMap": {
           "cardGroup_1": {"style": 1, "layout": [{"i": "c1"}]}, "cardGroup_2": {"style": {}, "layout": []},
           "cardGroup_3": {"style": {}}}}}})",
       {"[page] layoutItemMap[cardGroup_1].style must be an object",
        "[page] layoutItemMap[cardGroup_1].layout item[0] references card ID 'c1' already placed in [page] layout "
        "item[0]",
        "[page] layoutItemMap[cardGroup_2].layout must contain at least one card",
        "[page] layoutItemMap[cardGroup_3].layout must be an array"}},
      {"canvas selector groups",
       R"({"page": {"meta": {"layoutItemMap": {
           "selGroup_a": {"name": " ", "style": {"displayMode": "grid", "fpWidth": 1, "fpGrid": 2},
                          "layout": [{"i": "c2"}, {"i": "s1"}]},
           "selGroup_b": {"name": "B", "style": 3, "layout": null},
           "selGroup_c": {"name": "C", "style": {"displayMode": "dropdown"}, "layout": []}}}},
           "pageCardRels": [{"cdId": "c1"}, {"cdId": "s1"}], "cdIds": ["c1", "s1"]})",
       {"[page] layoutItemMap[selGroup_a].name is required",
        "[page] layoutItemMap[selGroup_a].style.displayMode must be tiled or dropdown",
        "[page] layoutItemMap[selGroup_a].style.fpWidth is only supported for filter selectorGroups",
        "[page] layoutItemMap[selGroup_a].style.fpGrid is only supported for filter selectorGroups",
        "[page] layoutItemMap[selGroup_a].layout item[0] references non-selector card ID 'c2'",
        "[page] layoutItemMap[selGroup_b].style must be an object",
        "[page] layoutItemMap[selGroup_b].layout must be an array",
        "[page] layoutItemMap[selGroup_c].layout must contain at least one selector"}},
      {"filter selector groups",
       R"({"page": {"meta": {"layout": [{"i": "c1"}, {"i": "s1"}, {"i": "selGroup_f"}], "layoutItemMap": {
           "selGroup_f": {"name": "F", "style": {"displayMode": "tiled"}, "cdIds": ["s1", "", "s1", "zz", "s2"]},
           "selGroup_g": {"name": "G", "style": {"displayMode": "dropdown"}, "cdIds": ["s2"]},
           "selGroup_h": {"name": "H", "style": {"displayMode": "tiled"}, "cdIds": []},
           "selGroup_i": {"name": "I", "style": {"displayMode": "tiled"}, "cdIds": "s1"},
           "selGroup_j": {"name": "J", "style": {"displayMode": "tiled"}},
           "selGroup_k": {"name": "K", "style": {"displayMode": "tiled"}, "layout": [], "cdIds": []}}}},
           "pageCardRels": [{"cdId": "c1"}, {"cdId": "s1"}, {"cdId": "s2"}], "cdIds": ["c1", "s1", "s2"]})",
       {"[page] selectorGroup ID 'selGroup_f' has cdIds and must not appear in layout",
        "[page] selector ID 's1' appears in both layout and filter selectorGroup 'selGroup_f'",
        "[page] layoutItemMap[selGroup_f].cdIds[1] must be a selector ID string",
        "[page] layoutItemMap[selGroup_f].cdIds contains duplicate selector ID 's1'",
        "[page] layoutItemMap[selGroup_f].cdIds[3] references unknown selector ID 'zz'",
        "[page] selector ID 's2' appears in multiple filter selectorGroups: selGroup_f and selGroup_g",
        "[page] layoutItemMap[selGroup_h].cdIds must contain at least one selector",
        "[page] layoutItemMap[selGroup_i].cdIds must be an array",
        "[page] layoutItemMap[selGroup_j] must contain layout or cdIds",
        "[page] layoutItemMap[selGroup_k] must not contain both layout and cdIds"}},
      {"filter layout, with a group examined twice",
       R"({"page": {"meta": {"layout": [{"i": "c1"}, {"i": "s1"}, {"i": "selGroup_f"}],
           "filterLayout": ["s1", "", "s1", "selGroup_x", "selGroup_f", "c1x"], "layoutItemMap": {
           "selGroup_f": {"name": "F", "style": {"displayMode": "tiled"}, "cdIds": ["s2", "s2", "zz", 4]}}}}})",
       {"[page] selectorGroup ID 'selGroup_f' has cdIds and must not appear in layout",
        "[page] layoutItemMap[selGroup_f].cdIds contains duplicate selector ID 's2'",
        "[page] layoutItemMap[selGroup_f].cdIds[2] references unknown selector ID 'zz'",
        "[page] layoutItemMap[selGroup_f].cdIds[3] must be a selector ID string",
        "[page] selector ID 's1' appears in both layout and filterLayout",
        "[page] filterLayout[1] must be a selector or selectorGroup ID string",
        "[page] selector ID 's1' appears in both layout and filterLayout",
        "[page] selector ID 's1' appears in multiple filterLayout locations: filterLayout[0] and filterLayout[2]",
        "[page] filterLayout[3] references unknown selectorGroup ID 'selGroup_x'",
        "[page] selectorGroup ID 'selGroup_f' appears in both layout and filterLayout",
        "[page] selector ID 's2' appears in multiple filterLayout locations: selectorGroup 'selGroup_f' and "
        "selectorGroup 'selGroup_f'",
        "[page] layoutItemMap[selGroup_f].cdIds[2] references unknown selector ID 'zz'",
        "[page] layoutItemMap[selGroup_f].cdIds[3] must be a selector ID string",
        "[page] filterLayout[5] references unknown selector ID 'c1x'",
        "[page] layout selector ID 's1' is missing from pageCardRels",
        "[page] layout selector ID 's1' is missing from cdIds",
        "[page] filter selector ID 's1' is missing from pageCardRels",
        "[page] filter selector ID 's1' is missing from cdIds",
        "[page] filter selector ID 's2' is missing from pageCardRels",
        "[page] filter selector ID 's2' is missing from cdIds"}},
      {"filter layouts of other kinds",
       R"({"page": {"meta": {"filterLayout": ["selGroup_f"], "layoutItemMap": {
           "selGroup_f": {"name": "F", "style": {"displayMode": "tiled"}, "cdIds": "s1"}}}}})",
       {"[page] layoutItemMap[selGroup_f].cdIds must be an array",
        "[page] layoutItemMap[selGroup_f].cdIds must be an array for filterLayout selectorGroup"}},
      {"filter layout not a list", R"({"page": {"meta": {"filterLayout": {}}}})",
       {"[page] filterLayout must be an array"}},
      {"filter layout null as the server stores it", R"({"page": {"meta": {"filterLayout": null}}})", {}},
      {"relations and card list",
       R"({"pageCardRels": [{"cdId": "areaTitle_1"}, {"cdId": "cardGroup_1"}, {"cdId": "selGroup_1"}, {"cdId": ""},
           {"cdId": "zz"}, {"cdId": "c1"}], "cdIds": ["c1", "areaTitle_1", "cardGroup_2", "selGroup_3"]})",
       {"[page] pageCardRel[0] must not reference areaTitle ID 'areaTitle_1'",
        "[page] pageCardRel[1] must not reference cardGroup ID 'cardGroup_1'",
        "[page] pageCardRel[2] must not reference selectorGroup ID 'selGroup_1'",
        "[page] pageCardRel[3] references unknown card ID ''", "[page] pageCardRel[4] references unknown card ID 'zz'",
        "[page] cdIds[1] must not contain areaTitle ID 'areaTitle_1'",
        "[page] cdIds[2] must not contain cardGroup ID 'cardGroup_2'",
        "[page] cdIds[3] must not contain selectorGroup ID 'selGroup_3'"}},
  };
  // One set of cards serves all rows; it is const, so no row can change what the next one sees.
  const std::vector<payload::CardPayload> all = cards();
  // The cards have to pass without a page first, so that a message in the loop can be put down to
  // the page. ASSERT stops the test here, because otherwise a broken card would fail every row. It
  // also shows that ValidatePayloads does not ask for cards to sit on a page, which is why the
  // valid page may leave out c2, s1 and s2.
  ASSERT_EQ(joinLines(ValidatePayloads(all, {})), "");
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.rule);
    // Joining puts a newline after each message, so one comparison covers text, number and order,
    // and an empty want list becomes the empty string. EXPECT lets the remaining rows run after a
    // failure.
    EXPECT_EQ(joinLines(ValidatePayloads(all, {pagePayload(kPage, c.patch)})), joinLines(c.want));
  }
}

// Several pages tag their messages by position; page IDs are not
// registered, so two pages may share one unnoticed.
TEST(PageValidationTest, SeveralPagesAreTaggedByPosition) {
  // Both pages come from kPage and so have the ID p1, yet the missing name of the second is the
  // sole message. The position counts from zero, hence page:1 for the second page; a single page
  // gets the plain [page] tag seen in the table above.
  EXPECT_EQ(joinLines(ValidatePayloads(cards(), {pagePayload(kPage), pagePayload(kPage, R"({"page": {"name": ""}})")})),
            "[page:1] page name is empty\n");
}

// Goes from the whole package check to the membership check on its own: first cards with no page
// at all, then an empty package, then two pages that together leave some cards out.
TEST(PackageMembershipTest, EveryCardMustSitOnAPage) {
  std::vector<payload::CardPayload> all = cards();
  // Gives c2 a fault of its own, so that the expected text shows both kinds of message together:
  // those about the payloads come first, the membership message after them.
  all[1].Card.DsID = std::string();
  // Three of the four cards are passed, two charts and one selector, and the message counts them
  // together as 3. With no page there is one message for the whole package instead of one for each
  // card.
  EXPECT_EQ(joinLines(ValidatePackagePayloads({all[0], all[1], all[2]}, {})),
            "[C2] dsId is empty\n"
            "resource package contains 3 Card/Selector resource(s) but no Page; add page.js, place every "
            "Card/Selector on a Page, then publish the Page and Card/Selector in the same package\n");
  // Without cards there is nothing to place, so the absence of a page is not reported.
  EXPECT_EQ(joinLines(validatePackagePageMembership({}, {})), "");

  // Starts again from valid cards, since c2 lost its dsId above.
  all = cards();
  // c1 is on the page, but c2 is still expected in the messages: having the ID of a placed card as
  // its PID does not make a card count as referenced.
  all[1].Card.PID = std::string("c1");
  // With no name to use as the tag, the message falls back to [unnamed card]; the ID s2 in its
  // text still tells which card is meant.
  all[3].Card.Name.clear();
  // References are gathered over all pages: c1 comes from the first page, s1 from the second. The
  // second page's patch changes cdIds alone, so s1 is in neither its layout nor its pageCardRels,
  // and being listed in cdIds is enough. The empty ID in that list gives no message here. That
  // leaves c2 and s2, reported in the order of the cards.
  EXPECT_EQ(joinLines(validatePackagePageMembership(
                all, {pagePayload(kPage), pagePayload(kPage, R"({"cdIds": ["", "s1"]})")})),
            "[C2] Card/Selector c2 is not referenced by any Page; place it in page.js, then publish the Page and "
            "Card/Selector in the same package\n"
            "[unnamed card] Card/Selector s2 is not referenced by any Page; place it in page.js, then publish the "
            "Page and Card/Selector in the same package\n");
}

}  // namespace
}  // namespace tv::package
