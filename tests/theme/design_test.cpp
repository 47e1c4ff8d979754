// Tests of design rules: the built-in rule on the built-in theme, project
// rules of each family (title visibility, title style, single value, KPI
// layouts, themePatch), the warnings and the errors that stop a build, and
// rebasing the rules onto another theme.
#include "theme/design.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "runtime/project_fixture.h"
#include "theme/page_theme.h"

namespace tv::theme {
namespace {

using runtime::testing::TempProject;

std::string item(const Resolved& t, std::string_view key) {
  const json::Value* v = themeItemValue(&t, key);
  return v != nullptr ? json::writeCompact(*v) : "<none>";
}

struct Applied {
  Result<Resolved> theme;
  // Holds everything written to the warning stream, each warning ending in a line break. An empty
  // text means the rule was applied silently.
  std::string warnings;
};

// Runs ApplyToTheme in a temporary project and collects both of its outputs. The project is gone
// once this returns, so the tests look only at the returned theme and warnings. A null theme
// selects the built-in one.
Applied applyRule(const std::string& rule, const Resolved* theme = nullptr) {
  TempProject p;
  // An empty text means that no design-rule.json is written at all, which leaves the built-in rule
  // alone in force. It does not stand for an empty file.
  if (!rule.empty()) p.write("design-rule.json", rule);
  std::ostringstream w;
  Result<Resolved> r = ApplyToTheme(p.root(), theme, &w);
  return {std::move(r), w.str()};
}

TEST(DesignRules, BuiltInRuleOnTheBuiltInTheme) {
  Applied a = applyRule("");
  ASSERT_TRUE(a.theme.ok()) << a.theme.error().message();
  EXPECT_EQ(a.warnings, "");
  const Resolved& t = *a.theme;
  EXPECT_TRUE(t.IsFallback());
  // The whole object is compared, so a member that is lost or added anywhere in the setting fails
  // the test. The keys are in sorted order because the writer puts them out that way.
  EXPECT_EQ(item(t, "singleValueSetting"),
            R"({"alignment":"center","compareStyle":{"color":"#FFFFFF","size":12},)"
            R"("fontStyle":{"bold":true,"color":"#FFFFFF","family":"DIN","size":32},)"
            R"("icon":{"color":"#FFFFFF","show":false},"kpiAlignment":"center",)"
            R"("labelPosition":"mt","labelStyle":{"color":"#FFFFFF","show":true,"size":14}})");
  const json::Value* card = themeItemValue(&t, "cardTitle");
  // cardTitle shows its title while kpiCardSetting hides it. TitleRules relies on this starting
  // point when it swaps the two values.
  EXPECT_EQ(json::writeCompact(*card->get("showTitle")), "true");
  EXPECT_EQ(json::writeCompact(*themeItemValue(&t, "kpiCardSetting")->get("showTitle")), "false");
  // The layout keys stand beside label and value styles in one object, so applying the rule must
  // not replace the setting as a whole.
  EXPECT_EQ(json::writeCompact(*themeItemValue(&t, "kpiSetting")->get("secondKpiSetting")),
            R"({"label":{"color":"#FFFFFF","size":12},"labelPosition":"cl","layout":"classic",)"
            R"("mainCompareAlignment":"left","maxPerLine":1,"position":"mb","showDividingLine":false,)"
            R"("value":{"color":"#FFFFFF","size":14},"valueAlign":"both_ends"})");
  // The check is fatal because the next line dereferences the patch.
  ASSERT_TRUE(t.DesignRulePatch);
  // The patch has no meta entry, and accordingly PageMetaPatch stays unset. ThemePatch covers the
  // opposite case.
  EXPECT_EQ(t.DesignRulePatch->find("meta"), nullptr);
  EXPECT_FALSE(t.PageMetaPatch);
}

TEST(DesignRules, ErrorsThatStopTheBuild) {
  struct Case {
    std::string rule;
    std::string error;
  };
  // A missing schemaVer counts as 0 and is refused as an unsupported version, but the text "1" is
  // a wrong type and fails as a parse error. So does a cardDefaults that is a number, unlike the
  // unsuitable values deeper in the rule, which only cause warnings in the tests below.
  for (const Case& c : std::vector<Case>{
           {R"({"schemaVer": 2})", "design-rule.json: unsupported schemaVer 2 (expected 1)"},
           {R"({})", "design-rule.json: unsupported schemaVer 0 (expected 1)"},
           {R"({"schemaVer": 1, "cardDefaults": 3})", "parse design-rule.json: "},
           {R"({"schemaVer": "1"})", "parse design-rule.json: "},
           {R"([1])", "parse design-rule.json: "},
           {R"({"schemaVer": 1,)", "parse design-rule.json: "},
       }) {
    Applied a = applyRule(c.rule);
    // A fatal check, since error() is read next and has a meaning only for a failed result.
    ASSERT_FALSE(a.theme.ok()) << c.rule;
    // Only the beginning is compared, as long as the expected text. For the parse errors this
    // leaves the detail after the colon open; the full message is printed on a mismatch.
    EXPECT_EQ(a.theme.error().message().substr(0, c.error.size()), c.error) << a.theme.error().message();
  }
}

TEST(DesignRules, TitleRules) {
  // A plain boolean showTitle is ignored silently.
  Applied plain = applyRule(R"({"schemaVer":1,"cardDefaults":{"title":{"showTitle":false}}})");
  ASSERT_TRUE(plain.theme.ok());
  EXPECT_EQ(plain.warnings, "");
  EXPECT_EQ(json::writeCompact(*themeItemValue(&*plain.theme, "cardTitle")->get("showTitle")), "true");

  // The object form is the one that is read, so a default of the wrong type is reported with the
  // value written. The build goes on.
  Applied bad = applyRule(R"({"schemaVer":1,"cardDefaults":{"title":{"showTitle":{"default":"yes"}}}})");
  ASSERT_TRUE(bad.theme.ok());
  EXPECT_EQ(bad.warnings,
            "⚠ design rule: cardDefaults.title.showTitle.default \"yes\" ignored; it takes true or false\n");

  Applied style = applyRule(
      R"({"schemaVer":1,"cardDefaults":{"title":{"style":{"textAlign":"right","fontSize":14}}}})");
  ASSERT_TRUE(style.theme.ok());
  for (const char* key : {"cardTitle", "singleValueCardSetting", "kpiCardSetting"}) {
    const json::Value* s = themeItemValue(&*style.theme, key)->get("style");
    // The unsupported fontSize next to it does not stop textAlign from being applied.
    EXPECT_EQ(s->get("textAlign")->asString(), "right") << key;
  }
  // One warning for the key written, at the path written, though the style
  // reaches three settings.
  EXPECT_EQ(style.warnings,
            "⚠ design rule: unsupported path \"cardDefaults.title.style.fontSize\" ignored; "
            "cardDefaults.title.style takes textAlign\n");

  // The default goes to cardTitle and the KPI_CARD entry overrides it for kpiCardSetting. Both
  // values are the reverse of the built-in ones, so neither expectation below could pass if the
  // rule were ignored.
  Applied byType = applyRule(
      R"({"schemaVer":1,"cardDefaults":{"title":{"showTitle":{"default":false,"byChartType":{"KPI_CARD":true,"PIE":true}}}}})");
  ASSERT_TRUE(byType.theme.ok());
  EXPECT_EQ(byType.warnings, "⚠ design-rule: unsupported cardDefaults.title.showTitle.byChartType \"PIE\" ignored\n");
  EXPECT_EQ(json::writeCompact(*themeItemValue(&*byType.theme, "cardTitle")->get("showTitle")), "false");
  EXPECT_EQ(json::writeCompact(*themeItemValue(&*byType.theme, "kpiCardSetting")->get("showTitle")), "true");
}

TEST(DesignRules, UnsupportedKeysWarnEachOnce) {
  // One unsupported key is placed at each level the reader checks: the top, cardDefaults, title,
  // showTitle, componentDefaults, and inside each of the two component entries.
  Applied a = applyRule(R"({"schemaVer":1,"extra":1,
      "cardDefaults":{"body":{},"title":{"color":1,"showTitle":{"other":1}}},
      "componentDefaults":{"PIE":{},"SINGLE_VALUE":{"x":1},"KPI_CARD":{"y":1}}})");
  ASSERT_TRUE(a.theme.ok());
  for (const char* line : {
           "⚠ design-rule: unsupported top-level key \"extra\" ignored\n",
           "⚠ design-rule: unsupported cardDefaults.body ignored\n",
           "⚠ design-rule: unsupported cardDefaults.title.color ignored\n",
           "⚠ design-rule: unsupported cardDefaults.title.showTitle.other ignored\n",
           "⚠ design-rule: unsupported componentDefaults.PIE ignored\n",
           "⚠ design-rule: unsupported componentDefaults.SINGLE_VALUE.x ignored\n",
           "⚠ design-rule: unsupported componentDefaults.KPI_CARD.y ignored\n",
       }) {
    // Each line is searched for on its own, so the order of the warnings is left open.
    EXPECT_NE(a.warnings.find(line), std::string::npos) << line << a.warnings;
  }
  // Seven different lines were found above, so a total of seven line breaks rules out repeats and
  // further warnings.
  EXPECT_EQ(std::count(a.warnings.begin(), a.warnings.end(), '\n'), 7);
}

TEST(DesignRules, SingleValueRuleIsNormalised) {
  // The rule does not write kpiAlignment itself. The built-in rule's center is still there when
  // labelPosition becomes ml, so normalisation has to run on the merged setting to remove it.
  Applied a = applyRule(R"({"schemaVer":1,"componentDefaults":{"SINGLE_VALUE":{"singleValueSetting":
      {"labelPosition":"ml","alignment":"right","fontStyle":{"size":40}}}}})");
  ASSERT_TRUE(a.theme.ok());
  // An exact comparison also fixes the order: the refused value is reported first, the
  // normalisation after it.
  EXPECT_EQ(a.warnings,
            "⚠ design rule: componentDefaults.SINGLE_VALUE.singleValueSetting.alignment \"right\" ignored; it takes "
            "one of \"left\", \"center\"\n"
            "⚠ design-rule: componentDefaults.SINGLE_VALUE.singleValueSetting.kpiAlignment (removed because "
            "labelPosition=ml does not expose kpiAlignment)\n");
  const json::Value* sv = themeItemValue(&*a.theme, "singleValueSetting");
  EXPECT_EQ(sv->get("kpiAlignment"), nullptr);
  EXPECT_EQ(sv->get("alignment")->asString(), "center");  // the built-in value stays
  // Nested objects merge member by member: size goes from 32 to 40 while bold, color and family
  // stay.
  EXPECT_EQ(json::writeCompact(*sv->get("fontStyle")), R"({"bold":true,"color":"#FFFFFF","family":"DIN","size":40})");
}

TEST(DesignRules, ProjectKPILayoutReplacesTheBuiltInLayoutKeys) {
  // Only the layout is named, and the other layout keys come from the defaults of style3: position
  // mr and mainCompareAlignment center in place of the built-in mb and left.
  Applied a = applyRule(R"({"schemaVer":1,"componentDefaults":{"KPI_CARD":{"secondKpiSetting":{"layout":"style3"}}}})");
  ASSERT_TRUE(a.theme.ok());
  // The built-in both_ends has to go before normalisation sees it. Otherwise style3 would report
  // it as removed, a warning about a key the project never wrote.
  EXPECT_EQ(a.warnings, "");
  const json::Value* kpi = themeItemValue(&*a.theme, "kpiSetting");
  const json::Value* second = kpi->get("secondKpiSetting");
  EXPECT_EQ(second->get("layout")->asString(), "style3");
  EXPECT_EQ(second->get("position")->asString(), "mr");
  EXPECT_EQ(second->get("mainCompareAlignment")->asString(), "center");
  EXPECT_EQ(second->get("valueAlign"), nullptr);  // the built-in both_ends is gone
  const json::Value* main = kpi->get("mainKpiSetting");
  EXPECT_EQ(main->get("alignment")->asString(), "left");
  // Changing the layout leaves the font settings of the main value alone.
  EXPECT_EQ(json::writeCompact(*main->get("value")), R"({"bold":true,"color":"#FFFFFF","family":"DIN","size":32})");

  Applied bad = applyRule(R"({"schemaVer":1,"componentDefaults":{"KPI_CARD":{"secondKpiSetting":{"layout":"style9"}}}})");
  ASSERT_TRUE(bad.theme.ok());
  EXPECT_EQ(bad.warnings,
            "⚠ design rule: componentDefaults.KPI_CARD.secondKpiSetting.layout \"style9\" ignored; it takes one of "
            "\"classic\", \"style1\", \"style2\", \"style3\", \"style4\", \"style5\", \"style6\"\n");
  // A refused layout must not clear the built-in layout keys either, so both_ends and classic are
  // both still in place.
  const json::Value* kept = themeItemValue(&*bad.theme, "kpiSetting")->get("secondKpiSetting");
  EXPECT_EQ(kept->get("valueAlign")->asString(), "both_ends");
  EXPECT_EQ(kept->get("layout")->asString(), "classic");
}

TEST(DesignRules, ThemePatch) {
  // The patch mixes accepted and refused paths: meta and themeColors pass, while
  // cardTitle.showTitle and the numeric colors list are each dropped with a warning and do not
  // affect the rest.
  Applied a = applyRule(R"({"schemaVer":1,"themePatch":{
      "meta":{"layoutSetting":{"cardMargin":8}},
      "cardTitle":{"showTitle":false},
      "themeColor":{"themeColors":["#000",null],"colors":[1]}}})");
  ASSERT_TRUE(a.theme.ok());
  EXPECT_EQ(a.warnings,
            "⚠ themePatch: unsupported path \"cardTitle.showTitle\" ignored; cardTitle takes style, titleSetting\n"
            "⚠ themePatch: themeColor.colors [1] ignored; it takes a list of texts\n");
  const Resolved& t = *a.theme;
  EXPECT_EQ(json::writeCompact(*themeItemValue(&t, "meta")->get("layoutSetting")->get("cardMargin")), "8");
  // The meta part is also kept on its own, holding just what the project wrote and none of the
  // theme's other meta values.
  ASSERT_TRUE(t.PageMetaPatch);
  EXPECT_EQ(json::writeCompact(json::Value(*t.PageMetaPatch)), R"({"layoutSetting":{"cardMargin":8}})");
  // A null entry is accepted and kept in its place in the list, whereas a number makes the whole
  // colors list be ignored.
  EXPECT_EQ(json::writeCompact(*themeItemValue(&t, "themeColor")->get("themeColors")), R"(["#000",null])");
  EXPECT_EQ(json::writeCompact(*themeItemValue(&t, "cardTitle")->get("showTitle")), "true");
}

TEST(DesignRules, SettingsTheThemeDoesNotExposeWarnOnce) {
  // This theme has only two items, one of them without a value, so the rule meets three settings
  // it cannot place.
  Resolved theme;
  theme.meta.ThemeID = "t";
  theme.Source = "preference";
  Result<json::Value> items = json::parse(R"([{"key":"cardTitle","value":{"showTitle":false}},{"key":"singleValueSetting"}])");
  theme.ThemeSettings = items->asArray();
  Applied a = applyRule("", &theme);
  ASSERT_TRUE(a.theme.ok());
  for (const char* key : {"kpiSetting", "kpiCardSetting", "singleValueCardSetting"}) {
    std::string line = std::string("⚠ design-rule: theme setting \"") + key + "\" is not exposed by the selected theme, ignored\n";
    EXPECT_NE(a.warnings.find(line), std::string::npos) << a.warnings;
  }
  // Three warnings in total: none for the item without a value, since its key is present.
  EXPECT_EQ(std::count(a.warnings.begin(), a.warnings.end(), '\n'), 3);
  // The built-in rule overrides the theme's own showTitle of false and adds the style.
  EXPECT_EQ(item(*a.theme, "cardTitle"), R"({"showTitle":true,"style":{"textAlign":"left"}})");
  // An item without a value takes the patch as its value.
  EXPECT_NE(item(*a.theme, "singleValueSetting"), "<none>");
  // The input theme is untouched.
  EXPECT_EQ(item(theme, "cardTitle"), R"({"showTitle":false})");
  // An item that has a key but no value reads the same as a missing item.
  EXPECT_EQ(item(theme, "singleValueSetting"), "<none>");
}

TEST(DesignRules, RebaseAndRulesOnly) {
  Applied a = applyRule(R"({"schemaVer":1,"themePatch":{"meta":{"layoutSetting":{"cardMargin":8}}}})");
  ASSERT_TRUE(a.theme.ok());
  const Resolved& rules = *a.theme;

  Resolved base;
  base.meta.ThemeID = "b1";
  base.Source = "checkout";
  // cardMargin conflicts with the rule and gap does not, which shows both an override and a value
  // left alone.
  base.ThemeSettings = json::parse(R"([{"key":"meta","value":{"layoutSetting":{"cardMargin":20,"gap":3}}}])")->asArray();
  // The rebased theme keeps the source and ThemeID of the base; from the rules it takes the patch,
  // so cardMargin goes from 20 to 8.
  std::optional<Resolved> rebased = RebaseTheme(&base, &rules);
  ASSERT_TRUE(rebased);
  EXPECT_EQ(rebased->Source, "checkout");
  EXPECT_EQ(rebased->meta.ThemeID, "b1");
  EXPECT_EQ(item(*rebased, "meta"), R"({"layoutSetting":{"cardMargin":8,"gap":3}})");

  // The copy still carries its PageMetaPatch, and only DesignRulePatch is emptied. The base's
  // cardMargin then stays 20, so DesignRulePatch is what decides whether there is something to
  // apply.
  Resolved empty = rules;
  empty.DesignRulePatch = json::Object();
  std::optional<Resolved> same = RebaseTheme(&base, &empty);
  ASSERT_TRUE(same);
  EXPECT_EQ(item(*same, "meta"), R"({"layoutSetting":{"cardMargin":20,"gap":3}})");
  // Without rules the base still comes back as a theme.
  EXPECT_TRUE(RebaseTheme(&base, nullptr));

  // Without a base the result is built from the patch alone, with an empty ThemeID and the source
  // "fallback". Its meta therefore has no gap.
  std::optional<Resolved> only = RebaseTheme(nullptr, &rules);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->meta.ThemeID, "");
  EXPECT_EQ(only->Source, "fallback");
  EXPECT_EQ(item(*only, "meta"), R"({"layoutSetting":{"cardMargin":8}})");
  ASSERT_TRUE(only->PageMetaPatch);
  EXPECT_EQ(json::writeCompact(json::Value(*only->PageMetaPatch)), R"({"layoutSetting":{"cardMargin":8}})");
  // An empty patch gives no theme at all, the same as null rules, so callers have to check the
  // optional.
  EXPECT_FALSE(RulesOnlyTheme(&empty));
  EXPECT_FALSE(RulesOnlyTheme(nullptr));
}

TEST(DesignRules, TreeHelpers) {
  json::Object dst = json::parse(R"({"a":{"x":1,"y":{"k":1}},"b":{"z":1},"c":[1]})")->asObject();
  json::Object src = json::parse(R"({"a":{"y":2},"b":3,"c":[2],"d":{"n":{}}})")->asObject();
  // Only two objects merge: a keeps x, but its object y gives way to 2. The object b becomes 3,
  // the list c is replaced without appending, and d is added.
  mergeOverride(dst, src);
  EXPECT_EQ(json::writeCompact(json::Value(dst)), R"({"a":{"x":1,"y":2},"b":3,"c":[2],"d":{"n":{}}})");
  // dst holds copies: changing src leaves it alone.
  src.find("d")->asObject().find("n")->asObject().set("changed", true);
  EXPECT_EQ(json::writeCompact(*dst.find("d")), R"({"n":{}})");
  EXPECT_NE(mapAt(dst, "d.n"), nullptr);
  // The path exists but holds a number. mapAt returns nullptr for it just as for the missing q, so
  // it cannot tell the two cases apart.
  EXPECT_EQ(mapAt(dst, "a.x"), nullptr);
  EXPECT_EQ(mapAt(dst, "q"), nullptr);
}

// The README lists every key a design rule takes, under the path it is
// written at (a group's prefix, then the rest of the path), and every value
// it accepts in the words a warning uses.
TEST(DesignRules, TheReadmeListsEveryKeyAndWord) {
  std::ifstream in(std::string(TARNVUE_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  // The design-rule list, its lines joined.
  std::string readme = text.str();
  const size_t from = readme.find("Every key a design rule takes");
  // Fatal because from is the start of the substr below. A README that cannot be opened gives an
  // empty text and stops here too.
  ASSERT_NE(from, std::string::npos);
  // The section runs to the next bullet at the start of a line. With no later bullet the length is
  // larger than what remains, and substr stops at the end of the text.
  readme = readme.substr(from, readme.find("\n- ", from) - from);
  std::string flat;
  for (size_t i = 0; i < readme.size(); ++i) {
    // A line break and the spaces that indent the next line become one space, so a phrase wrapped
    // in the README still matches a search text written on one line.
    if (readme[i] != '\n') {
      flat += readme[i];
      continue;
    }
    while (i + 1 < readme.size() && readme[i + 1] == ' ') ++i;
    flat += ' ';
  }
  // Each group ends in a dot, so cutting it off leaves a key that starts with a name.
  const std::vector<std::string> groups = {"componentDefaults.SINGLE_VALUE.singleValueSetting.",
                                           "componentDefaults.KPI_CARD.mainKpiSetting.",
                                           "componentDefaults.KPI_CARD.secondKpiSetting.", "themePatch."};
  const std::vector<RuleKey> keys = designRuleKeys();
  // Guards against a short or empty key list, with which the loop below would pass while checking
  // little or nothing.
  ASSERT_GE(keys.size(), 50u);
  for (const RuleKey& key : keys) {
    std::string rest = key.path;
    for (const std::string& group : groups) {
      // For componentDefaults.KPI_CARD.secondKpiSetting.layout the README must introduce the group
      // in backticks with "followed by", and rest becomes layout. A key outside the four groups is
      // looked up by its full path.
      if (rest.starts_with(group)) {
        EXPECT_NE(flat.find("`" + group + "` followed by"), std::string::npos) << group;
        rest = rest.substr(group.size());
      }
    }
    // The backticks are part of the search, so a key does not match inside a longer name.
    EXPECT_NE(flat.find("`" + rest + "`"), std::string::npos) << key.path;
    EXPECT_NE(flat.find(key.accepts), std::string::npos) << key.path << ": " << key.accepts;
  }
}

}  // namespace
}  // namespace tv::theme
