// The chart-property framework as scripts see it: the support check of
// build() for each method family, the split-zone warning, what
// setCardSetting, setCardTitleStyle and setRawProps store and refuse, the
// message prefixes of the three builders, patch mode of edits to existing
// cards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/chart_property_cases.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"

namespace tv::runtime {
namespace {

using testing::containing;
using testing::standInOutput;
using testing::TempProject;
using testing::fromScript;

using testing::runChartPropScript;

// ---- the support check at build ---------------------------------------------------

TEST(ChartPropertySupportCheck, UnsupportedMethodsAreReportedAtBuild) {
  // A row pairs one chained expression with the messages it must give, and a refused call often
  // stands beside an accepted one. On TREE_MAP setDataLabel() is reported and
  // setTreemapDataLabel() is not, so an accepted method is proved by its absence from the list.
  struct Case {
    const char* family;
    // Pasted as an argument of registerCard(), so it must stay a single expression without a
    // trailing semicolon.
    const char* script;  // card(...) calls, before .build()
    // Compared as a whole list, so order and repeats count: the PIE row calls setAxis() three
    // times and expects one message. Script names are left out, since fromScript() supplies them.
    std::vector<std::string> errors;  // the support errors
  };
  // To cover another method, chain it in a row whose chart type refuses it and, where possible, in
  // one that accepts it. A row with an empty list passes only if no support error appears at all.
  const Case cases[] = {
      {"legends", "card(ChartType.WATERFALL_COLUMN).setChartLegend({})",
       {"[card:c] setChartLegend() is not supported for ChartType.WATERFALL_COLUMN."}},
      {"legends accepted", "card(ChartType.BASIC_COLUMN).setShowLegend(true).setChartLegend({})", {}},
      {"data labels", "card(ChartType.TREE_MAP).setDataLabel({}).setTreemapDataLabel({})",
       {"[card:c] setDataLabel() is not supported for ChartType.TREE_MAP."}},
      {"axes", "card(ChartType.KPI_CARD).setAxis({mainAxis: {min: 0}})",
       {"[card:c] setAxis() is not supported for ChartType.KPI_CARD."}},
      {"lines and pies", "card(ChartType.BASIC_COLUMN).setLineSetting({}).setPieCenterText({})",
       {"[card:c] setLineSetting() is not supported for ChartType.BASIC_COLUMN.",
        "[card:c] setPieCenterText() is not supported for ChartType.BASIC_COLUMN."}},
      {"tables", "card(ChartType.GROUPED_TABLE).setTableSetting({}).setMiniChart({})",
       {"[card:c] setMiniChart() is not supported for ChartType.GROUPED_TABLE."}},
      {"chart families", "card(ChartType.PIE).setBarSetting({}).setThemeColor('p')",
       {"[card:c] setBarSetting() is not supported for ChartType.PIE."}},
      {"theme colours", "card(ChartType.WATERFALL_COLUMN).setThemeColor('p').setWaterfallSetting({})",
       {"[card:c] setThemeColor() is not supported for ChartType.WATERFALL_COLUMN."}},
      {"KPI and gauges", "card(ChartType.SINGLE_VALUE).setKPISetting({}).setSingleValueSetting({})",
       {"[card:c] setKPISetting() is not supported for ChartType.SINGLE_VALUE."}},
      {"summaries", "card(ChartType.DATA_GRID).setSummary({}).setSummaryStyle({})",
       {"[card:c] setSummary() is not supported for ChartType.DATA_GRID.",
        "[card:c] setSummaryStyle() is not supported for ChartType.DATA_GRID."}},
      {"summaries accepted", "card(ChartType.SANKEY).setSummary({})", {}},
      {"auxiliary lines", "card(ChartType.BUTTERFLY).setAuxiliaryLine({}).setSplitSetting({})",
       {"[card:c] setAuxiliaryLine() is not supported for ChartType.BUTTERFLY.",
        "[card:c] setSplitSetting() is not supported for ChartType.BUTTERFLY."}},
      // A new card records setGrandTotal only without a chart type.
      {"grand totals", "card(ChartType.BASIC_BAR).setGrandTotal({})", {}},
      {"recorded once", "card(ChartType.PIE).setAxis({}).setAxis({}).setPieSetting({}).setAxis({})",
       {"[card:c] setAxis() is not supported for ChartType.PIE."}},
      {"methods without a rule", "card(ChartType.SOLID_GAUGE).setCardSetting({}).setCardTitleStyle({})"
       ".setRawProps('x', 1)", {}},
  };
  // Each row gets a run and a temporary project of its own, so the rows can share the card name
  // "c" and the fixed ID that card() sets.
  for (const Case& c : cases) {
    auto r = runChartPropScript(std::string("registerCard(") + c.script + ".build());\n");
    // Refused methods do not fail the run; they are only collected in ValidationErrors. A run that
    // is not ok therefore means the script itself broke, and the remaining rows are skipped.
    ASSERT_TRUE(r.ok()) << c.family << ": " << r.error().message();
    // These cards have no rows or metrics, so the filter keeps just the support messages and
    // whatever else the run reports about such a bare card does not matter.
    EXPECT_EQ(containing((*r)->ValidationErrors, "() is not supported for ChartType."), fromScript("card_x.js", c.errors))
        << c.family;
  }
}

// Checks the call list behind the support check: a name enters once, at its first call, and
// setCardSetting() does not enter. From setAxis, setSplitSetting, setAxis, setCardSetting the list
// keeps the first two.
TEST(ChartPropertySupportCheck, RecordedNamesAndTheSplitWarning) {
  // The script wraps getWarnings, which the runner reads for its warnings, so the private call
  // list of card a comes out as one more warning after the real ones. Card b sets a second ID
  // because card() gives every card the same one.
  auto r = runChartPropScript(
      "var a = card(ChartType.BASIC_LINE).setAxis({}).setSplitSetting({}).setAxis({}).setCardSetting({});\n"
      "registerCard(a.build());\n"
      "var b = card(ChartType.BASIC_LINE).addSplit(f('Region')).setSplitSetting({});\n"
      "registerCard(b.setId('c00000000000000000000002').build());\n"
      "getWarnings = (function (real) {\n"
      "  return function () { return real().concat([JSON.stringify(a._chartPropertyCalls)]); };\n"
      "})(getWarnings);\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // The reference points into the results that r holds, so it must not outlive r.
  const std::vector<std::string>& warnings = (*r)->ValidationWarnings;
  // Both cards are named "c", so a warning from b would show up as a second entry; a single one
  // proves that addSplit() silences it. The parentheses in the filter keep out the appended call
  // list, which holds the bare name. No fromScript() is used because the getter was replaced.
  EXPECT_EQ(containing(warnings, "setSplitSetting()"),
            std::vector<std::string>{"[card:c] setSplitSetting() has no effect without addSplit()."});
  // The wrapper appends its entry last, so back() is the call list and not a real warning.
  EXPECT_EQ(warnings.back(), R"(["setAxis","setSplitSetting"])");
}

// ---- card settings and title --------------------------------------------------------

struct SettingsCase {
  const char* name;
  // Appended directly after addMetric(...), so the text has to begin with a dot.
  const char* calls;     // on a valid BASIC_BAR card, before .build()
  // JSON text, parsed and written again before the comparison, so its spacing is free. Use "{}"
  // when everything was refused.
  std::string settings;  // the registered settings
  // Every error of the run has to be listed, in the order reported.
  std::vector<std::string> errors;
  // Only warnings that carry the "[card:c]" prefix belong in this list.
  std::vector<std::string> warnings;
};

// Returns void because the ASSERT macros leave the function with a plain return. A failed ASSERT
// thus skips the remaining rows, while a failed EXPECT lets them go on.
void runSettingsCases(const std::vector<SettingsCase>& cases) {
  for (const SettingsCase& c : cases) {
    // The row and the metric keep the card valid, which matters because the errors are compared
    // without a filter: a complaint about an empty card would break every row.
    auto r = runChartPropScript(std::string("registerCard(card(ChartType.BASIC_BAR).addRow(f('Region')).addMetric(f('Sales'))") +
                       c.calls + ".build());\n");
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    const RunResults& res = **r;
    EXPECT_EQ(res.ValidationErrors, fromScript("card_x.js", c.errors)) << c.name;
    // Warnings are filtered where errors are not, so an unrelated warning about the card is
    // tolerated but an unrelated error fails the row.
    EXPECT_EQ(containing(res.ValidationWarnings, "[card:c]"), fromScript("card_x.js", c.warnings)) << c.name;
    // Guards the index below, and shows that refused settings do not keep the card from being
    // registered.
    ASSERT_EQ(res.Cards.size(), 1u) << c.name;
    const json::Value* settings = res.Cards[0]->Raw.find("settings");
    // The settings object has to exist even when nothing was stored; a row that expects "{}" fails
    // here if the key is missing.
    ASSERT_NE(settings, nullptr) << c.name;
    auto want = json::parse(c.settings);
    // A typing mistake in a row's JSON stops here instead of being dereferenced below.
    ASSERT_TRUE(want.ok()) << c.name;
    EXPECT_EQ(json::write(*settings), json::write(*want)) << c.name;
  }
}

// Fields are judged one by one: a bad one is reported and left out while its neighbours are
// stored. With {top: 33, left: 4}, top exceeds 32 and only left reaches cardPadding.
TEST(SetCardSetting, StoresWhatPassesAndRefusesTheRest) {
  // Rows continue this prefix with a space for a message about the whole argument, or with a dot
  // for a path such as ".padding.top".
  const std::string p = "[card:c] setCardSetting()";
  // Later calls build on earlier ones: after top 1, the call {x: 1, bottom: 0, left: 1.5} keeps
  // top, adds bottom, since 0 is in range, and refuses x and the fractional left. An upload
  // replaces an earlier url and turns sourceType from 1 to 2. Message order is part of the test:
  // the unknown image field "size" is written last but reported first.
  runSettingsCases({
      {"not an object", ".setCardSetting('x').setCardSetting([1])", "{}",
       {p + " requires an object.", p + " requires an object."}, {}},
      {"padding out of range", ".setCardSetting({padding: {top: 33, left: 4}})", R"({"cardPadding":{"left":4}})",
       {p + ".padding.top must be an integer between 0 and 32."}, {}},
      {"padding merges into the current one",
       ".setCardSetting({padding: {top: 1}}).setCardSetting({padding: {x: 1, bottom: 0, left: 1.5}})",
       R"({"cardPadding":{"bottom":0,"top":1}})",
       {p + R"(.padding does not support field "x"; it takes: top, right, bottom, left.)", p + ".padding.left must be an integer between 0 and 32."},
       {}},
      {"unsupported fields and bad values",
       ".setCardSetting({foo: 1, background: {color: '#fff', bar: 2}, followTheme: 'yes', padding: 3,\n"
       "  contentSpace: 'HUGE'})",
       R"({"backgroundColor":"#fff"})",
       {p + R"( does not support field "foo"; it takes: background, followTheme, padding, contentSpace.)",
        p + R"(.background does not support field "bar"; it takes: color, image.)",
        p + ".followTheme must be boolean.", p + ".padding must be an object.",
        p + ".contentSpace must be SMALL, MIDDLE, or LARGE."},
       {}},
      {"background kinds", ".setCardSetting({background: 3}).setCardSetting({background: {color: 3}})", "{}",
       {p + ".background must be an object.", p + ".background.color must be a string or null."}, {}},
      {"follow theme and content space",
       ".setRawSettings('themeSettings', {a: 1}).setCardSetting({followTheme: false, contentSpace: 'SMALL',\n"
       "  background: {color: null}})",
       R"({"backgroundColor":null,"contentSpace":"SMALL","themeSettings":{"a":1,"editFollowTheme":false}})", {}, {}},
      {"no background image", ".setCardSetting({background: {image: null}})",
       R"({"bgSettings":{"bgImage":null,"showImage":false}})", {}, {}},
      {"image URLs need a lower-case scheme", ".setCardSetting({background: {image: {url: 'HTTPS://x/a.png'}}})",
       "{}", {p + ".background.image.url must start with http:// or https://."}, {}},
      {"url wins over uploadPath",
       ".setCardSetting({background: {image: {url: 'https://x/a.png', uploadPath: 'a.png'}}})",
       R"({"bgSettings":{"bgImage":{"sourceType":1,"url":"https://x/a.png"}}})", {},
       {p + ".background.image has both url and uploadPath; url takes priority and uploadPath is ignored."}},
      {"uploaded image",
       ".setCardSetting({background: {image: {url: 'http://x/a.png'}}})\n"
       ".setCardSetting({background: {image: {show: true, uploadPath: 'img/a.png', renderType: 2}}})",
       R"({"bgSettings":{"bgImage":{"__tarnvueUploadPath":"img/a.png","renderType":2,"sourceType":2},)"
       R"("showImage":true}})",
       {}, {}},
      {"image checks",
       ".setCardSetting({background: {image: 'a.png'}})\n"
       ".setCardSetting({background: {image: {show: 'y', uploadPath: '  ', renderType: 4, size: 1}}})",
       "{}",
       {p + ".background.image must be an object or null.",
        p + R"(.background.image does not support field "size"; it takes: show, url, uploadPath, renderType.)", p + ".background.image.show must be boolean.",
        p + ".background.image.uploadPath must be a non-empty string.",
        p + ".background.image.renderType must be 1, 2, or 3."},
       {}},
      {"show alone", ".setCardSetting({background: {image: {show: false}}})", R"({"bgSettings":{"showImage":false}})",
       {}, {}},
  });
}

// Covers the two halves of the argument, style and titleSetting, which are checked separately: a
// bad value in one is reported without stopping the checks of the other.
TEST(SetCardTitleStyle, StoresWhatPassesAndRefusesTheRest) {
  const std::string p = "[card:c] setCardTitleStyle()";
  // What a new card's style starts from, even if each given field is refused. It has no braces so
  // that rows can wrap it, and no textAlign, which is stored only once it is set.
  const std::string defaults =
      R"("bold":true,"color":null,"fontFamily":"sans-serif","fontSize":14,"italic":false,"underline":false)";
  // Defaults do not overwrite earlier values: fontSize 20.5 survives a second call that sets only
  // bold. Images and strips merge too: url "u2" replaces "u1" but renderType 1 stays, and a
  // refused strip width 3 leaves the stored 2 while the new colour is added. An uploadPath always
  // ends with sourceType 2, even when the script passes 1, and an icon without renderType gets 3.
  runSettingsCases({
      {"not an object", ".setCardTitleStyle(null)", "{}", {p + " requires an object."}, {}},
      {"empty style gives the title defaults", ".setCardTitleStyle({style: {}})", "{\"style\":{" + defaults + "}}",
       {}, {}},
      {"style checks",
       ".setCardTitleStyle({foo: 1, style: {fontSize: 8, textAlign: 'middle', color: 1, bold: 'y', fontFamily: '',\n"
       "  extra: 1}})",
       "{\"style\":{" + defaults + "}}",
       {p + R"( does not support field "foo"; it takes: style, titleSetting.)", p + ".style.fontSize must be between 9 and 72.",
        p + ".style.textAlign must be left, center, or right.", p + ".style.color must be a string or null.",
        p + ".style.bold must be boolean.", p + ".style.fontFamily must be a non-empty string.",
        p + R"(.style does not support field "extra"; it takes: fontFamily, fontSize, color, bold, italic, underline, textAlign.)"},
       {}},
      {"styles build on the current one",
       ".setCardTitleStyle({style: {fontSize: 20.5, textAlign: 'left'}}).setCardTitleStyle({style: {bold: false}})",
       R"({"style":{"bold":false,"color":null,"fontFamily":"sans-serif","fontSize":20.5,"italic":false,)"
       R"("textAlign":"left","underline":false}})",
       {}, {}},
      {"title setting kind", ".setCardTitleStyle({style: 3, titleSetting: 'x'})", "{}",
       {p + ".style must be an object.", p + ".titleSetting must be an object."}, {}},
      {"title setting values",
       ".setCardTitleStyle({titleSetting: {height: 101, backgroundColor: 5, showIcon: 'y', align: 1,\n"
       "  showBgImage: true}})",
       R"({"titleSetting":{"showBgImage":true}})",
       {p + ".titleSetting.height must be an integer between 0 and 100.",
        p + ".titleSetting.backgroundColor must be a string or null.", p + ".titleSetting.showIcon must be boolean.",
        p + R"(.titleSetting does not support field "align"; it takes: backgroundColor, height, showBgImage, showIcon, bgImage, icon, topStrip, bottomStrip.)"},
       {}},
      {"an icon needs a source on a new card", ".setCardTitleStyle({titleSetting: {icon: {renderType: 2}}})",
       R"({"titleSetting":{}})", {p + ".titleSetting.icon.url or uploadPath must be a non-empty string."}, {}},
      {"uploaded icon", ".setCardTitleStyle({titleSetting: {icon: {uploadPath: 'i.png'}}})",
       R"({"titleSetting":{"icon":{"__tarnvueUploadPath":"i.png","renderType":3,"sourceType":2}}})", {}, {}},
      {"uploaded icon with another source type",
       ".setCardTitleStyle({titleSetting: {icon: {uploadPath: 'i.png', sourceType: 1}}})",
       R"({"titleSetting":{"icon":{"__tarnvueUploadPath":"i.png","renderType":3,"sourceType":2}}})",
       {p + ".titleSetting.icon.uploadPath requires sourceType 2."}, {}},
      {"image checks and the current image",
       ".setCardTitleStyle({titleSetting: {bgImage: {url: 'u1', renderType: 1}}})\n"
       ".setCardTitleStyle({titleSetting: {bgImage: {url: 'u2', uploadPath: 'b.png', sourceType: 5, w: 1},\n"
       "  icon: 3}})",
       R"({"titleSetting":{"bgImage":{"renderType":1,"url":"u2"}}})",
       {p + ".titleSetting.bgImage.sourceType must be 1, 2, or 3.",
        p + R"(.titleSetting.bgImage does not support field "w"; it takes: url, uploadPath, renderType, sourceType.)",
        p + ".titleSetting.icon must be an image object or null."},
       {p + ".titleSetting.bgImage has both url and uploadPath; url takes priority and uploadPath is ignored."}},
      {"null clears an image", ".setCardTitleStyle({titleSetting: {icon: {url: 'u'}}})"
       ".setCardTitleStyle({titleSetting: {icon: null, bgImage: {url: 5}}})",
       R"({"titleSetting":{"icon":null}})",
       {p + ".titleSetting.bgImage.url must be a string.",
        p + ".titleSetting.bgImage.url or uploadPath must be a non-empty string."},
       {}},
      {"strips merge into the current one",
       ".setCardTitleStyle({titleSetting: {topStrip: {enabled: true, width: 2}}})\n"
       ".setCardTitleStyle({titleSetting: {topStrip: {width: 3, backgroundColor: '#f00'}, bottomStrip: 1}})",
       R"({"titleSetting":{"topStrip":{"backgroundColor":"#f00","enabled":true,"width":2}}})",
       {p + ".titleSetting.topStrip.width must be 2, 4, 6, or 8.",
        p + ".titleSetting.bottomStrip must be an object or null."},
       {}},
      {"strip checks and null",
       ".setCardTitleStyle({titleSetting: {topStrip: {enabled: 1, color: 'x'}, bottomStrip: null}})",
       R"({"titleSetting":{"bottomStrip":null,"topStrip":{}}})",
       {p + ".titleSetting.topStrip.enabled must be boolean.",
        p + R"(.titleSetting.topStrip does not support field "color" (did you mean backgroundColor?); it takes: enabled, width, backgroundColor.)"},
       {}},
  });
}

// KPI_CARD refuses setAxis(), yet the same "axes" property goes in through setRawProps() with any
// value and no error.
TEST(SetRawProps, StoresUncheckedAndUnrecorded) {
  // This getter drops the real warnings instead of adding to them, so the run returns exactly one
  // entry, the call list as a string.
  auto r = runChartPropScript(
      "var c = card(ChartType.KPI_CARD).addMetric(f('Sales')).setRawProps('axes', {mainAxis: 'anything'})\n"
      "  .setRawProps('n', null);\n"
      "registerCard(c.build());\n"
      "getWarnings = function () { return [String(c._chartPropertyCalls)]; };\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Indexing the first error is fine in the message, because gtest evaluates the streamed part
  // only on failure, when the list is not empty.
  EXPECT_TRUE((*r)->ValidationErrors.empty()) << (*r)->ValidationErrors[0];
  // "undefined" means that no call list was ever created; an empty array would have become an
  // empty string.
  EXPECT_EQ((*r)->ValidationWarnings, std::vector<std::string>{"undefined"});
  // The null value must stay as a key of its own and not be dropped as if it were unset.
  EXPECT_EQ(json::write(*(*r)->Cards[0]->Raw.find("props")), R"({"axes":{"mainAxis":"anything"},"n":null})");
}

// ---- placeholders --------------------------------------------------------------------------

// ---- the other builders ----------------------------------------------------------------------

TEST(AttachedCardChartProperties, PatchModeRecordsAndPrefixes) {
  // An edit holds only what the script gave. The empty style adds no defaults, and an icon with
  // just a renderType is accepted, though a new card demands a source for it. With no chart type
  // to check against, setGrandTotal() is recorded as well.
  json::Value v = standInOutput(
      "var a = new Attached('cid1');\n"
      "a.setCardTitleStyle({style: {}, titleSetting: {icon: {renderType: 2}}})\n"
      "  .setCardTitleStyle({style: {bold: true}, titleSetting: {bgImage: {url: 'u'}}})\n"
      "  .setGrandTotal({}).setTooltip({}).setDataLabel({}).setCardSetting({padding: {top: -1}});\n"
      "var b = new Attached('');\n"
      "b.setCardSetting(1);\n"
      "var out = {settings: a._settings, calls: a._chartPropertyCalls, build: typeof a._validateChartPropertyTypes,\n"
      "  raw: typeof a.setRawProps, legend: typeof a._normalizeLegend};\n");
  // The "undefined" entries show that edits get no support check, no setRawProps() and no legend
  // step, which is why runChartPropCases() tests for the check before calling it. The refused
  // padding leaves no cardPadding behind.
  EXPECT_EQ(json::write(*v.get("out")),
            R"({"build":"undefined","calls":["setGrandTotal","setTooltip","setDataLabel"],"legend":"undefined",)"
            R"("raw":"undefined","settings":{"style":{"bold":true},)"
            R"("titleSetting":{"bgImage":{"url":"u"},"icon":{"renderType":2}}}})");
  // Both builders write to one shared error list, in call order. The card ID gives the attachCard
  // prefix; with an empty ID and an empty name the message falls back to "card:unnamed".
  EXPECT_EQ(json::write(*v.get("errors")),
            R"(["[attachCard:cid1] setCardSetting().padding.top must be an integer between 0 and 32.",)"
            R"("[card:unnamed] setCardSetting() requires an object."])");
}

TEST(MetricChartProperties, BuildCheckUnderTheMetricChartPrefix) {
  // Chart n has no chart type, so its setAxis() must pass the check. It shares the error list with
  // m, and a message about it would appear there as an extra entry.
  json::Value v = standInOutput(
      "var m = new Metric('KPI_CARD', '');\n"
      "m.setAxis({}).setRawProps('k', 1).setSplitSetting({});\n"
      "m._validateChartPropertyTypes();\n"
      "var n = new Metric('', 'n');\n"
      "n.setAxis({});\n"
      "n._validateChartPropertyTypes();\n"
      "var out = {props: m._props};\n");
  // The support check only reports: the values of the refused setAxis() and setSplitSetting() are
  // still stored.
  EXPECT_EQ(json::write(*v.get("out")), R"({"props":{"axes":{},"k":1,"splitSetting":{}}})");
  // The raw property "k" causes no message, since setRawProps() is not among the recorded calls.
  EXPECT_EQ(json::write(*v.get("errors")),
            R"(["[metricChart:unnamed] setAxis() is not supported for ChartType.KPI_CARD.",)"
            R"("[metricChart:unnamed] setSplitSetting() is not supported for ChartType.KPI_CARD."])");
  // The split warning does not depend on the support check: m has no split zone, so it gets this
  // warning as well as the error for the same method.
  EXPECT_EQ(json::write(*v.get("warnings")),
            R"(["[metricChart:unnamed] setSplitSetting() has no effect without addSplit()."])");
}

}  // namespace
}  // namespace tv::runtime
