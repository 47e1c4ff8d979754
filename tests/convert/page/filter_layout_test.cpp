// The filter panel's list: the starting list (base or the page's own), the
// replay of recorded operations, the base list's own checks and the final
// validation that marks the panel's selectors.
#include "convert/page/filter_layout.h"

#include <gtest/gtest.h>

#include "base/strutil.h"
#include "convert/page/page_test_support.h"

namespace tv::convert {
namespace {

using testing::jsonObject;
using testing::jsonValue;

// The IDs a layout may name are these selectors and the group in kGroups. IDs such as c1, c9, zz
// and sGone are in neither set, which is what makes them unknown in the cases below.
const StringSet kSelectors{"s1", "s2", "s3"};
const StringSet kGroups{"selGroup_g"};

// Takes a JSON array, so a case can spell its whole replay in one text; "[]" means that no
// operation was recorded.
std::vector<FilterLayoutOp> ops(const std::string& text) { return testing::records<FilterLayoutOp>(text); }

// Takes bare object members, without the outer braces: "" gives a base whose meta is {}, which is
// not the same as having no base at all.
theme::basePageSnapshot baseWith(const std::string& metaMembers) {
  theme::basePageSnapshot s;
  s.PgID = "g1";
  s.Meta = jsonObject("{" + metaMembers + "}");
  return s;
}

TEST(ResolvePageFilterLayout, StartingListsAndReplay) {
  struct Case {
    const char* name;
    const char* base;  // meta members of the base, or nullptr for no base
    // The starting list when there is no base, when the base meta has no filterLayout, or when the
    // page has items of its own and no operations. Without own items, a base filterLayout of null
    // or [] still counts as a list and keeps these out.
    std::vector<std::string> defaults;
    const char* ops;
    // Whether the page has filter items of its own. It decides between base and defaults while the
    // operations are empty; once there are operations, a base list is the start even when this is
    // true.
    bool hasItems;
    const char* want;  // entries joined by ",", or the error
  };
  // Add skips what is listed already, while set and insert keep repeats. From s1,s2, adding s3 and
  // s1 gives s1,s2,s3, and moving s3 to 0 gives s3,s1,s2. A move takes its entry out before the
  // index is checked, so a one-entry list has 0 items left and accepts index 0 but not 1. Messages
  // number operations from 1 and items from 0.
  const Case cases[] = {
      {"no base, no ops: the defaults", nullptr, {"s1", "s2"}, "[]", true, "s1,s2"},
      {"base kept without ops and items", R"("filterLayout":["s2"," s1 "])", {"s3"}, "[]", false, "s2,s1"},
      {"base null is an empty list", R"("filterLayout":null)", {"s3"}, "[]", false, ""},
      {"base empty list kept", R"("filterLayout":[])", {"s3"}, "[]", false, ""},
      {"base without a list: defaults", R"("x":1)", {"s3"}, "[]", false, "s3"},
      {"own filter items win over the base", R"("filterLayout":["s2"])", {"s3"}, "[]", true, "s3"},
      {"ops start from the base", R"("filterLayout":["s1","s2"])", {},
       R"([{"op":"add","items":["s3","s1"]},{"op":"move","selector":"s3","index":0}])", true, "s3,s1,s2"},
      {"ops start from the defaults without a base list", R"("x":1)", {"s1"},
       R"([{"op":"add","items":[" s2 ","s2"]}])", false, "s1,s2"},
      {"set keeps repeats", nullptr, {"s1"}, R"([{"op":"set","items":["s2","s2"]}])", false, "s2,s2"},
      {"set with no items empties", nullptr, {"s1"}, R"([{"op":"set"}])", false, ""},
      {"insert at the length appends", nullptr, {"s1"}, R"([{"op":"insert","index":1,"items":["s2","selGroup_g"]}])",
       false, "s1,s2,selGroup_g"},
      {"insert past the length", nullptr, {"s1"}, R"([{"op":"insert","index":2,"items":["s2"]}])", false,
       "page P insertFilterLayoutItem() #1 index 2 out of range for 1 filterLayout item(s)"},
      {"insert without index", nullptr, {"s1"}, R"([{"op":"insert","items":["s2"]}])", false,
       "page P insertFilterLayoutItem() #1 index is required"},
      {"move the only entry to 0", nullptr, {"s1"}, R"([{"op":"move","selector":"s1","index":0}])", false, "s1"},
      {"move the only entry to 1", nullptr, {"s1"}, R"([{"op":"move","selector":"s1","index":1}])", false,
       "page P moveFilterLayoutItem() #1 index 1 out of range for 0 filterLayout item(s)"},
      {"move of an unlisted entry", nullptr, {"s1"}, R"([{"op":"move","selector":"s2","index":0}])", false,
       R"(page P moveFilterLayoutItem() #1 move selector "s2" matched no filterLayout item)"},
      {"remove takes the first occurrence", nullptr, {"s1", "s2", "s1"}, R"([{"op":"remove","selector":" s1"}])",
       false, "s2,s1"},
      {"an empty op name stops the replay", nullptr, {"s1"}, R"([{},{"op":"remove","selector":"s9"}])", false,
       R"(page P filter layout operation #1 has unknown op "")"},
      {"remove without selector", nullptr, {"s1"}, R"([{"op":"remove","selector":"  "}])", false,
       "page P removeFilterLayoutItem() #1 selector must be a non-empty selector or selectorGroup ID"},
      {"remove of unknown is only a list matter", nullptr, {"s1"}, R"([{"op":"remove","selector":"zz"}])", false,
       R"(page P removeFilterLayoutItem() #1 remove selector "zz" matched no filterLayout item)"},
      {"blank item", nullptr, {}, R"([{"op":"add","items":["s1"," "]}])", false,
       "page P addFilterLayoutItem() #1 items[1] must be a non-empty selector or selectorGroup ID"},
      {"unknown item", nullptr, {}, R"([{"op":"add","items":["s1"]},{"op":"add","items":["c1"]}])", false,
       R"(page P addFilterLayoutItem() #2 items[0] references unknown selector or filter selectorGroup ID "c1")"},
      {"op names are case-sensitive", nullptr, {}, R"([{"op":"Add","items":["s1"]}])", false,
       R"(page P filter layout operation #1 has unknown op "Add")"},
      {"bad base list", R"("filterLayout":["s1",3])", {}, "[]", false,
       "page P base filterLayout: filterLayout[1] must be a selector or selectorGroup ID string"},
      {"base list of another kind", R"("filterLayout":"s1")", {}, R"([{"op":"add","items":["s1"]}])", false,
       "page P base filterLayout: filterLayout must be an array"},
      {"a bad base list is not read when unused", R"("filterLayout":"s1")", {"s2"}, "[]", true, "s2"},
      // What the base stored passes; only what the script adds is judged.
      {"a stored entry that names nothing the run knows is kept", R"("filterLayout":["sGone","s1"])", {},
       R"([{"op":"set","items":["sGone","s1"]}])", false, "sGone,s1"},
      {"an unknown entry the base does not hold", R"("filterLayout":["sGone"])", {},
       R"([{"op":"set","items":["sGone","sNew"]}])", false,
       R"(page P setFilterLayout() #1 items[1] references unknown selector or filter selectorGroup ID "sNew")"},
  };
  for (const Case& c : cases) {
    theme::basePageSnapshot base = baseWith(c.base ? c.base : "");
    auto got = resolvePageFilterLayout("P", c.base ? &base : nullptr, c.defaults, ops(c.ops), c.hasItems, kSelectors,
                                       kGroups);
    EXPECT_EQ(got ? strutil::join(*got, ",") : got.error().message(), c.want) << c.name;
  }
}

// s3 has a place in the root layout, s2 is in a filter list already and s1 is free, so one setup
// reaches both kinds of placement conflict.
TEST(ValidateAndMarkPageFilterLayout, ChecksAndMarks) {
  PagePlacement placement;
  placement.Places["s3"] = "page P root layout item[2]";
  placement.Placed.insert("s3");
  StringSet filterPlaced{"s2"};
  // The check marks what it accepts in the placement and the set it is given, so each run works on
  // copies; otherwise marks from one list could show up as conflicts in the next.
  auto run = [&](std::vector<std::string> list) {
    PagePlacement p = placement;
    StringSet f = filterPlaced;
    auto r = validateAndMarkPageFilterLayout("P", list, kSelectors, kGroups, p, f);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(run({"s1", "s1"}), R"(page P filterLayout contains duplicate item "s1")");
  // Entries are compared after trimming, so padding cannot hide a repeat.
  EXPECT_EQ(run({"s1", " s1 "}), R"(page P filterLayout contains duplicate item "s1")");
  EXPECT_EQ(run({"s1", " "}), "page P filterLayout[1] must be a selector or selectorGroup ID string");
  EXPECT_EQ(run({"c1"}), R"(page P filterLayout[0] references unknown selector or filter selectorGroup ID "c1")");
  EXPECT_EQ(run({"s3"}), "selector s3 is placed in both page P root layout item[2] and filterLayout");
  EXPECT_EQ(run({"s2"}), "selector s2 is placed in multiple filterLayout locations");

  PagePlacement p = placement;
  StringSet f = filterPlaced;
  auto listed = validateAndMarkPageFilterLayout("P", {"selGroup_g", " s1"}, kSelectors, kGroups, p, f);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(*listed, (StringSet{"selGroup_g", "s1"}));
  // Only the selector is marked: selGroup_g is in the result but in neither f nor Placed, and s2
  // was in f from the start.
  EXPECT_EQ(f, (StringSet{"s1", "s2"}));
  EXPECT_EQ(p.Placed, (StringSet{"s1", "s3"}));
}

// An insert of an entry the list holds already: the duplicate it makes is
// told with the move to the same place (clamped to the places a move has),
// named after the insert's family; an entry it did not hold before, or a
// duplicate another call made, gets the plain message.
TEST(ValidateAndMarkPageFilterLayout, AnInsertOfAHeldEntryNamesTheMove) {
  struct Case {
    const char* name;
    std::vector<std::string> defaults;
    const char* ops;
    // The rest of the message after held, or "" where the plain duplicate message is expected.
    const char* want;
  };
  const std::string held = R"(page P filterLayout contains duplicate item "s1"; the filter panel holds it already, so )";
  // An insert has one more place than a move, since the moved entry is taken out first. Inserting
  // s1 at 2 in s2,s1 gives s2,s1,s1, but a move has just the places 0 and 1, so the advice says 1.
  // The J delimiter is needed because the call texts contain )" themselves.
  const Case cases[] = {
      {"at the start", {"s2", "s1"}, R"J([{"op":"insert","index":0,"items":["s1"],"call":"insertFilterLayoutItem(0, ['s1'])"}])J",
       "insertFilterLayoutItem(0, ['s1']) puts it there a second time: write moveFilterLayoutItem(\"s1\", 0) instead"},
      {"at the end", {"s2", "s1"}, R"J([{"op":"insert","index":2,"items":[" s1 "],"call":"insertFilterSelector(2, [' s1 '])"}])J",
       "insertFilterSelector(2, [' s1 ']) puts it there a second time: write moveFilterSelector(\"s1\", 1) instead"},
      {"a call without its text", {"s1"}, R"J([{"op":"insert","index":1,"items":["s1"]}])J",
       "insertFilterLayoutItem() puts it there a second time: write moveFilterLayoutItem(\"s1\", 0) instead"},
      {"an insert after the add that listed it", {}, R"J([{"op":"add","items":["s1"]},{"op":"insert","index":0,"items":["s1"]}])J",
       "insertFilterLayoutItem() puts it there a second time: write moveFilterLayoutItem(\"s1\", 0) instead"},
      {"inserted twice into a list without it", {"s2"}, R"J([{"op":"insert","index":0,"items":["s1","s1"]}])J", ""},
      {"a set that repeats it", {"s1"}, R"J([{"op":"set","items":["s1","s1"]}])J", ""},
  };
  for (const Case& c : cases) {
    // The replay notes its inserts here and the check reads them, so both calls must get the same
    // object; a new one per case keeps the notes of two cases apart.
    FilterLayoutMoves moves;
    auto list = resolvePageFilterLayout("P", nullptr, c.defaults, ops(c.ops), false, kSelectors, kGroups, &moves);
    // The replay lets a repeated insert through; the duplicate comes to light in the check that
    // follows.
    ASSERT_TRUE(list.ok()) << c.name << ": " << list.error().message();
    PagePlacement p;
    StringSet f;
    auto r = validateAndMarkPageFilterLayout("P", *list, kSelectors, kGroups, p, f, nullptr, &moves);
    ASSERT_FALSE(r.ok()) << c.name;
    const std::string plain = R"(page P filterLayout contains duplicate item "s1")";
    EXPECT_EQ(r.error().message(), *c.want == '\0' ? plain : held + c.want) << c.name;
  }
}

// With the checkout base's meta, what the stored list keeps passes; what the
// script adds beyond it is judged as above.
TEST(ValidateAndMarkPageFilterLayout, WhatTheBaseStoredPasses) {
  // Holds what would be refused in a new list: s1 twice, the unknown c1, and s3, which also has a
  // place in the root layout.
  const json::Object stored = jsonObject(R"({"filterLayout":["s1","s1","c1","s3"]})");
  auto run = [&](std::vector<std::string> list, bool s3StoredOnCanvas) {
    PagePlacement p;
    p.Places["s3"] = "page P root layout item[2]";
    // Tells the check that the place in the root layout was stored as well. Being in the stored
    // list is not enough: the last run names s3, which that list holds, and is still refused.
    if (s3StoredOnCanvas) p.StoredFirst.insert("s3");
    StringSet f;
    auto r = validateAndMarkPageFilterLayout("P", list, kSelectors, kGroups, p, f, &stored);
    return r ? std::string("ok") : r.error().message();
  };
  EXPECT_EQ(run({"s1", "s1", "c1", "s3"}, true), "ok");
  // s1 is stored twice, so the third one is too many: copies are counted, not just looked up.
  EXPECT_EQ(run({"s1", "s1", "s1"}, true), R"(page P filterLayout contains duplicate item "s1")");
  EXPECT_EQ(run({"c9"}, true), R"(page P filterLayout[0] references unknown selector or filter selectorGroup ID "c9")");
  EXPECT_EQ(run({"s3"}, false), "selector s3 is placed in both page P root layout item[2] and filterLayout");
}

}  // namespace
}  // namespace tv::convert
