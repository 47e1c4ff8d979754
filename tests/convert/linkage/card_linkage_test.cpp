// Tests of card linkage resolution: every refusal with its message (kinds,
// families, pages, fields, existing linkage), the per-page cycle check with
// existing linkage counted, the asFilter record written (one mapping per
// source field, targets in call order, nothing written twice), and the date
// granularities aligned between source and target.
#include "convert/linkage/card_linkage.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "convert/linkage/linkage_test_support.h"

namespace tv::convert {
namespace {

using testing::CardSpec;

// One resolver's input, built card by card.
struct LinkageRun {
  // A deque keeps the addresses of its elements when more are pushed at the back, so the payload
  // pointers held in sources stay valid if a case adds cards after linking. A vector could move
  // the cards and leave those pointers dangling.
  std::deque<payload::CardPayload> cards;
  // Each entry pairs a script result with its card's payload, and the payload may be null. The
  // position in this list is what the message "source card[0]" reports.
  std::vector<LinkageSource> sources;
  std::vector<theme::pageLayoutResolution> pages;
  SchemaMap schemas = testing::linkageSchemas();
  // The list that a cardIndex target counts into, from zero. Its order is independent of the order
  // in which the cards were added.
  std::vector<std::string> layoutIDs;
  // Card IDs by role, handed to the resolver as they stand. An ID in extra lets a data view take
  // part in linkage, as the card v1 does further down.
  std::set<std::string> layoutable, selectors, extra;

  payload::CardPayload* add(const CardSpec& spec) {
    cards.push_back(spec.payload());
    return &cards.back();
  }
  // Returns the first card with this exact ID, or null. The empty string is a usable ID here and
  // finds a card that was added without one.
  payload::CardPayload* find(const std::string& id) {
    for (auto& c : cards) {
      if (c.Card.CdID == id) return &c;
    }
    return nullptr;
  }
  // The card `id` declares the links (a JSON list of link targets).
  runtime::CardResultPtr link(const std::string& id, const std::string& links) {
    // An ID that no card has gives a source with a null payload, and the ID then stands in for the
    // name. A card must therefore be added before it is linked.
    payload::CardPayload* card = find(id);
    // The name is read at this moment, so a case that changes a card's name does so before calling
    // link.
    auto result = testing::linkingResult(card ? card->Card.Name : id, links);
    sources.push_back({result, card});
    // The returned pointer shares the result already stored in sources. A test can still set
    // Script or LayoutCardIDs on it afterwards, and the resolver sees the change.
    return result;
  }
  Error apply() {
    // The pointer list is built on each call, so it includes cards added by a case's setup. The
    // resolver writes through these pointers, which is why tests read the outcome back from the
    // run's own cards.
    std::vector<payload::CardPayload*> all;
    for (auto& c : cards) all.push_back(&c);
    LinkageResolver r{sources, all, schemas, layoutIDs, layoutable, selectors, extra, pages};
    return r.Apply();
  }
};

// Source and target are raw JSON fragments, not plain names: a text needs its own quotes, which
// lets a case pass 42 or {} as a malformed side. The ID is inserted without escaping, so it must
// not contain quotes or backslashes.
std::string to(const std::string& id, const std::string& source = R"("Region")",
               const std::string& target = R"("Region")") {
  return R"({"cardId": ")" + id + R"(", "fields": [{"source": )" + source + R"(, "target": )" + target + "}]}";
}
// Like to(), but the target is given by its position in the layout list: toIndex(1) reaches b2 in
// the sales run.
std::string toIndex(int index) {
  return R"({"cardIndex": )" + std::to_string(index) + R"(, "fields": [{"source": "Region", "target": "Region"}]})";
}

// Page Sales: Sales (a1) with its drill children Drill 1 and Drill 2, Profit
// (b2), Margin (c3), a text card and a selector; page Other: Other (x9).
LinkageRun salesRun() {
  LinkageRun r;
  r.add(CardSpec("a1", "Sales"));
  r.add(CardSpec("b2", "Profit"));
  r.add(CardSpec("c3", "Margin"));
  r.add(CardSpec("t", "Note").type(1).chart(""));
  r.add(CardSpec("s", "Region picker").type(6).chart("SELECT"));
  // Both drill cards name a1 as parent, which gives the family checks a parent with its child and
  // a pair of siblings.
  r.add(CardSpec("d1", "Drill 1").type(3).parent("a1"));
  r.add(CardSpec("d2", "Drill 2").type(3).parent("a1"));
  r.add(CardSpec("x9", "Other"));
  // Position 2 is the text card, 3 lies on the other page and 4 is c3. With five entries, index 9
  // is out of range. Changing this order changes what the toIndex() cases test.
  r.layoutIDs = {"a1", "b2", "t", "x9", "c3"};
  r.layoutable = {"a1", "b2", "c3", "t", "x9"};
  r.selectors = {"s"};
  // The page sets also hold the selector and the drill children, although these are absent from
  // layoutIDs. Links among them therefore fail or succeed for reasons other than page membership.
  r.pages = {testing::pageOf("p1", "Sales", {"a1", "b2", "c3", "t", "s", "d1", "d2"}),
             testing::pageOf("p2", "Other", {"x9"})};
  return r;
}

// Each case prepares a fresh sales run, expects Apply to fail with the given text, and then checks
// that no card's settings changed. Every setup should break one rule only, since a single message
// is compared.
TEST(CardLinkageTest, RefusalsNameTheCardAndTheLink) {
  struct Case {
    std::string name;
    std::function<void(LinkageRun&)> setUp;
    // Empty when the end of the message comes from the JSON parser. Only the fixed beginning is
    // compared then.
    std::string message;
  };
  const std::string kinds = "; only ordinary chart cards, drill child cards, and DuPont child cards are supported";
  const Case cases[] = {
      {"text card by ID", [](LinkageRun& r) { r.link("a1", "[" + to("t") + "]"); },
       R"([card:Sales] linkTo("t") target points to a text card)" + kinds},
      {"text card by index", [](LinkageRun& r) { r.link("a1", "[" + toIndex(2) + "]"); },
       "[card:Sales] linkTo(2) target index points to a text card" + kinds},
      {"selector", [](LinkageRun& r) { r.link("a1", "[" + to("s") + "]"); },
       R"([card:Sales] linkTo("s") target points to a selector)" + kinds},
      {"index outside the layout cards", [](LinkageRun& r) { r.link("a1", "[" + toIndex(9) + "]"); },
       R"([card:Sales] linkTo(9): references card position 9 but only 5 layout card(s) are registered)"},
      {"blank card ID", [](LinkageRun& r) { r.link("a1", "[" + to("  ") + "]"); },
       R"([card:Sales] linkTo("  "): cardId target must be a non-empty string)"},
      {"unknown card", [](LinkageRun& r) { r.link("a1", "[" + to(" zz ") + "]"); },
       R"([card:Sales] linkTo(" zz ") target card "zz" was not found)"},
      {"itself", [](LinkageRun& r) { r.link("a1", "[" + toIndex(0) + "]"); },
       "[card:Sales] linkTo(0) source and target resolve to the same card"},
      {"siblings", [](LinkageRun& r) { r.link("d1", "[" + to("d2") + "]"); },
       R"([card:Drill 1] linkTo("d2") sibling drill child cards cannot link to each other)"},
      {"child to parent", [](LinkageRun& r) { r.link("d1", "[" + to("a1") + "]"); },
       R"([card:Drill 1] linkTo("a1") drill child cannot link to its parent card)"},
      {"parent to child", [](LinkageRun& r) { r.link("a1", "[" + to("d1") + "]"); },
       R"([card:Sales] linkTo("d1") parent card cannot link to its drill child)"},
      {"drill children of two parents",
       [](LinkageRun& r) {
         // The new drill card has a different parent from d1, so the two are not siblings and the
         // more general rule between drill children has to refuse the link.
         r.add(CardSpec("e1", "Drill of Profit").type(3).parent("b2"));
         // Puts e1 on the same page as d1, so that the page check cannot be the cause of the
         // refusal.
         r.pages[0].CardIDSet.insert("e1");
         r.link("d1", "[" + to("e1") + "]");
       },
       R"([card:Drill 1] linkTo("e1") drill child cards cannot link to drill child cards)"},
      {"another page", [](LinkageRun& r) { r.link("a1", "[" + to("x9") + "]"); },
       R"([card:Sales] linkTo("x9") target card is not in the same page)"},
      {"two mappings",
       [](LinkageRun& r) {
         // Written out by hand because to() can only produce a single mapping.
         r.link("a1", R"([{"cardId": "b2", "fields": [{"source": "Region", "target": "Region"},
                                                    {"source": "Region", "target": "City"}]}])");
       },
       R"([card:Sales] linkTo("b2") fields must contain exactly one mapping)"},
      {"no mapping", [](LinkageRun& r) { r.link("a1", R"([{"cardIndex": 1}])"); },
       "[card:Sales] linkTo(1) fields must contain exactly one mapping"},
      {"bad source side", [](LinkageRun& r) { r.link("a1", "[" + to("b2", "42") + "]"); },
       R"([card:Sales] linkTo("b2") source field: must be a non-empty string or field ref)"},
      {"bad target side", [](LinkageRun& r) { r.link("a1", "[" + to("b2", R"("Region")", "{}") + "]"); },
       R"([card:Sales] linkTo("b2") target field: field ref must include fdId)"},
      {"source field not on the chart", [](LinkageRun& r) { r.link("a1", "[" + to("b2", R"("City")") + "]"); },
       R"([card:Sales] linkTo("b2") source field "City" is not clickable; use row or supported column fields)"},
      {"target field not in the dataset",
       [](LinkageRun& r) { r.link("a1", "[" + to("b2", R"("Region")", R"("Nope")") + "]"); },
       R"([card:Sales] linkTo("b2") target field "Nope" not found in target dataset "ds1")"},
      {"fields of different groups",
       [](LinkageRun& r) { r.link("a1", "[" + to("b2", R"("Region")", R"("Units")") + "]"); },
       R"([card:Sales] linkTo("b2") source fdType STRING is not compatible with target fdType INT)"},
      {"text card as source", [](LinkageRun& r) { r.link("t", "[" + to("b2") + "]"); },
       "[card:Note] card linkage source must be a visible ordinary chart card, drill child card, or DuPont child "
       "card"},
      {"source on no page",
       [](LinkageRun& r) {
         // The card has an empty ID, which no page set contains. The lookup by "" in the next line
         // finds it, so the source has a payload and fails on its missing page, not on a null
         // payload.
         r.add(CardSpec("", "Lonely"));
         r.link("", "[" + to("b2") + "]");
       },
       "[card:Lonely] source card is not placed in any page layout"},
      {"a project without any page",
       [](LinkageRun& r) {
         r.pages.clear();
         r.link("a1", "[" + to("b2") + "]");
       },
       "[card:Sales] linkTo() links cards of one page, but the project has no page; add page.js and place the card "
       "and its targets on a Page"},
      {"a failure follows the script that registered the source",
       [](LinkageRun& r) { r.link("a1", "[" + toIndex(9) + "]")->Script = "card_01_sales.js"; },
       "card_01_sales.js: [card:Sales] linkTo(9): references card position 9 but only 5 layout card(s) are "
       "registered"},
      {"source on two pages",
       [](LinkageRun& r) {
         // a1 is already on the first page. Adding it to the second makes its page ambiguous,
         // although the target b2 lies on the first page alone.
         r.pages[1].CardIDSet.insert("a1");
         r.link("a1", "[" + to("b2") + "]");
       },
       "[card:Sales] source card is used by multiple pages; card linkage source currently must be page-unique"},
      {"source without payload",
       [](LinkageRun& r) { r.sources.push_back({testing::linkingResult("Ghost", "[" + to("b2") + "]"), nullptr}); },
       "card linkage resolver: source card[0] payload is nil"},
      {"source that already filters, with nothing to keep",
       [](LinkageRun& r) {
         // An asFilter object is enough for the refusal, even with no targets in it. As there are
         // no links to name, the message gives general advice without ready-made linkTo calls.
         r.find("a1")->Card.setText(r.find("a1")->Card.Settings, std::string(R"({"asFilter": {"targetCdIds": []}})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       "[card:Sales] existing settings.asFilter is currently not supported with generated card linkage; the "
       "settings hold links made on the server: to replace them with the script's links, write "
       ".setRawSettings('asFilter', null) before linkTo; to keep them as well, write each of them as a linkTo after "
       "that call"},
      // Each stored link written back as the linkTo that makes it; a mapping
      // without names, or a target without a card, gives none.
      {"source that already filters two cards",
       [](LinkageRun& r) {
         // Of the stored IDs, " c3 " is trimmed and the number 7 is dropped. The first mapping
         // gives two calls, for b2 and c3, and its third target has no cdId. The second mapping
         // has no source name and the last entry is no object, so neither gives a call. The quotes
         // in the name of c3's field must come out escaped in the suggested script.
         r.find("a1")->Card.setText(
             r.find("a1")->Card.Settings,
             std::string(
                 R"({"asFilter": {"targetCdIds": ["b2", " c3 ", 7], "columnMappings": [)"
                 R"({"sourceField": {"name": "Region", "fdId": "f1"}, "targetFields": [)"
                 R"({"cdId": "b2", "name": "Region"}, {"cdId": "c3", "name": "区域 \"east\""}, {"name": "x"}]},)"
                 R"({"sourceField": {"fdId": "f9"}, "targetFields": [{"cdId": "b2", "name": "Units"}]}, 3]}})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       "[card:Sales] existing settings.asFilter is currently not supported with generated card linkage; the "
       "settings hold its links to \"b2\", \"c3\", made on the server: to replace them with the script's links, "
       "write .setRawSettings('asFilter', null) before linkTo; to keep them as well, write them as linkTo calls after "
       "it: .setRawSettings('asFilter', null).linkTo(\"b2\", {fields: [{source: \"Region\", target: \"Region\"}]})"
       ".linkTo(\"c3\", {fields: [{source: \"Region\", target: \"区域 \\\"east\\\"\"}]})"},
      {"unreadable source settings",
       [](LinkageRun& r) {
         // A lone brace is not valid JSON, so the failure comes from parsing and not from any
         // linkage rule.
         r.find("a1")->Card.setText(r.find("a1")->Card.Settings, std::string("{"));
         r.link("a1", "[" + to("b2") + "]");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run per case keeps edited settings, added cards and changed pages from leaking into
    // the next one.
    LinkageRun r = salesRun();
    c.setUp(r);
    // The snapshot is taken after the setup, because several setups write settings themselves.
    // Only changes made by Apply must show up as differences.
    std::vector<std::string> before;
    for (const auto& card : r.cards) before.push_back(testing::settingsOf(card));
    Error e = r.apply();
    ASSERT_TRUE(e);
    if (c.message.empty()) {
      // rfind with position 0 can match at the start only, so this is a prefix test. The remainder
      // is the parser's own wording, which the test does not pin.
      EXPECT_EQ(e.message().rfind("[card:Sales] parse settings: parse settings: ", 0), 0u) << e.message();
    } else {
      EXPECT_EQ(e.message(), c.message);
    }
    // Compares every card, not just the source, so a link that fails cannot leave a partial record
    // anywhere. Index i fits both lists because Apply gets pointers to the cards and adds none.
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(testing::settingsOf(r.cards[i]), before[i]) << i;
  }
}

// The cases combine generated links with asFilter records already stored on cards that are not
// sources themselves. Such a record is not refused as it would be on a source: its targets count
// as further edges of the page's graph.
TEST(CardLinkageTest, CyclesOnAPageCountExistingLinkage) {
  struct Case {
    std::string name;
    std::function<void(LinkageRun&)> setUp;
    std::string message;  // empty: no error
  };
  const Case cases[] = {
      {"two cards linking each other, reported from the smaller ID",
       [](LinkageRun& r) {
         // b2 is linked first, yet the expected path begins at a1. The report thus does not depend
         // on the order of the scripts.
         r.link("b2", "[" + to("a1") + "]");
         r.link("a1", "[" + to("b2") + "]");
       },
       "[page:Sales] card linkage cycle detected: Sales(a1) -> Profit(b2) -> Sales(a1)"},
      {"three cards",
       [](LinkageRun& r) {
         // The links are declared against the direction of the path: c3 to a1, b2 to c3, a1 to b2.
         // The message still follows the edges from a1 through b2 and c3 back to a1.
         r.link("c3", "[" + to("a1") + "]");
         r.link("b2", "[" + to("c3") + "]");
         r.link("a1", "[" + to("b2") + "]");
       },
       "[page:Sales] card linkage cycle detected: Sales(a1) -> Profit(b2) -> Margin(c3) -> Sales(a1)"},
      {"an unnamed card shows its ID",
       [](LinkageRun& r) {
         // Cleared before link() copies the name. The label in the path then falls back to the ID,
         // which gives b2(b2).
         r.find("b2")->Card.Name.clear();
         r.link("b2", "[" + to("a1") + "]");
         r.link("a1", "[" + to("b2") + "]");
       },
       "[page:Sales] card linkage cycle detected: Sales(a1) -> b2(b2) -> Sales(a1)"},
      {"existing linkage closes the cycle",
       [](LinkageRun& r) {
         // The script adds a1 to b2, and the stored record supplies b2 to a1 once " a1 " is
         // trimmed. The further target x9 lies on the other page and does not appear in the cycle.
         r.find("b2")->Card.setText(r.find("b2")->Card.Settings, std::string(R"({"asFilter": {"targetCdIds": [" a1 ", "x9"]}})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       "[page:Sales] card linkage cycle detected: Sales(a1) -> Profit(b2) -> Sales(a1)"},
      {"existing linkage to another page is ignored",
       [](LinkageRun& r) {
         // A null columnMappings counts as absent here, whereas an empty object in its place is an
         // error in a later case.
         r.find("b2")->Card.setText(r.find("b2")->Card.Settings, std::string(R"({"asFilter": {"targetCdIds": ["x9"], "columnMappings": null}})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       ""},
      {"existing targets that are not texts",
       [](LinkageRun& r) {
         // One entry that is not a text makes the whole list unusable, although "a1" alone would
         // have closed a cycle. The hint for sources that already filter is more lenient and skips
         // such entries.
         r.find("b2")->Card.setText(r.find("b2")->Card.Settings, std::string(R"({"asFilter": {"targetCdIds": ["a1", 1]}})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       "[card:Profit] existing settings.asFilter.targetCdIds is not a string array; cannot include existing linkage "
       "in cycle detection"},
      {"existing blank target",
       [](LinkageRun& r) {
         // c3 is neither source nor target of the new link, but it shares the page, so its stored
         // record is read and must be well formed. A blank ID is rejected like a wrong type.
         r.find("c3")->Card.setText(r.find("c3")->Card.Settings, std::string(R"({"asFilter": {"targetCdIds": [" "]}})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       "[card:Margin] existing settings.asFilter.targetCdIds is not a string array; cannot include existing linkage "
       "in cycle detection"},
      {"existing mappings that are no list",
       [](LinkageRun& r) {
         r.find("c3")->Card.setText(r.find("c3")->Card.Settings, std::string(R"({"asFilter": {"targetCdIds": [], "columnMappings": {}}})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       "[card:Margin] existing settings.asFilter.columnMappings is not an array; cannot include existing linkage in "
       "cycle detection"},
      {"existing linkage that is no object",
       [](LinkageRun& r) {
         r.find("c3")->Card.setText(r.find("c3")->Card.Settings, std::string(R"({"asFilter": "b2"})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       "[card:Margin] existing settings.asFilter is not an object; cannot include existing linkage in cycle "
       "detection"},
      {"a page without generated linkage is not examined",
       [](LinkageRun& r) {
         // The record is malformed, but x9 is on page Other, where the script creates no link.
         // Stored linkage is read just for pages that receive generated links.
         r.find("x9")->Card.setText(r.find("x9")->Card.Settings, std::string(R"({"asFilter": 7})"));
         r.link("a1", "[" + to("b2") + "]");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkageRun r = salesRun();
    c.setUp(r);
    Error e = r.apply();
    // Success is turned into an empty text, so one comparison covers both kinds of case and prints
    // the unexpected message if a case fails.
    EXPECT_EQ(e ? e.message() : "", c.message);
  }
}

// Without links there is nothing to check or write, so malformed settings must neither cause an
// error nor be rewritten.
TEST(CardLinkageTest, NoLinksLeaveEveryCardUntouched) {
  LinkageRun r = salesRun();
  r.find("b2")->Card.setText(r.find("b2")->Card.Settings, std::string(R"({"asFilter": "broken"})"));
  // Parsing this text would fail, so the success below shows that the settings of c3 are not read
  // at all.
  r.find("c3")->Card.setText(r.find("c3")->Card.Settings, std::string("{not json"));
  r.sources.push_back({testing::linkingResult("Sales", "[]"), r.find("a1")});
  // A null payload is tolerated as long as the source declares no links. With a link, the same
  // entry fails as "payload is nil".
  r.sources.push_back({testing::linkingResult("Nothing", "[]"), nullptr});
  ASSERT_FALSE(r.apply());
  EXPECT_EQ(testing::settingsOf(*r.find("b2")), R"({"asFilter": "broken"})");
  // The source's settings stay empty, which rules out an asFilter record without targets being
  // written.
  EXPECT_EQ(testing::settingsOf(*r.find("a1")), "");
}

// One source field linked to two cards: one mapping, both targets in call
// order; a repeated link adds nothing; other settings stay.
TEST(CardLinkageTest, AsFilterGathersTheMappingsOfOneSource) {
  LinkageRun r = salesRun();
  // These keys exist before the call and must survive beside the new asFilter. The expected text
  // has the keys in alphabetical order, not in the order given here.
  r.find("a1")->Card.setText(r.find("a1")->Card.Settings, std::string(R"({"interaction": 0, "title": "kept"})"));
  // Index 1 is b2, so the targets arrive as c3, b2, c3, c3. The last link spells the same fields
  // differently, by ID on the source side and by the name "区域" on the target side, and must still
  // be recognised as a repeat. What remains is c3, b2.
  r.link("a1", "[" + to("c3") + "," + toIndex(1) + "," + to("c3") + "," +
                   to("c3", R"({"fdId": "f_region", "dsId": "ds1"})", R"("区域")") + "]");
  Error e = r.apply();
  ASSERT_FALSE(e) << e.message();
  // The whole text is compared, so a change in key order or spacing fails too. The source keeps
  // its chart name "Region", while the targets carry "区域" for the same field ID, although the
  // links asked for "Region".
  EXPECT_EQ(testing::settingsOf(*r.find("a1")),
            R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds1","fdId":"f_region","name":"Region"},)"
            R"("targetFields":[{"cdId":"c3","dsId":"ds1","fdId":"f_region","name":"区域"},)"
            R"({"cdId":"b2","dsId":"ds1","fdId":"f_region","name":"区域"}]}],"targetCdIds":["c3","b2"]},)"
            R"("interaction":0,"title":"kept"})");
  // Only the source card is written. A target gets no record of the cards that filter it.
  EXPECT_EQ(testing::settingsOf(*r.find("b2")), "");
}

// Two sources of one page, two source fields of one card, and sources that
// are drill children, DuPont children or data views (the extra linkable set).
TEST(CardLinkageTest, EverySourceGetsItsOwnRecord) {
  LinkageRun r = salesRun();
  // The usual chart of a card has no City field in its rows, and linking from it is refused as not
  // clickable. Both fields are therefore put on the chart explicitly.
  const std::string twoRows = R"({"row": [{"fdId": "f_region", "name": "Region", "fdType": "STRING"},
                                          {"fdId": "f_city", "name": "City", "fdType": "STRING"}]})";
  // Index 1 is b2, the second card added by salesRun(). Assigning in place keeps its position and
  // address.
  r.cards[1] = CardSpec("b2", "Profit", twoRows).payload();
  // No card type is set, and a parent without the drill type makes this a data view of a custom
  // chart. It needs the entry in extra to count as linkable, and the page entry to share a page
  // with b2.
  r.add(CardSpec("v1", "Data view").parent("custom1"));
  r.extra.insert("v1");
  r.pages[0].CardIDSet.insert("v1");
  // Two source fields aimed at the same card give two column mappings, but c3 is listed once in
  // targetCdIds.
  r.link("b2", "[" + to("c3") + "," + to("c3", R"("City")", R"("City")") + "]");
  r.link("d1", "[" + to("c3") + "]");
  r.link("v1", "[" + to("b2") + "]");
  Error e = r.apply();
  ASSERT_FALSE(e) << e.message();
  EXPECT_EQ(testing::settingsOf(*r.find("b2")),
            R"({"asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds1","fdId":"f_region","name":"Region"},)"
            R"("targetFields":[{"cdId":"c3","dsId":"ds1","fdId":"f_region","name":"区域"}]},)"
            R"({"sourceField":{"dsId":"ds1","fdId":"f_city","name":"City"},)"
            R"("targetFields":[{"cdId":"c3","dsId":"ds1","fdId":"f_city","name":"City"}]}],"targetCdIds":["c3"]}})");
  EXPECT_NE(testing::settingsOf(*r.find("d1")).find(R"("targetCdIds":["c3"])"), std::string::npos);
  EXPECT_NE(testing::settingsOf(*r.find("v1")).find(R"("targetCdIds":["b2"])"), std::string::npos);
  EXPECT_EQ(testing::settingsOf(*r.find("c3")), "");
}

// A source of a subproject resolves its indexes in its own layout card list.
TEST(CardLinkageTest, IndexesResolveInTheSourcesOwnLayoutList) {
  LinkageRun r = salesRun();
  // In the run's shared list position 0 is a1, the source itself, and the link would be refused as
  // pointing to the same card.
  runtime::CardResultPtr source = r.link("a1", "[" + toIndex(0) + "]");
  // Set after link() through the shared result. With this list position 0 is c3, so success with
  // that target shows that the source's own list takes precedence.
  source->LayoutCardIDs = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"c3"});
  Error e = r.apply();
  ASSERT_FALSE(e) << e.message();
  EXPECT_NE(testing::settingsOf(*r.find("a1")).find(R"("targetCdIds":["c3"])"), std::string::npos);
}

// The source's date part decides the granularity of a plain date target.
TEST(CardLinkageTest, DateGranularitiesAlign) {
  struct Case {
    std::string name;
    std::string sourceRow;  // the source chart's one row field
    std::string source, target;
    // Errors carry the prefix "error: ", so one column can hold either outcome.
    std::string want;  // the target field written, or the error
  };
  // The IDs starting with d1 and ts in these rows are dataset fields, not the drill card d1. A
  // plain date or timestamp target is replaced by its part matching the source: month onto d1
  // writes d1_month, week onto Shipped writes ts_week. Where the target is already a part, the
  // granularities must be equal, so year onto month and day onto year both fail. A day onto a
  // plain date stays as it is.
  const Case cases[] = {
      {"month part onto the date column",
       R"({"fdId": "d1_month", "name": "月", "fdType": "SUB_DATE", "granularity": "MONTH",)"
       R"( "parentFdName": "Order date"})",
       R"("月")", R"("Order date")", R"({"cdId":"b2","dsId":"ds1","fdId":"d1_month","name":"月"})"},
      {"a day onto the date column", R"({"fdId": "d1", "name": "Order date", "fdType": "DATE"})",
       R"("Order date")", R"("Order date")", R"({"cdId":"b2","dsId":"ds1","fdId":"d1","name":"Order date"})"},
      {"a field ref with a granularity", R"({"fdId": "d1_quarter", "name": "季度", "fdType": "SUB_DATE"})",
       R"({"fdId": "d1", "granularity": "QUARTER"})", R"({"fdId": "d1"})",
       R"({"cdId":"b2","dsId":"ds1","fdId":"d1_quarter","name":"季度"})"},
      {"week part onto a timestamp", R"({"fdId": "d1_week", "name": "周", "fdType": "SUB_DATE"})", R"("周")",
       R"("Shipped")", R"({"cdId":"b2","dsId":"ds1","fdId":"ts_week","name":"周"})"},
      {"equal parts", R"({"fdId": "d1_year", "name": "年", "fdType": "SUB_DATE", "granularity": "YEAR"})",
       R"("年")", R"({"fdId": "ts_year"})", R"({"cdId":"b2","dsId":"ds1","fdId":"ts_year","name":"年"})"},
      {"a year part onto a month part", R"({"fdId": "d1_year", "name": "年", "fdType": "SUB_DATE"})", R"("年")",
       R"({"fdId": "d1_month"})",
       R"(error: [card:Sales] linkTo("b2") date granularity mismatch: source YEAR cannot map to target MONTH)"},
      {"a day onto a year part", R"({"fdId": "d1", "name": "Order date", "fdType": "DATE"})", R"("Order date")",
       R"({"fdId": "d1", "granularity": "YEAR"})",
       R"(error: [card:Sales] linkTo("b2") date granularity mismatch: source DAY cannot map to target YEAR)"},
      {"a date onto a text", R"({"fdId": "d1", "name": "Order date", "fdType": "DATE"})", R"("Order date")",
       R"("Region")",
       R"(error: [card:Sales] linkTo("b2") source fdType DATE is not compatible with target fdType STRING)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinkageRun r = salesRun();
    // Replaces a1 in place with a chart whose single row field is the one under test, so the
    // source side of the link resolves against it.
    r.cards[0] = CardSpec("a1", "Sales", R"({"row": [)" + c.sourceRow + "]}").payload();
    r.link("a1", "[" + to("b2", c.source, c.target) + "]");
    Error e = r.apply();
    if (e) {
      // An error in a case that expects a field fails here, as its text has no such prefix. In the
      // opposite situation, the search below cannot find "error: ..." in the settings.
      EXPECT_EQ("error: " + e.message(), c.want);
      continue;
    }
    const std::string settings = testing::settingsOf(*r.find("a1"));
    // The brackets around the wanted field pin the list to exactly one target.
    EXPECT_NE(settings.find(R"("targetFields":[)" + c.want + "]"), std::string::npos) << settings;
  }
}

TEST(CardLinkageHelpersTest, KindsLabelsAndFamilies) {
  struct Kind {
    CardSpec card;
    std::string want;
  };
  // A card without a set type is a chart card on its own and a data view once it has a parent,
  // while type 3 is a drill child. A type without a name of its own falls back to its number, as 7
  // does.
  const Kind kinds[] = {
      {CardSpec("a", "a"), "chart card"},
      {CardSpec("a", "a").parent("p"), "custom child data view"},
      {CardSpec("a", "a").type(1), "text card"},
      {CardSpec("a", "a").type(3).parent("p"), "drill child card"},
      {CardSpec("a", "a").type(4), "image card"},
      {CardSpec("a", "a").type(6), "selector"},
      {CardSpec("a", "a").type(10), "custom chart"},
      {CardSpec("a", "a").type(13), "metric chart"},
      {CardSpec("a", "a").type(7), "cdType=7 card"},
  };
  for (const Kind& k : kinds) {
    payload::CardPayload p = k.card.payload();
    EXPECT_EQ(linkagePayloadKind(&p), k.want);
  }
  EXPECT_EQ(linkagePayloadKind(nullptr), "unknown card");
  // The index is shown only if the target has no ID. Otherwise the ID wins and is printed as a
  // quoted text with its inner quotes escaped, so 3 disappears from the next label.
  EXPECT_EQ(targetLabel(3, ""), "linkTo(3)");
  EXPECT_EQ(targetLabel(3, "a\"b"), R"(linkTo("a\"b"))");
  payload::CardPayload unnamed = CardSpec("id7", "").payload();
  EXPECT_EQ(linkageCardLabel(&unnamed), "id7");
  EXPECT_EQ(linkageCardLabel(nullptr), "<nil>");
  // A missing card has no family to compare, so a null source passes this check without an error.
  EXPECT_FALSE(validateLinkageFamily(nullptr, &unnamed));
  // Data views of one custom chart count as siblings.
  payload::CardPayload v1 = CardSpec("v1", "").parent("cc").payload();
  // The parent ID is compared after trimming, so " cc " and "cc" are the same parent.
  payload::CardPayload v2 = CardSpec("v2", "").parent(" cc ").payload();
  Error e = validateLinkageFamily(&v1, &v2);
  ASSERT_TRUE(e);
  // The wording speaks of drill children although both cards are data views, because the sibling
  // rule has one message for both kinds.
  EXPECT_EQ(e.message(), "sibling drill child cards cannot link to each other");
}

}  // namespace
}  // namespace tv::convert
