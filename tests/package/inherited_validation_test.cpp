// Payload validation with the problems inherited from a checkout base set
// apart, the pristine copy of an attached card result, and the self-check a
// fresh checkout runs.
#include "package/inherited_validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "package/validate.h"
#include "runtime/project_fixture.h"

namespace tv::package {
namespace {

using runtime::testing::TempProject;

const char* const kSchema = runtime::testing::kRegionSalesSchema;

// Builds the script text of one card that is complete apart from its place on a page. The name and
// ID go between single quotes unescaped, so neither may contain a quote or a backslash.
std::string card(const std::string& id, const std::string& name) {
  return "registerCard(createCard(ChartType.BASIC_BAR, '" + name + "').setId('" + id +
         "').bindDataset('ds1')\n  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n";
}

TEST(PristineAttachedResultTest, ClearsTheEditsAndKeepsTheSettings) {
  runtime::AttachedCardResult edited;
  edited.Type = "attachedCard";
  edited.CardID = "c1";
  edited.BasePath = ".tarnvue/base/cards/c1.json";
  edited.Name = "renamed";
  edited.ScriptDir = "/p";
  // Each key gets a small non-empty value, so that a key kept or dropped by the copy is visible in
  // the written text.
  auto parsed = json::parse(
      R"({"type":"attachedCard","cardId":"c1","basePath":".tarnvue/base/cards/c1.json","name":"renamed",)"
      R"("nameSet":true,"description":"d","descriptionSet":true,"settings":{"a":1},"props":{"p":1},)"
      R"("zoneOps":[1],"metricGroupOps":[1],"clearMetricGroups":true,"currencySymbolReplacements":[1],)"
      R"("linkTargets":[1],"selectorLinkAdds":[1],"selectorLinkRemoves":[1],"clearSelectorLinks":true,)"
      R"("contentOps":[1],"grandTotal":{"g":1},"chartPropertyCalls":[1],"dataLabelSwitches":[1],)"
      R"("themeColorOps":[1],"summary":{"s":1},"summarySet":true,"dynamicParameterDefaultOps":[1],)"
      R"("selectorSetting":{"k":1},"treeSetting":{"t":1},"layerTreeSetting":{"l":1},)"
      R"("combinationSetting":{"c":1},"selectorParameterBinding":{"b":1},"miniChartOps":[1]})");
  ASSERT_TRUE(parsed.ok());
  edited.Raw = parsed->asObject();
  // The input is written out before the call, because comparing it afterwards is the way to notice
  // a copy that shares and changes the caller's object.
  const std::string before = json::writeCompact(json::Value(edited.Raw));

  auto pristine = pristineAttachedResult(edited);
  // Comparing the whole text checks both sides at once: what must stay and what must go. The name
  // and description stay while nameSet and descriptionSet go. The plain settings and props are
  // cleared as well, whereas selectorSetting, treeSetting, layerTreeSetting, combinationSetting,
  // selectorParameterBinding and miniChartOps survive.
  EXPECT_EQ(json::writeCompact(json::Value(pristine->Raw)),
            R"({"basePath":".tarnvue/base/cards/c1.json","cardId":"c1","combinationSetting":{"c":1},)"
            R"("description":"d","layerTreeSetting":{"l":1},"miniChartOps":[1],"name":"renamed",)"
            R"("selectorParameterBinding":{"b":1},"selectorSetting":{"k":1},"treeSetting":{"t":1},)"
            R"("type":"attachedCard"})");
  // The typed fields are held apart from Raw, so a copy that filled only Raw would pass the check
  // above and still fail here.
  EXPECT_EQ(pristine->CardID, "c1");
  EXPECT_EQ(pristine->BasePath, edited.BasePath);
  EXPECT_EQ(pristine->ScriptDir, "/p");
  EXPECT_EQ(json::writeCompact(json::Value(edited.Raw)), before);  // the input is not changed
}

// Without attached cards there is no budget: every message blocks, and the
// blocking block is printed.
TEST(ReportPayloadValidationTest, WithoutCheckoutBasesEverythingBlocks) {
  payload::CardPayload lonely;
  lonely.Card.CdID = "c1";
  lonely.Card.Name = "Lonely";
  runtime::RunResults results;
  // No value means that there is no checkout base to inherit from. That differs from a budget that
  // exists but is empty, and a null result pointer counts as the first case too.
  EXPECT_FALSE(inheritedValidationErrorBudget(&results, {}, {lonely}).has_value());
  EXPECT_FALSE(inheritedValidationErrorBudget(nullptr, {}, {lonely}).has_value());

  std::ostringstream err;
  InheritedListing listed;
  std::vector<std::string> blocking = reportPayloadValidation(&results, {}, {lonely}, {}, listed, err);
  ASSERT_FALSE(blocking.empty());
  // The message about the package as a whole comes after the messages about the card itself, which
  // is why the last element is checked.
  EXPECT_EQ(blocking.back(),
            "resource package contains 1 Card/Selector resource(s) but no Page; add page.js, place every "
            "Card/Selector on a Page, then publish the Page and Card/Selector in the same package");
  // The expected block is built from the returned messages, so what is printed and what is
  // returned must agree in text, order and number.
  std::string want = "Payload validation errors:\n";
  for (const std::string& m : blocking) want += "  ✗ " + m + "\n";
  EXPECT_EQ(err.str(), want);

  std::ostringstream quiet;
  EXPECT_TRUE(reportPayloadValidation(&results, {}, {}, {}, listed, quiet).empty());
  EXPECT_EQ(quiet.str(), "");
}

// An attached card whose checked-out version cannot be converted gives no
// budget: its messages block.
TEST(ReportPayloadValidationTest, UnconvertiblePristineCardInheritsNothing) {
  runtime::RunResults results;
  auto attached = std::make_shared<runtime::AttachedCardResult>();
  attached->CardID = "c1";
  // No file is written at this path and ScriptDir stays empty, so the checked-out version of the
  // card cannot be loaded.
  attached->BasePath = ".tarnvue/base/cards/c1.json";
  results.AttachedCards.push_back(attached);
  payload::CardPayload converted;
  converted.Card.CdID = "c1";
  converted.Card.Name = "Edited";
  auto budget = inheritedValidationErrorBudget(&results, {}, {converted});
  // The budget exists because a card is attached, but it allows nothing because no stored findings
  // could be worked out. The split then has to block every message about the card.
  ASSERT_TRUE(budget.has_value());
  EXPECT_TRUE(budget->empty());
  splitValidationMessages split = splitInheritedValidationErrors(&results, {}, {converted}, {});
  EXPECT_TRUE(split.Inherited.empty());
  EXPECT_FALSE(split.Blocking.empty());
}

// A page message about a value of a checked-out page's meta is judged by
// that value against the stored page: the same words about a changed value
// block, a value kept as stored is inherited wherever the list moved it.
TEST(ReportPayloadValidationTest, PageMessagesAreJudgedByTheirValues) {
  TempProject p;
  // The stored page already breaks three rules: the group's displayMode is "list", the group's own
  // layout is empty, and filterLayout names a selector that is not there. All three messages can
  // therefore be inherited.
  const std::string stored =
      R"({"layout":[{"i":"selGroup_c","x":0,"y":0,"w":12,"h":2}],"filterLayout":["sOld"],)"
      R"("layoutItemMap":{"selGroup_c":{"name":"c","layout":[],"style":{"displayMode":"list"}}}})";
  // The base file holds meta as a JSON object, while the built payload below carries the same JSON
  // as text. The comparison has to work across the two forms.
  p.write(".tarnvue/base/page.json", R"({"pgId":"p1","name":"P","meta":)" + stored + "}");
  runtime::RunResults results;
  results.ScriptDir = p.root();
  auto page = std::make_shared<runtime::PageResult>();
  page->PgID = "p1";
  page->BasePath = ".tarnvue/base/page.json";
  page->ScriptDir = p.root();
  page->ProjectDir = p.root();
  results.Pages.push_back(page);
  // Only the meta text varies between the calls. The page ID and the run results stay the same, so
  // a different outcome can come only from the changed value.
  auto split = [&](const std::string& meta) {
    payload::PagePayload built;
    built.Page.PgID = "p1";
    built.Page.Name = "P";
    built.Page.Meta = meta;
    return splitInheritedValidationErrors(&results, {}, {}, {built});
  };
  const std::string mode = "[page] layoutItemMap[selGroup_c].style.displayMode must be tiled or dropdown";
  const std::string stale = "[page] filterLayout[0] references unknown selector ID 'sOld'";

  splitValidationMessages kept = split(stored);
  // The streamed part is evaluated only when the expectation fails, and then the list is not
  // empty, so calling front() is fine.
  EXPECT_TRUE(kept.Blocking.empty()) << kept.Blocking.front();
  std::vector<std::string> inherited;
  for (const inheritedFinding& f : kept.Inherited) inherited.push_back(f.Message);
  EXPECT_EQ(inherited, (std::vector<std::string>{
                           mode, "[page] layoutItemMap[selGroup_c].layout must contain at least one selector", stale}));

  std::string changed = stored;
  // The searched text is six characters long with its quotes. "grid" breaks the same rule as
  // "list" and gives the same message, so matching by message text alone would wrongly inherit it.
  changed.replace(changed.find("\"list\""), 6, "\"grid\"");
  // Only the edited value blocks. The empty layout and the stale selector are as stored and stay
  // inherited.
  EXPECT_EQ(split(changed).Blocking, std::vector<std::string>{mode});

  // A second stale entry is a value the stored page does not hold.
  std::string doubled = stored;
  // The replaced text ["sOld"] is eight characters long. The stored page holds one such entry,
  // which covers filterLayout[0], and the added one at index 1 has nothing left to draw on.
  doubled.replace(doubled.find(R"(["sOld"])"), 8, R"(["sOld","sOld"])");
  EXPECT_EQ(split(doubled).Blocking,
            (std::vector<std::string>{"[page] filterLayout[1] references unknown selector ID 'sOld'"}));
}

// A card's findings never draw on what the stored page allows, whatever the
// card is called: a new card named like a page tag still blocks.
TEST(ReportPayloadValidationTest, CardFindingsDoNotDrawOnThePageBudget) {
  TempProject p;
  p.write(".tarnvue/base/page.json", R"({"pgId":"p1","name":"P","meta":{"layout":[]}})");
  runtime::RunResults results;
  results.ScriptDir = p.root();
  auto page = std::make_shared<runtime::PageResult>();
  page->PgID = "p1";
  page->BasePath = ".tarnvue/base/page.json";
  page->ScriptDir = p.root();
  page->ProjectDir = p.root();
  results.Pages.push_back(page);
  payload::CardPayload card;
  card.Card.CdID = "c1";
  // Messages about this card start with "[page notes]", which shares its beginning with the
  // "[page]" tag of page messages. Telling cards from pages by that beginning would mix up the
  // two.
  card.Card.Name = "page notes";
  payload::PagePayload built;
  built.Page.PgID = "p1";
  built.Page.Name = "P";
  built.Page.Meta = R"({"layout":[]})";
  built.CdIDs = {"c1"};
  // A plain validation run supplies the messages to expect, so the test does not depend on the
  // wording of the individual card rules.
  const std::vector<std::string> all = ValidatePackagePayloads({card}, {built});
  std::vector<std::string> cardMessages;
  for (const std::string& m : all) {
    if (m.rfind("[page notes]", 0) == 0) cardMessages.push_back(m);
  }
  // Without this check the loops below could pass with nothing to compare.
  ASSERT_FALSE(cardMessages.empty());
  splitValidationMessages split = splitInheritedValidationErrors(&results, {}, {card}, {built});
  // Both directions are checked: no message about the card may be inherited, and each one found
  // earlier must be among those that block.
  for (const inheritedFinding& f : split.Inherited) EXPECT_NE(f.Message.rfind("[page notes]", 0), 0u) << f.Message;
  for (const std::string& m : cardMessages) {
    EXPECT_NE(std::find(split.Blocking.begin(), split.Blocking.end(), m), split.Blocking.end()) << m;
  }
}

// Every inherited line passes through one listing: a later finding whose
// every place an earlier one listed is left out, whatever its words; one
// that names no place is always listed.
TEST(InheritedListingTest, EachPlaceIsListedOnce) {
  // The parse result is dereferenced without a check, so the subjects passed in must be valid
  // JSON.
  auto about = [](const std::string& page, const std::string& subjects) {
    return pageFindingPlaces(page, *json::parse(subjects));
  };
  // Two places of the same item on one page: the top layout, and the layout inside group g. The
  // second gives its path as dotted text and has no count, while a later finding gives the same
  // path as an array with a count. Both must be taken as one place.
  const std::string both = R"([{"layout":["layout"],"i":"k1","count":1},{"layout":"layoutItemMap.g.layout","i":"k1"}])";
  // The listing remembers what it printed from one call to the next, so one object has to be
  // shared by all the callers whose lines should not repeat.
  InheritedListing listing;
  std::ostringstream first;
  listing.print({{about("p1", both), "both places"}, {{}, "no place"}}, first);
  std::ostringstream later;
  // The first finding names a place that is already listed and is dropped. The second has the same
  // layout and item but belongs to page p2. The third is about the member "w" of the item, which
  // is not the same place as the item itself.
  listing.print({{about("p1", R"([{"layout":["layoutItemMap","g","layout"],"i":"k1","count":1}])"), "one of them"},
                 {about("p2", R"([{"layout":["layout"],"i":"k1","place":[0,0,1,1]}])"), "another page"},
                 {about("p1", R"([{"layout":["layout"],"i":"k1","key":"w","value":30}])"), "a member"},
                 {{}, "no place"}},
                later);
  EXPECT_EQ(first.str(), "Inherited from checkout base (线上资源原有问题，不阻断发布):\n  ⚠ both places\n  ⚠ no place\n");
  EXPECT_EQ(later.str(),
            "Inherited from checkout base (线上资源原有问题，不阻断发布):\n  ⚠ another page\n  ⚠ a member\n  ⚠ no place\n");
  std::ostringstream none;
  // When all the findings are dropped, the heading is left out too, so no empty block is printed.
  listing.print({{about("p1", both), "again"}}, none);
  EXPECT_EQ(none.str(), "");
}

TEST(CheckoutSelfCheckTest, CleanProjectPasses) {
  TempProject p;
  p.write("schema.js", kSchema);
  p.write("card_a.js", card("c00000000000000000000001", "Sales"));
  // The argument 0 is the position of the card in the order of registration, so this page places
  // the only card and nothing is left unplaced.
  p.write("page.js", "registerPage(createPage('P').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  std::ostringstream err;
  EXPECT_FALSE(runCheckoutSelfCheck(p.root(), err)) << err.str();
  EXPECT_EQ(err.str(), "");  // no theme line either
  // The self-check runs the project's scripts but must not leave a preview file in the directory
  // it checked.
  EXPECT_FALSE(std::filesystem::exists(p.path(".preview.json")));
}

TEST(CheckoutSelfCheckTest, Failures) {
  TempProject p;
  p.write("schema.js", kSchema);
  p.write("card_a.js", card("c00000000000000000000001", "Placed") + card("c00000000000000000000002", "Also placed") +
                           card("c00000000000000000000003", "Unplaced"));
  // The two pages place the cards at positions 0 and 1. The third card, at position 2, is on
  // neither page and is the single error expected. The second card passes because it is on page Q,
  // so a place on any page of the package is enough.
  p.write("page.js",
          "registerPage(createPage('P').setId('p00000000000000000000001').addFullWidthCard(0).build());\n"
          "registerPage(createPage('Q').setId('p00000000000000000000002').addFullWidthCard(1).build());\n");
  std::ostringstream err;
  Error e = runCheckoutSelfCheck(p.root(), err);
  EXPECT_EQ(e.message(), "1 unexpected hard validation error(s) on fresh checkout");
  EXPECT_EQ(err.str(),
            "Payload validation errors:\n"
            "  ✗ [Unplaced] Card/Selector c00000000000000000000003 is not referenced by any Page; place it in "
            "page.js, then publish the Page and Card/Selector in the same package\n");

  std::ostringstream none;
  // The failure of the run is passed on with a prefix that names the step. Only the start is
  // compared, because the path and the reason follow it.
  EXPECT_EQ(runCheckoutSelfCheck(p.path("missing"), none).message().rfind("run generated scripts: stat ", 0), 0u);
}

}  // namespace
}  // namespace tv::package

namespace tv::package {
namespace {

// What a finding is about stays when the card is renamed or an edit shifts
// a list; a different rule, path, ID or card is a different finding.
TEST(FindingIdentityTest, NamesAndPositionsAreNotIdentity) {
  payload::CardPayload before;
  before.Card.CdID = "k1";
  before.Card.Name = "旧名";
  payload::CardPayload renamed = before;
  // The new name contains brackets of its own. Cutting the tag at the first closing bracket would
  // leave part of the name in the identity, so the name has to be taken from the payload.
  renamed.Card.Name = "新名 [1]";
  payload::CardPayload other = before;
  other.Card.CdID = "k2";
  // The tag in front differs, but the card ID and the rule are the same, so a rename does not turn
  // an inherited finding into a new one.
  EXPECT_EQ(cardFindingIdentity(before, "[旧名] dsInfo is empty (dataset schema missing?)"),
            cardFindingIdentity(renamed, "[新名 [1]] dsInfo is empty (dataset schema missing?)"));
  EXPECT_EQ(cardFindingIdentity(before, "[旧名] DuPont layout root missing id"),
            cardFindingIdentity(renamed, "[新名 [1]] DuPont layout root missing id"));
  EXPECT_NE(cardFindingIdentity(before, "[旧名] meta missing 'summary'"),
            cardFindingIdentity(renamed, "[新名 [1]] chartMain missing 'zoneInfo'"));
  // The text is identical and only the card ID differs, which shows that the identity includes the
  // ID from the payload.
  EXPECT_NE(cardFindingIdentity(before, "[旧名] meta missing 'summary'"),
            cardFindingIdentity(other, "[旧名] meta missing 'summary'"));
  // A card renamed to nothing has a finding its stored version lacks.
  payload::CardPayload unnamed = before;
  // An empty name is shown as "unnamed card" in the message, so the tag does not always repeat the
  // name field.
  unnamed.Card.Name = "";
  EXPECT_NE(cardFindingIdentity(unnamed, "[unnamed card] card name is empty"),
            cardFindingIdentity(before, "[旧名] dsId is empty"));

  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The position in filterLayout[0] or item[3] may change without making a new finding. The quoted
  // ID, the group key in layoutItemMap[selGroup_a] and the number in the page tag may not,
  // although the last two also stand in or near brackets.
  const Case pages[] = {
      {"[page] layoutItemMap[cardGroup_g1].layout item[0] references card ID 'k1' already placed in [page] layout item[0]",
       "[page] layoutItemMap[cardGroup_g1].layout item[0] references card ID 'k1' already placed in [page] layout item[3]",
       true},
      {"[page] filterLayout[0] references unknown selector ID 's1'", "[page] filterLayout[2] references unknown selector ID 's1'",
       true},
      {"[page] filterLayout[0] references unknown selector ID 's1'", "[page] filterLayout[0] references unknown selector ID 's2'",
       false},
      {"[page:0] meta missing 'layout'", "[page:1] meta missing 'layout'", false},
      {"[page] layoutItemMap[selGroup_a].style.displayMode must be tiled or dropdown",
       "[page] layoutItemMap[selGroup_b].style.displayMode must be tiled or dropdown", false},
  };
  // Equality is compared with the expected flag, so the loop catches identities that are too
  // coarse as well as those that are too fine.
  for (const Case& c : pages) EXPECT_EQ(pageFindingIdentity(c.a) == pageFindingIdentity(c.b), c.same) << c.a;
}

}  // namespace
}  // namespace tv::package
