// Tests of page.js of a checkout: the whole script of a page with tabs,
// an area title, a card group and selector groups on the canvas and in the
// filter panel, the filter-panel options taken from stored settings, the
// identifiers and display names of components, and every shape that is
// refused rather than written differently from the server's page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/json.h"
#include "checkout/page_answer.h"
#include "checkout/page_script.h"
#include "runtime/vm.h"
#include "scripttext/script_text.h"
#include "support/script_compile.h"

namespace tv::checkout {
namespace {

// Wraps a meta text in the server's response envelope and decodes it with the same call the
// product uses. Both arguments are pasted in unescaped, so meta must be a complete JSON value and
// name must need no JSON escapes.
checkoutPage pageOf(const std::string& meta, const std::string& name = "P") {
  auto page = decodeCheckoutPageResponse(R"({"result":"ok","response":{"pgId":"p1","name":")" + name +
                                         R"(","meta":)" + meta + "}}");
  // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. A failed
  // decode marks the test as failed, then an empty page is handed on so the caller can finish.
  EXPECT_TRUE(page.ok()) << page.error().message();
  return page.ok() ? *page : checkoutPage{};
}

// Folds both outcomes into one string, so a script and a refusal are compared the same way. The
// "error: " prefix is relied on below: the refusal table adds it to each message, and the split
// test looks for it at the start.
std::string rendered(const std::string& meta) {
  auto js = renderCheckoutPageJS(pageOf(meta));
  return js.ok() ? *js : "error: " + js.error().message();
}

// The root layout is stored out of order on purpose: the script places its items by y and then x,
// so areaTitle_1 at (0,0) comes first, c1 at (0,1) precedes cardGroup_g1 at (6,1), and the tabs
// follow at y 4 and 12. Inside cardGroup_g1 the stored order stays, c3 at y 2 before c2 at y 0.
// The entry "unused" is placed nowhere and yields no variable.
const char* const kComponentsMeta = R"({
  "layout":[
    {"i":"tab_销售","x":0,"y":4,"w":12,"h":8},
    {"i":"areaTitle_1","x":0,"y":0,"w":12,"h":1},
    {"i":"cardGroup_g1","x":6,"y":1,"w":6,"h":3},
    {"i":"c1","x":0,"y":1,"w":6,"h":3},
    {"i":"tab_市场","x":0,"y":12,"w":12,"h":6}],
  "layoutItemMap":{
    "areaTitle_1":{"name":"","style":{"title":"Overview","fontSize":14.0}},
    "cardGroup_g1":{"name":"Group","layout":[{"i":"c3","x":0,"y":2,"w":6,"h":2},{"i":"c2","x":0,"y":0,"w":6,"h":2}]},
    "selGroup_f":{"name":"Filters","style":{"a<b":1},"cdIds":["s1","s2"]},
    "unused":{"name":"kept"}},
  "tabMap":{
    "tab_销售":{"tabId":"tab_销售","style":{"name":" ","title":"Sales"},"panelStyle":{"bg":"#fff"},"layoutItemMap":{},
      "panelList":[{"i":"panel_a","name":"A","layout":[{"i":"c4","x":0,"y":0,"w":12,"h":4}]},
                   {"i":"panel_b","name":"B","layout":[{"i":"c5","x":0,"y":0,"w":6,"h":4}]}]},
    "tab_市场":{"panelList":[{"i":"panel_c","name":"C","layout":[{"i":"c6","x":0,"y":0,"w":12,"h":6}]}]}},
  "filterLayout":["s0","selGroup_f","selGroup_f"],
  "filterLayoutSettings":{"layoutType":"grid","selPadding":"huge","paddingValue":{"top":12.5,"left":33,"right":0},
    "selName":{"position":"top","font":{"fontSize":8,"color":"#333","bold":true,"underline":false}},
    "selStyle":{"variant":"filled","font":{"fontSize":20,"underline":true}},
    "opStyle":{"order":"up","font":{"color":"#f00","fontFamily":"Arial","underline":true}},
    "button":"  ","background":" #eee ",
    "backgroundImageEnabled":false,"backgroundImage":{"url":"u","sourceType":3,"renderType":1}}
})";

// Unaccepted filter settings drop out one by one without failing the page. Of the padding only
// right 0 survives, as 12.5 is no whole number and 33 is too large; selPadding "huge", label font
// size 8 and the blank button colour also go. Fonts differ by part: underline is written for
// labels and buttons but not for controls, and the button colour #f00 is not carried.
TEST(PageScriptTest, ComponentsTabsAndFilterPanelGolden) {
  // Both tab ids reduce to the identifier "tab", so the second variable becomes tab_2 while setId
  // keeps the full stored id. The first tab's blank style name gives way to its title "Sales"; the
  // second has neither style nor tabId and is named after its id. A missing style is still
  // written, as an empty object.
  EXPECT_EQ(rendered(kComponentsMeta),
            "var areaTitle_1 = createAreaTitle(\"Overview\")\n"
            "    .setId(\"areaTitle_1\")\n"
            "    .setRawStyle({\"fontSize\":14,\"title\":\"Overview\"})\n"
            "    .build();\n"
            "\n"
            "var cardGroup_g1 = createCardGroup(\"Group\")\n"
            "    .setId(\"cardGroup_g1\")\n"
            "    .setRawStyle({})\n"
            "    .placeCard(\"c3\", 0, 2, 6, 2)\n"
            "    .placeCard(\"c2\", 0, 0, 6, 2);\n"
            "\n"
            "var tab = createTab(\"Sales\")\n"
            "    .setId(\"tab_销售\")\n"
            "    .setRawStyle({\"name\":\" \",\"title\":\"Sales\"})\n"
            "    .setRawPanelStyle({\"bg\":\"#fff\"})\n"
            "    .setRawLayoutItemMap({})\n"
            "    .addPanel(\"A\", function(panel) {\n"
            "        panel\n"
            "            .setId(\"panel_a\")\n"
            "            .placeCard(\"c4\", 0, 0, 12, 4);\n"
            "    })\n"
            "    .addPanel(\"B\", function(panel) {\n"
            "        panel\n"
            "            .setId(\"panel_b\")\n"
            "            .placeCard(\"c5\", 0, 0, 6, 4);\n"
            "    });\n"
            "\n"
            "var tab_2 = createTab(\"tab_市场\")\n"
            "    .setId(\"tab_市场\")\n"
            "    .setRawStyle({})\n"
            "    .setRawPanelStyle({})\n"
            "    .setRawLayoutItemMap({})\n"
            "    .addPanel(\"C\", function(panel) {\n"
            "        panel\n"
            "            .setId(\"panel_c\")\n"
            "            .placeCard(\"c6\", 0, 0, 12, 6);\n"
            "    });\n"
            "\n"
            "var selGroup_f = createSelectorGroup(\"Filters\")\n"
            "    .setId(\"selGroup_f\")\n"
            "    .setRawStyle({\"a\\u003cb\":1})\n"
            "    .addSelectors([\"s1\",\"s2\"]);\n"
            "\n"
            "\n"
            "var page = createPage(\"P\")\n"
            "    .setId(\"p1\")\n"
            "    .setBasePath(\".tarnvue/base/page.json\")\n"
            "    .setFilterPanelLayout({\"type\":\"grid\",\"padding\":{\"right\":0},\"labelPosition\":\"top\","
            "\"labelFont\":{\"bold\":true,\"color\":\"#333\",\"underline\":false},\"controlStyle\":\"filled\","
            "\"controlFont\":{\"fontSize\":20},\"buttonFont\":{\"fontFamily\":\"Arial\",\"underline\":true},"
            "\"backgroundColor\":\" #eee \",\"backgroundImageEnabled\":false,"
            "\"backgroundImage\":{\"renderType\":1,\"sourceType\":3,\"url\":\"u\"}})\n"
            "    .placeAreaTitle(areaTitle_1, 0, 0, 12, 1)\n"
            "    .placeCard(\"c1\", 0, 1, 6, 3)\n"
            "    .placeCardGroup(cardGroup_g1, 6, 1, 6, 3)\n"
            "    .placeTab(tab, 0, 4, 12, 8)\n"
            "    .placeTab(tab_2, 0, 12, 12, 6)\n"
            // A group listed twice joins the panel once; the stored list
            // keeps the repeat.
            "    .addFilterSelectorGroup(selGroup_f)\n"
            "    .setFilterLayout([\"s0\",\"selGroup_f\",\"selGroup_f\"]);\n"
            "\n"
            "registerPage(page.build());\n");
}

// What a script cannot carry back of the stored layout setting is left to
// the base page, which holds it as stored, and page.js says so: a number it
// would read as another (or as none: an infinity is written as null), and a
// member under a key the page setting refuses (__proto__, prototype,
// constructor, at any depth). Its member is left out of the setting page.js
// lays over the base, a list holding one as a whole.
TEST(PageScriptTest, WhatAScriptCannotCarryIsLeftToTheBase) {
  // The notice is expected as the very first line of the script, with the same wording whether a
  // number or a key was the cause.
  const std::string said =
      "// layoutSetting: what a script cannot carry (a number no double holds, a member named __proto__, prototype "
      "or constructor) is left out below and kept as stored in .tarnvue/base/page.json\n";
  // In "numbers", 1e400 overflows to infinity and 1e-400 would underflow to zero, so both go,
  // while 0e5 really is zero and stays as 0. b loses only c, but e and h are lists and go whole, h
  // because of a number one level further down. In "nested key", removing __proto__ empties b and
  // then a, so neither is written; "constructor" as a value of c is harmless and stays.
  const struct {
    const char* name;
    const char* setting;
    const char* carried;  // the setLayoutSetting argument; empty: no call
  } cases[] = {
      {"numbers",
       R"({"a":1e400,"b":{"c":-1e400,"d":1.50},"e":[1,1e400],"f":1e-400,"g":0e5,"h":[2,{"i":1E+999}],"j":2.5e-3})",
       R"({"b":{"d":1.5},"g":0,"j":0.0025})"},
      {"keys", R"({"card":{"constructor":"x","radius":4},"__proto__":{"a":1},"list":[{"prototype":1}],"m":8})",
       R"({"card":{"radius":4},"m":8})"},
      {"nested key", R"({"a":{"b":{"__proto__":null}},"c":"constructor"})", R"({"c":"constructor"})"},
      {"nothing left", R"({"a":-1e400,"constructor":{"b":1}})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The line break belongs to the call: with nothing carried, the closing semicolon must follow
    // setBasePath directly on its line.
    const std::string call = *c.carried == 0 ? "" : std::string("\n    .setLayoutSetting(") + c.carried + ")";
    EXPECT_EQ(rendered(std::string(R"({"layout":[],"layoutSetting":)") + c.setting + "}"),
              said +
                  "var page = createPage(\"P\")\n"
                  "    .setId(\"p1\")\n"
                  "    .setBasePath(\".tarnvue/base/page.json\")" +
                  call + ";\n\nregisterPage(page.build());\n");
  }
  // A setting a script carries whole is written without a word.
  EXPECT_EQ(rendered(R"({"layout":[],"layoutSetting":{"constructorName":"x","n":[1.5]}})"),
            "var page = createPage(\"P\")\n"
            "    .setId(\"p1\")\n"
            "    .setBasePath(\".tarnvue/base/page.json\")\n"
            "    .setLayoutSetting({\"constructorName\":\"x\",\"n\":[1.5]});\n"
            "\n"
            "registerPage(page.build());\n");
}

// A layout setting too large for one function of the interpreter is
// written split over functions, and reads back as the same setting.
TEST(PageScriptTest, ALayoutSettingPastWhatOneFunctionCompilesIsSplit) {
  // Each row holds two strings found nowhere else in the setting, such as "r7" and "7.5", so 30000
  // rows bring 60000 distinct strings. The member x after the list shows that what follows the
  // large part survives the split too.
  std::string setting = R"({"rows":[)";
  for (int i = 0; i < 30000; ++i) {
    setting += (i > 0 ? "," : "") + std::string(R"({"id":"r)") + std::to_string(i) + R"(","v":")" +
               std::to_string(i) + R"(.5"})";
  }
  setting += R"(],"x":1})";
  const std::string js = rendered(R"({"layout":[],"layoutSetting":)" + setting + "}");
  // A refusal would come back as text, so it is ruled out before the script is compiled. Only the
  // first 200 characters are printed, as the script is huge.
  ASSERT_EQ(js.rfind("error", 0), std::string::npos) << js.substr(0, 200);
  // The whole script must compile, not just the setting expression that is evaluated further down.
  EXPECT_EQ(testsupport::compileError(js), std::nullopt);
  const std::string head = "    .setLayoutSetting(";
  const size_t at = js.find(head);
  ASSERT_NE(at, std::string::npos);
  // Cuts out the argument of the call, which works only while the call stands on one line. With an
  // empty layout and no filter list it is also the last call of the chain, so the line ends in
  // ");" and those two characters are removed below.
  std::string expr = js.substr(at + head.size(), js.find('\n', at) - at - head.size());
  ASSERT_EQ(expr.substr(expr.size() - 2), ");");
  expr.resize(expr.size() - 2);
  runtime::VM vm;
  // The parentheses make the text an expression even if it begins with a brace, which would
  // otherwise open a block. evalScript returns an error, so false means success here, unlike the
  // Result values below.
  ASSERT_FALSE(vm.evalScript("(" + expr + ")", "v.js"));
  Result<json::Value> back = vm.exportCompletionValue();
  ASSERT_TRUE(back) << back.error().message();
  Result<json::Value> want = json::parse(setting);
  ASSERT_TRUE(want);
  // Both sides go through the same writer, so spacing in the input does not matter. Comparing
  // inside EXPECT_TRUE keeps a mismatch from printing both huge texts.
  EXPECT_TRUE(json::writeCompact(*back) == json::writeCompact(*want));
}

// On the canvas a selector group takes its members from its layout through placeCard; in the
// filter panel they come from cdIds through addSelectors. An empty filterLayout is still written
// as an empty list, whereas a page without one gets no call. An empty layoutSetting gives neither
// a call nor a notice, since nothing was left out.
TEST(PageScriptTest, CanvasSelectorGroupAndEmptyFilterList) {
  EXPECT_EQ(rendered(R"({"layout":[{"i":"selGroup_x","x":0,"y":0,"w":4,"h":2}],
      "layoutItemMap":{"selGroup_x":{"style":{"name":"Region"},"layout":[{"i":"s1","x":0,"y":0,"w":4,"h":2}]}},
      "filterLayout":[],"layoutSetting":{}})"),
            "var selGroup_x = createSelectorGroup(\"Region\")\n"
            "    .setId(\"selGroup_x\")\n"
            "    .setRawStyle({\"name\":\"Region\"})\n"
            "    .placeCard(\"s1\", 0, 0, 4, 2);\n"
            "\n"
            "\n"
            "var page = createPage(\"P\")\n"
            "    .setId(\"p1\")\n"
            "    .setBasePath(\".tarnvue/base/page.json\")\n"
            "    .placeSelectorGroup(selGroup_x, 0, 0, 4, 2)\n"
            "    .setFilterLayout([]);\n"
            "\n"
            "registerPage(page.build());\n");
}

TEST(PageScriptTest, IdentifiersAndDisplayNames) {
  // Characters an identifier cannot hold turn into underscores, and those left at the end are
  // dropped, giving "tab". The function sees one id at a time, so keeping variables apart is up to
  // the renderer.
  EXPECT_EQ(checkoutJSIdentifier("tab_销售"), "tab");
  EXPECT_EQ(checkoutJSIdentifier("areaTitle_1"), "areaTitle_1");
  // An identifier cannot start with a digit, hence the prefix; an id with nothing left but
  // underscores becomes the bare word "component".
  EXPECT_EQ(checkoutJSIdentifier("9x"), "component_9x");
  EXPECT_EQ(checkoutJSIdentifier("__"), "component");
  // A run of unusable characters yields one underscore, as the two spaces show, and the dollar
  // sign is kept.
  EXPECT_EQ(checkoutJSIdentifier("a-b  c$"), "a_b_c$");

  // The parse result is used unchecked, so each text passed in must be a valid JSON object.
  auto style = [](const std::string& text) { return json::parse(text)->asObject(); };
  // The style is asked first, then the entry's own name, then the id. A blank or non-string value
  // counts as absent, and the chosen name is trimmed.
  EXPECT_EQ(checkoutComponentName(style(R"({"name":" ","title":" Sales "})"), "entry", "id"), "Sales");
  EXPECT_EQ(checkoutComponentName(style(R"({"name":1})"), " entry ", "id"), "entry");
  EXPECT_EQ(checkoutComponentName(style("{}"), "", " id "), "id");
  // When even the id is blank it comes back untrimmed, not as an empty name.
  EXPECT_EQ(checkoutComponentName(style("{}"), "", "  "), "  ");
}

TEST(PageScriptTest, FilterPanelOptionsTakeOnlyAcceptedValues) {
  auto options = [](const std::string& settings) {
    // The second value tells whether any option was accepted; without it the caller could not tell
    // "nothing to set" from a layout worth writing.
    auto [layout, any] = checkoutFilterPanelLayoutFromSettings(json::parse(settings)->asObject());
    return any ? scripttext::checkoutCompactJSON(json::Value(layout)) : std::string("none");
  };
  EXPECT_EQ(options("{}"), "none");
  // Matching is exact: "GRID" fails on its case, and 0 does not pass for false.
  EXPECT_EQ(options(R"({"layoutType":"GRID","selPadding":1,"button":"","background":null,"backgroundImageEnabled":0})"),
            "none");
  // An explicit false is a real choice and counts as an option.
  EXPECT_EQ(options(R"({"backgroundImageEnabled":false})"), R"({"backgroundImageEnabled":false})");
  // A background image is taken whole or not at all: source type 4 is refused where the golden
  // page has 3 accepted, and a blank url is enough to drop the rest.
  EXPECT_EQ(options(R"({"backgroundImage":{"url":"u","sourceType":4,"renderType":1}})"), "none");
  EXPECT_EQ(options(R"({"backgroundImage":{"url":" ","sourceType":1,"renderType":1}})"), "none");
  // Size 21 lies just past the 20 accepted in the golden page. A font with no member left is not
  // written as an empty object.
  EXPECT_EQ(options(R"({"selName":{"font":{"fontSize":21,"fontFamily":" "}},"opStyle":{"font":{"color":"#000"}}})"),
            "none");
  // 32 is accepted where 33 is not, and 32.0 is written as 32. The output order is fixed: spacing
  // comes before padding though the settings list them the other way round. The colour keeps its
  // blanks.
  EXPECT_EQ(options(R"({"paddingValue":{"top":-1,"bottom":32.0},"selPadding":"large","button":" red "})"),
            R"({"spacing":"large","padding":{"bottom":32},"buttonColor":" red "})");
}

// Every shape that cannot be written safely fails the whole page with its
// message; nothing of the script is returned.
TEST(PageScriptTest, RefusedShapes) {
  // A well-formed tabMap, so that the last check can fail only on its layoutItemMap.
  const std::string tab =
      R"("tabMap":{"tab_t":{"tabId":"tab_t","panelList":[{"i":"panel_1","name":"A","layout":[{"i":"c1","x":0,"y":0,"w":1,"h":1}]}]}})";
  // The shared start of the tab cases: it places tab_t at the root, and each case appends the
  // tabMap that breaks one rule.
  const std::string rootTab = R"("layout":[{"i":"tab_t","x":0,"y":0,"w":1,"h":1}])";
  struct Case {
    std::string meta;
    // The complete message without the "error: " prefix; any change of wording in the renderer has
    // to be repeated here.
    std::string error;
  };
  // Some cases also fix the order of the checks. The tabId mismatch has an empty panelList as
  // well, yet the mismatch is what gets reported. A missing tabId is accepted, so the next case
  // reaches the panelList check. Panels are counted from zero, hence panel[1] for the second. The
  // bare prefix "tab_" already counts as a layout component and is refused inside a card group.
  const std::vector<Case> cases = {
      {R"({"layoutItemMap":{"x":{"layout":"no"}}})",
       "decode layoutItemMap: entry \"x\": decode checkoutLayoutItemMapEntry: field \"layout\": expected array, got "
       "string"},
      {R"({"tabMap":[]})", "decode tabMap: expected object, got array"},
      {R"({"layout":[{"i":"c1","x":0,"y":0,"w":1,"h":1},{"i":"panel_1","x":1,"y":0,"w":1,"h":1}]})",
       "page P layout references unsupported layout component ID \"panel_1\""},
      {R"({"layout":[{"i":"selGroup_g","x":0,"y":0,"w":1,"h":1}],"filterLayout":["selGroup_g"],
          "layoutItemMap":{"selGroup_g":{"layout":[{"i":"s1","x":0,"y":0,"w":1,"h":1}],"cdIds":["s1"]}}})",
       "page P layout component selGroup_g appears as both canvas and filterPanel; checkout cannot safely decompile "
       "mixed placement"},
      {R"({"layout":[{"i":"areaTitle_a","x":0,"y":0,"w":1,"h":1}]})",
       "page P root layout references areaTitle areaTitle_a but layoutItemMap has no entry"},
      {R"({"layout":[{"i":"cardGroup_a","x":0,"y":0,"w":1,"h":1}]})",
       "page P root layout references cardGroup cardGroup_a but layoutItemMap has no entry"},
      {R"({"layout":[{"i":"cardGroup_a","x":0,"y":0,"w":1,"h":1}],"layoutItemMap":{"cardGroup_a":{"layout":[]}}})",
       "page P cardGroup cardGroup_a has no layout; checkout cannot safely decompile it"},
      {R"({"layout":[{"i":"selGroup_a","x":0,"y":0,"w":1,"h":1}]})",
       "page P root layout references selectorGroup selGroup_a but layoutItemMap has no entry"},
      {R"({"layout":[{"i":"selGroup_a","x":0,"y":0,"w":1,"h":1}],"layoutItemMap":{"selGroup_a":{"cdIds":["s1"]}}})",
       "page P selectorGroup selGroup_a has no canvas layout; checkout cannot safely decompile it"},
      {R"({"filterLayout":["selGroup_a"]})",
       "page P filterLayout references selectorGroup selGroup_a but layoutItemMap has no entry"},
      {R"({"filterLayout":["selGroup_a"],"layoutItemMap":{"selGroup_a":{"layout":[{"i":"s1","x":0,"y":0,"w":1,"h":1}]}}})",
       "page P filter selectorGroup selGroup_a has no cdIds; checkout cannot safely decompile it"},
      {"{" + rootTab + "}", "page P root layout references tab tab_t but tabMap has no entry"},
      {"{" + rootTab + R"(,"tabMap":{"tab_t":{"tabId":"tab_u","panelList":[]}}})",
       "page P tabMap[tab_t].tabId = tab_u; checkout expects the key and tabId to match"},
      {"{" + rootTab + R"(,"tabMap":{"tab_t":{"panelList":[]}}})",
       "page P tab tab_t has no panelList; checkout cannot safely decompile it"},
      {"{" + rootTab + R"(,"tabMap":{"tab_t":{"panelList":[{"i":"panel_1","layout":[{"i":"c","x":0,"y":0,"w":1,"h":1}]},{"i":" "}]}}})",
       "page P tab tab_t panel[1] has empty panel id"},
      {"{" + rootTab + R"(,"tabMap":{"tab_t":{"panelList":[{"i":"panel_1","name":"A"}]}}})",
       "page P tab tab_t panel panel_1 has no layout; checkout cannot safely decompile it"},
      {"{" + rootTab + R"(,"tabMap":{"tab_t":{"panelList":[{"i":"panel_1","layout":[{"i":"areaTitle_x","x":0,"y":0,"w":1,"h":1}]}]}}})",
       "checkout cannot safely decompile nested layout component areaTitle_x in tab tab_t panel panel_1; layout "
       "components are only supported at page root"},
      {R"({"layout":[{"i":"cardGroup_a","x":0,"y":0,"w":1,"h":1}],
          "layoutItemMap":{"cardGroup_a":{"layout":[{"i":"c1","x":0,"y":0,"w":1,"h":1},{"i":"tab_","x":0,"y":1,"w":1,"h":1}]}}})",
       "checkout cannot safely decompile nested layout component tab_ in cardGroup cardGroup_a; layout components are "
       "only supported at page root"},
      {R"({"layout":[{"i":"selGroup_a","x":0,"y":0,"w":1,"h":1}],
          "layoutItemMap":{"selGroup_a":{"layout":[{"i":"cardGroup_b","x":0,"y":0,"w":1,"h":1}]}}})",
       "checkout cannot safely decompile nested layout component cardGroup_b in selectorGroup selGroup_a; layout "
       "components are only supported at page root"},
  };
  for (const Case& c : cases) EXPECT_EQ(rendered(c.meta), "error: " + c.error) << c.meta;

  // "tab" without the underscore is a card; a malformed entry nobody uses
  // still fails, since both maps are decoded whole.
  EXPECT_NE(rendered(R"({"layout":[{"i":"tab","x":0,"y":0,"w":1,"h":1}]})").find(".placeCard(\"tab\", 0, 0, 1, 1);"),
            std::string::npos);
  // No layout refers to either map here. Only the start of the message is compared, which is
  // enough to name the map that failed.
  EXPECT_EQ(rendered("{" + tab + R"(,"layoutItemMap":{"zz":5}})").rfind("error: decode layoutItemMap: ", 0), 0u);
}

}  // namespace
}  // namespace tv::checkout
