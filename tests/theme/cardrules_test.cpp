// Tests of the KPI and single-value rules: a table of settings objects with
// the object after normalisation and the adjustments reported, the layout
// defaults, and the dotted-path readers.
#include "theme/cardrules.h"

#include <gtest/gtest.h>

namespace tv::theme {
namespace {

// The parse result is dereferenced at once, so the text has to be a valid JSON object. The object
// is returned by value, which gives each caller its own copy to change.
json::Object obj(const std::string& text) { return json::parse(text)->asObject(); }
// Members come out in key order, not in the order they were written, as SingleValue shows with
// kpiAlignment before labelPosition. A literal compared directly with this text must list its keys
// alphabetically.
std::string text(const json::Object& o) { return json::writeCompact(json::Value(o)); }

TEST(KPIRules, NormalisationTable) {
  struct Case {
    const char* name;
    // Both texts hold the complete settings object, so out has to repeat the members a rule leaves
    // alone.
    std::string in;
    std::string out;
    std::vector<std::string> paths;  // adjusted paths in order
  };
  // Its both_ends stays because the position is mb, and left is a compare alignment that classic
  // takes there, so no adjustment is expected.
  const std::string builtIn =
      R"({"mainKpiSetting":{"labelPosition":"mt","alignment":"left"},"secondKpiSetting":{"layout":"classic",)"
      R"("position":"mb","mainCompareAlignment":"left","maxPerLine":1,"valueAlign":"both_ends","showDividingLine":false}})";
  // Several rows come in pairs that mark the edge of a rule: under style4 a main valueAlign of
  // right is removed while follow stays, and under style3 a compare alignment of left turns into
  // center while bottom stays. A member that is present but null is removed and reported like an
  // unsuitable value, whereas an absent member adds no adjustment.
  for (const Case& c : std::vector<Case>{
           {"built-in rule passes", builtIn, text(obj(builtIn)), {}},
           {"classic keeps main valueAlign", R"({"mainKpiSetting":{"valueAlign":"right"}})",
            R"({"mainKpiSetting":{"valueAlign":"right"}})", {}},
           {"style4 drops main valueAlign", R"({"mainKpiSetting":{"valueAlign":"right"},"secondKpiSetting":{"layout":"style4"}})",
            R"({"mainKpiSetting":{},"secondKpiSetting":{"layout":"style4"}})",
            {"kpiSetting.mainKpiSetting.valueAlign"}},
           {"style4 keeps follow", R"({"mainKpiSetting":{"valueAlign":"follow"},"secondKpiSetting":{"layout":"style4"}})",
            R"({"mainKpiSetting":{"valueAlign":"follow"},"secondKpiSetting":{"layout":"style4"}})", {}},
           {"style3 compare alignment to center", R"({"secondKpiSetting":{"layout":"style3","mainCompareAlignment":"left"}})",
            R"({"secondKpiSetting":{"layout":"style3","mainCompareAlignment":"center"}})",
            {"kpiSetting.secondKpiSetting.mainCompareAlignment"}},
           {"style3 keeps bottom", R"({"secondKpiSetting":{"layout":"style3","mainCompareAlignment":"bottom"}})",
            R"({"secondKpiSetting":{"layout":"style3","mainCompareAlignment":"bottom"}})", {}},
           {"style1 drops left", R"({"secondKpiSetting":{"layout":"style1","mainCompareAlignment":"left"}})",
            R"({"secondKpiSetting":{"layout":"style1"}})", {"kpiSetting.secondKpiSetting.mainCompareAlignment"}},
           {"style1 keeps center", R"({"secondKpiSetting":{"layout":"style1","mainCompareAlignment":"center"}})",
            R"({"secondKpiSetting":{"layout":"style1","mainCompareAlignment":"center"}})", {}},
           {"mb position: top becomes center", R"({"secondKpiSetting":{"layout":"style4","mainCompareAlignment":"top"}})",
            R"({"secondKpiSetting":{"layout":"style4","mainCompareAlignment":"center"}})",
            {"kpiSetting.secondKpiSetting.mainCompareAlignment"}},
           {"style2 drops compare valueAlign", R"({"secondKpiSetting":{"layout":"style2","valueAlign":"right"}})",
            R"({"secondKpiSetting":{"layout":"style2"}})", {"kpiSetting.secondKpiSetting.valueAlign"}},
           {"style2 keeps follow", R"({"secondKpiSetting":{"layout":"style2","valueAlign":"follow"}})",
            R"({"secondKpiSetting":{"layout":"style2","valueAlign":"follow"}})", {}},
           {"style6 drops compare valueAlign", R"({"secondKpiSetting":{"layout":"style6","valueAlign":"right"}})",
            R"({"secondKpiSetting":{"layout":"style6"}})", {"kpiSetting.secondKpiSetting.valueAlign"}},
           {"classic at mr: both_ends to follow", R"({"secondKpiSetting":{"position":"mr","valueAlign":"both_ends"}})",
            R"({"secondKpiSetting":{"position":"mr","valueAlign":"follow"}})", {"kpiSetting.secondKpiSetting.valueAlign"}},
           {"maxPerLine as text uses the layout's", R"({"mainKpiSetting":{"valueAlign":"right"},"secondKpiSetting":{"maxPerLine":"1"}})",
            R"({"mainKpiSetting":{"valueAlign":"right"},"secondKpiSetting":{"maxPerLine":"1"}})", {}},
           {"style7 gets the last defaults row", R"({"mainKpiSetting":{"valueAlign":"right"},"secondKpiSetting":{"layout":"style7"}})",
            R"({"mainKpiSetting":{},"secondKpiSetting":{"layout":"style7"}})", {"kpiSetting.mainKpiSetting.valueAlign"}},
           {"null members count as present",
            R"({"mainKpiSetting":{"valueAlign":null},"secondKpiSetting":{"layout":"style1","mainCompareAlignment":null}})",
            R"({"mainKpiSetting":{},"secondKpiSetting":{"layout":"style1"}})",
            {"kpiSetting.mainKpiSetting.valueAlign", "kpiSetting.secondKpiSetting.mainCompareAlignment"}},
           {"three rules in order",
            R"({"mainKpiSetting":{"valueAlign":"right","labelPosition":"mt"},"secondKpiSetting":{"layout":"style3","mainCompareAlignment":"left","valueAlign":"both_ends"}})",
            R"({"mainKpiSetting":{"labelPosition":"mt"},"secondKpiSetting":{"layout":"style3","mainCompareAlignment":"center"}})",
            {"kpiSetting.mainKpiSetting.valueAlign", "kpiSetting.secondKpiSetting.mainCompareAlignment",
             "kpiSetting.secondKpiSetting.valueAlign"}},
           {"empty object", "{}", "{}", {}},
       }) {
    // NormalizeKPISetting edits the object it is given, so every case parses a new one.
    json::Object k = obj(c.in);
    std::vector<Adjustment> adj = NormalizeKPISetting(&k);
    // The expected text is parsed and written again, so spacing and key order in the table do not
    // matter.
    EXPECT_EQ(text(k), text(obj(c.out))) << c.name;
    std::vector<std::string> paths;
    for (const Adjustment& a : adj) paths.push_back(a.Path);
    // Comparing the whole list fixes the order of the rules: main valueAlign, then
    // mainCompareAlignment, then the second setting's valueAlign. A missing, extra or repeated
    // adjustment fails as well.
    EXPECT_EQ(paths, c.paths) << c.name;
  }
  // A null pointer means there is nothing to normalise and gives an empty list.
  EXPECT_TRUE(NormalizeKPISetting(nullptr).empty());
}

TEST(KPIRules, AdjustmentMessages) {
  // Under style2 these three members set off three removals in one call, so each message can be
  // read by its index.
  json::Object k = obj(R"({"mainKpiSetting":{"valueAlign":"right"},"secondKpiSetting":{"layout":"style2",
      "mainCompareAlignment":"left","valueAlign":"right"}})");
  std::vector<Adjustment> adj = NormalizeKPISetting(&k);
  // This check is fatal because the lines below index up to adj[2].
  ASSERT_EQ(adj.size(), 3u);
  EXPECT_EQ(adj[0].Message, "removed because main value alignment is not exposed in the current layout");
  EXPECT_EQ(adj[1].Message, "removed because the current position/layout does not expose compare alignment");
  EXPECT_EQ(adj[2].Message, "removed because compare value alignment is not exposed in the current layout");
  // At position mr the value left is replaced by center, not removed as under style2 above, and
  // the message names the position as the reason.
  json::Object mr = obj(R"({"secondKpiSetting":{"position":"mr","mainCompareAlignment":"left"}})");
  EXPECT_EQ(NormalizeKPISetting(&mr)[0].Message,
            "normalized to center because position=mr only supports top/center/bottom");
  // No position is written here, yet the rule still judges by one: top is outside left and center,
  // so it becomes center.
  json::Object mb = obj(R"({"secondKpiSetting":{"layout":"style4","mainCompareAlignment":"top"}})");
  EXPECT_EQ(NormalizeKPISetting(&mb)[0].Message, "normalized to center because this position only supports left/center");
  // The built-in rule keeps both_ends at mb with maxPerLine 1. With the same maxPerLine, position
  // fb turns it into follow, as mr does in the table.
  json::Object fb = obj(R"({"secondKpiSetting":{"position":"fb","valueAlign":"both_ends","maxPerLine":1}})");
  EXPECT_EQ(NormalizeKPISetting(&fb)[0].Message, "normalized to follow because both_ends is only exposed when position=mb");
}

TEST(KPIRules, SingleValue) {
  json::Object ml = obj(R"({"labelPosition":"ml","kpiAlignment":"left"})");
  std::vector<Adjustment> adj = NormalizeSingleValueSetting(&ml);
  EXPECT_EQ(text(ml), R"({"labelPosition":"ml"})");
  ASSERT_EQ(adj.size(), 1u);
  // Equality covers the path and the message together, so a change to either text shows up here.
  EXPECT_EQ(adj[0], (Adjustment{"singleValueSetting.kpiAlignment",
                                "removed because labelPosition=ml does not expose kpiAlignment"}));
  // The same kpiAlignment survives under mt, so the removal depends on labelPosition and not on
  // the value left.
  json::Object mt = obj(R"({"labelPosition":"mt","kpiAlignment":"left"})");
  EXPECT_TRUE(NormalizeSingleValueSetting(&mt).empty());
  EXPECT_EQ(text(mt), R"({"kpiAlignment":"left","labelPosition":"mt"})");
  // A missing labelPosition is not taken for ml, so kpiAlignment causes no adjustment.
  json::Object none = obj(R"({"kpiAlignment":"left"})");
  EXPECT_TRUE(NormalizeSingleValueSetting(&none).empty());
  EXPECT_TRUE(NormalizeSingleValueSetting(nullptr).empty());
}

TEST(KPIRules, LayoutDefaults) {
  // The pair holds the main setting first and the second setting after it.
  auto [main3, second3] = DefaultKPISettingsByLayout("style3");
  EXPECT_EQ(text(main3), R"({"alignment":"left","labelPosition":"mt"})");
  // The default center agrees with the normaliser, which turns left into center under style3.
  EXPECT_EQ(text(second3),
            R"({"alignment":"center","arrangement":"follow","kpiAlignment":"left","labelPosition":"ct","layout":"style3",)"
            R"("mainCompareAlignment":"center","maxPerLine":9,"position":"mr"})");
  // An unknown layout gets the classic defaults here. The normaliser treats style7 differently: in
  // the table it loses a main valueAlign that classic keeps, so the two fallbacks are not
  // interchangeable.
  auto [main7, second7] = DefaultKPISettingsByLayout("style7");
  auto [mainClassic, secondClassic] = DefaultKPISettingsByLayout("classic");
  EXPECT_EQ(text(main7), text(mainClassic));
  EXPECT_EQ(text(second7), text(secondClassic));
  EXPECT_EQ(text(mainClassic), R"({"labelPosition":"ml","valueAlign":"follow"})");
  // New objects on every call.
  main3.set("changed", true);
  EXPECT_EQ(text(DefaultKPISettingsByLayout("style3").first), R"({"alignment":"left","labelPosition":"mt"})");
}

TEST(KPIRules, PathReaders) {
  json::Object o = obj(R"({"a":{"b":{"c":"x","n":2.5,"z":null}},"s":"t"})");
  // The member z exists and holds null, so lookup returns a pointer to it. Only a path that leads
  // nowhere, like a.b.q, gives nullptr, and callers have to tell the two apart.
  EXPECT_NE(lookup(o, "a.b.z"), nullptr);
  EXPECT_EQ(lookup(o, "a.b.q"), nullptr);
  // A path that tries to go on through a text ends in nullptr, not in an error.
  EXPECT_EQ(lookup(o, "s.x"), nullptr);
  EXPECT_EQ(StringAt(o, "a.b.c", "d"), "x");
  // The number 2.5 is not converted to text; a value of another type yields the fallback.
  EXPECT_EQ(StringAt(o, "a.b.n", "d"), "d");
  // The optional reader takes no fallback, so a null value comes back as nullopt.
  EXPECT_EQ(stringAtOptional(o, "a.b.z"), std::nullopt);
  EXPECT_EQ(NumberAt(o, "a.b.n", 1), 2.5);
  EXPECT_EQ(NumberAt(o, "a.b.c", 1), 1);
}

}  // namespace
}  // namespace tv::theme
