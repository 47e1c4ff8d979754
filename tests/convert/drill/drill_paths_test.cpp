// Tests of drill paths: a two-level path (children made by the chart-card
// converter, the parent's drill settings and drillPaths record, the cards
// with a drill action, linkage sources pointing at the children), every
// refusal with its message, the drill settings against what a card script
// set itself, and the page check of the parents.
#include "convert/drill/drill_paths.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/linkage/linkage_test_support.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

using testing::CardSpec;

// The scripts name fields by their display name, while the converted cards hold the fdId. A drill
// card on 'City' is therefore recognised in the first test by "f_city" in its meta.
const char* const kSchema =
    "defineDataset('ds1', [{fdId: 'f_region', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f_city', name: 'City', fdType: 'STRING'}, {fdId: 'f_sales', name: 'Sales', fdType: 'DOUBLE'}],\n"
    "  {displayType: 'MYSQL'});\n";

// The expected refusal messages spell out the first ID in full, so changing kM1 means changing
// those strings too.
const std::string kM1 = "m00000000000000000000001";
const std::string kM2 = "m00000000000000000000002";

// A drill card script: createCard(<type>, <name>).setId(<id>) on City.
std::string drillCard(const std::string& type, const std::string& name, const std::string& id) {
  // An empty id leaves .setId() out of the chain. The chain ends in .build() without registering
  // the card, so the text can be pasted into the array given to registerDrillPath. The name and ID
  // are put between single quotes unescaped and must not contain one.
  return "createCard(ChartType." + type + ", '" + name + "')" + (id.empty() ? "" : ".setId('" + id + "')") +
         ".bindDataset('ds1').addRow(f('City')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build()";
}

// Drill paths registered by a script, resolved against hand-made payloads
// of the layout cards Sales (a1) and Profit (b2).
struct DrillRun {
  runtime::testing::TempProject project;
  std::shared_ptr<runtime::RunResults> results;
  // Adding to a deque's end leaves references to its elements valid, so a reference taken from
  // card() outlives a later push_back.
  std::deque<payload::CardPayload> cards;
  payload::PackagerConfig config;

  // gtest's ASSERT macros cannot be used in a constructor, so a failed run is only recorded here.
  // An empty RunResults then takes the place of the missing one, so that the lines below do not
  // dereference a null pointer.
  explicit DrillRun(const std::string& script) {
    auto r = runtime::RunScripts({project.write("schema.js", kSchema), project.write("card_a.js", script)});
    EXPECT_TRUE(r.ok()) << r.error().message();
    results = r.ok() ? *r : std::make_shared<runtime::RunResults>();
    // The streamed message is evaluated only when the expectation fails, that is when the list has
    // an element 0 to print.
    EXPECT_TRUE(results->ValidationErrors.empty()) << results->ValidationErrors[0];
    // Paths index the run's list unless they carry their own.
    results->LayoutCardIDs = {"a1", "b2"};
    // With the paths' own lists cleared, index 0 means a1 and index 1 means b2. A test that needs
    // a path with its own list has to set it after construction.
    for (auto& path : results->DrillPaths) path->LayoutCardIDs = nullptr;
    cards.push_back(CardSpec("a1", "Sales").chart("BASIC_COLUMN").payload());
    cards.push_back(CardSpec("b2", "Profit").chart("BASIC_COLUMN").payload());
  }
  payload::CardPayload& card(size_t i) { return cards[i]; }
  // The resolver gets pointers into cards, so the settings and drillPaths record it writes on a
  // parent can be read through card() afterwards. The payloads are therefore changed by a call.
  Result<drillResolveResult> resolve() {
    std::vector<payload::CardPayload*> all;
    for (auto& c : cards) all.push_back(&c);
    return resolveDrillPaths(*results, config, all);
  }
};

TEST(DrillPathTest, TwoLevelsBecomeChildCardsOfTheParent) {
  // The clock value 1767225600 is midnight of 2026-01-01 in UTC, so the expected ctime and utime
  // hold only in this zone. The fraction .35 is expected to be written as .3.
  testing::ScopedTimeZone utc("UTC");
  ::setenv("TARNVUE_TEST_FIXED_CLOCK", "1767225600.35", 1);
  // FUNNEL is accepted here because it is the last level. The same chart type ahead of another
  // drill card is refused as an intermediate child in the refusal table.
  DrillRun run("registerDrillPath(0, [" + drillCard("BASIC_BAR", "By city", kM1) + ", " +
               drillCard("FUNNEL", "Funnel", kM2) + "]);\n");
  // The fixed clock is needed only during this call. It is removed before the first ASSERT, which
  // would otherwise leave the test on failure and carry the fixed time into later tests.
  auto out = run.resolve();
  ::unsetenv("TARNVUE_TEST_FIXED_CLOCK");
  ASSERT_TRUE(out.ok()) << out.error().message();

  ASSERT_EQ(out->ChildPayloads.size(), 2u);
  const std::string ids[] = {kM1, kM2};
  for (size_t i = 0; i < 2; ++i) {
    const payload::CardPayload& child = out->ChildPayloads[i];
    EXPECT_EQ(child.Card.CdID, ids[i]);
    EXPECT_EQ(child.Card.CdType, 3);
    // Both levels name the layout card a1 as their parent. The second child does not point at the
    // first one; the order of the levels is held only in the parent's path.
    EXPECT_EQ(child.Card.PID.valueOr(""), "a1");
    EXPECT_FALSE(child.Card.PgID.present());
    EXPECT_NE(child.Card.Meta.valueOr(payload::CardText("")).str().find("\"f_city\""), std::string::npos);
    // The linkage sources point at the children the result holds.
    EXPECT_EQ(out->LinkageSources[i].Payload, &out->ChildPayloads[i]);
    // Sources, child payloads and the path's cards run in parallel: entry i of each belongs to
    // level i. The source refers to the registered card object itself, not to a copy.
    EXPECT_EQ(out->LinkageSources[i].Result, run.results->DrillPaths[0]->Cards[i]);
  }
  // A card gets a drill action when a further level follows it: a1 leads to kM1 and kM1 to kM2.
  // The last level, kM2, leads nowhere and is absent.
  EXPECT_EQ(out->DrillActionCards, (std::set<std::string>{"a1", kM1}));

  const payload::CardPayload& parent = run.card(0);
  // The script gave no position and the card had none, so the default "bottom" is written.
  EXPECT_EQ(parent.Card.Settings.valueOr(payload::CardText("")).str(), R"({"drillPathPosition":"bottom"})");
  ASSERT_TRUE(parent.DrillPaths.hasValue());
  // The path member is a JSON array stored as a string, which is why its quotes are escaped inside
  // the record.
  EXPECT_EQ(json::writeCompact(parent.DrillPaths->toJSON()),
            R"({"domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","cdId":"a1","path":"[\"m00000000000000000000001\",)"
            R"(\"m00000000000000000000002\"]",)"
            R"("ctime":"2026-01-01 00:00:00.3","utime":"2026-01-01 00:00:00.3","id":null})");
  // The other layout card owns no path and must stay without a record.
  EXPECT_FALSE(run.card(1).DrillPaths.hasValue());
}

TEST(DrillPathTest, RunsWithoutPathsGiveNothing) {
  DrillRun run("");
  run.cards.push_back(run.cards[0]);  // a duplicate ID is not examined without paths
  // With a path registered, the same duplicate is refused as "duplicate resource ID a1". Success
  // here pins that a run without paths returns before the IDs are compared.
  auto out = run.resolve();
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->ChildPayloads.empty());
  EXPECT_TRUE(out->DrillActionCards.empty());
}

// Each script has to register without validation errors, because DrillRun expects that. States the
// script does not produce by itself are put into the results or payloads by the case's change.
TEST(DrillPathTest, RefusalsStopTheConversion) {
  const std::string city = drillCard("BASIC_BAR", "By city", kM1);
  struct Case {
    std::string name;
    std::string script;
    std::function<void(DrillRun&)> change;  // may be empty
    // An empty message selects the check of the message's beginning in the loop below; the others
    // are compared in full.
    std::string message;
  };
  const Case cases[] = {
      {"index outside the layout cards", "registerDrillPath(2, [" + city + "]);", nullptr,
       "registerDrillPath(2) parentCardIndex references 2 layout card(s)"},
      {"index outside the path's own list", "registerDrillPath(1, [" + city + "]);",
       [](DrillRun& r) {
         // The path's own list takes precedence even when it is empty. Index 1 would find b2 in
         // the run's list, yet the refusal counts 0 layout cards.
         r.results->DrillPaths[0]->LayoutCardIDs = std::make_shared<const std::vector<std::string>>();
       },
       "registerDrillPath(1) parentCardIndex references 0 layout card(s)"},
      {"one parent, two paths",
       "registerDrillPath(0, [" + city + "]);\nregisterDrillPath(0, [" + drillCard("PIE", "Pie", kM2) + "]);",
       nullptr, "registerDrillPath(0) is duplicated; one parent can only own one drill path"},
      {"empty path", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.results->DrillPaths[0]->Cards.clear(); }, "registerDrillPath(0) drill path is empty"},
      {"metric chart parent", "registerDrillPath(1, [" + city + "]);",
       [](DrillRun& r) { r.card(1).Card.CdType = 13; },
       "registerDrillPath(1) parent must be a visible ordinary chart card, got metric chart"},
      {"parent without payload", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.results->LayoutCardIDs[0] = "zz"; },
       "registerDrillPath(0) parent must be a visible ordinary chart card, got unknown card"},
      {"parent with a parent", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.card(0).Card.PID = std::string("cc"); },
       "registerDrillPath(0) parent must be a visible ordinary chart card, got custom child data view"},
      {"FUNNEL parent", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.card(0) = CardSpec("a1", "Sales").chart("FUNNEL").payload(); },
       "[card:Sales] drill parent: chartType FUNNEL does not support fixed drill"},
      {"parent without row or column fields", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.card(0) = CardSpec("a1", "Sales", R"({"row": [], "column": null})").payload(); },
       "[card:Sales] drill parent: requires at least one row/column field for drill"},
      {"parent with free drill", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) {
         // The meta brings its own row field, so the card passes the check for row or column
         // fields and is refused for its free drill. Its name is empty, so the message labels it
         // by ID, as [card:a1].
         r.card(0) = CardSpec("a1", "").meta(R"({"chartMain": {"zoneData": {"row": [{"fdId": "f"}]},
                                                  "config": {"freeDrillConfig": {"enabled": true}}}})").payload();
       },
       "[card:a1] fixed drill path cannot be combined with freeDrillConfig.enabled"},
      {"unreadable parent settings", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.card(0).Card.setText(r.card(0).Card.Settings, std::string("[1]")); }, ""},
      {"position in upper case", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.results->DrillPaths[0]->Position = "TOP"; },
       R"(registerDrillPath(0) position must be "top" or "bottom")"},
      {"position against the card's own",
       "registerDrillPath(0, [" + city + "], {position: DrillPathPosition.TOP});",
       [](DrillRun& r) { r.card(0).Card.setText(r.card(0).Card.Settings, std::string(R"({"drillPathPosition": "bottom"})")); },
       "[card:Sales] settings.drillPathPosition conflicts with registerDrillPath config"},
      {"page filters against the card's own",
       "registerDrillPath(0, [" + city + "], {drillWithPageFilters: true});",
       [](DrillRun& r) {
         // The parent is swapped for a KPI card because the page filter option is ignored on a
         // column chart, where this conflict would not arise.
         r.card(0) = CardSpec("a1", "Sales", "").chart("KPI_CARD").settings(R"({"drillWithPageFilters": false})")
                         .payload();
       },
       "[card:Sales] settings.drillWithPageFilters conflicts with registerDrillPath config"},
      {"absent drill card", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.results->DrillPaths[0]->Cards[0] = nullptr; }, "registerDrillPath(0) child[0] is nil"},
      {"drill card without ID", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.results->DrillPaths[0]->Cards[0]->CardID = " "; },
       "registerDrillPath(0) child[0] By city must call .setId()"},
      {"drill card with a converted card's ID", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.card(1).Card.CdID = kM1; },
       "registerDrillPath(0) child[0] resource ID m00000000000000000000001 is already used"},
      {"drill card with an earlier drill card's ID",
       "registerDrillPath(0, [" + city + "]);\nregisterDrillPath(1, [" + drillCard("PIE", "Pie", kM2) + "]);",
       [](DrillRun& r) { r.results->DrillPaths[1]->Cards[0]->CardID = kM1; },
       "registerDrillPath(1) child[0] resource ID m00000000000000000000001 is already used"},
      {"two converted cards with one ID", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.card(1).Card.CdID = "a1"; }, "duplicate resource ID a1"},
      {"drill card the converter refuses", "registerDrillPath(0, [" + city + "]);",
       [](DrillRun& r) { r.results->DrillPaths[0]->Cards[0]->ChartType = "NO_SUCH_CHART"; },
       "convert drill child 0 (By city): card \"By city\": unsupported chartType \"NO_SUCH_CHART\"; this tarnvue "
       "version cannot build this card type"},
      {"intermediate FUNNEL",
       "registerDrillPath(0, [" + drillCard("FUNNEL", "Funnel", kM1) + ", " + drillCard("PIE", "Pie", kM2) + "]);",
       nullptr, "[card:Funnel] intermediate drill child: chartType FUNNEL does not support fixed drill"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both the change and the resolver modify the run, so each case starts from a new one.
    DrillRun run(c.script);
    if (c.change) c.change(run);
    auto out = run.resolve();
    ASSERT_FALSE(out.ok());
    if (c.message.empty()) {
      // Only the start is compared, as rfind with position 0 matches nowhere else. The rest of the
      // text is the parser's own wording.
      EXPECT_EQ(out.error().message().rfind("[card:Sales] parse settings: parse settings: ", 0), 0u)
          << out.error().message();
    } else {
      EXPECT_EQ(out.error().message(), c.message);
    }
  }
}

// What the card script set wins unless the path names its own setting.
TEST(DrillPathTest, DrillSettingsMeetTheCardsOwn) {
  struct Case {
    std::string name;
    std::string config;        // registerDrillPath's third argument
    std::string chartType;     // of the parent
    std::string ownSettings;   // the parent's settings before
    std::string want;          // after
  };
  // The wanted texts put drillPathPosition before drillWithPageFilters even where the card had
  // only the latter beforehand, so the keys do not appear in the order in which they were added.
  // In the last case the value "odd" survives, since a column chart's page filter setting is
  // neither checked nor replaced.
  const Case cases[] = {
      {"no position keeps the card's", "{}", "BASIC_COLUMN", R"({"drillPathPosition": "top"})",
       R"({"drillPathPosition":"top"})"},
      {"an explicit equal position", "{position: DrillPathPosition.BOTTOM}", "BASIC_COLUMN",
       R"({"drillPathPosition": "bottom"})", R"({"drillPathPosition":"bottom"})"},
      {"a null setting is replaced", "{position: DrillPathPosition.TOP}", "BASIC_COLUMN",
       R"({"drillPathPosition": null})", R"({"drillPathPosition":"top"})"},
      {"page filters on a KPI card", "{drillWithPageFilters: true}", "KPI_CARD", "",
       R"({"drillPathPosition":"bottom","drillWithPageFilters":true})"},
      {"page filters not given", "{}", "KPI_CARD", "", R"({"drillPathPosition":"bottom"})"},
      {"page filters the card already has", "{}", "KPI_CARD", R"({"drillWithPageFilters": true})",
       R"({"drillPathPosition":"bottom","drillWithPageFilters":true})"},
      {"page filters ignored on a column chart", "{drillWithPageFilters: true}", "BASIC_COLUMN",
       R"({"drillWithPageFilters": "odd"})", R"({"drillPathPosition":"bottom","drillWithPageFilters":"odd"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrillRun run("registerDrillPath(1, [" + drillCard("BASIC_BAR", "By city", kM1) + "], " + c.config + ");");
    // A column chart needs a row or column field to be accepted as a drill parent, while a KPI
    // card is accepted without one.
    CardSpec parent("b2", "Profit", c.chartType == "KPI_CARD" ? "" : testing::kRegionRow);
    parent.chart(c.chartType);
    if (!c.ownSettings.empty()) parent.settings(c.ownSettings);
    // The replacement keeps the ID b2, by which the resolver finds the parent of layout index 1.
    run.card(1) = parent.payload();
    // The script framework drops the option for a parent it knows is not a
    // KPI-like chart; here the parent is unknown to it.
    auto out = run.resolve();
    ASSERT_TRUE(out.ok()) << out.error().message();
    EXPECT_EQ(run.card(1).Card.Settings.valueOr(payload::CardText("")).str(), c.want);
  }
}

TEST(DrillPathTest, SettingHelpers) {
  json::Object s = testing::parseObject(R"({"a": 1, "b": true, "c": "x"})");
  // The last argument says whether the path named the value itself. A stored value of another
  // type, here a number against a string, conflicts even when it did not.
  EXPECT_EQ(setDrillSetting(s, "a", "x", false).message(), "settings.a conflicts with registerDrillPath config");
  EXPECT_FALSE(setDrillSetting(s, "c", "y", false));
  // This conflict also shows that the call before left "x" in place: had it stored "y", the values
  // would now be equal.
  EXPECT_EQ(setDrillSetting(s, "c", "y", true).message(), "settings.c conflicts with registerDrillPath config");
  // An option the path did not give adds no key, even though a value is passed along.
  EXPECT_FALSE(setOptionalDrillSetting(s, "new", true, false));
  EXPECT_EQ(s.find("new"), nullptr);
  EXPECT_FALSE(setOptionalDrillSetting(s, "b", false, false));
  EXPECT_EQ(setOptionalDrillSetting(s, "b", false, true).message(),
            "settings.b conflicts with registerDrillPath config");
  // A stored value that is not a boolean is refused even when the path did not give the option,
  // unlike the differing boolean above.
  EXPECT_EQ(setOptionalDrillSetting(s, "c", true, false).message(),
            "settings.c conflicts with registerDrillPath config");

  runtime::DrillPathResult path;
  EXPECT_EQ(drillPositionConfig(path), (std::pair<std::string, bool>{"bottom", false}));
  path.Position = " top ";
  // The blanks are trimmed, and a position of "top" counts as chosen although PositionSet was not
  // touched.
  EXPECT_EQ(drillPositionConfig(path), (std::pair<std::string, bool>{"top", true}));
  path.Position = "bottom";
  path.PositionSet = true;
  EXPECT_EQ(drillPositionConfig(path), (std::pair<std::string, bool>{"bottom", true}));

  EXPECT_FALSE(supportDrillChartType("  "));
  EXPECT_FALSE(supportDrillChartType("layer_tree_table"));
  EXPECT_TRUE(supportDrillChartType("PIE"));
  // Chart types are matched after trimming and without regard to case.
  EXPECT_TRUE(noColumnSupportDrillChartType(" liquid_gauge "));
  EXPECT_FALSE(hasRowOrColumnFields(CardSpec("a", "a").ds(" ").payload()));
  // A column field alone is enough; the zone needs no row.
  EXPECT_TRUE(hasRowOrColumnFields(CardSpec("a", "a", R"({"column": [{"fdId": "x"}]})").payload()));
  // Meta that cannot be parsed counts as having no free drill rather than giving an error.
  EXPECT_FALSE(hasFreeDrillEnabled(CardSpec("a", "a").meta("{broken").payload()));
  EXPECT_FALSE(validateDrillActionCapability(CardSpec("a", "a", "").chart("KPI_CARD").payload(), "KPI_CARD"));
}

TEST(DrillPathTest, EveryParentSitsOnExactlyOnePage) {
  // The second path's index 7 lies outside the two layout cards. resolve() would refuse it, so
  // this test calls only the page check, which passes over such a path.
  DrillRun run("registerDrillPath(0, [" + drillCard("BASIC_BAR", "By city", kM1) + "]);\n"
               "registerDrillPath(7, [" + drillCard("BASIC_BAR", "By city", kM2) + "]);");
  const auto page = [](const std::string& id, std::set<std::string> cards) {
    return testing::pageOf(id, id, std::move(cards));
  };
  struct Case {
    std::vector<theme::pageLayoutResolution> pages;
    std::string message;
  };
  // Only the pages that hold a1 count. A page with just b2 gives the same message as no page at
  // all, and b2 may sit beside a1 without effect.
  const Case cases[] = {
      {{}, "registerDrillPath(0) parent card a1 is not placed in any page layout"},
      {{page("p1", {"b2"})}, "registerDrillPath(0) parent card a1 is not placed in any page layout"},
      {{page("p1", {"a1"}), page("p2", {"a1", "b2"})},
       "registerDrillPath(0) parent card a1 is used by multiple pages; drill parent must be page-unique"},
      {{page("p1", {"a1"}), page("p2", {"b2"})}, ""},  // the path outside the list is skipped
  };
  for (const Case& c : cases) {
    Error e = validateDrillPageMembership(*run.results, c.pages);
    EXPECT_EQ(e ? e.message() : "", c.message);
  }
}

}  // namespace
}  // namespace tv::convert
