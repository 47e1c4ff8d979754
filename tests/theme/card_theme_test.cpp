// Tests of card themes: KPI background rotation per page, cards that do not
// follow the theme, what a script set wins, the chart-property table for a
// few chart types, selectors, page scoping and the accessors.
#include "theme/card_theme.h"

#include <gtest/gtest.h>

#include "payload/code_tables.h"
#include "theme/design.h"
#include "theme/page_theme.h"

namespace tv::theme {
namespace {

// Applies themes to small hand-built cards and compares the settings and meta texts that result. A
// test builds cards and a theme from inline JSON, passes pointers to the cards because they are
// changed in place, then reads them back decoded or as exact text. applyCardTheme gives one theme
// to a whole list, while applyCardThemesByPage first chooses a theme for each card from the pages,
// the attached cards and a checkout theme. Both return an Error that tests true on failure, so
// ASSERT_FALSE means success.
payload::CardPayload card(const std::string& id, int64_t cdType, const std::string& chartType,
                          const std::optional<std::string>& settings = std::nullopt,
                          const std::optional<std::string>& meta = std::nullopt) {
  payload::CardPayload p;
  p.Card.CdID = id;
  p.Card.Name = "card " + id;
  p.Card.CdType = cdType;
  if (!chartType.empty()) p.Card.ChartType = *payload::chartTypeCodes().code(chartType);
  if (settings) p.Card.setText(p.Card.Settings, *settings);
  if (meta) p.Card.setText(p.Card.Meta, *meta);
  return p;
}

// The text must be a complete JSON array of key and value items; the parse result is used
// unchecked.
Resolved themeWith(const std::string& items) {
  Resolved r;
  r.meta.ThemeID = "t";
  r.Source = "preference";
  r.ThemeSettings = json::parse(items)->asArray();
  return r;
}

// Two items joined by a comma but without the array brackets, so that a test can append further
// items before closing the array.
const std::string kImages =
    R"({"key":"kpiCardBgTemplateList","value":[{"url":"A"},{"url":"B"}]},{"key":"kpiCardSetting","value":{"bg":"x"}})";

// Returns "-" when the card has no bgSettings at all. Settings must be readable JSON, and
// bgSettings, when there, must hold bgImage.url, because neither is checked.
std::string bgURL(const payload::CardPayload& p) {
  json::Object settings = *cardSettingsMap(p);
  const json::Value* bg = settings.find("bgSettings");
  if (bg == nullptr) return "-";
  return bg->get("bgImage")->get("url")->asString();
}

// The pointers refer to the vector's own elements, so the vector must not grow or be destroyed
// while the list is in use.
std::vector<payload::CardPayload*> ptrs(std::vector<payload::CardPayload>& cards) {
  std::vector<payload::CardPayload*> out;
  for (auto& c : cards) out.push_back(&c);
  return out;
}

TEST(CardTheme, KPIBackgroundsRotatePerPage) {
  Resolved theme = themeWith("[" + kImages + "]");
  std::vector<payload::CardPayload> cards = {
      card("k1", 0, "KPI_CARD"),
      card("off", 0, "KPI_CARD", R"({"themeSettings":{"editFollowTheme":false}})"),
      card("k2", 0, "KPI_CARD"),
      card("k3", 0, "KPI_CARD", R"({"bgSettings":{"bgImage":{"url":"mine"}}})"),
      card("k4", 0, "KPI_CARD"),
      card("n1", 0, "KPI_CARD"),
  };
  std::vector<pageLayoutResolution> pages = {
      {"p1", "One", {"k1", "off", "k2", "k3", "k4"}, theme},
      {"p2", "Two", {"n1"}, theme},
  };
  // With two images, k1 takes number 0 (A) and k2 number 1 (B). Card k3 uses up number 2 though it
  // keeps its own image, so k4 has number 3 and 3 % 2 gives B. Had "off" been counted, k2 would
  // have got A; had k3 not been, k4 would have.
  ASSERT_FALSE(applyCardThemesByPage(ptrs(cards), pages, {}, std::nullopt, false));
  EXPECT_EQ(bgURL(cards[0]), "A");
  EXPECT_EQ(bgURL(cards[1]), "-");  // does not follow the theme, takes no image
  EXPECT_EQ(cards[1].Card.Meta.hasValue(), false);
  EXPECT_EQ(bgURL(cards[2]), "B");
  EXPECT_EQ(bgURL(cards[3]), "mine");  // kept, and the counter still advances
  EXPECT_EQ(bgURL(cards[4]), "B");
  EXPECT_EQ(bgURL(cards[5]), "A");  // next page starts again
  json::Object s = *cardSettingsMap(cards[3]);
  // The card's own URL stays, but showImage is still added beside it: filling works member by
  // member, not on bgSettings as a whole.
  EXPECT_EQ(json::writeCompact(*s.find("bgSettings")), R"({"bgImage":{"url":"mine"},"showImage":true})");
  // This value comes from the theme's kpiCardSetting, whose members land at the top level of the
  // card's settings.
  EXPECT_EQ(s.find("bg")->asString(), "x");
  json::Object k2 = *cardSettingsMap(cards[2]);
  EXPECT_EQ(k2.find("bgSettings")->get("showImage")->asBool(), true);
}

TEST(CardTheme, KPIPropsAreFilledAndNormalised) {
  Resolved fb = Fallback();
  // The directory is one that should not exist, so the values checked below come from the fallback
  // theme and not from files of a project.
  Resolved theme = *ApplyToTheme("/nonexistent-dir", &fb, nullptr);
  // The number n exceeds the signed 64-bit range and a double cannot hold all its digits, so it
  // survives only if numbers keep their source text through the rewrite.
  std::vector<payload::CardPayload> cards = {
      card("k", 0, "KPI_CARD", std::nullopt,
           R"({"chartMain":{"props":{"secondKpiSetting":{"layout":"style3","position":"mr"},"n":12345678901234567890}}})")};
  ASSERT_FALSE(applyCardTheme(ptrs(cards), theme));
  json::Object meta = *cardMetaMap(cards[0]);
  const json::Value* props = meta.find("chartMain")->get("props");
  // The script's layout and position win; the theme's compare alignments
  // are brought into what position mr exposes.
  const json::Value* second = props->get("secondKpiSetting");
  EXPECT_EQ(second->get("layout")->asString(), "style3");
  EXPECT_EQ(second->get("position")->asString(), "mr");
  EXPECT_EQ(second->get("mainCompareAlignment")->asString(), "center");
  EXPECT_EQ(second->get("valueAlign")->asString(), "follow");
  // The card gives no mainKpiSetting, so this whole branch has to come from the theme.
  EXPECT_EQ(props->get("mainKpiSetting")->get("value")->get("family")->asString(), "DIN");
  // Values the theme does not touch keep their exact text.
  EXPECT_NE(cards[0].Card.Meta->str().find("12345678901234567890"), std::string::npos);
}

TEST(CardTheme, ChartPropsByChartType) {
  Resolved theme = themeWith(
      R"([{"key":"mainAxis","value":{"labelColor":"#111","titleFontSize":14,"other":1}},)"
      R"({"key":"categoryAxis","value":{"labelFontSize":9}},)"
      R"({"key":"themeColor","value":{"tcId":"T","themeColors":["#1"]}},)"
      R"({"key":"dataLabels","value":{"fontSize":10}},{"key":"pieDataLabels","value":{"fontSize":12}},)"
      R"({"key":"chartLegend","value":{"color":"#222","position":"top"}},)"
      R"({"key":"cardBackground","value":{"backgroundColor":"#fff"}},{"key":"cardTitle","value":{"showTitle":true}},)"
      R"({"key":"table","value":{"headerStyle":{"bold":true}}},{"key":"tableGrandTotal","value":{"gt":1}},)"
      R"({"key":"solidGaugeSetting","value":{"up":"red"}}])");
  // Each card exercises a different rule: axes partly set by the script, a colour choice of its
  // own, a blank colour ID, a pivot table, a gauge whose setting is not an object, and a card
  // without a chart type.
  std::vector<payload::CardPayload> cards = {
      card("col", 0, "BASIC_COLUMN", std::nullopt, R"({"chartMain":{"props":{"axes":{"mainAxis":{"min":0}}}}})"),
      card("pie", 0, "PIE", std::nullopt, R"({"chartMain":{"props":{"themeColor":{"tcId":"c1"}}}})"),
      card("blank", 0, "BASIC_LINE", std::nullopt, R"({"chartMain":{"props":{"themeColor":{"tcId":"  "}}}})"),
      card("pivot", 3, "PIVOT_TABLE"),
      card("gauge", 13, "SOLID_GAUGE", std::nullopt, R"({"chartMain":{"props":{"solidGaugeSetting":"mine"}}})"),
      card("none", 0, ""),
  };
  ASSERT_FALSE(applyCardTheme(ptrs(cards), theme));
  auto props = [&](size_t i) { return json::writeCompact(*cardMetaMap(cards[i])->find("chartMain")->get("props")); };
  // The card's min of 0 wins over the default empty text, and the theme gives labelColor and
  // titleFontSize 14; other axis members are defaults, such as labelFontSize 11. The theme's axis
  // member "other" and the legend's "position" are not carried over. Data labels sit under
  // "metric" for this chart type. Members appear in name order, not in the order the theme lists
  // them.
  EXPECT_EQ(props(0),
            R"({"axes":{"categoryAxis":{"autoExtremes":true,"autoTickInterval":true,"distance":"","labelColor":"default",)"
            R"("labelFontSize":9,"max":"","min":"","minorTickPosition":null,"showGridLine":true,"showTitle":false,)"
            R"("tickInterval":null,"tickPosition":null,"title":null,"titleColor":"default","titleFontSize":12,)"
            R"("unit":null,"visible":true},"mainAxis":{"autoExtremes":true,"autoTickInterval":true,"distance":"",)"
            R"("labelColor":"#111","labelFontSize":11,"max":"","min":0,"minorTickPosition":null,"showGridLine":true,)"
            R"("showTitle":false,"tickInterval":null,"tickPosition":null,"title":null,"titleColor":"default",)"
            R"("titleFontSize":14,"unit":null,"visible":true}},"chartLegend":{"color":"#222"},)"
            R"("dataLabels":{"metric":{"fontSize":10}},"themeColor":{"tcId":"T","themeColors":["#1"]}})");
  // A pie takes its labels from pieDataLabels (size 12, not 10) and without the "metric" level.
  // Its own tcId blocks the theme's colours entirely, so no themeColors are mixed in.
  EXPECT_EQ(props(1), R"({"chartLegend":{"color":"#222"},"dataLabels":{"fontSize":12},"themeColor":{"tcId":"c1"}})");
  // A tcId of only spaces does not count as a choice: the theme's colours are filled in, while the
  // blank text itself stays as the script wrote it.
  EXPECT_NE(props(2).find(R"("themeColor":{"tcId":"  ","themeColors":["#1"]})"), std::string::npos) << props(2);
  // The members of table and tableGrandTotal are merged straight into props, without a level named
  // after either key.
  EXPECT_EQ(props(3), R"({"gt":1,"headerStyle":{"bold":true}})");
  // The script's plain string is kept even though the theme offers an object under the same key.
  EXPECT_EQ(props(4), R"({"solidGaugeSetting":"mine"})");
  EXPECT_EQ(props(5), "{}");
  // Chart cards take background and title into their settings.
  EXPECT_EQ(cards[0].Card.Settings->str(), R"({"backgroundColor":"#fff","showTitle":true})");
  // A card without meta still gets the props path.
  EXPECT_EQ(cards[5].Card.Meta->str(), R"({"chartMain":{"props":{}}})");
}

TEST(CardTheme, SelectorsTextCardsAndSettingsLeftAbsent) {
  // The theme's display value conflicts with the selector's own c of 2, so the test shows which
  // one wins.
  Resolved theme = themeWith(R"([{"key":"selectorSetting","value":{"bg":"s"}},{"key":"selectorDisplay","value":{"c":1}}])");
  std::vector<payload::CardPayload> cards = {
      card("sel", 6, "SELECT", std::nullopt, R"({"display":{"c":2}})"),
      card("text", 1, "", R"(not json)"),
      card("chart", 0, "BASIC_COLUMN"),
  };
  ASSERT_FALSE(applyCardTheme(ptrs(cards), theme));
  EXPECT_EQ(cards[0].Card.Settings->str(), R"({"bg":"s"})");
  // The script's value 2 stays; the theme's 1 would only fill a gap.
  EXPECT_EQ(cards[0].Card.Meta->str(), R"({"display":{"c":2}})");
  EXPECT_EQ(cards[1].Card.Settings->str(), "not json");  // never read
  EXPECT_FALSE(cards[2].Card.Settings.present());  // nothing filled: stays absent
}

// Enough cards that the themes are applied on worker threads: the
// backgrounds still rotate in card order, KPI and single-value cards each
// counting among their own kind, cards off the theme not counted, and of
// two broken cards the first in order is named.
TEST(CardTheme, ManyCardsKeepTheOrderOfTheirKind) {
  Resolved theme = themeWith(
      "[" + kImages +
      R"(,{"key":"singleValueBgTemplateList","value":[{"url":"S1"},{"url":"S2"},{"url":"S3"}]},)"
      R"({"key":"singleValueCardSetting","value":{"bg":"y"}}])");
  std::vector<payload::CardPayload> cards;
  std::vector<std::string> expected;
  // Separate counters mirror the rule under test: each advances only in the branch of its own
  // kind, so neither pies nor cards off the theme shift the images.
  int kpi = 0, single = 0;
  for (int i = 0; i < 120; ++i) {
    const std::string id = "c" + std::to_string(i);
    // Tested before the kinds, so it also takes indexes that would otherwise be single-value
    // cards, such as 3. The start of the list is therefore S1, A, -, -, B, -, S2, A, -, S3.
    if (i % 7 == 3) {
      cards.push_back(card(id, 0, "KPI_CARD", R"({"themeSettings":{"editFollowTheme":false}})"));
      expected.push_back("-");
    } else if (i % 3 == 0) {
      cards.push_back(card(id, 0, "SINGLE_VALUE"));
      expected.push_back(std::string("S") + std::to_string(1 + single++ % 3));
    } else if (i % 3 == 1) {
      cards.push_back(card(id, 0, "KPI_CARD"));
      expected.push_back(kpi++ % 2 == 0 ? "A" : "B");
    } else {
      cards.push_back(card(id, 0, "PIE"));
      expected.push_back("-");
    }
  }
  ASSERT_FALSE(applyCardTheme(ptrs(cards), theme));
  for (size_t i = 0; i < cards.size(); ++i) EXPECT_EQ(bgURL(cards[i]), expected[i]) << cards[i].Card.CdID;

  // The later card is broken in its settings and the earlier one in its meta. The error must name
  // c40 whichever of the two is met first.
  cards[90].Card.setText(cards[90].Card.Settings, std::string("{"));
  cards[40].Card.setText(cards[40].Card.Meta, std::string("["));
  Error e = applyCardTheme(ptrs(cards), theme);
  ASSERT_TRUE(e);
  // The word "card" appears twice because the message's own prefix is followed by the card's name,
  // which the helper builds as "card " plus the ID.
  EXPECT_EQ(e.message().rfind("card card c40 (c40): parse meta: ", 0), 0u) << e.message();
}

TEST(CardTheme, BrokenCardJSONNamesTheCard) {
  // The theme has no items, so the errors below show that the card's texts are decoded even when
  // there is nothing to fill in.
  Resolved theme = themeWith("[]");
  struct Case {
    payload::CardPayload card;
    std::string error;
  };
  // A settings failure is labelled plain "card" even for the selector c. A meta failure is
  // labelled by kind: "metric chart card" for type 13 and "selector card" for type 6. Case c is
  // valid JSON but an array, which is refused like broken text.
  for (Case& c : std::vector<Case>{
           {card("a", 0, "PIE", std::string("{")), "card card a (a): parse settings: "},
           {card("b", 13, "PIE", std::nullopt, std::string("[")), "metric chart card b (b): parse meta: "},
           {card("c", 6, "SELECT", std::string("[1]")), "card card c (c): parse settings: "},
           {card("d", 6, "SELECT", std::nullopt, std::string("x")), "selector card d (d): parse meta: "},
       }) {
    std::vector<payload::CardPayload*> list = {&c.card};
    Error e = applyCardTheme(list, theme);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.message().substr(0, c.error.size()), c.error) << e.message();
  }
  std::vector<payload::CardPayload> cards = {card("a", 0, "PIE", std::string("{"))};
  std::vector<pageLayoutResolution> pages = {{"p", "Home", {"a"}, theme}};
  // Applied by page, the same card error gains the page's name in front, here "Home".
  EXPECT_EQ(applyCardThemesByPage(ptrs(cards), pages, {}, std::nullopt, false).message().rfind("page Home: card ", 0),
            0u);
}

TEST(CardTheme, PageScoping) {
  // Both themes fill the same member t with different texts, so the title of a card tells which
  // theme reached it.
  Resolved pageTheme = themeWith(R"([{"key":"cardTitle","value":{"t":"page"}}])");
  Resolved checkout = themeWith(R"([{"key":"cardTitle","value":{"t":"checkout"}}])");
  // A card without settings gives "-", which stands for no theme applied.
  auto title = [](const payload::CardPayload& p) {
    return p.Card.Settings.hasValue() ? cardSettingsMap(p)->find("t")->asString() : std::string("-");
  };
  {
    std::vector<payload::CardPayload> cards = {card("on", 0, "PIE"), card("off", 0, "PIE"), card("att", 0, "PIE")};
    std::vector<pageLayoutResolution> pages = {{"p", "P", {"on", "att"}, pageTheme}};
    std::vector<payload::CardPayload*> list = ptrs(cards);
    // A null pointer in the list must be skipped and not dereferenced.
    list.push_back(nullptr);
    // The last argument is false although there is one page in the list, so the flag and not the
    // number of pages decides whether the unplaced card takes the page's theme. Here it gets the
    // checkout theme.
    ASSERT_FALSE(applyCardThemesByPage(list, pages, {"att"}, checkout, false));
    EXPECT_EQ(title(cards[0]), "page");
    EXPECT_EQ(title(cards[1]), "checkout");
    EXPECT_EQ(title(cards[2]), "-");  // attached cards are never themed
  }
  {
    // Exactly one page: placed or not, every card takes that page's theme.
    std::vector<payload::CardPayload> cards = {card("on", 0, "PIE"), card("off", 0, "PIE")};
    std::vector<pageLayoutResolution> pages = {{"p", "P", {"on"}, pageTheme}};
    ASSERT_FALSE(applyCardThemesByPage(ptrs(cards), pages, {}, checkout, true));
    EXPECT_EQ(title(cards[1]), "page");
  }
  {
    // A page without a card theme leaves its cards alone.
    std::vector<payload::CardPayload> cards = {card("on", 0, "PIE")};
    std::vector<pageLayoutResolution> pages = {{"p", "P", {"on"}, std::nullopt}};
    // The checkout theme is on offer but is not a fallback here: a placed card whose page has no
    // theme stays untouched.
    ASSERT_FALSE(applyCardThemesByPage(ptrs(cards), pages, {}, checkout, false));
    EXPECT_EQ(title(cards[0]), "-");
  }
  {
    // No page: every card gets the checkout theme.
    std::vector<payload::CardPayload> cards = {card("a", 0, "PIE")};
    ASSERT_FALSE(applyCardThemesByPage(ptrs(cards), {}, {}, checkout, false));
    EXPECT_EQ(title(cards[0]), "checkout");
  }
}

TEST(CardTheme, Accessors) {
  payload::CardPayload p = card("s", 6, "SELECT", R"({"asFilter":{"targetCdIds":["a","",3,"b"]}})");
  // The empty string and the number 3 are dropped from the list without an error, and the order of
  // the remaining IDs is kept.
  EXPECT_EQ(selectorAsFilterTargetIDs(p), (std::vector<std::string>{"a", "b"}));
  // A JSON null and, further down, an empty text both read as an empty object rather than as a
  // parse failure.
  p.Card.setText(p.Card.Settings, "null");
  EXPECT_TRUE(cardSettingsMap(p)->empty());
  EXPECT_TRUE(selectorAsFilterTargetIDs(p).empty());
  p.Card.setText(p.Card.Settings, "");
  EXPECT_TRUE(cardSettingsMap(p)->empty());
  ASSERT_FALSE(setCardSettings(p, json::Object()));
  // Setting an empty object leaves an empty settings text as it was, whereas the same call for
  // meta writes "{}".
  EXPECT_EQ(p.Card.Settings->str(), "");
  ASSERT_FALSE(setCardMeta(p, json::Object()));
  EXPECT_EQ(p.Card.Meta->str(), "{}");
  json::Object o;
  json::Object& made = ensureNestedMap(o, "a.b");
  // The returned reference points into o, so a value set through it appears in o under a.b.
  made.set("x", 1);
  o.set("c", 2);
  // c holds the number 2, which cannot contain d, so it is replaced by an object and the number is
  // lost.
  json::Object& again = ensureNestedMap(o, "c.d");
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(json::writeCompact(json::Value(o)), R"({"a":{"b":{"x":1}},"c":{"d":{}}})");
}

}  // namespace
}  // namespace tv::theme
