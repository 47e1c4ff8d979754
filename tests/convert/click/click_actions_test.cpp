// Tests of click actions: the interaction code of each managed card from
// what it carries (linkage, a drill action or usable drill path, page
// links on chart types that may jump, data explanation), the cards that are
// left alone, and the sets of sources and managed cards the driver builds.
#include "convert/click/click_actions.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "convert/linkage/linkage_test_support.h"

namespace tv::convert {
namespace {

using testing::CardSpec;

// One card together with how the resolver is told about it, and the settings text expected after
// Apply.
struct Case {
  std::string name;
  CardSpec card;
  // Puts the card's id into the resolver's Managed set. Without that its settings must stay as
  // they are.
  bool managed = true;
  bool drillAction = false;  // in DrillActionCards
  // The whole settings text, so a change to any other key fails the case too. An empty string
  // means that no settings were written.
  std::string want;          // the settings afterwards
};

// The expected codes are 0 for no action, 1 for linkage, 2 for drill, 3 for page links and 6 for
// data explanation. As soon as two of them apply the code is 8, as for linkage with drill or jump
// with explanation.
TEST(ClickActionTest, InteractionCodes) {
  const std::string explain =
      R"({"chartMain": {"zoneData": {"row": []}, "config": {"dataAnalysisConfig": {"enable": true}}}})";
  const std::string pageLinks = R"({"pageLinks": [{"pgId": "p2"}]})";
  // A managed card has its old code replaced: the linkage and drill case starts with 5 and ends
  // with 8. Its settings are written out again in compact form, while the unmanaged case keeps
  // even the blanks of its script text. Linkage depends on asFilter being present and not null, so
  // false still counts, whereas pageLinks must be a non-empty array.
  std::vector<Case> cases = {
      {"nothing", CardSpec("a", "A"), true, false, R"({"interaction":0})"},
      {"linkage", CardSpec("a", "A").settings(R"({"asFilter": {"targetCdIds": ["b"]}})"), true, false,
       R"({"asFilter":{"targetCdIds":["b"]},"interaction":1})"},
      {"linkage given as false", CardSpec("a", "A").settings(R"({"asFilter": false})"), true, false,
       R"({"asFilter":false,"interaction":1})"},
      {"a null asFilter is no linkage", CardSpec("a", "A").settings(R"({"asFilter": null})"), true, false,
       R"({"asFilter":null,"interaction":0})"},
      {"drill action", CardSpec("a", "A"), true, true, R"({"interaction":2})"},
      {"linkage and drill", CardSpec("a", "A").settings(R"({"asFilter": {}, "interaction": 5})"), true, true,
       R"({"asFilter":{},"interaction":8})"},
      {"page links on a WORD_CLOUD", CardSpec("a", "A").chart("WORD_CLOUD").settings(pageLinks), true, false,
       R"({"interaction":3,"pageLinks":[{"pgId":"p2"}]})"},
      {"empty page links", CardSpec("a", "A").chart("WORD_CLOUD").settings(R"({"pageLinks": []})"), true, false,
       R"({"interaction":0,"pageLinks":[]})"},
      {"page links as an object", CardSpec("a", "A").chart("WORD_CLOUD").settings(R"({"pageLinks": {"x": 1}})"),
       true, false, R"({"interaction":0,"pageLinks":{"x":1}})"},
      {"page links on a DETAIL_TABLE", CardSpec("a", "A").chart("DETAIL_TABLE").settings(pageLinks), true, false,
       R"({"interaction":3,"pageLinks":[{"pgId":"p2"}]})"},
      {"page links on a FUNNEL", CardSpec("a", "A").chart("FUNNEL").settings(pageLinks), true, false,
       R"({"interaction":0,"pageLinks":[{"pgId":"p2"}]})"},
      {"data explanation", CardSpec("a", "A").meta(explain), true, false, R"({"interaction":6})"},
      {"data explanation switched off", CardSpec("a", "A").meta(explain).settings(R"({"disableDataExplain": true})"),
       true, false, R"({"disableDataExplain":true,"interaction":0})"},
      {"jump and explanation", CardSpec("a", "A").meta(explain).settings(pageLinks), true, false,
       R"({"interaction":8,"pageLinks":[{"pgId":"p2"}]})"},
      {"a drill child with nothing else", CardSpec("a", "A").type(3).parent("p"), true, false,
       R"({"interaction":0})"},
      {"a DuPont child of the extra linkable set", CardSpec("x", "X").type(0).parent("dp"), true, true,
       R"({"interaction":2})"},
      {"not managed: script settings stay", CardSpec("a", "A").settings(R"({"interaction": 3, "pageLinks": [1]})"),
       false, true, R"({"interaction": 3, "pageLinks": [1]})"},
      {"not a candidate: a text card", CardSpec("a", "A").type(1), true, true, ""},
      {"not a candidate: a data view outside the extra set", CardSpec("v", "V").parent("cc"), true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The resolver holds only a pointer to this payload and changes it in place, so it has to
    // outlive Apply.
    payload::CardPayload card = c.card.payload();
    ClickActionResolver r;
    // The leading null checks that a missing payload is passed over and the card after it is still
    // resolved.
    r.Payloads = {nullptr, &card};
    if (c.managed) r.Managed.insert(card.Card.CdID);
    if (c.drillAction) r.DrillActionCards.insert(card.Card.CdID);
    // This set is the same for every case. It makes the data view x a candidate, while the data
    // view v, which is not in it, is left alone although managed.
    r.ExtraLinkable = {"x"};
    Error e = r.Apply();
    ASSERT_FALSE(e) << e.message();
    EXPECT_EQ(testing::settingsOf(card), c.want);
  }
}

// A usable drill path of its own gives the drill action; one whose card has
// nothing to drill on does not, unless the card is a drill action card.
TEST(ClickActionTest, DrillPathsOfTheCardsOwn) {
  payload::DrillPathPayload path;
  // The path is the raw text of the drill path, and want is the bare interaction code, not a
  // settings text.
  struct Drill {
    std::string name;
    CardSpec card;
    std::string path;
    bool drillAction;
    int64_t want;
  };
  // The two cases with an empty row differ only in the drill action flag, and the code goes from 0
  // to 2. A KPI_CARD drills without any fields, while a FUNNEL gets 0 despite having both fields
  // and a path.
  const Drill cases[] = {
      {"a column chart with rows", CardSpec("a", "A").chart("BASIC_COLUMN"), R"(["c1"])", false, 2},
      {"a blank path", CardSpec("a", "A").chart("BASIC_COLUMN"), "  ", false, 0},
      {"no row or column fields", CardSpec("a", "A", R"({"row": []})").chart("BASIC_COLUMN"), R"(["c1"])", false, 0},
      {"no fields but a drill action card", CardSpec("a", "A", R"({"row": []})").chart("BASIC_COLUMN"), R"(["c1"])",
       true, 2},
      {"a KPI card needs no fields", CardSpec("a", "A", "").chart("KPI_CARD"), R"(["c1"])", false, 2},
      {"a FUNNEL cannot drill", CardSpec("a", "A").chart("FUNNEL"), R"(["c1"])", false, 0},
  };
  for (const Drill& c : cases) {
    SCOPED_TRACE(c.name);
    payload::CardPayload card = c.card.payload();
    path.Path = c.path;
    card.DrillPaths = path;
    ClickActionResolver r;
    if (c.drillAction) r.DrillActionCards.insert("a");
    // Calls the resolver's decision directly, so no managed set is needed. The empty settings
    // object holds no linkage or page links that could turn the drill code into another one.
    EXPECT_EQ(resolveClickAction(r, card, json::Object()), c.want);
  }
  EXPECT_FALSE(hasDrillClickAction(nullptr, "BASIC_COLUMN"));
  // The name is trimmed and compared without regard to case. A blank name matches no type.
  EXPECT_TRUE(supportJumpChartType(" calendar_view "));
  EXPECT_FALSE(supportJumpChartType(" "));
  // Only an array can count as a non-empty slice, so a string with content does not.
  EXPECT_FALSE(isNonEmptySlice(json::Value("x")));
}

TEST(ClickActionTest, UnreadableSettingsStopTheStage) {
  // The settings are a cut-off array, and the card is managed so that the resolver has to read
  // them.
  payload::CardPayload card = CardSpec("a", "").settings("[").payload();
  ClickActionResolver r;
  r.Payloads = {&card};
  r.Managed = {"a"};
  Error e = r.Apply();
  ASSERT_TRUE(e);
  // The prefix is pinned with both of its "parse settings" parts, one from each layer that adds
  // context. The parser's own text after it is left open.
  EXPECT_EQ(e.message().rfind("[card:a] parse settings: parse settings: ", 0), 0u) << e.message();
}

// The driver's sources: one per chart card, then the further ones; attached
// cards only with link targets and a payload; the managed set joins drill
// cards and the payloads of sources with link targets.
TEST(ClickActionTest, SourcesAndManagedCards) {
  runtime::RunResults results;
  // Card A has no link targets and B points at card a. Both become sources, but only B may become
  // managed through its links.
  results.Cards = {testing::linkingResult("A", "[]"), testing::linkingResult("B", R"([{"cardId": "a"}])")};
  // Attached cards carry their link targets in the raw JSON object, so the helper parses them into
  // Raw.
  auto attached = [](const std::string& id, const std::string& links) {
    auto a = std::make_shared<runtime::AttachedCardResult>();
    a->CardID = id;
    a->Name = "attached " + id;
    a->Raw = testing::parseObject(R"({"linkTargets": )" + links + "}");
    return a;
  };
  // x has a target, y has an empty list, and z has a target but will get no payload. Only x meets
  // both conditions.
  results.AttachedCards = {attached("x", R"([{"cardIndex": 1, "fields": []}])"), attached("y", "[]"),
                           attached("z", R"([{"cardId": "a"}])")};
  // The checks below identify payloads by address. A deque does not move its elements when it
  // grows at the end, so such pointers stay valid.
  std::deque<payload::CardPayload> cards;
  for (const char* id : {"a", "b", "x", "y"}) cards.push_back(CardSpec(id, id).payload());
  // Payloads are matched to attached cards by position, so a list shorter than the cards leaves z
  // without one.
  std::vector<LinkageSource> fromAttached =
      collectAttachedLinkageSources(results, {&cards[2], &cards[3]});  // z has no payload
  ASSERT_EQ(fromAttached.size(), 1u);
  EXPECT_EQ(fromAttached[0].Payload, &cards[2]);
  // The source's result must carry the attached card's id, name and link targets, because later
  // steps read it like a chart card's result.
  EXPECT_EQ(fromAttached[0].Result->CardID, "x");
  EXPECT_EQ(fromAttached[0].Result->Name, "attached x");
  EXPECT_TRUE(hasLinkTargets(fromAttached[0].Result));

  std::vector<LinkageSource> sources = collectLinkageSources(results, {&cards[0], &cards[1]}, fromAttached);
  ASSERT_EQ(sources.size(), 3u);
  EXPECT_EQ(sources[0].Payload, &cards[0]);
  EXPECT_EQ(sources[1].Payload, &cards[1]);
  EXPECT_EQ(sources[2].Payload, &cards[2]);

  drillResolveResult drill;
  drill.DrillActionCards = {"parent"};
  drill.ChildPayloads.push_back(CardSpec("last child", "").payload());
  // b and x come from sources with link targets, parent from the drill action cards and "last
  // child" from the child payloads. Card a is a source as well but has no targets, so it stays
  // out.
  EXPECT_EQ(collectManagedClickActionCards(&drill, sources),
            (std::set<std::string>{"b", "last child", "parent", "x"}));
  // A null drill result adds nothing, and the cards with link targets are still collected.
  EXPECT_EQ(collectManagedClickActionCards(nullptr, sources), (std::set<std::string>{"b", "x"}));
}

}  // namespace
}  // namespace tv::convert
