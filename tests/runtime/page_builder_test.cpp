// Tests of the page builders and of page and drill-path registration as
// project scripts see them: the registered record of a page with every kind
// of component, the layout replay (rows, placements, removals, component
// items and their auto heights), the filter-panel operations, the component
// style setters, the display settings, every page structure check and the
// drill-path checks.
//
// The fixture project under fixtures/pages/full_page/ registers six layout
// cards and three selectors; the tables run their page.js over the same
// cards and selectors in a throw-away project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/project_runner.h"
#include "runtime/runner.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// Builds the path from the source directory that the build passes in as a macro, so the tests do
// not depend on the directory they are started from. The name can be a folder, as full_page, or a
// file inside one.
std::string fixture(const std::string& name) {
  return std::string(TARNVUE_SOURCE_DIR) + "/tests/runtime/fixtures/pages/" + name;
}

// Names every table script may use: the page ID, the selector IDs, page()
// (a page named "p" with its ID) and rawPage(members) (a registered page
// object without ID and with one root card, plus the given members).
const char* const kPrelude =
    "var PG = 'g00000000000000000000001';\n"
    "var S1 = 's00000000000000000000001', S2 = 's00000000000000000000002', S3 = 's00000000000000000000003';\n"
    "function page() { return createPage('p').setId(PG); }\n"
    "function rawPage(members) {\n"
    "  var p = {type: 'page', name: 'p', pgId: '', basePath: '',\n"
    "           layoutItems: [{i: '__card_0', x: 0, y: 0, w: 12, h: 6}]};\n"
    "  for (var k in members) p[k] = members[k];\n"
    "  return p;\n"
    "}\n";

// Runs a whole project made of the fixture's schema and cards and of a page.js holding the given
// script. Because the real cards are registered, a script can refer to them by the positions 0 to
// 5 or by their IDs, and the checks that look references up have something to find. Each call
// starts with a fresh project, so nothing carries over from one case to the next.
Result<std::shared_ptr<RunResults>> runPage(const std::string& script) {
  // Has to live until the run is over, since RunDirectory() works on the files in its folder.
  TempProject p;
  // Takes these two files and leaves the fixture's own page out, since the script under test takes
  // its place.
  for (const char* name : {"schema.js", "card_cards.js"}) {
    Result<std::string> text = files::readFile(fixture("full_page/") + name);
    // A fixture file that cannot be read ends the call with that error, which the callers then
    // report as a failed run. Going on would bury the cause under messages about unknown cards and
    // datasets.
    if (!text.ok()) return text.error();
    p.write(name, *text);
  }
  // The prelude is nine lines long, so a script's first statement is on the tenth line of page.js.
  // That is the source of the 10 in the expected messages about addRow(); a line added to or taken
  // from the prelude shifts that number in the tables too.
  p.write("page.js", std::string(kPrelude) + script);
  // The whole folder is run, so the result also holds what is found after the last script, such as
  // the warnings of unplaced cards.
  return RunDirectory(p.root());
}

// What a case looks at after the run: a member of the last registered page
// ("page.<key>", compact JSON), the drill paths ("drillPaths", each with the
// names of its cards in place of the cards), or the number of pages
// ("pageCount").
std::string probe(const RunResults& res, const std::string& what) {
  // Asked ahead of the check for an empty list, because a run without pages has a count too: it
  // answers 0 here and would answer no page further down.
  if (what == "pageCount") return std::to_string(res.Pages.size());
  // Drill paths belong to the run and not to a page, so they too are handled before the check for
  // pages. The drill-path cases register no page at all.
  if (what == "drillPaths") {
    json::Array out;
    for (const auto& d : res.DrillPaths) {
      // Works on the JSON made for this drill path, so swapping its cards for names leaves the
      // results of the run as they are.
      json::Value v = d->toJSON();
      json::Array names;
      // A null card shows as a dash instead of being dereferenced, and so keeps its place in the
      // list.
      for (const auto& c : d->Cards) names.push_back(json::Value(c ? c->Name : std::string("-")));
      // Puts names such as d1 and d2 where the full card records were, which would swamp the
      // expected text. The names are enough to show which cards were kept and in which order; a
      // card without a name shows as an empty text.
      v.asObject().set("cards", json::Value(std::move(names)));
      out.push_back(std::move(v));
    }
    return json::writeCompact(json::Value(std::move(out)));
  }
  // Reading the last element of an empty list is undefined, so a run that registered no page
  // answers with plain text that equals no expected JSON.
  if (res.Pages.empty()) return "no page";
  // Cuts off the first five characters, the word page and the dot, so page.layoutItems looks up
  // layoutItems. Nothing checks the prefix, so a look other than the two words handled above has
  // to begin with it. Where a case registers several pages the answer comes from the last one: the
  // width adaptation case with the pages p and q sees the scale of q, and the first page needs a
  // case of its own.
  const json::Value* v = res.Pages.back()->Raw.find(what.substr(5));
  // Tells a member that is not there from one that holds null or an empty object. The refusals of
  // the filter panel expect absent, since none of the refused values may leave a trace, while a
  // refused header config expects empty braces.
  return v ? json::writeCompact(*v) : "absent";
}

// JSON with its object keys sorted; other text as it is.
std::string normalized(const std::string& text) {
  // Lets a table write the members of an expected object in the order that reads best, such as i,
  // x, y, w, h, whatever order the record has. Words such as absent do not parse and are compared
  // as they are; a page count such as 2 is valid JSON and comes back unchanged.
  auto parsed = json::parse(text);
  return parsed.ok() ? json::writeCompact(*parsed) : text;
}

// One row of a table: a script and what the run has to say about it. Errors and warnings are
// compared as whole lists, so their number and order count and empty braces claim that there are
// none. look and want belong together and may both be left off.
struct Case {
  // Names the row when it fails. Names that begin with three dots carry on the row above them,
  // often with the same script and a look at another member, because a row can look at one member
  // at a time.
  const char* what;
  // Can use everything the prelude defines. Scripts built on page() go through the builder, whose
  // setters check and convert their arguments. Scripts built on rawPage() hand registerPage() a
  // plain object that no setter has seen, so they reach the checks of registration with values a
  // setter would have refused or changed first.
  std::string script;
  // Written without the script name, for which fromScript() is used in the comparison. Setters
  // report when they are called, build() after them and registerPage() last, so the order of the
  // messages follows the run of the script and not their subject.
  std::vector<std::string> errors;
  // Leaves out the warnings about unplaced cards, which besidesUnplaced() removes before the
  // comparison, so a row lists the warnings of its own subject.
  std::vector<std::string> warnings;
  std::string look = {};  // see probe(); nothing when empty
  // Written by hand in any member order, as both sides go through normalized(). It has no effect
  // while look is empty.
  std::string want = {};
};

// The warnings of a run but those of the fixture's cards that a case's page
// leaves unplaced: most cases lay out a few of its six cards
// (UnplacedCardsAreWarnedOf looks at those).
std::vector<std::string> besidesUnplaced(const std::vector<std::string>& warnings) {
  // Keeps the order of what is left, because the caller compares the list element by element.
  std::vector<std::string> out;
  for (const std::string& w : warnings) {
    // A warning is dropped when it both starts with the name of the cards' script and holds the
    // phrase about placing; failing either test keeps it. rfind() with position 0 can match at the
    // very start and nowhere else, which makes it a prefix test. A different warning from
    // card_cards.js, or one from page.js that happens to hold the phrase, therefore still reaches
    // the comparison and fails the row.
    if (w.rfind("card_cards.js: ", 0) != 0 || w.find(" but the page does not place it, ") == std::string::npos) {
      out.push_back(w);
    }
  }
  return out;
}

// Runs the rows of a table one after the other. Mismatches found by EXPECT_EQ are collected and
// the next row still runs, so one changed message does not hide the others.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Adds the name of the row to each failure reported until the end of this turn of the loop.
    // Without it the failures of all rows would point to the same few statements and could not be
    // told apart.
    SCOPED_TRACE(c.what);
    // The rows use the page ID PG and component IDs such as tab_a again and again; with a run of
    // its own, a row does not meet the pages, cards or groups of another.
    auto r = runPage(c.script);
    // Refused values still leave an ok run, with the messages in its lists, so a failure here
    // means that the run itself broke off. It is fatal because r is dereferenced below, and it
    // leaves runCases() at once, which skips the remaining rows of the table.
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ((*r)->ValidationErrors, fromScript("page.js", c.errors));
    // The fixture registers six cards, so a row that places card 0 alone would otherwise have to
    // list five more warnings about the others.
    EXPECT_EQ(besidesUnplaced((*r)->ValidationWarnings), fromScript("page.js", c.warnings));
    // Many rows are about messages alone, so an empty look skips the probe. Passing it on would
    // not do: once a page is registered, substr(5) in probe() throws for a text shorter than five
    // characters.
    if (!c.look.empty()) {
      EXPECT_EQ(normalized(probe(**r, c.look)), normalized(c.want));
    }
  }
}

// A row whose cards are given one by one, without their list, places
// nothing and is told with the call to write, the arguments as the script
// wrote them; a first argument that is no {...} object gets no such hint.
TEST(PageBuilderTest, RowCardsWithoutTheirList) {
  // Common start of the message for a second argument that is no number. It stops before the type
  // that was found, so a row can add the word object and the place of the call, which is the same
  // in every row because each refused call stands in the first line of its script.
  const std::string height =
      "[page:p] addRow() argument height must be a whole number of grid units (or absent for the default), got ";
  // The other refusal: the first argument is no list and the second is absent or a number, so
  // there is no fault in the height to report instead.
  const std::string notList = "[page:p] addRow() expects the row's items as an array of {card, w}.";
  // Follows either message when the first argument is a plain object. After it comes the corrected
  // call, put together from the arguments of the refused one.
  const std::string hint = " addRow() takes the row's items as one list first: ";
  // The layout in the rows that look at it: card 2, put there by addFullWidthCard() after the
  // refused calls. A refused row that had taken up a height of 6 would have pushed it to y 6, so y
  // 0 shows that nothing was placed and no space was reserved.
  const std::string placed = R"([{"i":"__card_2","x":0,"y":0,"w":12,"h":6}])";
  // In addRow({card: 0, w: 6}, {card: 1, w: 6}) the second object lands in the height argument,
  // hence a message about the height. The suggested call is written from values: S1 appears as its
  // ID, the quote in it's is escaped, a trailing 3 is kept as the height, and a trailing undefined
  // is dropped with a warning of its own. A tab builder cannot be written back as a card, so that
  // row gets the general shape. Where the list is right and the height is an object, the advice is
  // to leave the height out.
  runCases({
      {"two cards", "registerPage(page().addRow({card: 0, w: 6}, {card: 1, w: 6}).addFullWidthCard(2).build());",
       {height + "object; nothing was placed (line 10)." + hint + "addRow([{card: 0, w: 6}, {card: 1, w: 6}])."}, {},
       "page.layoutItems", placed},
      {"three cards, an ID among them, then a height",
       "registerPage(page().addRow({card: S1, w: 4}, {card: 1}, {'card': \"it's\"}, 3, undefined)\n"
       "  .addFullWidthCard(2).build());",
       {height + "object; nothing was placed (line 10)." + hint +
        "addRow([{card: 's00000000000000000000001', w: 4}, {card: 1}, {card: 'it\\'s'}], 3)."},
       {"[page:p] addRow() argument 5 is undefined (a constant or variable that does not exist?); it counts as "
        "not given."},
       "page.layoutItems", placed},
      {"one card, with and without a height",
       "registerPage(page().addRow({card: 0, w: 12}).addRow({card: 1}, 4).addFullWidthCard(2).build());",
       {notList + hint + "addRow([{card: 0, w: 12}]).", notList + hint + "addRow([{card: 1}], 4)."}, {},
       "page.layoutItems", placed},
      {"a card that cannot be written back: the call's shape alone",
       "registerPage(page().addRow({card: createTab('t')}, {card: 1}).addFullWidthCard(2).build());",
       {height + "object; nothing was placed (line 10)." + hint +
        "addRow([{card: <position or ID>, w: <columns>}, ...])."},
       {}, "page.layoutItems", placed},
      {"no {...} object first: no such hint, the row without the height that is no number",
       "registerPage(page().addRow(0, 1).addRow(createTab('t'), 3).addRow([{card: 0}], {card: 1})\n"
       "  .addFullWidthCard(2).build());",
       {notList, notList, height + "object; nothing was placed: write addRow([{card: 0}]) (line 10)."}, {},
       "page.layoutItems", placed},
      {"in a card group",
       "registerPage(page().addCardGroup(createCardGroup('g').setId('cardGroup_a').addRow({card: 0}, {card: 1})\n"
       "  .addFullWidthCard(2)).build());",
       {"[cardGroup:g] addRow() argument height must be a whole number of grid units (or absent for the default), "
        "got object; nothing was placed (line 10)." + hint + "addRow([{card: 0}, {card: 1}])."},
       {}},
  });
}

// A card the run registers and its one page does not place is warned of,
// once, after the last script: a card counts as placed by its position or
// its ID, in the page's grid, a tab panel or a card group; one placed and
// then removed is not. The six cards of the fixture: bar, kpi, pie,
// single, share, total.
TEST(PageBuilderTest, UnplacedCardsAreWarnedOf) {
  // A tab whose panel holds card 1. The text ends with a line break, so it can stand in front of a
  // registerPage() call as a statement of its own.
  const std::string tab =
      "var t = createTab('t').setId('tab_a').addPanel('p', function (p) { p.setId('panel_a').addFullWidthCard(1); });\n";
  // A card group holding the cards 2 and 3. With the tab's card 1 and the cards 0 and 4 in the
  // page's grid, card 5 is left as the one unplaced card of the first case.
  const std::string group = "var g = createCardGroup('g').setId('cardGroup_a').addRow([{card: 2}, {card: 3}]);\n";
  // Builds the expected warning from a card's name and its position in the order of registration.
  // The text starts with card_cards.js, the script that registered the card, and not with page.js,
  // which left it out; the lists below are therefore compared without fromScript(). The position
  // appears twice, the second time inside the call that would place the card.
  auto unplaced = [](const std::string& name, int n) {
    return "card_cards.js: [card:" + name + "] is registered as card " + std::to_string(n) +
           " but the page does not place it, so it is shown nowhere: place it, as the page's addRow([{card: " +
           std::to_string(n) + "}]).";
  };
  // In the case by ID, card 0 goes in by position and the five others by ID, so the six cards are
  // placed and no warning is left. In the last case two rows place the six cards and
  // removeLayoutItem(4) takes share out again, so being placed is judged on the final layout and
  // not on the calls made. The cases expect no errors and look at no member, so they need fewer
  // fields than Case has.
  const struct {
    const char* what;
    std::string script;
    // Full texts with the script name, as unplaced() builds them.
    std::vector<std::string> warnings;
  } cases[] = {
      {"a grid, a tab panel and a card group",
       tab + group + "registerPage(page().addFullWidthCard(0).addTab(t).addCardGroup(g).addFullWidthCard(4).build());",
       {unplaced("total", 5)}},
      {"by ID",
       "registerPage(page().addFullWidthCard(0).addRow([{card: 'c00000000000000000000002'}, "
       "{card: 'c00000000000000000000003'}, {card: 'c00000000000000000000004'}]).addHalfWidthCards("
       "'c00000000000000000000005', 'c00000000000000000000006').build());",
       {}},
      // With two pages the package check refuses a card that no page holds.
      {"two pages", "registerPage(page().addFullWidthCard(0).build());\n"
                    "registerPage(createPage('q').setId('g00000000000000000000002').addFullWidthCard(1).build());",
       {}},
      {"placed, then removed",
       "registerPage(page().addRow([{card: 0}, {card: 1}, {card: 2}]).addRow([{card: 3}, {card: 4}, {card: 5}])"
       ".removeLayoutItem(4).build());",
       {unplaced("share", 4)}},
  };
  // runCases() cannot serve here, because it filters out the very warnings that are expected.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = runPage(c.script);
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Leaving a card out is allowed, so it must not turn up among the errors.
    EXPECT_EQ((*r)->ValidationErrors, std::vector<std::string>{});
    // Whole lists are compared, so a card that is warned of twice fails the case too.
    EXPECT_EQ((*r)->ValidationWarnings, c.warnings);
  }
}

// ---- the registered record ---------------------------------------------------------------

TEST(PageBuilderTest, FullPageRegistersTheExpectedRecord) {
  // Runs the fixture folder in place, with its own page script and without the prelude of the
  // tables.
  auto r = RunDirectory(fixture("full_page"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  // The first message is streamed to show what went wrong. gtest evaluates the streamed part when
  // the check fails, which is when the list has an element 0 to read; for an empty list the index
  // is not touched.
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  EXPECT_TRUE(res.ValidationWarnings.empty()) << res.ValidationWarnings[0];
  // Pages[0] is read below, so any other number of pages ends the test here.
  ASSERT_EQ(res.Pages.size(), 1u);
  // The expected record is kept as a file next to the scripts that produce it. A wanted change to
  // the record has to be made in that file as well.
  Result<std::string> expected = files::readFile(fixture("full_page/expected_page.json"));
  ASSERT_TRUE(expected.ok()) << expected.error().message();
  // Compares text and not parsed values, so the order of the keys and the indentation count too.
  // The line break is added because the expected file ends with one and the written JSON does not.
  EXPECT_EQ(json::writeIndented(res.Pages[0]->toJSON()) + "\n", *expected);
  // The record's keys, in the order the host reads them.
  json::Value record = res.Pages[0]->toJSON();
  // Filled from the named variable record and not from a call inside the loop: the loop runs over
  // a reference into the value, and a temporary could be gone before the first step.
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.asObject()) keys.push_back(key);
  // parentDirId, layoutHeaderSettings and filterLayoutSettings close the list because the
  // fixture's page has them; the test after this one shows a record without them. A key added to
  // the record has to be added here in its place, even though the comparison with the file would
  // notice it as well.
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "pgId", "basePath", "name", "description", "layoutItems", "tabs",
                                            "areaTitles", "cardGroups", "selectorGroups", "filterSelectorGroups",
                                            "filterItems", "filterLayoutOps", "layoutSetting", "parentDirId",
                                            "layoutHeaderSettings", "filterLayoutSettings"}));
}

// A minimal page. The component and filter lists are written even when they are empty, and
// layoutSetting as an empty object, while parentDirId, layoutHeaderSettings and
// filterLayoutSettings are missing. An empty text given to setParentDir() counts as not set, so it
// does not create the member.
TEST(PageBuilderTest, OptionalMembersAreLeftOutUntilSet) {
  auto r = runPage("registerPage(page().addFullWidthCard(0).setParentDir('').build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ((*r)->Pages.size(), 1u);
  // Compared as written, without normalized(), so the order of the members counts.
  // addFullWidthCard(0) without a height gives the whole 12 columns and a height of 6.
  EXPECT_EQ(json::writeCompact((*r)->Pages[0]->toJSON()),
            R"j({"type":"page","pgId":"g00000000000000000000001","basePath":"","name":"p","description":"",)j"
            R"j("layoutItems":[{"h":6,"i":"__card_0","w":12,"x":0,"y":0}],"tabs":[],"areaTitles":[],)j"
            R"j("cardGroups":[],"selectorGroups":[],"filterSelectorGroups":[],"filterItems":[],)j"
            R"j("filterLayoutOps":[],"layoutSetting":{}})j");
}

// The builders turn numbers into text: 2026 becomes the name, 7 the page ID, 8 the base path and
// 10 the parent directory. The area title shows that its check works on the converted value: 12
// does not start with areaTitle_ and is quoted that way in the message.
TEST(PageBuilderTest, NamesIDsAndTextsAreKeptAsText) {
  // The same area title ID is found wrong twice, first by the title's own build() and then by the
  // check of the page. setBasePath(8) decides where the second goes: into the page's
  // storedFindings and not into ValidationErrors.
  auto r = runPage(
      "registerPage(createPage(2026).setId(7).setBasePath(8).setDescription(9).setParentDir(10)\n"
      "  .addAreaTitle(createAreaTitle(11).setId(12).build()).build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ((*r)->Pages.size(), 1u);
  // A reference into the shared result, so r has to stay alive while page is used.
  const PageResult& page = *(*r)->Pages[0];
  // Name, PgID and BasePath are fields of the result, while description and parentDirId are read
  // from the raw record, so the conversion to text is seen in both places.
  EXPECT_EQ(page.Name, "2026");
  EXPECT_EQ(page.PgID, "7");
  EXPECT_EQ(page.BasePath, "8");
  // The quotes matter: a stored number would be written as 9 without them.
  EXPECT_EQ(json::writeCompact(*page.Raw.find("description")), R"("9")");
  EXPECT_EQ(json::writeCompact(*page.Raw.find("parentDirId")), R"("10")");
  // One error and not two, since what the page's check found is kept apart below.
  EXPECT_EQ((*r)->ValidationErrors,
            fromScript("page.js", {"[areaTitle:11] ID must start with areaTitle_, got: 12"}));
  // The page has a base: its check's message is a finding for the host.
  EXPECT_EQ(json::writeCompact(*page.Raw.find("storedFindings")),
            R"([{"message":"[page:2026] areaTitle[0:12] ID must start with areaTitle_, got: 12","subjects":[]}])");
}

// ---- layout replay and filter operations ----------------------------------------------------

TEST(PageBuilderTest, LayoutReplay) {
  // Unset widths share what is left of 12 columns: with w 8 given, two cards get 2 each; five
  // cards get 12 / 5 = 2, and the remainder of 2 makes the first two 3 wide. With w 12 given the
  // others get 0, which is stored and reported. Fine mode has 60 columns and turns the default
  // height 6 into 18. A tab adds 1 to its content, so 6 becomes 7, and a given 5 warns while 9
  // does not. A titled card group in fine mode takes 18 + 3 = 21. Rows start below the lowest
  // item: y 10 and height 4 give 14.
  runCases({
      {"row widths share what the given widths leave",
       "registerPage(page().addRow([{card: 0}, {card: 1, w: 8}, {card: 2}]).build());",
       {}, {}, "page.layoutItems",
       R"([{"i":"__card_0","x":0,"y":0,"w":2,"h":6},{"i":"__card_1","x":2,"y":0,"w":8,"h":6},)"
       R"({"i":"__card_2","x":10,"y":0,"w":2,"h":6}])"},
      {"a full given width leaves the others nothing",
       "registerPage(page().addRow([{card: 0}, {card: 1, w: 12}, {card: 2}], 3).build());",
       {"[page:p] Layout item of card position 0 has invalid width 0 (must be 1-12)",
        "[page:p] Layout item of card position 2 has invalid width 0 (must be 1-12)",
        "[page:p] Layout item of card position 2 has invalid x position 12"},
       {}, "page.layoutItems",
       R"([{"i":"__card_0","x":0,"y":0,"w":0,"h":3},{"i":"__card_1","x":0,"y":0,"w":12,"h":3},)"
       R"({"i":"__card_2","x":12,"y":0,"w":0,"h":3}])"},
      {"twelve columns over five cards, fine mode rows",
       "registerPage(page().setFineMode(true).addRow([{card: 0}, {card: 1}, {card: 2}, {card: 3}, {card: 4}])\n"
       "  .addQuarterWidthCards(0, 1, 2, 3).build());",
       {"[page:p] Card 'c00000000000000000000001' is placed in multiple layouts: root layout item[0] and root layout "
        "item[5]",
        "[page:p] Card 'c00000000000000000000002' is placed in multiple layouts: root layout item[1] and root layout "
        "item[6]",
        "[page:p] Card 'c00000000000000000000003' is placed in multiple layouts: root layout item[2] and root layout "
        "item[7]",
        "[page:p] Card 'c00000000000000000000004' is placed in multiple layouts: root layout item[3] and root layout "
        "item[8]"},
       {}, "page.layoutItems",
       R"([{"i":"__card_0","x":0,"y":0,"w":12,"h":18},{"i":"__card_1","x":12,"y":0,"w":12,"h":18},)"
       R"({"i":"__card_2","x":24,"y":0,"w":12,"h":18},{"i":"__card_3","x":36,"y":0,"w":12,"h":18},)"
       R"({"i":"__card_4","x":48,"y":0,"w":12,"h":18},{"i":"__card_0","x":0,"y":18,"w":15,"h":18},)"
       R"({"i":"__card_1","x":15,"y":18,"w":15,"h":18},{"i":"__card_2","x":30,"y":18,"w":15,"h":18},)"
       R"({"i":"__card_3","x":45,"y":18,"w":15,"h":18}])"},
      {"five cards in twelve columns get 3, 3, 2, 2, 2",
       "registerPage(page().addRow([{card: 0}, {card: 1}, {card: 2}, {card: 3}, {card: 4}]).build());", {}, {},
       "page.layoutItems",
       R"([{"i":"__card_0","x":0,"y":0,"w":3,"h":6},{"i":"__card_1","x":3,"y":0,"w":3,"h":6},)"
       R"({"i":"__card_2","x":6,"y":0,"w":2,"h":6},{"i":"__card_3","x":8,"y":0,"w":2,"h":6},)"
       R"({"i":"__card_4","x":10,"y":0,"w":2,"h":6}])"},
      {"a placed card pushes the next row below it",
       "registerPage(page().placeCard(0, 0, 10, 6, 4).addFullWidthCard(1).build());", {}, {}, "page.layoutItems",
       R"([{"i":"__card_0","x":0,"y":10,"w":6,"h":4},{"i":"__card_1","x":0,"y":14,"w":12,"h":6}])"},
      {"a removal drops every placement of the card and the rows close up",
       "registerPage(page().placeCard(0, 0, 0, 6, 4).addFullWidthCard(0, 3).removeLayoutItem(0)\n"
       "  .addHalfWidthCards(1, 'c00000000000000000000003').build());",
       {}, {}, "page.layoutItems",
       R"([{"i":"__card_1","x":0,"y":0,"w":6,"h":6},{"i":"c00000000000000000000003","x":6,"y":0,"w":6,"h":6}])"},
      {"a removal that matches nothing warns",
       "registerPage(page().removeLayoutItem(0).addThirdWidthCards(0, 1, 2).build());", {},
       {"[page:p] removeLayoutItem(0) matched no layout item."}, "page.layoutItems",
       R"([{"i":"__card_0","x":0,"y":0,"w":4,"h":6},{"i":"__card_1","x":4,"y":0,"w":4,"h":6},)"
       R"({"i":"__card_2","x":8,"y":0,"w":4,"h":6}])"},
      {"rows that are not lists of specs",
       "registerPage(page().addRow(0).addRow([0, {card: 1}]).build());",
       {"[page:p] addRow() expects the row's items as an array of {card, w}.",
        "[page:p] addRow() items[0] must be an object with a card reference."},
       {}, "page.layoutItems", R"([{"i":"__card_1","x":0,"y":0,"w":12,"h":6}])"},
      {"a tab without height takes its auto height; a smaller one warns",
       "function tab(id) { return createTab('t').setId(id).addPanel('p', function (p) {\n"
       "  p.setId('panel_' + id).addFullWidthCard(0); }); }\n"
       "registerPage(page().addTab(tab('tab_a')).addTab(tab('tab_b'), 5).addTab(tab('tab_c'), 9).build());",
       {"[page:p] Card 'c00000000000000000000001' is placed in multiple layouts: tab 'tab_a' panel 'panel_tab_a' "
        "layout item[0] and tab 'tab_b' panel 'panel_tab_b' layout item[0]",
        "[page:p] Card 'c00000000000000000000001' is placed in multiple layouts: tab 'tab_b' panel 'panel_tab_b' "
        "layout item[0] and tab 'tab_c' panel 'panel_tab_c' layout item[0]"},
       {"[page:p] tab 'tab_b' height 5 is smaller than auto height 7; tab content may scroll."}, "page.layoutItems",
       R"([{"i":"tab_a","x":0,"y":0,"w":12,"h":7,"autoHeight":true},)"
       R"({"i":"tab_b","x":0,"y":7,"w":12,"h":5,"autoHeight":false},)"
       R"({"i":"tab_c","x":0,"y":12,"w":12,"h":9,"autoHeight":false}])"},
      {"auto heights of card groups and selector groups, fine mode",
       "registerPage(page().setFineMode(true)\n"
       "  .addCardGroup(createCardGroup('g').setId('cardGroup_a').addFullWidthCard(0))\n"
       "  .addCardGroup(createCardGroup('h').setId('cardGroup_b').setShowTitle(false).placeCard(1, 0, 0, 30, 6), 3)\n"
       "  .addSelectorGroup(createSelectorGroup('s').setId('selGroup_a').setShowTitle(true)\n"
       "    .setDisplayMode(SelectorGroupDisplayMode.DROPDOWN).addFullWidthCard(S1))\n"
       "  .addSelectorGroup(createSelectorGroup('t').setId('selGroup_b').addRow([{card: S2}, {card: S3}]))\n"
       "  .addAreaTitle(createAreaTitle('a').setId('areaTitle_a').build()).build());",
       {},
       {"[page:p] cardGroup 'cardGroup_b' height 3 is smaller than auto height 6; cardGroup content may scroll."},
       "page.layoutItems",
       R"([{"i":"cardGroup_a","x":0,"y":0,"w":60,"h":21,"autoHeight":true},)"
       R"({"i":"cardGroup_b","x":0,"y":21,"w":60,"h":3,"autoHeight":false},)"
       R"({"i":"selGroup_a","x":0,"y":24,"w":60,"h":6,"autoHeight":true},)"
       R"({"i":"selGroup_b","x":0,"y":30,"w":60,"h":3,"autoHeight":true},)"
       R"({"i":"areaTitle_a","x":0,"y":33,"w":60,"h":3}])"},
      {"placed components and a repeated area title",
       "var a = createAreaTitle('a').setId('areaTitle_a').build();\n"
       "registerPage(page().placeAreaTitle(a, 0, 0, 12, 1).addAreaTitle(a, 2)\n"
       "  .placeTab(createTab('t').setId('tab_a').addPanel('p', function (p) { p.setId('panel_a').placeCard(0, 0, 0, 6, 2); }),\n"
       "    0, 3, 12, 4)\n"
       "  .placeCardGroup(createCardGroup('g').setId('cardGroup_a').addFullWidthCard(1), 0, 7, 6, 3)\n"
       "  .placeSelectorGroup(createSelectorGroup('s').setId('selGroup_a').addFullWidthCard(S1), 6, 7, 6, 3).build());",
       {}, {}, "page.layoutItems",
       R"([{"i":"areaTitle_a","x":0,"y":0,"w":12,"h":1},{"i":"areaTitle_a","x":0,"y":1,"w":12,"h":2},)"
       R"({"i":"tab_a","x":0,"y":3,"w":12,"h":4},{"i":"cardGroup_a","x":0,"y":7,"w":6,"h":3},)"
       R"({"i":"selGroup_a","x":6,"y":7,"w":6,"h":3}])"},
      {"component methods refuse values of other builders",
       "registerPage(page().addFullWidthCard(0).addTab({}).placeTab(1).addAreaTitle(createAreaTitle('a'))\n"
       "  .placeAreaTitle({type: 'cardGroup'}).addCardGroup('g').placeCardGroup(null)\n"
       "  .addSelectorGroup(createCardGroup('g')).placeSelectorGroup({}).addFilterSelectorGroup(1).build());",
       {"[page:p] addTab() expects a tab created by createTab().",
        "[page:p] placeTab() expects a tab created by createTab().",
        "[page:p] addAreaTitle() expects an areaTitle build result from createAreaTitle(...).build().",
        "[page:p] placeAreaTitle() expects an areaTitle build result from createAreaTitle(...).build().",
        "[page:p] addCardGroup() expects a cardGroup created by createCardGroup().",
        "[page:p] placeCardGroup() expects a cardGroup created by createCardGroup().",
        "[page:p] addSelectorGroup() expects a selectorGroup created by createSelectorGroup().",
        "[page:p] placeSelectorGroup() expects a selectorGroup created by createSelectorGroup().",
        "[page:p] addFilterSelectorGroup() expects a selectorGroup created by createSelectorGroup()."},
       {}, "page.layoutItems", R"([{"i":"__card_0","x":0,"y":0,"w":12,"h":6}])"},
      {"a page without an ID still registers, with an empty pgId",
       "registerPage(createPage('p').addFullWidthCard(0).build());",
       {"[page:p] Missing .setId() — page must have an explicit ID. Run `tarnvue genid` to generate one."}, {},
       "page.pgId", R"("")"},
      {"layout order rules of fine mode",
       "registerPage(page().addFullWidthCard(0).setFineMode(true).setLayoutSetting({fineMode: false}).build());",
       {"[page:p] setFineMode() must be called before addRow()/placeCard()/addTab()/addAreaTitle()/addCardGroup()/"
        "addSelectorGroup().",
        "[page:p] setLayoutSetting({ fineMode }) must be called before addRow()/placeCard()/addTab()/addAreaTitle()/"
        "addCardGroup()/addSelectorGroup()."},
       {}, "page.layoutSetting", R"({"fineMode":false})"},
  });
}

// A refused argument does not remove the operation. insertFilterLayoutItem(-1, S1) is stored with
// index 0, insertFilterSelector(1.5) with an empty item list, and moveFilterSelector(7) with an
// empty selector and index 0. The page's check then reports the two empty selectors again by their
// place in the list: the sixth and ninth operations are filterLayoutOps[5] and [8]. IDs are
// trimmed in items and selector but kept as given in call, and the 5 in the list of items is
// reported and skipped. clearFilterLayout() is stored as a set with no items.
TEST(PageBuilderTest, FilterPanelOperations) {
  // A move is stored as simpler steps. To the canvas, a selector gives a remove operation and a
  // placement; to the filter panel, it loses its layout item and gives an add, followed by a move
  // when an index is given. A group changes form on the way: the IDs S1 and S2 become two full
  // rows at y 0 and y 1, its fpWidth is dropped, and in the other direction the layout becomes
  // cdIds in layout order, with a card position such as 0 refused. A group remembers its page and
  // its role, so a second page or the other role is refused.
  runCases({
      {"filter items and their operations",
       "registerPage(page().addFullWidthCard(0).addFilterSelector(S1).setFilterLayout(' ' + S2 + ' ')\n"
       "  .addFilterLayoutItem([S1, 5, ' ' + S3 + ' ']).insertFilterLayoutItem(-1, S1).insertFilterSelector(1.5)\n"
       "  .removeFilterLayoutItem('  ').removeFilterSelector(S2).moveFilterLayoutItem(S1, 2).moveFilterSelector(7)\n"
       "  .clearFilterLayout().build());",
       {"addFilterLayoutItem() expects selector or selectorGroup ID strings.",
        "insertFilterLayoutItem() index must be a non-negative integer.",
        "insertFilterSelector() index must be a non-negative integer.",
        "removeFilterLayoutItem() selector must be a non-empty selector or selectorGroup ID string.",
        "moveFilterSelector() selector must be a non-empty selector or selectorGroup ID string.",
        "moveFilterSelector() index must be a non-negative integer.",
        "[page:p] filterLayoutOps[5].selector must be a selector or selectorGroup ID string.",
        "[page:p] filterLayoutOps[8].selector must be a selector or selectorGroup ID string."},
       {}, "page.filterLayoutOps",
       // Each operation with the call as the script wrote it, for messages.
       R"j([{"call":"addFilterSelector('s00000000000000000000001')","items":["s00000000000000000000001"],"op":"add"},)j"
       R"j({"call":"setFilterLayout(' s00000000000000000000002 ')","items":["s00000000000000000000002"],"op":"set"},)j"
       R"j({"call":"addFilterLayoutItem(['s00000000000000000000001', 5, ' s00000000000000000000003 '])",)j"
       R"j("items":["s00000000000000000000001","s00000000000000000000003"],"op":"add"},)j"
       R"j({"call":"insertFilterLayoutItem(-1, 's00000000000000000000001')","index":0,)j"
       R"j("items":["s00000000000000000000001"],"op":"insert"},)j"
       R"j({"call":"insertFilterSelector(1.5)","index":0,"items":[],"op":"insert"},)j"
       R"j({"call":"removeFilterLayoutItem('  ')","op":"remove","selector":""},)j"
       R"j({"call":"removeFilterSelector('s00000000000000000000002')","op":"remove",)j"
       R"j("selector":"s00000000000000000000002"},)j"
       R"j({"call":"moveFilterLayoutItem('s00000000000000000000001', 2)","index":2,"op":"move",)j"
       R"j("selector":"s00000000000000000000001"},)j"
       R"j({"call":"moveFilterSelector(7)","index":0,"op":"move","selector":""},{"items":[],"op":"set"}])j"},
      {"selectors move between the filter panel and the canvas",
       "registerPage(page().addFullWidthCard(0).moveFilterSelectorToCanvas(S1, 0, 6, 6, 2)\n"
       "  .addFullWidthCard(S2).moveCanvasSelectorToFilter(S2, 0).build());",
       {}, {}, "page.filterLayoutOps",
       R"j([{"call":"moveFilterSelectorToCanvas('s00000000000000000000001', 0, 6, 6, 2)","op":"remove",)j"
       R"j("selector":"s00000000000000000000001"},)j"
       R"j({"call":"moveCanvasSelectorToFilter('s00000000000000000000002', 0)","items":["s00000000000000000000002"],)j"
       R"j("op":"add"},)j"
       R"j({"call":"moveCanvasSelectorToFilter('s00000000000000000000002', 0)","index":0,"op":"move",)j"
       R"j("selector":"s00000000000000000000002"}])j"},
      {"the moved selectors' layout",
       "registerPage(page().addFullWidthCard(0).moveFilterSelectorToCanvas(S1, 0, 6, 6, 2)\n"
       "  .addFullWidthCard(S2).moveCanvasSelectorToFilter(S2).build());",
       {}, {}, "page.layoutItems",
       R"([{"i":"__card_0","x":0,"y":0,"w":12,"h":6},{"i":"s00000000000000000000001","x":0,"y":6,"w":6,"h":2}])"},
      {"a filter selector group moved to the canvas",
       "var g = createSelectorGroup('g').setId('selGroup_a').setFpWidth(300).addSelectors([S1, S2]);\n"
       "registerPage(page().addFullWidthCard(0).addFilterSelectorGroup(g)\n"
       "  .moveFilterSelectorGroupToCanvas(g, 0, 6, 12, 2).build());",
       {}, {}, "page.selectorGroups",
       R"([{"type":"selectorGroup","selectorGroupId":"selGroup_a","name":"g",)"
       R"("style":{"showTitle":false,"displayMode":"tiled","titleStyle":{"fontSize":14,"bold":true}},)"
       R"("layout":[{"i":"s00000000000000000000001","x":0,"y":0,"w":12,"h":1},)"
       R"({"i":"s00000000000000000000002","x":0,"y":1,"w":12,"h":1}]}])"},
      {"...leaves the filter panel",
       "var g = createSelectorGroup('g').setId('selGroup_a').addSelectors([S1, S2]);\n"
       "registerPage(page().addFullWidthCard(0).addFilterSelectorGroup(g)\n"
       "  .moveSelectorGroupToCanvas(g, 0, 6, 12, 2).build());",
       {}, {}, "page.filterItems", "[]"},
      {"a canvas selector group moved to the filter panel",
       "var g = createSelectorGroup('g').setId('selGroup_a').addRow([{card: S2}, {card: S1}]).addRow([{card: 0}]);\n"
       "registerPage(page().addFullWidthCard(0).addSelectorGroup(g).moveCanvasSelectorGroupToFilter(g, 0).build());",
       {"[selectorGroup:g] moveCanvasSelectorGroupToFilter() requires selector ID string layout refs."}, {},
       "page.filterSelectorGroups",
       R"([{"type":"selectorGroup","selectorGroupId":"selGroup_a","name":"g",)"
       R"("style":{"showTitle":false,"displayMode":"tiled","titleStyle":{"fontSize":14,"bold":true}},)"
       R"("cdIds":["s00000000000000000000002","s00000000000000000000001"]}])"},
      {"...and its operations",
       "var g = createSelectorGroup('g').setId('selGroup_a').addRow([{card: S2}, {card: S1}]);\n"
       "registerPage(page().addFullWidthCard(0).addSelectorGroup(g).moveCanvasSelectorGroupToFilter(g, 0).build());",
       {}, {}, "page.filterLayoutOps",
       R"([{"op":"add","items":["selGroup_a"]},{"op":"move","selector":"selGroup_a","index":0}])"},
      {"a selector group goes to one place on one page",
       "var g = createSelectorGroup('g').setId('selGroup_a').addFullWidthCard(S1);\n"
       "var f = createSelectorGroup('f').setId('selGroup_f').addSelector(S2);\n"
       "registerPage(page().addFullWidthCard(0).addSelectorGroup(g).addSelectorGroup(g).addFilterSelectorGroup(g)\n"
       "  .addFilterSelectorGroup(f).moveFilterSelectorGroupToCanvas(g).build());\n"
       "registerPage(createPage('q').setId('g00000000000000000000002').addFullWidthCard(1)\n"
       "  .moveFilterSelectorGroupToCanvas(f).moveCanvasSelectorGroupToFilter(g).build());",
       {"[page:p] selectorGroup 'selGroup_a' is already added to a page.",
        "[page:p] selectorGroup 'selGroup_a' cannot be used as both canvas and filter-panel group.",
        "[page:p] addFilterSelectorGroup() expects a filter-panel selectorGroup built with addSelector().",
        "[page:p] selectorGroup 'selGroup_a' is already added to a page.",
        "[page:p] Duplicate selectorGroup id 'selGroup_a'",
        "[page:p] Layout component id 'selGroup_a' is duplicated in page.",
        "[page:p] filterSelectorGroup[0:selGroup_a] must contain at least one selector.",
        "[page:p] filterSelectorGroup[0:selGroup_a] filter selectorGroup must not contain layout.",
        "[page:p] SelectorGroup 'selGroup_a' is placed in root layout multiple times.",
        "[page:p] Card 's00000000000000000000001' is placed in multiple layouts: selectorGroup 'selGroup_a' layout "
        "item[0] and selectorGroup 'selGroup_a' layout item[0]",
        "[page:q] selectorGroup 'selGroup_f' was already used as a filter-panel group outside this page.",
        "[page:q] selectorGroup 'selGroup_a' was already used as a canvas group outside this page."},
       {}, "pageCount", "2"},
  });
}

// ---- components -----------------------------------------------------------------------------

// Registers one page holding the component; looks at a member of the page.
std::string withTab(const std::string& tab) {
  // Takes the text of a tab builder without build(), because addTab() expects the builder itself.
  // No height is passed, so the tab gets its automatic height and the row has no warning about
  // scrolling content.
  return "registerPage(page().addTab(" + tab + ").build());";
}

// Many rows build a component and register no page, since the setters and build() report by
// themselves. A setter checks its arguments at once and build() checks the finished style, so an
// icon with an ftp address is told twice, first under setTitleStyle() and then under
// style.titleSetting. The first method that adds content fixes the kind of a selector group: after
// addSelector() the call to addRow() is refused, and after placeCard() the call to addSelectors().
// A refused displayMode leaves tiled in place.
TEST(PageBuilderTest, ComponentBuilders) {
  // A valid panel with one card, written to be chained after createTab(...).setId(...). A tab
  // needs a panel and a panel needs a layout item, so without it the row about title styles would
  // report errors that have nothing to do with styles.
  const std::string panel = ".addPanel('p', function (p) { p.setId('panel_a').addFullWidthCard(0); })";
  // Image setters complete what is left out: an https address gets sourceType 1, a store address
  // or an upload path gets 2, and renderType becomes 3. A later address replaces an upload path,
  // and setIcon(null) keeps the image but turns showIcon off. Raw styles are not completed, so a
  // missing renderType is reported at build. Panel styles are merged over the raw ones: bgColor
  // stays, and the margin none with 0 becomes divide with 7. A card group's spacing has to be 0
  // for NONE and 7 for DIVIDE, so 3 and 6 are refused, while a panel's margin value may run from 1
  // to 20.
  runCases({
      {"area title images: a store url, a hidden image, both url and uploadPath",
       "var a = createAreaTitle('a').setId('areaTitle_a').setBackgroundImage({url: '/tarnwerk-store/x.png'})\n"
       "  .setIcon({url: 'https://x/i.png', uploadPath: 'i.png', enabled: false}).build();\n"
       "registerPage(page().addAreaTitle(a).build());",
       {}, {"[areaTitle:a] setIcon() has both url and uploadPath; url takes priority and uploadPath is ignored."},
       "page.areaTitles",
       R"([{"type":"areaTitle","areaTitleId":"areaTitle_a","style":{"name":"a",)"
       R"("bgImage":{"url":"/tarnwerk-store/x.png","sourceType":2,"renderType":3},"showBgImage":true,)"
       R"("icon":{"url":"https://x/i.png","sourceType":1,"renderType":3},"showIcon":false}}])"},
      {"an upload path, then a url replaces it",
       "var a = createAreaTitle('a').setId('areaTitle_a').setBackgroundImage({uploadPath: 'bg.png', renderType: 1})\n"
       "  .setIcon({uploadPath: 'i.png'}).setIcon({url: 'http://x/i.png', sourceType: 1}).setIcon(null).build();\n"
       "registerPage(page().addAreaTitle(a).build());",
       {}, {}, "page.areaTitles",
       R"([{"type":"areaTitle","areaTitleId":"areaTitle_a","style":{"name":"a",)"
       R"("bgImage":{"__tarnvueUploadPath":"bg.png","sourceType":2,"renderType":1},"showBgImage":true,)"
       R"("icon":{"sourceType":1,"renderType":3,"url":"http://x/i.png"},"showIcon":false}}])"},
      {"image value rules",
       "createAreaTitle('a').setId('areaTitle_a').setBackgroundImage({url: '/files/x.png', sourceType: 2})\n"
       "  .setIcon({url: '', sourceType: 3, renderType: 4, enabled: 'yes', opacity: 1})\n"
       "  .setBackgroundImage({uploadPath: 'x.png', sourceType: 1}).setBackgroundImage('x').build();",
       {"[areaTitle:a] setBackgroundImage().url must start with /tarnwerk-store/ for ImageSourceType.LOCAL_IMAGE.",
        "[areaTitle:a] setIcon().enabled must be a boolean.",
        "[areaTitle:a] setIcon().sourceType must be ImageSourceType.OUTSIDE_LINK or ImageSourceType.LOCAL_IMAGE.",
        "[areaTitle:a] setIcon().renderType must be ImageRenderType.RATIO, ImageRenderType.STRETCH, or "
        "ImageRenderType.FIT_TO_CONTENT.",
        "[areaTitle:a] setIcon().url must be a non-empty string.",
        "[areaTitle:a] setBackgroundImage().uploadPath requires ImageSourceType.LOCAL_IMAGE.",
        "[areaTitle:a] setBackgroundImage() expects a config object."},
       {"[areaTitle:a] setIcon() ignored unsupported key: opacity; it takes: enabled, url, uploadPath, sourceType, renderType"}},
      {"area title build: name, ID, prefix, raw material image",
       "createAreaTitle('').build();\n"
       "createAreaTitle('b').setId('title_b').setRawStyle({bgImage: {url: 'm', sourceType: 3}}).build();\n"
       "createAreaTitle('c').setId('areaTitle_c').setRawStyle({icon: {url: 'm', sourceType: 4}}).build();",
       {"[areaTitle:unnamed] Missing .setId() — areaTitle must have an explicit ID. Run `tarnvue gen-layout-id "
        "areaTitle` to generate one.",
        "[areaTitle:b] ID must start with areaTitle_, got: title_b",
        "[areaTitle:c] style.icon.sourceType must be ImageSourceType.OUTSIDE_LINK or ImageSourceType.LOCAL_IMAGE."},
       {"[areaTitle:unnamed] name is empty."}},
      {"area title fonts, colours and switches",
       "var a = createAreaTitle('a').setId('areaTitle_a').setFontSize(80).setFontSize(18).setBold('x')\n"
       "  .setFontStyle({fontFamily: ' ', italic: true, textAlign: 'middle', color: null, weight: 3})\n"
       "  .setColor('').setBackgroundColor(null).setTextAlign('justify').setShowTitle(1).setShowIcon(true).build();\n"
       "registerPage(page().addAreaTitle(a).build());",
       {"[areaTitle:a] setFontSize().fontSize must be an integer between 1 and 72.",
        "[areaTitle:a] setBold().bold must be a boolean.",
        "[areaTitle:a] setFontStyle().fontFamily must be a non-empty string.",
        "[areaTitle:a] setFontStyle().textAlign must be left, center, or right.",
        "[areaTitle:a] setColor() must be a non-empty string or null.",
        "[areaTitle:a] Invalid textAlign 'justify'. Use left, center, or right.",
        "[areaTitle:a] setShowTitle() expects a boolean."},
       {"[areaTitle:a] setFontStyle() ignored unsupported key: weight; it takes: fontFamily, fontSize, color, bold, italic, underline, strikeThrough, textAlign"}, "page.areaTitles",
       R"([{"type":"areaTitle","areaTitleId":"areaTitle_a","style":{"name":"a","fontSize":18,"color":null,)"
       R"("italic":true,"bgColor":null,"showIcon":true}}])"},
      {"tab title style: a left title aligns right",
       withTab("createTab('t').setId('tab_a')" + panel +
               ".setTitleStyle({enabled: true, position: TabTitlePosition.LEFT, font: {color: '#333', textAlign: "
               "'left'}, backgroundColor: '#eee', icon: {url: 'https://x/i.png', renderType: 2}})"
               ".setSelectedTextStyle({bold: true}).setUnselectedTextStyle(null).setTabColor('#f00')"
               ".setBackgroundStyle({color: '#fff'}).setLabelStyle(TabLabelStyle.CARD)"),
       {}, {}, "page.tabs",
       R"([{"tabId":"tab_a","panelList":[{"i":"panel_a","name":"p","layout":[{"i":"__card_0","x":0,"y":0,"w":12,)"
       R"("h":6}]}],"panelStyle":{},"style":{"showTitle":true,"titlePosition":"LEFT","alignment":"right",)"
       R"("titleStyle":{"color":"#333","textAlign":"left"},"titleSetting":{"backgroundColor":"#eee",)"
       R"("icon":{"url":"https://x/i.png","sourceType":1,"renderType":2},"showIcon":true},)"
       R"("selectedStyle":{"bold":true},"unselectedStyle":null,"tabColor":"#f00","tabBgColor":"#fff",)"
       R"("ls":"card"},"layoutItemMap":{}}])"},
      {"tab build checks",
       "createTab('t').setId('tab_a').setLabelStyle('zigzag').setAlignment('top').setTabSize('big')\n"
       "  .setTitleStyle({position: 'RIGHT', title: '', font: {textAlign: 'center', strikeThrough: 1}})\n"
       "  .setSelectedTextStyle({textAlign: 'left'}).build();\n"
       "createTab('u').setId('u_1').addPanel('q').addPanel('r', function (p) { p.setId('pane_1'); }).build();",
       {"[tab:t] setTitleStyle().title must be a non-empty string.",
        "[tab:t] setTitleStyle().position must be TabTitlePosition.TOP or TabTitlePosition.LEFT.",
        "[tab:t] setTitleStyle().font.strikeThrough must be a boolean.",
        "[tab:t] Tab must contain at least one panel.", "[tab:t] Invalid tab label style 'zigzag'.",
        "[tab:t] Invalid tab alignment 'top'.", "[tab:t] Invalid tab size 'big'.",
        "[tab:u] ID must start with tab_, got: u_1",
        "[tab:u] panel[0:q] Missing .setId() — panel must have an explicit ID. Run `tarnvue gen-layout-id panel` to "
        "generate one.",
        "[tab:u] panel[0:q] Panel must contain at least one layout item.",
        "[tab:u] panel[1:r] ID must start with panel_, got: pane_1",
        "[tab:u] panel[1:r] Panel must contain at least one layout item."},
       {"[tab:t] setSelectedTextStyle() ignored unsupported key: textAlign; it takes: fontFamily, fontSize, color, bold, italic, underline, strikeThrough"}},
      {"panel styles merge over raw panel styles",
       withTab("createTab('t').setId('tab_a').setRawPanelStyle({panel_a: {bgColor: '#000', margin: {type: 'none', "
               "value: 0}}, panel_z: {bgImage: {sourceType: 3, url: 'm', renderType: 1}}})"
               ".setRawLayoutItemMap({x: {style: {}}})"
               ".addPanel('p', function (p) { p.setId('panel_a').addFullWidthCard(0).setPanelStyle({"
               "backgroundImage: {url: 'https://x/b.png', applyToLayout: true}, margin: {type: 'divide'}, "
               "dividingLineColor: '#ccc'}); })"),
       {}, {}, "page.tabs",
       R"([{"tabId":"tab_a","panelList":[{"i":"panel_a","name":"p","layout":[{"i":"__card_0","x":0,"y":0,"w":12,)"
       R"("h":6}]}],"panelStyle":{"panel_a":{"bgColor":"#000","margin":{"type":"divide","value":7},)"
       R"("bgImage":{"url":"https://x/b.png","sourceType":1,"renderType":3,"applyToLayout":true},)"
       R"("showBgImage":true,"dividingLineColor":"#ccc"},"panel_z":{"bgImage":{"sourceType":3,"url":"m",)"
       R"("renderType":1}}},"style":{},"layoutItemMap":{"x":{"style":{}}}}])"},
      {"panel margins",
       "createTab('t').setId('tab_a').addPanel('p', function (p) { p.setId('panel_a').addFullWidthCard(0)\n"
       "  .setPanelStyle({margin: {value: 12}}).setPanelStyle({margin: {value: 0}})\n"
       "  .setPanelStyle({margin: {type: 'wide'}}).setPanelStyle({margin: 3}).setPanelStyle([]); }).build();",
       {"[panel:p] setPanelStyle().margin.value must be an integer between 1 and 20.",
        "[panel:p] setPanelStyle().margin.type must be LayoutMarginType.NONE, SPACE, or DIVIDE.",
        "[panel:p] setPanelStyle().margin expects a config object.",
        "[panel:p] setPanelStyle() expects a config object."},
       {}},
      {"card group styles",
       "var g = createCardGroup('g').setId('cardGroup_a').addFullWidthCard(0).setCardSpacing(LayoutMarginType.NONE, 3)\n"
       "  .setTitleStyle({enabled: false, font: {fontSize: 12}, backgroundColor: '#111',\n"
       "    bottomStrip: {width: 4, backgroundColor: '#222'}, topStrip: null})\n"
       "  .setBackgroundStyle({color: '#fff', image: {uploadPath: 'bg.png', applyToLayout: false}})\n"
       "  .setDividingLineStyle({color: null});\n"
       "registerPage(page().addCardGroup(g).build());",
       {"[cardGroup:g] setCardSpacing().margin.value must be 0 for LayoutMarginType.NONE."}, {},
       "page.cardGroups",
       R"([{"type":"cardGroup","cardGroupId":"cardGroup_a","style":{"name":"g","margin":{"type":"none"},)"
       R"("showTitle":false,"fontSize":12,"titleBg":"#111","titleSetting":{"bottomStrip":{"width":4,)"
       R"("backgroundColor":"#222"},"topStrip":null},"bgColor":"#fff","bgImage":{"__tarnvueUploadPath":"bg.png",)"
       R"("sourceType":2,"renderType":3,"applyToLayout":false},"showBgImage":true,"dividingLineColor":null},)"
       R"("layout":[{"i":"__card_0","x":0,"y":0,"w":12,"h":6}]}])"},
      {"card group checks",
       "createCardGroup('g').setShowTitle('no').setCardSpacing(LayoutMarginType.DIVIDE, 6)\n"
       "  .setTitleStyle({topStrip: {width: 3, enabled: 1}, enabled: 'x'})\n"
       "  .setRawStyle({bgImage: {renderType: 2}}).build();\n"
       "createCardGroup('h').setId('group_h').setTitleStyle({icon: {url: 'ftp://x'}}).addFullWidthCard(0).build();",
       {"[cardGroup:g] setShowTitle() expects a boolean.",
        "[cardGroup:g] setCardSpacing().margin.value must be 7 for LayoutMarginType.DIVIDE.",
        "[cardGroup:g] setTitleStyle().enabled must be a boolean.",
        "[cardGroup:g] setTitleStyle().topStrip.enabled must be a boolean.",
        "[cardGroup:g] setTitleStyle().topStrip.width must be 2, 4, 6, or 8.",
        "[cardGroup:g] Missing .setId() — cardGroup must have an explicit ID. Run `tarnvue gen-layout-id cardGroup` "
        "to generate one.",
        "[cardGroup:g] CardGroup must contain at least one layout item.",
        "[cardGroup:h] setTitleStyle().icon.url must start with http:// or https:// for "
        "ImageSourceType.OUTSIDE_LINK.",
        "[cardGroup:h] ID must start with cardGroup_, got: group_h",
        "[cardGroup:h] style.titleSetting.icon.url must start with http:// or https:// for "
        "ImageSourceType.OUTSIDE_LINK."},
       {}},
      {"an incomplete image of a new component",
       "createCardGroup('g').setId('cardGroup_a').addFullWidthCard(0)\n"
       "  .setRawStyle({bgImage: {renderType: 2}}).build();\n"
       "createTab('t').setId('tab_a').addPanel('p', function (p) { p.setId('panel_a').addFullWidthCard(0); })\n"
       "  .setBackgroundStyle({image: {url: 'https://x/b.png'}}).build();\n"
       "var raw = createTab('r').setId('tab_r').addPanel('p', function (p) { p.setId('panel_a').addFullWidthCard(0); });\n"
       "raw._style = {tabBgImage: {url: 'https://x/b.png', __tarnvueUploadPath: 'x', sourceType: 1}};\n"
       "raw.build();",
       {"[tab:r] style.tabBgImage.uploadPath must resolve to ImageSourceType.LOCAL_IMAGE.",
        "[tab:r] style.tabBgImage.renderType is required when an image is configured."},
       {}},
      {"selector group modes and values",
       "var g = createSelectorGroup('g').setId('selGroup_a').addSelector(S1).addRow([{card: S2}])\n"
       "  .addSelectors('x').setDisplayMode('list').setShowTitle(1);\n"
       "var h = createSelectorGroup('h').setId('selGroup_h').placeCard(S1, 0, 0, 6, 1).addSelectors([S2])\n"
       "  .setFpGrid(2);\n"
       "registerPage(page().addFullWidthCard(0).addFilterSelectorGroup(g).addSelectorGroup(h).build());",
       {"[selectorGroup:g] addRow() cannot be mixed with addSelector()/addSelectors().",
        "[selectorGroup:g] addSelectors() expects an array.",
        "[selectorGroup:g] Invalid displayMode 'list'. Use SelectorGroupDisplayMode.TILED or DROPDOWN.",
        "[selectorGroup:h] addSelectors() cannot be mixed with layout methods.",
        "[selectorGroup:h] fpWidth/fpGrid are only supported for filter-panel selector groups.",
        "[page:p] selectorGroup[0:selGroup_h] fpWidth/fpGrid are only supported for filter-panel selector groups.",
        "[page:p] Selector 's00000000000000000000001' is placed in both layout and filterSelectorGroup 'selGroup_a' "
        "cdIds[0]"},
       {}, "page.filterSelectorGroups",
       R"([{"type":"selectorGroup","selectorGroupId":"selGroup_a","name":"g","style":{"showTitle":true,)"
       R"("displayMode":"tiled","titleStyle":{"fontSize":14,"bold":true}},"cdIds":["s00000000000000000000001"]}])"},
      {"selector group build checks",
       "createSelectorGroup('').build();\n"
       "createSelectorGroup('f').setId('group_f').addSelectors([]).build();\n"
       "createSelectorGroup('d').setId('selGroup_d').addRow([]).build();",
       {"[selectorGroup:unnamed] name is required.",
        "[selectorGroup:unnamed] Missing .setId() — selectorGroup must have an explicit ID. Run `tarnvue "
        "gen-layout-id selGroup` to generate one.",
        "[selectorGroup:unnamed] SelectorGroup must contain at least one selector.",
        "[selectorGroup:f] ID must start with selGroup_, got: group_f",
        "[selectorGroup:f] filter-panel SelectorGroup must contain at least one selector.",
        "[selectorGroup:d] canvas SelectorGroup must contain at least one layout item."},
       {}},
  });
}

// ---- display settings as set ------------------------------------------------------------------

TEST(PageBuilderTest, DisplaySettings) {
  // Ends a script that opened registerPage( and then chained settings: it adds a card, builds the
  // page and closes the call. The card keeps the page from being reported as having no layout
  // items. It comes after the settings because some of them, such as fineMode, are refused once
  // something has been laid out.
  const std::string build = ".addFullWidthCard(0).build());";
  // The warnings of layout-setting keys a page does not know.
  auto unknownKeys = [](const std::string& keys) {
    // Collects the warnings in the order of the letters, which therefore has to be the order in
    // which the script adds the keys to its patch. The warnings are expected for refused keys too:
    // d holds NaN and does not reach the setting, but its name is reported as unknown all the
    // same.
    std::vector<std::string> out;
    // Each key of that patch is a single letter, so acdefghi means eight keys and gives eight
    // warnings. b is not among them because it sits inside a, where names are not compared with
    // the list of settings, and neither is __proto__, which is refused outright.
    for (char key : keys) {
      // std::string(1, key) makes a text of one letter; adding the char itself to a string literal
      // would move a pointer instead of joining text. The 14 follows from the script: nine lines
      // of prelude, and then registerPage() on the fifth line of the case.
      out.push_back("[page:p] setLayoutSetting() unsupported key: " + std::string(1, key) +
                    "; it takes: layoutType, fineMode, compact, card, page, toolbarSettings, printView, orientation, "
                    "scale, pageBackgroundColor, cardMargin; it is written into the layout setting as given (line "
                    "14).");
    }
    // Of the eight keys three reach the setting. An object loses the refused member and keeps the
    // rest, so a keeps b and e is left as an empty object, while a list with one refused element
    // goes as a whole, which removes c, f and g. d and h are refused as values, and i passes.
    return out;
  };
  // Settings are repaired, refused or passed on. Adaptive width 799.6 is rounded to 800, the lower
  // limit, and passes; 700 falls back to 1280. An export width of 1000.4 becomes the text 1000,
  // and 200 falls back to 827. Filter panel padding is cut to its range, 40 to 32 and -3 to 0,
  // while a text is ignored with a warning. A font set to null and then given again carries a
  // reset mark next to the new values. Later patches merge into earlier ones, so displayState
  // survives a patch that gives hiddenState.
  runCases({
      {"layout-setting patches merge member by member",
       "registerPage(page().setLayoutSetting({toolbarSettings: {displayState: 'HIDDEN'}})\n"
       "  .setLayoutSetting({toolbarSettings: {hiddenState: 'ALL'}, card: {border: {enabled: true}}})\n"
       "  .setBackgroundColor('#fafafa').setCardMargin(8)" + build,
       {}, {}, "page.layoutSetting",
       R"({"toolbarSettings":{"displayState":"HIDDEN","hiddenState":"ALL"},"card":{"border":{"enabled":true}},)"
       R"("pageBackgroundColor":"#fafafa","cardMargin":8})"},
      {"unsafe, cyclic and non-JSON members are refused; their siblings apply",
       "var cyc = {}; cyc.self = cyc; var list = [1]; list.push(list);\n"
       "var patch = JSON.parse('{\"a\": {\"constructor\": 1, \"b\": 2}, \"__proto__\": {\"x\": 1}}');\n"
       "patch.c = [1, function () {}, 3]; patch.d = NaN; patch.e = cyc; patch.f = list; patch.g = [{prototype: 1}];\n"
       "patch.h = undefined; patch.i = [{j: [true, null, 'x']}];\n"
       "registerPage(page().setLayoutSetting(patch).setLayoutSetting(null)" + build,
       {"[page:p] setLayoutSetting() rejects unsafe field 'a.constructor'.",
        "[page:p] setLayoutSetting() rejects unsafe field '__proto__'.",
        "[page:p] setLayoutSetting() field 'c[1]' must be JSON-compatible; function values are not supported.",
        "[page:p] setLayoutSetting() field 'd' must be a finite number.",
        "[page:p] setLayoutSetting() rejects cyclic field 'e.self'.",
        "[page:p] setLayoutSetting() rejects cyclic field 'f[1]'.",
        "[page:p] setLayoutSetting() rejects unsafe field 'g[0].prototype'.",
        "[page:p] setLayoutSetting() field 'h' must be JSON-compatible; undefined values are not supported.",
        "[page:p] setLayoutSetting() expects a config object."},
       unknownKeys("acdefghi"), "page.layoutSetting", R"({"a":{"b":2},"e":{},"i":[{"j":[true,null,"x"]}]})"},
      {"a background image given as an upload path, then as a url",
       "var pg = page().setLayoutSetting({page: {background: {image: {uploadPath: 'bg.png', enabled: true}}}});\n"
       "pg.setLayoutSetting({page: {background: {image: {url: 'https://x/bg.png', uploadPath: 'y.png'}}}});\n"
       "registerPage(pg" + build,
       {}, {"[page:p] setLayoutSetting() page.background.image has both url and uploadPath; url takes priority and "
            "uploadPath is ignored."},
       "page.layoutSetting",
       R"({"page":{"background":{"image":{"enabled":true,"sourceType":1,"renderType":3,"url":"https://x/bg.png"}}}})"},
      {"...a store url keeps a given source type",
       "registerPage(page().setLayoutSetting({page: {background: {image: {uploadPath: 'bg.png'}}}})\n"
       "  .setLayoutSetting({page: {background: {image: {url: '/tarnwerk-store/a.png', renderType: 1}}}})" + build,
       {}, {}, "page.layoutSetting",
       R"({"page":{"background":{"image":{"sourceType":2,"renderType":1,"url":"/tarnwerk-store/a.png"}}}})"},
      {"export view: single page",
       "registerPage(page().setExportView(true, {mode: ExportViewMode.SINGLE_PAGE, width: 1000.4})" + build,
       {}, {}, "page.layoutSetting", R"({"printView":true,"orientation":"1000"})"},
      {"export view: warnings and defaults",
       "registerPage(page().setExportView(true, {mode: ExportViewMode.SINGLE_PAGE, width: 200, orientation: 'x'})\n"
       "  .setExportView(true, {mode: 'book', width: 900, size: 1}).setExportView(true, [])\n"
       "  .setExportView(true, {orientation: 'diagonal'})" + build,
       {},
       {"[page:p] setExportView() ignored orientation because mode is ExportViewMode.SINGLE_PAGE.",
        "[page:p] setExportView() invalid width; using 827. A width is a number of pixels from 300 to 3000; 200 was "
        "given.",
        "[page:p] setExportView() ignored unsupported key: size; it takes: mode, orientation, width",
        "[page:p] setExportView() invalid mode; using ExportViewMode.MULTI_PAGE.",
        "[page:p] setExportView() ignored width because mode is ExportViewMode.MULTI_PAGE.",
        "[page:p] setExportView() expected a config object; using multi-page vertical defaults.",
        "[page:p] setExportView() invalid orientation; using ExportOrientation.VERTICAL."},
       "page.layoutSetting", R"({"printView":true,"orientation":"vertical"})"},
      {"export view off leaves the orientation",
       "registerPage(page().setExportView(true, {orientation: ExportOrientation.HORIZONTAL}).setExportView(false)" +
           build,
       {}, {}, "page.layoutSetting", R"({"printView":false,"orientation":"horizontal"})"},
      {"width adaptation rounds, falls back and switches off",
       "var a = page().setWidthAdaptive(true, 799.6);\n"
       "var b = createPage('q').setId('g00000000000000000000002').setLayoutSetting({scale: {type: 'default',\n"
       "  defaultWidth: 1440}}).setWidthAdaptive(true, 700);\n"
       "registerPage(a.addFullWidthCard(0).build());\n"
       "registerPage(b.setWidthAdaptive(false).addFullWidthCard(1).build());",
       {}, {"[page:q] setWidthAdaptive() invalid width; using 1280. A width is a number of pixels from 800 to 4096; "
            "700 was given."},
       "page.layoutSetting",
       R"({"scale":{"type":"custom","enabled":false,"customWidth":1280}})"},
      {"...the first page",
       "registerPage(page().setWidthAdaptive(true, 799.6)" + build, {}, {}, "page.layoutSetting",
       R"({"scale":{"enabled":true,"type":"custom","customWidth":800}})"},
      {"filter panel look",
       "registerPage(page().setFilterPanelLayout({padding: {top: 40, left: -3, x: 1, right: 'a', bottom: null},\n"
       "  labelFont: null, spacing: null, type: undefined, size: 2})\n"
       "  .setFilterPanelLayout({labelFont: {fontSize: 12, fontFamily: 'Arial', strikeThrough: true},\n"
       "    labelPosition: 'left', controlStyle: FilterPanelControlStyle.FILLED, controlFont: {underline: true},\n"
       "    actionOrder: 'right', buttonColor: '#00f', buttonFont: {color: '#fff', size: 1}, backgroundColor: null,\n"
       "    backgroundImageEnabled: true, backgroundImage: {url: 'https://x/a.png', sourceType: 1, renderType: 2}})" +
           build,
       {},
       {"[page:p] setFilterPanelLayout() ignored unsupported key: size; it takes: type, spacing, padding, labelPosition, labelFont, controlStyle, controlFont, actionOrder, buttonColor, buttonFont, backgroundColor, backgroundImageEnabled, backgroundImage",
        "[page:p] setFilterPanelLayout() ignored unsupported padding key: x",
        "[page:p] setFilterPanelLayout() ignored padding.right: expected a finite number.",
        "[page:p] setFilterPanelLayout() labelFont ignored unsupported key: strikeThrough; it takes: fontFamily, fontSize, bold, italic, underline, color",
        "[page:p] setFilterPanelLayout() controlFont ignored unsupported key: underline; it takes: fontFamily, fontSize, bold, italic, color",
        "[page:p] setFilterPanelLayout() buttonFont ignored unsupported key: color; it takes: fontFamily, fontSize, bold, italic, underline",
        "[page:p] setFilterPanelLayout() buttonFont ignored unsupported key: size (did you mean fontSize?); it takes: fontFamily, fontSize, bold, italic, underline"},
       "page.filterLayoutSettings",
       R"({"selPadding":null,"paddingValue":{"top":32,"left":0,"bottom":null},)"
       R"("selName":{"font":{"__tarnvueResetObject":true,"fontSize":12,"fontFamily":"Arial"},"position":"left"},)"
       R"("selStyle":{"variant":"filled"},"opStyle":{"order":"right"},"button":"#00f","background":null,)"
       R"("backgroundImageEnabled":true,"backgroundImage":{"url":"https://x/a.png","sourceType":1,"renderType":2}})"},
      {"filter panel refusals",
       "registerPage(page().setFilterPanelLayout('grid').setFilterPanelLayout({type: 'flex', spacing: 'huge',\n"
       "  padding: 4, labelPosition: 'right', labelFont: 'bold', controlStyle: 'solid', controlFont: {fontSize: 21},\n"
       "  actionOrder: 'top', buttonColor: ' ', buttonFont: {fontFamily: ''}, backgroundColor: 3,\n"
       "  backgroundImageEnabled: 'yes', backgroundImage: {url: '', sourceType: 4, renderType: 0, fit: 1}})" + build,
       {"[page:p] setFilterPanelLayout() expects a config object.",
        "[page:p] setFilterPanelLayout() type must be FilterPanelLayoutType.GRID or FilterPanelLayoutType.PARAGRAPH.",
        "[page:p] setFilterPanelLayout() spacing must be FilterPanelSpacing.SMALL, FilterPanelSpacing.MIDDLE, or "
        "FilterPanelSpacing.LARGE.",
        "[page:p] setFilterPanelLayout() padding must be an object.",
        "[page:p] setFilterPanelLayout() labelPosition must be \"top\" or \"left\".",
        "[page:p] setFilterPanelLayout() labelFont must be an object.",
        "[page:p] setFilterPanelLayout() controlStyle must be FilterPanelControlStyle.BORDERLESS, "
        "FilterPanelControlStyle.OUTLINED, or FilterPanelControlStyle.FILLED.",
        "[page:p] setFilterPanelLayout() controlFont.fontSize must be an integer between 9 and 20.",
        "[page:p] setFilterPanelLayout() actionOrder must be \"left\" or \"right\".",
        "[page:p] setFilterPanelLayout() buttonColor must be a non-empty string.",
        "[page:p] setFilterPanelLayout() buttonFont.fontFamily must be a non-empty string.",
        "[page:p] setFilterPanelLayout() backgroundColor must be a non-empty string.",
        "[page:p] setFilterPanelLayout() backgroundImageEnabled must be a boolean or null.",
        "[page:p] setFilterPanelLayout() backgroundImage.url must be a non-empty string.",
        "[page:p] setFilterPanelLayout() backgroundImage.sourceType must be ImageSourceType.OUTSIDE_LINK or "
        "ImageSourceType.LOCAL_IMAGE.",
        "[page:p] setFilterPanelLayout() backgroundImage.renderType must be ImageRenderType.RATIO, "
        "ImageRenderType.STRETCH, or ImageRenderType.FIT_TO_CONTENT."},
       {"[page:p] setFilterPanelLayout() backgroundImage ignored unsupported key: fit"}, "page.filterLayoutSettings",
       "absent"},
      {"a filter-panel background given only as a url, on a new page",
       "registerPage(page().setFilterPanelLayout({backgroundImage: {url: 'https://x/a.png'}})" + build,
       {"[page:p] setFilterPanelLayout() backgroundImage must include url, sourceType, and renderType after all "
        "setFilterPanelLayout() calls."},
       {}},
      {"...passes on a page with a base",
       "registerPage(page().setBasePath('.tarnvue/base/page.json')\n"
       "  .setFilterPanelLayout({backgroundImage: {url: 'https://x/a.png'}})" + build,
       {}, {}},
      {"filter-panel background sources",
       "registerPage(page().setFilterPanelLayout({backgroundImage: {url: 'x.png', sourceType: 1, renderType: 1}})\n"
       "  .addFullWidthCard(0).build());\n"
       "registerPage(createPage('q').setId('g00000000000000000000002').addFullWidthCard(1).setFilterPanelLayout(\n"
       "  {backgroundImage: {url: '/files/a.png', sourceType: 2}}).setFilterPanelLayout({backgroundImage:\n"
       "  {sourceType: 3, renderType: 3}}).build());\n"
       "registerPage(createPage('r').setId('g00000000000000000000003').setBasePath('b').addFullWidthCard(2)\n"
       "  .setFilterPanelLayout({backgroundImage: {url: '/files/a.png', sourceType: 3, renderType: 1}}).build());",
       {"[page:p] setFilterPanelLayout() backgroundImage.url must start with http:// or https:// for "
        "ImageSourceType.OUTSIDE_LINK.",
        "[page:q] setFilterPanelLayout() backgroundImage.sourceType must be ImageSourceType.OUTSIDE_LINK or "
        "ImageSourceType.LOCAL_IMAGE."},
       {}},
      {"dashboard title of a new page takes the page name",
       "registerPage(page().setDashboardTitle(true)" + build, {}, {}, "page.layoutHeaderSettings",
       R"({"enabled":true,"title":"p"})"},
      {"dashboard title options",
       "registerPage(page().setDashboardTitle(true, {title: 'Sales', font: {fontSize: 60, textAlign: 'center'},\n"
       "  backgroundColor: '#000', backgroundImage: {url: 'https://x/h.png'}, icon: {uploadPath: 'i.png'},\n"
       "  contentHeight: 200, paddingBottom: 0})" + build,
       {}, {}, "page.layoutHeaderSettings",
       R"({"enabled":true,"title":"Sales","fontSize":60,"textAlign":"center","bgColor":"#000",)"
       R"("bgImage":{"url":"https://x/h.png","sourceType":1,"renderType":3},"showBgImage":true,)"
       R"("icon":{"__tarnvueUploadPath":"i.png","sourceType":2,"renderType":3},"showIcon":true,)"
       R"("contentHeight":200,"paddingBottom":0})"},
      {"dashboard title refusals",
       "registerPage(page().setDashboardTitle('yes').setDashboardTitle(false, 'x')\n"
       "  .setDashboardTitle(false, {title: ' ', contentHeight: 100, paddingBottom: 101, font: {fontSize: 73},\n"
       "    backgroundColor: '', other: 1})\n"
       "  .setLayoutHeaderSettings(3).setLayoutHeaderSettings({enabled: 'no', title: 7, x: 1})" + build,
       {"[page:p] setDashboardTitle() enabled must be a boolean.",
        "[page:p] setDashboardTitle() expects a config object.",
        "[page:p] setDashboardTitle().title must be a non-empty string.",
        "[page:p] setDashboardTitle().font.fontSize must be an integer between 1 and 72.",
        "[page:p] setDashboardTitle().backgroundColor must be a non-empty string or null.",
        "[page:p] setDashboardTitle().contentHeight must be an integer between 120 and 400.",
        "[page:p] setDashboardTitle().paddingBottom must be an integer between 0 and 100.",
        "[page:p] setLayoutHeaderSettings() expects a config object.",
        "[page:p] setLayoutHeaderSettings().title must be a non-empty string.",
        "[page:p] setLayoutHeaderSettings().enabled must be a boolean."},
       {"[page:p] setDashboardTitle() ignored unsupported key: other; it takes: title, font, backgroundColor, backgroundImage, icon, contentHeight, paddingBottom",
        "[page:p] setLayoutHeaderSettings() ignored unsupported key: x; it takes: title, enabled"},
       "page.layoutHeaderSettings", R"({"enabled":false})"},
      {"a refused header config still creates the title bar",
       "registerPage(page().setLayoutHeaderSettings([])" + build,
       {"[page:p] setLayoutHeaderSettings() expects a config object."}, {}, "page.layoutHeaderSettings", "{}"},
      {"title-bar images are checked at build; raw on a page with a base",
       "var pg = page().setDashboardTitle(true, {icon: {url: 'https://x/i.png'}});\n"
       "pg._layoutHeaderSettings.bgImage = {url: 'm', sourceType: 3, renderType: 1};\n"
       "registerPage(pg" + build + "\n"
       "var old = createPage('q').setId('g00000000000000000000002').setBasePath('b').setDashboardTitle(true);\n"
       "old._layoutHeaderSettings.bgImage = {url: 'm', sourceType: 3};\n"
       "registerPage(old.addFullWidthCard(1).build());",
       {"[page:p] layoutHeaderSettings.bgImage.sourceType must be ImageSourceType.OUTSIDE_LINK or "
        "ImageSourceType.LOCAL_IMAGE."},
       {}, "page.layoutHeaderSettings", R"({"enabled":true,"bgImage":{"url":"m","sourceType":3}})"},
  });
}

// ---- page structure checks ------------------------------------------------------------------------

TEST(PageChecksTest, StructureMessages) {
  // Positions are judged against the cards registered so far. The attached card makes seven, so
  // __card_7 is refused on page p; after the card late is registered the same reference passes on
  // q. A card given by position and by ID counts as one card placed twice. x 12 is an error, while
  // x + w beyond 12 is a warning, so x 12 with w 1 gives both; in fine mode w 13 passes. With a
  // base path most incomplete images pass, and the two problems that remain become findings of the
  // page instead of errors.
  runCases({
      {"an empty page", "registerPage(createPage('').setId(PG).build());",
       {"[page:unnamed] Page name is empty", "[page:unnamed] No layout items. Page will be empty."}, {}},
      {"card index references",
       "registerCard({type: 'attachedCard', cardId: 'a00000000000000000000001'});\n"
       "registerPage(rawPage({layoutItems: [{i: '__card_7', x: 0, y: 0, w: 6, h: 6},\n"
       "  {i: '__card_x', x: 6, y: 0, w: 6, h: 6}, {i: 'a00000000000000000000001', x: 0, y: 6, w: 6, h: 6},\n"
       "  {i: '', x: 6, y: 6, w: 6, h: 6}, {i: 'c00000000000000000000001', x: 0, y: 12, w: 12, h: 6}]}));\n"
       "registerCard(createCard(ChartType.PIE, 'late').setId('c00000000000000000000007').bindDataset('ds1')\n"
       "  .addMetric(f('Sales')).build());\n"
       "registerPage(rawPage({name: 'q', layoutItems: [{i: '__card_7', x: 0, y: 0, w: 12, h: 6}]}));",
       {"[page:p] root layout item[0] references card position 7 but only 7 cards are registered (positions 0-6)",
        "[page:p] root layout item[1] references card position x, which is not a position (a whole number from 0) "
        "or a card ID"},
       {}, "pageCount", "2"},
      {"a card or selector in one place only",
       "registerPage(rawPage({layoutItems: [{i: '__card_0', x: 0, y: 0, w: 6, h: 6},\n"
       "  {i: 'c00000000000000000000001', x: 6, y: 0, w: 6, h: 6}, {i: S1, x: 0, y: 6, w: 12, h: 1}],\n"
       "  filterSelectorGroups: [{type: 'selectorGroup', selectorGroupId: 'selGroup_f', name: 'f', style: {},\n"
       "    cdIds: [S1, S2, S2, '', 'nope']},\n"
       "   {type: 'selectorGroup', selectorGroupId: 'selGroup_g', name: 'g', style: {}, cdIds: [S2, S3]}],\n"
       "  filterItems: [{type: 'selector', id: S3}, {type: 'selector', id: S1}, {type: 'selector', id: 'x'},\n"
       "    {type: 'selectorGroup', id: 'selGroup_f'}, {type: 'selectorGroup', id: 'selGroup_x'}, null,\n"
       "    {type: 'Selector', id: S1}]}));",
       {"[page:p] Card 'c00000000000000000000001' is placed in multiple layouts: root layout item[0] and root layout "
        "item[1]",
        "[page:p] Selector 's00000000000000000000001' is placed in both layout and filterSelectorGroup 'selGroup_f' "
        "cdIds[0]",
        "[page:p] Selector 's00000000000000000000002' is duplicated in filterSelectorGroup 'selGroup_f'.",
        "[page:p] filterSelectorGroup 'selGroup_f' cdIds[3] must be a selector id string.",
        "[page:p] filterSelectorGroup 'selGroup_f' cdIds[4] references unknown selector id 'nope'",
        "[page:p] Selector 's00000000000000000000002' is placed in multiple filter locations: filterSelectorGroup "
        "'selGroup_f' cdIds[1] and filterSelectorGroup 'selGroup_g' cdIds[0]",
        "[page:p] Selector 's00000000000000000000003' is placed in multiple filter locations: filterSelectorGroup "
        "'selGroup_g' cdIds[1] and filterItems[0]",
        "[page:p] Selector 's00000000000000000000001' is placed in both layout and filterItems[1]",
        "[page:p] Selector 's00000000000000000000001' is placed in multiple filter locations: filterSelectorGroup "
        "'selGroup_f' cdIds[0] and filterItems[1]",
        "[page:p] filterItems[2] references unknown selector id 'x'",
        "[page:p] filterItems[4] references unknown filter selectorGroup id 'selGroup_x'",
        "[page:p] filterItems[5] has invalid type ''", "[page:p] filterItems[6] has invalid type 'Selector'"},
       {}},
      {"component IDs",
       "registerPage(rawPage({tabs: [{tabId: 'tab_a', panelList: [{i: 'panel_a', layout: [{i: '__card_1', x: 0, y: 0,\n"
       "  w: 12, h: 6}]}]}, {tabId: 'tab_a', panelList: [{i: 'panel_a', layout: []}, {layout: []}]}, {tabId: 't'}],\n"
       "  areaTitles: [{type: 'areaTitle', areaTitleId: 'tab_a', style: {}}, {type: 'cardGroup'},\n"
       "    {type: 'areaTitle', style: 3}],\n"
       "  cardGroups: [{type: 'cardGroup', cardGroupId: 'cardGroup_a', style: {}, layout: []},\n"
       "    {type: 'cardGroup', cardGroupId: 'cardGroup_a'}, {cardGroupId: 'cardGroup_b'}],\n"
       "  selectorGroups: [{type: 'selectorGroup', selectorGroupId: 'selGroup_a', style: {displayMode: 'grid',\n"
       "    fpGrid: 2}, layout: [], cdIds: [S1]}, {type: 'selectorGroup', name: 's', style: null, layout: [{i: S2, x: 0,\n"
       "    y: 0, w: 12, h: 1}]}],\n"
       "  filterSelectorGroups: [{type: 'selectorGroup', selectorGroupId: 'selGroup_a', name: 'f', style: {},\n"
       "    cdIds: [], layout: [{}]}, {type: 'selectorGroup', selectorGroupId: 'g', name: 'g', cdIds: [S3],\n"
       "    style: {displayMode: 'list', fpWidth: 3}}, {type: 'selectorGroup', selectorGroupId: 'selGroup_g',\n"
       "    name: 'g', cdIds: [S3]}]}));",
       {"[page:p] Duplicate tab id 'tab_a'",
        "[page:p] Duplicate panel id 'panel_a'",
        "[page:p] tab[1:tab_a] panel[0:panel_a] must contain at least one layout item.",
        "[page:p] tab[1:tab_a] panel[1:missing] must contain at least one layout item.",
        "[page:p] tab[2:t] ID must start with tab_, got: t",
        "[page:p] tab[2:t] must contain at least one panel.",
        "[page:p] areaTitle[0:tab_a] ID must start with areaTitle_, got: tab_a",
        "[page:p] Layout component id 'tab_a' is duplicated in page.",
        "[page:p] areaTitle[1:missing] must be an areaTitle build result.",
        "[page:p] areaTitle[2:missing] Missing .setId() — areaTitle must have an explicit ID.",
        "[page:p] areaTitle[2:missing] style must be an object.",
        "[page:p] cardGroup[0:cardGroup_a] must contain at least one layout item.",
        "[page:p] Duplicate cardGroup id 'cardGroup_a'",
        "[page:p] cardGroup[1:cardGroup_a] style must be an object.",
        "[page:p] cardGroup[1:cardGroup_a] must contain at least one layout item.",
        "[page:p] cardGroup[2:cardGroup_b] must be a cardGroup build result.",
        "[page:p] selectorGroup[0:selGroup_a] name is required.",
        "[page:p] selectorGroup[0:selGroup_a] style.displayMode must be tiled or dropdown.",
        "[page:p] selectorGroup[0:selGroup_a] fpWidth/fpGrid are only supported for filter-panel selector groups.",
        "[page:p] selectorGroup[0:selGroup_a] must contain at least one layout item.",
        "[page:p] selectorGroup[0:selGroup_a] canvas selectorGroup must not contain cdIds.",
        "[page:p] selectorGroup[1:missing] Missing .setId() — selectorGroup must have an explicit ID.",
        "[page:p] selectorGroup[1:missing] style must be an object.",
        "[page:p] Layout component id 'selGroup_a' is duplicated in page.",
        "[page:p] filterSelectorGroup[0:selGroup_a] must contain at least one selector.",
        "[page:p] filterSelectorGroup[0:selGroup_a] filter selectorGroup must not contain layout.",
        "[page:p] filterSelectorGroup[1:g] ID must start with selGroup_, got: g",
        "[page:p] filterSelectorGroup[1:g] style.displayMode must be tiled or dropdown.",
        "[page:p] filterSelectorGroup[2:selGroup_g] style must be an object.",
        "[page:p] Selector 's00000000000000000000003' is placed in multiple filter locations: filterSelectorGroup "
        "'g' cdIds[0] and filterSelectorGroup 'selGroup_g' cdIds[0]"},
       {}},
      {"layout references",
       "registerPage(rawPage({layoutItems: [{i: 'tab_a', x: 0, y: 0, w: 12, h: 6}, {i: 'tab_a', x: 0, y: 6, w: 12,\n"
       "  h: 6}, {i: 'tab_b', x: 0, y: 12, w: 12, h: 1}, {i: 'areaTitle_x', x: 0, y: 13, w: 12, h: 1},\n"
       "  {i: 'areaTitle_a', x: 0, y: 14, w: 12, h: 1}, {i: 'areaTitle_a', x: 0, y: 15, w: 12, h: 1},\n"
       "  {i: 'cardGroup_x', x: 0, y: 16, w: 12, h: 1}, {i: 'selGroup_x', x: 0, y: 17, w: 12, h: 1},\n"
       "  {i: 'panel_a', x: 0, y: 18, w: 12, h: 1}, {i: 'cardGroup_a', x: 0, y: 19, w: 12, h: 4},\n"
       "  {i: 'cardGroup_a', x: 0, y: 23, w: 12, h: 4}, {i: 'selGroup_a', x: 0, y: 27, w: 12, h: 1},\n"
       "  {i: 'selGroup_a', x: 0, y: 28, w: 12, h: 1}],\n"
       "  tabs: [{tabId: 'tab_a', panelList: [{i: 'panel_a', layout: [{i: 'tab_a', x: 0, y: 0, w: 12, h: 6},\n"
       "    {i: 'areaTitle_x', x: 0, y: 6, w: 12, h: 1}, {i: 'cardGroup_a', x: 0, y: 7, w: 12, h: 1},\n"
       "    {i: 'selGroup_a', x: 0, y: 8, w: 12, h: 1}, {i: 'panel_b', x: 0, y: 9, w: 12, h: 1}]}]}],\n"
       "  areaTitles: [{type: 'areaTitle', areaTitleId: 'areaTitle_a', style: {}}],\n"
       "  cardGroups: [{type: 'cardGroup', cardGroupId: 'cardGroup_a', style: {}, layout: [{i: '__card_1', x: 0, y: 0,\n"
       "    w: 12, h: 4}]}],\n"
       "  selectorGroups: [{type: 'selectorGroup', selectorGroupId: 'selGroup_a', name: 's', style: {},\n"
       "    layout: [{i: S1, x: 0, y: 0, w: 12, h: 1}, {i: '__card_2', x: 0, y: 1, w: 12, h: 1},\n"
       "      {i: 'c00000000000000000000003', x: 0, y: 2, w: 12, h: 1}, {i: '__card_9', x: 0, y: 3, w: 12, h: 1}]}]}));",
       {"[page:p] Tab 'tab_a' is placed in root layout multiple times.",
        "[page:p] root layout item[2] references unknown tab id 'tab_b'",
        "[page:p] root layout item[3] references unknown areaTitle id 'areaTitle_x'",
        "[page:p] root layout item[6] references unknown cardGroup id 'cardGroup_x'",
        "[page:p] root layout item[7] references unknown selectorGroup id 'selGroup_x'",
        "[page:p] root layout item[8] references panel id 'panel_a'. Panel ids cannot be layout items.",
        "[page:p] CardGroup 'cardGroup_a' is placed in root layout multiple times.",
        "[page:p] SelectorGroup 'selGroup_a' is placed in root layout multiple times.",
        "[page:p] tab 'tab_a' panel 'panel_a' layout item[0] references unknown tab id 'tab_a'",
        "[page:p] tab 'tab_a' panel 'panel_a' layout item[1] references unsupported layout component id "
        "'areaTitle_x'",
        "[page:p] tab 'tab_a' panel 'panel_a' layout item[2] references unsupported layout component id "
        "'cardGroup_a'",
        "[page:p] tab 'tab_a' panel 'panel_a' layout item[3] references unsupported layout component id 'selGroup_a'",
        "[page:p] tab 'tab_a' panel 'panel_a' layout item[4] references panel id 'panel_b'. Panel ids cannot be "
        "layout items.",
        "[page:p] selectorGroup 'selGroup_a' layout item[1] references the non-selector card at position 2",
        "[page:p] selectorGroup 'selGroup_a' layout item[2] references non-selector card id "
        "'c00000000000000000000003'",
        "[page:p] selectorGroup 'selGroup_a' layout item[3] references card position 9 but only 6 cards are "
        "registered (positions 0-5)"},
       {}},
      {"geometry follows the grid of the page",
       "registerPage(rawPage({layoutItems: [{i: '__card_0', x: 0, y: 0, w: 13, h: 6},\n"
       "  {i: '__card_1', x: -1, y: 6, w: 0, h: 0}, {i: '__card_2', x: 12, y: 12, w: 1, h: 2}]}));\n"
       "registerPage(rawPage({name: 'q', pgId: 'g00000000000000000000002', layoutSetting: {fineMode: true},\n"
       "  layoutItems: [{i: '__card_3', x: 0, y: 0, w: 13, h: 6}]}));",
       {"[page:p] Layout item of card position 0 has invalid width 13 (must be 1-12)",
        "[page:p] Layout item of card position 1 has invalid width 0 (must be 1-12)",
        "[page:p] Layout item of card position 1 has invalid height 0",
        "[page:p] Layout item of card position 1 has invalid x position -1",
        "[page:p] Layout item of card position 2 has invalid x position 12"},
       {"[page:p] Layout item of card position 0 overflows grid (x=0 + w=13 > 12)",
        "[page:p] Layout item of card position 2 overflows grid (x=12 + w=1 > 12)"}},
      {"visual images of components, new page and page with a base",
       "var images = {\n"
       "  tabs: [{tabId: 'tab_a', style: {tabBgImage: {url: 'https://x', sourceType: 3, renderType: 1},\n"
       "    titleSetting: {icon: 5}}, panelStyle: {panel_a: {bgImage: {sourceType: 1}}},\n"
       "    panelList: [{i: 'panel_a', layout: [{i: '__card_1', x: 0, y: 0, w: 12, h: 6}]}]}],\n"
       "  areaTitles: [{type: 'areaTitle', areaTitleId: 'areaTitle_a', style: {icon: {url: '/x', sourceType: 2,\n"
       "    renderType: 1}}}],\n"
       "  cardGroups: [{type: 'cardGroup', cardGroupId: 'cardGroup_a', style: {titleSetting: {bgImage:\n"
       "    {url: 'https://x', sourceType: 1}}}, layout: [{i: '__card_2', x: 0, y: 0, w: 12, h: 6}]}]};\n"
       "registerPage(rawPage(images));\n"
       "images.name = 'old'; images.basePath = 'b';\n"
       "registerPage(rawPage(images));",
       {"[page:p] tab[0:tab_a] style.tabBgImage.sourceType must be ImageSourceType.OUTSIDE_LINK or "
        "ImageSourceType.LOCAL_IMAGE.",
        "[page:p] tab[0:tab_a] style.titleSetting.icon must resolve to an object.",
        "[page:p] tab[0:tab_a] panel[0:panel_a] panelStyle.bgImage must include url or uploadPath when sourceType "
        "or renderType is configured.",
        "[page:p] tab[0:tab_a] panel[0:panel_a] panelStyle.bgImage.renderType is required when an image is "
        "configured.",
        "[page:p] areaTitle[0:areaTitle_a] style.icon.url must start with /tarnwerk-store/ for "
        "ImageSourceType.LOCAL_IMAGE.",
        "[page:p] cardGroup[0:cardGroup_a] style.titleSetting.bgImage.renderType is required when an image is "
        "configured.",
       },
       {},
       // On the page with a base they are findings naming no stored value,
       // which the host judges as written.
       "page.storedFindings",
       R"([{"message":"[page:old] tab[0:tab_a] style.titleSetting.icon must resolve to an object.","subjects":[]},)"
       R"({"message":"[page:old] areaTitle[0:areaTitle_a] style.icon.url must start with /tarnwerk-store/ for )"
       R"(ImageSourceType.LOCAL_IMAGE.","subjects":[]}])"},
      {"filter layout operations",
       "registerPage(rawPage({filterLayoutOps: [{op: 'set'}, {op: 'add', items: 'x'}, {op: 'insert', items: [S1, 2,\n"
       "  ''], index: -1}, {op: 'remove'}, {op: 'move', selector: S1, index: 1.5}, {op: 'move', selector: S1,\n"
       "  index: 0}, {op: 'Add', items: []}, 7]}));",
       {"[page:p] filterLayoutOps[1].items must be an array.",
        "[page:p] filterLayoutOps[2].items[1] must be a selector or selectorGroup ID string.",
        "[page:p] filterLayoutOps[2].items[2] must be a selector or selectorGroup ID string.",
        "[page:p] filterLayoutOps[2].index must be a non-negative integer.",
        "[page:p] filterLayoutOps[3].selector must be a selector or selectorGroup ID string.",
        "[page:p] filterLayoutOps[4].index must be a non-negative integer.",
        "[page:p] filterLayoutOps[6] has unknown op 'Add'.", "[page:p] filterLayoutOps[7] has unknown op ''."},
       {}},
      {"registerPage takes any value and files it",
       "registerPage(rawPage({tabs: 'x', filterItems: {}, layoutSetting: 'x'}));", {}, {}, "pageCount", "1"},
  });
}

// Numbers are rounded before they are judged: customWidth 1024.6 is stored as 1025, 799.5 becomes
// 800 and passes, and 4096.5 becomes 4097 and is refused. A missing orientation is filled in as
// vertical while printView is true, and a wrong one goes unreported while it is false. A
// single-page width has to be text, so '1200' passes and the number 1200 does not. While width
// adaptation is off, an odd scale type is accepted. The limits of the card border belong to its
// range, so width 10 and radius 20 pass.
TEST(PageChecksTest, DisplaySettingMessages) {
  // A base path changes what becomes of a problem. On a new page the image key opacity is removed
  // with a warning; on a page with a base it stays and nothing is said. Toolbar settings without
  // displayState are refused on a new page and accepted on page u, which has a base. A finding on
  // such a page names the setting and its value, here enabled with 1. In the menu list of page r
  // both zoom entries are refused one by one and the empty text gets its own message, so jump is
  // the one value reported as a duplicate.
  runCases({
      {"print view fills a missing orientation",
       "registerPage(rawPage({layoutSetting: {printView: true}}));", {}, {}, "page.layoutSetting",
       R"({"printView":true,"orientation":"vertical"})"},
      {"export orientations",
       "registerPage(rawPage({layoutSetting: {printView: true, orientation: '1200'}}));\n"
       "registerPage(rawPage({name: 'q', layoutSetting: {printView: true, orientation: 1200}}));\n"
       "registerPage(rawPage({name: 'r', layoutSetting: {printView: true, orientation: '3001'}}));\n"
       "registerPage(rawPage({name: 's', layoutSetting: {printView: false, orientation: 'x'}}));\n"
       "registerPage(rawPage({name: 't', layoutSetting: {printView: 'yes'}}));",
       {"[page:q] layoutSetting.orientation must be ExportOrientation.VERTICAL, ExportOrientation.HORIZONTAL, or a "
        "single-page width between 300 and 3000.",
        "[page:r] layoutSetting.orientation must be ExportOrientation.VERTICAL, ExportOrientation.HORIZONTAL, or a "
        "single-page width between 300 and 3000.",
        "[page:t] layoutSetting.printView must be a boolean."},
       {}},
      {"custom adaptive widths are rounded in place",
       "registerPage(rawPage({layoutSetting: {scale: {enabled: true, type: 'custom', customWidth: 1024.6}}}));",
       {}, {}, "page.layoutSetting", R"({"scale":{"enabled":true,"type":"custom","customWidth":1025}})"},
      {"width adaptation rules",
       "registerPage(rawPage({layoutSetting: {scale: {enabled: true, type: 'custom', customWidth: 799.5}}}));\n"
       "registerPage(rawPage({name: 'q', layoutSetting: {scale: {enabled: true, type: 'custom',\n"
       "  customWidth: 4096.5}}}));\n"
       "registerPage(rawPage({name: 'r', layoutSetting: {scale: {enabled: false, type: 'odd'}}}));\n"
       "registerPage(rawPage({name: 's', layoutSetting: {scale: {enabled: true}}}));\n"
       "registerPage(rawPage({name: 't', layoutSetting: {layoutType: 'responsive', scale: {enabled: true,\n"
       "  type: 'default', defaultWidth: '1440'}}}));\n"
       "registerPage(rawPage({name: 'u', layoutSetting: {scale: {enabled: true, type: 'default',\n"
       "  defaultWidth: 1366}}}));\n"
       "registerPage(rawPage({name: 'v', layoutSetting: {scale: null}}));\n"
       "registerPage(rawPage({name: 'w', layoutSetting: {scale: {enabled: 1}}}));",
       {"[page:q] layoutSetting.scale.customWidth must be between 800 and 4096.",
        "[page:s] layoutSetting.scale.type must be \"custom\" or \"default\" when width adaptive is enabled.",
        "[page:t] width adaptive is not supported when layoutSetting.layoutType is PageLayoutType.RESPONSIVE.",
        "[page:u] layoutSetting.scale.defaultWidth must be one of 1280, 1440, 1680, or 1920.",
        "[page:v] layoutSetting.scale must be an object.", "[page:w] layoutSetting.scale.enabled must be a boolean."},
       {}},
      {"a checked-out page's findings go with the page, naming the setting, for the host to judge",
       "registerPage(rawPage({basePath: 'b', layoutSetting: {layoutType: 'responsive', scale: {enabled: true}}}));\n"
       "registerPage(rawPage({name: 'q', basePath: 'b', layoutSetting: {scale: {enabled: 1}}}));",
       {},
       {},
       "page.storedFindings",
       R"([{"message":"[page:q] layoutSetting.scale.enabled must be a boolean.",)"
       R"("subjects":[{"path":"layoutSetting.scale.enabled","value":1}]}])"},
      {"a new page's background image",
       "registerPage(rawPage({layoutSetting: {page: {background: {image: {url: 'https://x/a.png',\n"
       "  sourceType: 1}}}}}));\n"
       "registerPage(rawPage({name: 'q', layoutSetting: {page: {background: {image: {url: 'https://x/a.png',\n"
       "  sourceType: 1, renderType: 2, opacity: 0.5}}}}}));\n"
       "registerPage(rawPage({name: 'r', layoutSetting: {page: {background: {image: {url: '/files/a.png',\n"
       "  sourceType: 2, renderType: 1}}}}}));\n"
       "registerPage(rawPage({name: 's', basePath: 'b', layoutSetting: {page: {background: {image: {url:\n"
       "  '/files/a.png', sourceType: 3, renderType: 1, opacity: 1}}}}}));",
       {"[page:p] layoutSetting.page.background.image.renderType is required when an image is configured.",
        "[page:r] layoutSetting.page.background.image.url must start with /tarnwerk-store/ when sourceType is "
        "ImageSourceType.LOCAL_IMAGE."},
       {"[page:q] layoutSetting.page.background.image ignored unsupported key: opacity"}, "page.layoutSetting",
       R"({"page":{"background":{"image":{"url":"/files/a.png","sourceType":3,"renderType":1,"opacity":1}}}})"},
      {"...the unsupported key is removed",
       "registerPage(rawPage({layoutSetting: {page: {background: {image: {url: 'https://x/a.png',\n"
       "  sourceType: 1, renderType: 2, opacity: 0.5}}}}}));",
       {}, {"[page:p] layoutSetting.page.background.image ignored unsupported key: opacity"}, "page.layoutSetting",
       R"({"page":{"background":{"image":{"url":"https://x/a.png","sourceType":1,"renderType":2}}}})"},
      {"background image rules",
       "registerPage(rawPage({layoutSetting: {page: {background: {image: {enabled: 1, url: ' ', uploadPath: '',\n"
       "  __tarnvueUploadPath: 'x.png', sourceType: 1, renderType: 9}}}}}));\n"
       "registerPage(rawPage({name: 'q', layoutSetting: {page: {background: {image: {url: 'ftp://x',\n"
       "  sourceType: 1, renderType: 1}}}}}));\n"
       "registerPage(rawPage({name: 'r', layoutSetting: {page: {background: {image: {url: 'https://x',\n"
       "  renderType: 1}}}}}));\n"
       "registerPage(rawPage({name: 's', layoutSetting: {page: 1}}));\n"
       "registerPage(rawPage({name: 't', layoutSetting: {page: {background: []}}}));\n"
       "registerPage(rawPage({name: 'u', layoutSetting: {page: {background: {image: null}}}}));",
       {"[page:p] layoutSetting.page.background.image.enabled must be a boolean.",
        "[page:p] layoutSetting.page.background.image.url must be a non-empty string.",
        "[page:p] layoutSetting.page.background.image.uploadPath must be a non-empty string.",
        "[page:p] layoutSetting.page.background.image.renderType must be ImageRenderType.RATIO, "
        "ImageRenderType.STRETCH, or ImageRenderType.FIT_TO_CONTENT.",
        "[page:p] layoutSetting.page.background.image uploadPath must resolve to ImageSourceType.LOCAL_IMAGE.",
        "[page:q] layoutSetting.page.background.image.url must start with http:// or https:// when sourceType is "
        "ImageSourceType.OUTSIDE_LINK.",
        "[page:r] layoutSetting.page.background.image.sourceType is required when url is configured.",
        "[page:s] layoutSetting.page must be an object.", "[page:t] layoutSetting.page.background must be an object.",
        "[page:u] layoutSetting.page.background.image must be an object."},
       {}},
      {"card toolbar on a new page",
       "registerPage(rawPage({layoutSetting: {toolbarSettings: {hiddenState: 'ALL'}}}));\n"
       "registerPage(rawPage({name: 'q', layoutSetting: {toolbarSettings: {displayState: 'HIDDEN',\n"
       "  hiddenState: 'PARTIAL', hiddenMenus: ['drill', 'drill']}}}));\n"
       "registerPage(rawPage({name: 'r', layoutSetting: {toolbarSettings: {displayState: 'HIDDEN',\n"
       "  hiddenMenus: ['zoom', '', 'zoom', 'jump', 'jump']}}}));\n"
       "registerPage(rawPage({name: 's', layoutSetting: {toolbarSettings: {displayState: 'DEFAULT',\n"
       "  hiddenState: 'ALL', hiddenMenus: ['jump']}}}));\n"
       "registerPage(rawPage({name: 't', layoutSetting: {toolbarSettings: {displayState: 'SHOWN', hiddenState: 'SOME',\n"
       "  hiddenMenus: 'drill'}}}));\n"
       "registerPage(rawPage({name: 'u', basePath: 'b', layoutSetting: {toolbarSettings: {hiddenState: 'ALL',\n"
       "  hiddenMenus: ['zoom']}}}));\n"
       "registerPage(rawPage({name: 'v', layoutSetting: {toolbarSettings: []}}));",
       {"[page:p] layoutSetting.toolbarSettings.displayState is required when hiddenState or hiddenMenus is "
        "configured on a new page.",
        "[page:q] layoutSetting.toolbarSettings.hiddenMenus contains duplicate value 'drill'.",
        "[page:r] layoutSetting.toolbarSettings.hiddenMenus[0] must use a CardToolbarMenu enum value.",
        "[page:r] layoutSetting.toolbarSettings.hiddenMenus[1] must be a non-empty string.",
        "[page:r] layoutSetting.toolbarSettings.hiddenMenus[2] must use a CardToolbarMenu enum value.",
        "[page:r] layoutSetting.toolbarSettings.hiddenMenus contains duplicate value 'jump'.",
        "[page:r] layoutSetting.toolbarSettings.hiddenState is required when displayState is "
        "CardToolbarDisplayState.HIDDEN.",
        "[page:s] layoutSetting.toolbarSettings.hiddenState must be null or omitted when displayState is "
        "CardToolbarDisplayState.DEFAULT.",
        "[page:s] layoutSetting.toolbarSettings.hiddenMenus must be empty or omitted when displayState is "
        "CardToolbarDisplayState.DEFAULT.",
        "[page:s] layoutSetting.toolbarSettings.hiddenMenus must be empty when hiddenState is "
        "CardToolbarHiddenState.ALL.",
        "[page:t] layoutSetting.toolbarSettings.displayState must be CardToolbarDisplayState.DEFAULT or "
        "CardToolbarDisplayState.HIDDEN.",
        "[page:t] layoutSetting.toolbarSettings.hiddenState must be CardToolbarHiddenState.ALL, "
        "CardToolbarHiddenState.PARTIAL, or null.",
        "[page:t] layoutSetting.toolbarSettings.hiddenMenus must be an array.",
        "[page:v] layoutSetting.toolbarSettings must be an object."},
       {}},
      {"compact, card border and shadow, layout type",
       "registerPage(rawPage({layoutSetting: {compact: 1, card: {border: {enabled: 'x', width: 11, color: '',\n"
       "  radius: -1}, boxShadow: {enabled: 0}}, layoutType: 'grid'}}));\n"
       "registerPage(rawPage({name: 'q', layoutSetting: {card: {border: 1, boxShadow: []}, layoutType: null}}));\n"
       "registerPage(rawPage({name: 'r', layoutSetting: {card: 'x', layoutType: PageLayoutType.FLOW}}));\n"
       "registerPage(rawPage({name: 's', layoutSetting: {card: {border: {width: 10, radius: 20}}}}));",
       {"[page:p] layoutSetting.compact must be a boolean.",
        "[page:p] layoutSetting.card.border.enabled must be a boolean.",
        "[page:p] layoutSetting.card.border.width must be a finite number between 1 and 10.",
        "[page:p] layoutSetting.card.border.color must be a non-empty string.",
        "[page:p] layoutSetting.card.border.radius must be a finite number between 0 and 20.",
        "[page:p] layoutSetting.card.boxShadow.enabled must be a boolean.",
        "[page:p] layoutSetting.layoutType must be PageLayoutType.WATERFALL, PageLayoutType.RESPONSIVE, "
        "PageLayoutType.FLOW, or null.",
        "[page:q] layoutSetting.card.border must be an object.", "[page:q] layoutSetting.card.boxShadow must be an object.",
        "[page:r] layoutSetting.card must be an object."},
       {}},
  });
}

// ---- drill paths ----------------------------------------------------------------------------------

TEST(DrillPathTest, RegistrationAndChecks) {
  // Script text of a helper that returns a finished card without calling registerCard(). A drill
  // card reaches the run through registerDrillPath() instead, so it is not one of the layout cards
  // a page refers to by position, and the parent index of a drill path keeps pointing at the
  // fixture's six cards. The text ends with a line break, so a case can continue right after it.
  const std::string drill =
      "function drill(name, id) { return createCard(ChartType.PIE, name).setId(id).bindDataset('ds1')\n"
      "  .addRow(f('Region')).addMetric(f('Sales')).build(); }\n";
  // The Set members tell a given option from a default. For parent 0, a BASIC_BAR,
  // drillWithPageFilters true is dropped with a warning and counts as not given; a refused 'yes'
  // or 'TOP' falls back to the default but counts as given. Parent 9 names no card and is stored
  // without a message. A parent of -1 or 1.5, or an empty card list, stores nothing and leaves the
  // options unchecked. Among drill cards, values that are no build result are left out, while
  // cards with a missing or repeated ID are reported and stay in the list.
  runCases({
      {"a drill path is stored with its options",
       drill + "registerDrillPath(0, [drill('d1', 'd00000000000000000000001'), drill('d2', 'd00000000000000000000002')],\n"
               "  {position: DrillPathPosition.TOP});\n"
               "registerDrillPath(1, [drill('d3', 'd00000000000000000000003')], {drillWithPageFilters: true});\n"
               "registerDrillPath(2, [drill('d4', 'd00000000000000000000004')]);",
       {}, {}, "drillPaths",
       R"([{"parentCardIndex":0,"cards":["d1","d2"],"position":"top","positionSet":true,)"
       R"("drillWithPageFilters":false,"drillWithPageFiltersSet":false},)"
       R"({"parentCardIndex":1,"cards":["d3"],"position":"bottom","positionSet":false,)"
       R"("drillWithPageFilters":true,"drillWithPageFiltersSet":true},)"
       R"({"parentCardIndex":2,"cards":["d4"],"position":"bottom","positionSet":false,)"
       R"("drillWithPageFilters":false,"drillWithPageFiltersSet":false}])"},
      {"drillWithPageFilters is ignored for parents that cannot use it",
       drill + "registerDrillPath(0, [drill('d1', 'd00000000000000000000001')], {drillWithPageFilters: true});\n"
               "registerDrillPath(9, [drill('d2', 'd00000000000000000000002')], {drillWithPageFilters: false});\n"
               "registerDrillPath(3, [drill('d3', 'd00000000000000000000003')], {drillWithPageFilters: 'yes',\n"
               "  position: 'TOP'});",
       {"[drillPath:3] position must be DrillPathPosition.TOP or DrillPathPosition.BOTTOM.",
        "[drillPath:3] drillWithPageFilters must be boolean when provided."},
       {"[drillPath:0] drillWithPageFilters is ignored for parent chart type BASIC_BAR; only SINGLE_VALUE, "
        "SOLID_GAUGE, PROGRESS_BAR, PROGRESS_PIE, KPI_CARD, and LIQUID_GAUGE support it."},
       "drillPaths",
       R"([{"parentCardIndex":0,"cards":["d1"],"position":"bottom","positionSet":false,)"
       R"("drillWithPageFilters":false,"drillWithPageFiltersSet":false},)"
       R"({"parentCardIndex":9,"cards":["d2"],"position":"bottom","positionSet":false,)"
       R"("drillWithPageFilters":false,"drillWithPageFiltersSet":true},)"
       R"({"parentCardIndex":3,"cards":["d3"],"position":"bottom","positionSet":true,)"
       R"("drillWithPageFilters":false,"drillWithPageFiltersSet":true}])"},
      {"a bad parent index stores nothing; an empty card list records only its own error",
       drill + "registerDrillPath(-1, [drill('d1', 'd00000000000000000000001')]);\n"
               "registerDrillPath(0, []);\n"
               "registerDrillPath(1.5, 'x', {position: 'x'});",
       {"[drillPath:-1] parentCardIndex must be a non-negative integer layout card index.",
        "[drillPath:0] drillCards must be a non-empty array of card.build() results.",
        "[drillPath:1.5] parentCardIndex must be a non-negative integer layout card index.",
        "[drillPath:1.5] drillCards must be a non-empty array of card.build() results."},
       {}, "drillPaths", "[]"},
      {"drill cards: build results with their own IDs",
       drill + "var noId = createCard(ChartType.PIE, 'n').bindDataset('ds1').addMetric(f('Sales')).build();\n"
               "registerDrillPath(0, [{name: 'x'}, 'card', noId, drill('dup', 'c00000000000000000000002'),\n"
               "  drill('', 'd00000000000000000000001'), drill('again', 'd00000000000000000000001')]);",
       {"[n] Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to generate one.",
        "[unnamed] Card name is empty",
        "[drillPath:0] drillCards[0] must be a chart card build result.",
        "[drillPath:0] drillCards[1] must be a chart card build result.",
        "[drillPath:0] drillCards[2] Missing .setId() — drill child cards must have explicit IDs.",
        "[drillPath:0] drillCard[3:dup] resource ID 'c00000000000000000000002' is already used by [card:kpi]",
        "[drillPath:0] drillCard[5:again] resource ID 'd00000000000000000000001' is already used by "
        "[drillPath:0] drillCard[4:unnamed]"},
       {}, "drillPaths",
       R"([{"parentCardIndex":0,"cards":["n","dup","","again"],"position":"bottom","positionSet":false,)"
       R"("drillWithPageFilters":false,"drillWithPageFiltersSet":false}])"},
  });
}

}  // namespace
}  // namespace tv::runtime
