// The resolved layout setting of a page over its checkout base and the three
// rules on it: width adaptation against the responsive layout type, the card
// toolbar and the page background image.
#include "convert/page/page_settings.h"

#include <gtest/gtest.h>

#include "convert/page/page_test_support.h"

namespace tv::convert {
namespace {

using testing::compact;
using testing::jsonObject;

// The argument is spliced unquoted into the JSON text, so it must be one complete JSON value. "{}"
// stands for a base with an empty setting, while an empty string would leave the text unparseable.
theme::basePageSnapshot baseWithLayout(const std::string& layoutSetting) {
  theme::basePageSnapshot s;
  s.PgID = "g1";
  s.Meta = jsonObject(R"({"layoutSetting":)" + layoutSetting + "}");
  return s;
}

// The patch is merged member by member at every depth shown: scale.enabled turns true while the
// base's defaultWidth 1280 survives beside it. The image's url and __tarnvueUploadPath are two
// forms of one thing, so the form the patch brings removes the other from the result.
TEST(ResolvePageLayoutSetting, PatchOverBaseAndImageForms) {
  theme::basePageSnapshot base = baseWithLayout(
      R"({"fineMode":false,"scale":{"enabled":false,"defaultWidth":1280},"page":{"background":{"image":{"url":"/tarnwerk-store/a.png","sourceType":2,"renderType":1}}}})");
  // The patch names the upload path and no url. The base's url has to go, or the result would hold
  // both, which the background image rule refuses; sourceType 2 and renderType 1 are inherited.
  json::Object patch = jsonObject(R"({"scale":{"enabled":true},"page":{"background":{"image":{"__tarnvueUploadPath":"bg.png"}}}})");
  json::Object got = resolvePageLayoutSetting(&base, &patch);
  // The compact text lists keys in sorted order whatever the input order, so expected strings here
  // must be written sorted.
  EXPECT_EQ(compact(got),
            R"({"fineMode":false,"page":{"background":{"image":{"__tarnvueUploadPath":"bg.png","renderType":1,"sourceType":2}}},"scale":{"defaultWidth":1280,"enabled":true}})");
  // The base stays as it was.
  EXPECT_EQ(compact(base.Meta),
            R"({"layoutSetting":{"fineMode":false,"page":{"background":{"image":{"renderType":1,"sourceType":2,"url":"/tarnwerk-store/a.png"}}},"scale":{"defaultWidth":1280,"enabled":false}}})");

  // The same exchange in the other direction: the patch's url pushes out the stored upload path.
  // The merge leaves sourceType at 2 even beside an https url, since judging that combination
  // belongs to the validation tested further down.
  theme::basePageSnapshot uploaded =
      baseWithLayout(R"({"page":{"background":{"image":{"__tarnvueUploadPath":"old.png","sourceType":2}}}})");
  json::Object link = jsonObject(R"({"page":{"background":{"image":{"url":"https://x/y.png"}}}})");
  EXPECT_EQ(compact(resolvePageLayoutSetting(&uploaded, &link)),
            R"({"page":{"background":{"image":{"sourceType":2,"url":"https://x/y.png"}}}})");

  // With neither a base nor a patch the result is an empty object, not an error.
  EXPECT_EQ(compact(resolvePageLayoutSetting(nullptr, nullptr)), "{}");
  // An explicit null in the patch is a value like any other: it replaces the base's whole scale
  // object and the key stays, so null does not mean "inherit" or "delete".
  json::Object nulls = jsonObject(R"({"scale":null})");
  EXPECT_NE(compact(resolvePageLayoutSetting(&base, &nulls)).find(R"("scale":null)"), std::string::npos);
}

// The refusal needs three things together: the page's own setting mentions scale, the resolved
// layoutType is responsive, and the resolved scale.enabled is the boolean true. The cases below
// take away one of them at a time. An Error that converts to false means the setting passed.
TEST(LayoutTypeRule, ResponsiveWithWidthAdaptation) {
  const char* message = "width adaptive is not supported when layoutSetting.layoutType is PageLayoutType.RESPONSIVE";
  json::Object both = jsonObject(R"({"layoutType":"responsive","scale":{"enabled":true}})");
  json::Object none = jsonObject("{}");
  json::Object scale = jsonObject(R"({"scale":{"enabled":true}})");
  json::Object other = jsonObject(R"({"fineMode":true})");
  // The resolved setting breaks the rule in these three calls, yet passes because the page's own
  // setting is empty, touches something else or is absent. A combination the script did not write
  // is not held against it.
  EXPECT_FALSE(applyResolvedPageLayoutTypeConstraints(nullptr, &none, both));
  EXPECT_FALSE(applyResolvedPageLayoutTypeConstraints(nullptr, &other, both));
  EXPECT_FALSE(applyResolvedPageLayoutTypeConstraints(nullptr, nullptr, both));
  EXPECT_EQ(applyResolvedPageLayoutTypeConstraints(nullptr, &scale, both).message(), message);
  // The string "true" does not count as enabled; the value must be a JSON boolean.
  EXPECT_FALSE(applyResolvedPageLayoutTypeConstraints(nullptr, 
      &scale, jsonObject(R"({"layoutType":"responsive","scale":{"enabled":"true"}})")));
  EXPECT_FALSE(applyResolvedPageLayoutTypeConstraints(nullptr, &scale, jsonObject(R"({"layoutType":"waterfall","scale":{"enabled":true}})")));

  // A base that already combines the two builds while the script repeats its
  // values (as a checkout's page.js does with the whole stored setting, an
  // integer scale written as a double included); a changed value is refused.
  theme::basePageSnapshot base = baseWithLayout(R"({"layoutType":"responsive","scale":{"enabled":true,"defaultWidth":1280}})");
  // fineMode is new against the base, which shows that an unrelated addition does not cost the
  // page its allowance for the repeated scale values.
  json::Object repeated = jsonObject(R"({"layoutType":"responsive","scale":{"enabled":true,"defaultWidth":1280.0},"fineMode":true})");
  json::Object resolved = resolvePageLayoutSetting(&base, &repeated);
  EXPECT_FALSE(applyResolvedPageLayoutTypeConstraints(&base, &repeated, resolved));
  // Just defaultWidth moves, from 1280 to 1440. The patch does not even name layoutType, but the
  // resolved setting inherits responsive from the base, so touching scale brings the refusal back.
  json::Object widened = jsonObject(R"({"scale":{"enabled":true,"defaultWidth":1440}})");
  EXPECT_EQ(applyResolvedPageLayoutTypeConstraints(&base, &widened, resolvePageLayoutSetting(&base, &widened)).message(),
            message);
}

// Each row expects one message, so rows that break several rules also pin the order of the checks.
// With HIDDEN, ALL and hiddenMenus null, the complaint is about the array type and not about the
// ALL combination.
TEST(ToolbarRule, Table) {
  struct Case {
    const char* base;      // base layoutSetting, or "" for no base
    const char* patch;     // the page's own layoutSetting
    const char* resolved;  // the resolved setting
    const char* want;      // "" when it passes
  };
  // Null and absence differ by member. Beside DEFAULT a null hiddenState is accepted, but without
  // a displayState the mere presence of hiddenState, even null, or of an empty hiddenMenus is
  // reported. A null displayState counts as not given. The first row passes with a resolved value
  // of 5 because the patch has no toolbarSettings.
  const Case cases[] = {
      {"", R"({})", R"({"toolbarSettings":5})", ""},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":5})",
       "layoutSetting.toolbarSettings must resolve to an object"},
      // Equal to a base that breaks the rules: passes.
      {R"({"toolbarSettings":{"displayState":"X","hiddenState":1}})", R"({"toolbarSettings":{"hiddenState":1.0}})",
       R"({"toolbarSettings":{"displayState":"X","hiddenState":1}})", ""},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"hidden"}})",
       "layoutSetting.toolbarSettings.displayState must be DEFAULT or HIDDEN"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"HIDDEN","hiddenState":"ALL","hiddenMenus":null}})",
       "layoutSetting.toolbarSettings.hiddenMenus must be an array of strings"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"DEFAULT","hiddenMenus":[1]}})",
       "layoutSetting.toolbarSettings.hiddenMenus must be an array of strings"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"DEFAULT","hiddenState":"ALL"}})",
       "layoutSetting.toolbarSettings.hiddenState must be null or omitted when displayState is DEFAULT"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"DEFAULT","hiddenState":null,"hiddenMenus":["drill"]}})",
       "layoutSetting.toolbarSettings.hiddenMenus must be empty or omitted when displayState is DEFAULT"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"DEFAULT","hiddenMenus":[]}})", ""},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"HIDDEN"}})",
       "layoutSetting.toolbarSettings.hiddenState must be ALL or PARTIAL when displayState is HIDDEN"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"HIDDEN","hiddenState":"ALL","hiddenMenus":["x"]}})",
       "layoutSetting.toolbarSettings.hiddenMenus must be empty or omitted when hiddenState is ALL"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":"HIDDEN","hiddenState":"PARTIAL","hiddenMenus":[]}})", ""},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"displayState":null,"hiddenState":null}})",
       "layoutSetting.toolbarSettings.displayState is required when hiddenState is configured"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{"hiddenMenus":[]}})",
       "layoutSetting.toolbarSettings.displayState is required when hiddenMenus is configured"},
      {"", R"({"toolbarSettings":{}})", R"({"toolbarSettings":{}})", ""},
  };
  for (const Case& c : cases) {
    // The base is built for each row so that its address is valid during the call below, but it is
    // handed over just when the row names one; otherwise the rule gets a null base.
    theme::basePageSnapshot base = baseWithLayout(*c.base ? c.base : "{}");
    json::Object patch = jsonObject(c.patch);
    Error e = validateResolvedPageToolbarSettings(*c.base ? &base : nullptr, &patch, jsonObject(c.resolved));
    // A pass is mapped to the empty string, so one comparison serves both outcomes. The resolved
    // text is printed to tell which row failed.
    EXPECT_EQ(e ? e.message() : "", c.want) << c.resolved;
  }
}

// Member types are checked before combinations, and a base can excuse values that would otherwise
// fail. In the first row with a base, sourceType 7 passes because the resolved image equals the
// stored one, with 7.0 counting as 7.
TEST(BackgroundImageRule, Table) {
  struct Case {
    const char* base;      // the base image, or "" for none
    const char* resolved;  // the resolved image ("" for a setting without one)
    const char* want;
  };
  const Case cases[] = {
      {"", "", "layoutSetting.page.background.image must resolve to an object"},
      {R"({"url":"x","sourceType":7})", R"({"url":"x","sourceType":7.0})", ""},
      {"", R"({"enabled":null})", "layoutSetting.page.background.image.enabled must be a boolean"},
      {"", R"({"url":"  "})", "layoutSetting.page.background.image.url must be a non-empty string, got   "},
      {"", R"({"url":5})", "layoutSetting.page.background.image.url must be a non-empty string, got 5"},
      {"", R"({"__tarnvueUploadPath":null})",
       "layoutSetting.page.background.image.uploadPath must be a non-empty string, got <nil>"},
      {"", R"({"url":"https://a","__tarnvueUploadPath":"b.png"})",
       "layoutSetting.page.background.image cannot resolve with both url and uploadPath"},
      {"", R"({"url":"https://a","sourceType":"1","renderType":1})",
       "layoutSetting.page.background.image.sourceType must be 1 or 2"},
      {"", R"({"url":"https://a","sourceType":1,"renderType":4})",
       "layoutSetting.page.background.image.renderType must be 1, 2, or 3"},
      {"", R"({"enabled":false})", ""},
      {"", R"({"sourceType":1})",
       "layoutSetting.page.background.image must include url or uploadPath when sourceType or renderType is configured"},
      {"", R"({"url":"https://a","sourceType":1})",
       "layoutSetting.page.background.image must include sourceType and renderType when an image is configured"},
      {"", R"({"__tarnvueUploadPath":"a.png","sourceType":1,"renderType":3})",
       "layoutSetting.page.background.image uploadPath must use sourceType 2"},
      {"", R"({"__tarnvueUploadPath":"a.png","sourceType":2,"renderType":3})", ""},
      {"", R"({"url":" https://a ","sourceType":1,"renderType":3})", ""},
      {"", R"({"url":"ftp://a","sourceType":1,"renderType":3})",
       "layoutSetting.page.background.image.url must start with http:// or https:// when sourceType is 1"},
      {"", R"({"url":"/other/a.png","sourceType":2,"renderType":3})",
       "layoutSetting.page.background.image.url must start with /tarnwerk-store/ when sourceType is 2"},
      {"", R"({"url":"/tarnwerk-store/a.png","sourceType":2.0,"renderType":3})", ""},
      // A checkout material image kept unchanged passes; with another url it fails.
      {R"({"url":"m1","sourceType":3,"renderType":1})", R"({"url":"m1","sourceType":3,"renderType":2})", ""},
      {R"({"url":"m1","sourceType":3,"renderType":1})", R"({"url":"m2","sourceType":3,"renderType":1})",
       "layoutSetting.page.background.image.sourceType must be 1 or 2"},
      {R"({"url":"/legacy/a.png","sourceType":2})", R"({"url":"/legacy/a.png","sourceType":2,"renderType":1})", ""},
  };
  for (const Case& c : cases) {
    // Wraps the row's bare image object into the nesting page.background.image; the three closing
    // braces match the three opened before it.
    std::string baseSetting = *c.base ? std::string(R"({"page":{"background":{"image":)") + c.base + "}}}" : "{}";
    theme::basePageSnapshot base = baseWithLayout(baseSetting);
    // The empty image object is what switches the check on. The resolved setting comes from the
    // row and is not merged from this patch, so the rule is tested apart from the merge.
    json::Object patch = jsonObject(R"({"page":{"background":{"image":{}}}})");
    json::Object resolved =
        jsonObject(*c.resolved ? std::string(R"({"page":{"background":{"image":)") + c.resolved + "}}}" : "{}");
    Error e = validateResolvedPageBackgroundImageSettings(*c.base ? &base : nullptr, &patch, resolved);
    EXPECT_EQ(e ? e.message() : "", c.want) << c.resolved;
  }
  // Not checked at all when the page's own setting has no image object.
  json::Object none = jsonObject(R"({"page":{"background":{"image":"x"}}})");
  // A resolved page of 5 holds no image object and would be refused as in the first table row, had
  // the patch contained an image object.
  EXPECT_FALSE(validateResolvedPageBackgroundImageSettings(nullptr, &none, jsonObject(R"({"page":5})")));
}

// Numbers are matched by value, so 2.0 reads as 2, but nothing is rounded or parsed: 2.5 and "2"
// give no value, as do null and a null pointer. Strings come back trimmed, a blank one counts as
// missing, and the number 1 is not turned into text.
TEST(PageImageValues, EnumsAndStrings) {
  json::Object o = jsonObject(R"({"a":2,"b":2.0,"c":2.5,"d":"2","e":null,"s":"  x ","t":"  ","u":1})");
  EXPECT_EQ(pageImageEnumValue(o.find("a")), 2);
  EXPECT_EQ(pageImageEnumValue(o.find("b")), 2);
  EXPECT_FALSE(pageImageEnumValue(o.find("c")));
  EXPECT_FALSE(pageImageEnumValue(o.find("d")));
  EXPECT_FALSE(pageImageEnumValue(o.find("e")));
  EXPECT_FALSE(pageImageEnumValue(nullptr));
  EXPECT_EQ(nonEmptyPageImageString(o, "s"), "x");
  EXPECT_FALSE(nonEmptyPageImageString(o, "t"));
  EXPECT_FALSE(nonEmptyPageImageString(o, "u"));
}

}  // namespace
}  // namespace tv::convert
