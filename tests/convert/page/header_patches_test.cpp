// Title-bar and filter-panel patches over a page meta, the image checks on
// what results, the material image rule and the title default.
#include "convert/page/header_patches.h"

#include <gtest/gtest.h>

#include "base/json/json_tree.h"
#include "convert/page/page_test_support.h"

namespace tv::convert {
namespace {

using testing::compact;
using testing::jsonObject;

// The title default works on the merged settings, so the patch is applied first. A title is filled
// in when the patch itself turns the header on and the merged title is blank or absent.
TEST(HeaderPatch, MergeAndTitle) {
  // The blank title counts as missing and becomes "Sales"; font is merged member by member, so
  // size stays beside the new bold.
  json::Object meta = jsonObject(R"({"layoutHeaderSettings":{"bgColor":"#000","title":"  ","font":{"size":1}}})");
  json::Object patch = jsonObject(R"({"enabled":true,"font":{"bold":true}})");
  applyPageHeaderSettingsPatch(meta, &patch);
  ensurePatchedDashboardTitle(meta, &patch, "Sales");
  EXPECT_EQ(compact(meta),
            R"({"layoutHeaderSettings":{"bgColor":"#000","enabled":true,"font":{"bold":true,"size":1},"title":"Sales"}})");
  // The patch is copied, not shared.
  patch.find("font")->asObject().set("bold", false);
  EXPECT_EQ(compact(meta),
            R"({"layoutHeaderSettings":{"bgColor":"#000","enabled":true,"font":{"bold":true,"size":1},"title":"Sales"}})");

  json::Object fresh = jsonObject(R"({"layoutHeaderSettings":7})");
  json::Object enable = jsonObject(R"({"enabled":true})");
  applyPageHeaderSettingsPatch(fresh, &enable);
  ensurePatchedDashboardTitle(fresh, &enable, "P");
  EXPECT_EQ(compact(fresh), R"({"layoutHeaderSettings":{"enabled":true,"title":"P"}})");

  // The header is on already, but the patch does not say so, and no title is added.
  json::Object untouched = jsonObject(R"({"layoutHeaderSettings":{"enabled":true}})");
  json::Object noEnable = jsonObject(R"({"bgColor":"#fff"})");
  applyPageHeaderSettingsPatch(untouched, &noEnable);
  ensurePatchedDashboardTitle(untouched, &noEnable, "P");
  EXPECT_EQ(compact(untouched), R"({"layoutHeaderSettings":{"bgColor":"#fff","enabled":true}})");

  // Here empty is the patch and none is the meta: a patch without members does not even create
  // layoutHeaderSettings.
  json::Object empty = jsonObject("{}");
  json::Object none;
  applyPageHeaderSettingsPatch(none, &empty);
  EXPECT_EQ(compact(none), "{}");
}

TEST(HeaderImages, Table) {
  struct Case {
    const char* header;  // the merged layoutHeaderSettings
    // Names the images to check; their values come from header, which is merged already. Hence
    // {"bgImage":{}} is enough to have bgImage checked, and the first case, which changes only
    // bgColor, lets an incomplete bgImage stand.
    const char* patch;
    // Whether there is a checkout base. With one, a MATERIAL(3) icon passes here; without one, the
    // same icon is refused as incomplete.
    bool hasBase;
    const char* want;
  };
  // Source type 1 needs an http or https url and 2 a /tarnwerk-store/ url, with 2.0 read as 2. An
  // upload path takes the place of the url, so "bad" passes, but then the source type must be 2. A
  // renderType of 0 counts as missing.
  const Case cases[] = {
      {R"({"bgColor":"x","bgImage":{"url":"/tarnwerk-store/a","sourceType":1}})", R"({"bgColor":"y"})", false, ""},
      {R"({"bgImage":{"url":"/tarnwerk-store/a.png","sourceType":1,"renderType":1}})", R"({"bgImage":{}})", false,
       "setDashboardTitle() bgImage url must start with http:// or https:// for ImageSourceType.OUTSIDE_LINK"},
      {R"({"icon":null})", R"({"icon":null})", false, "setDashboardTitle() icon must resolve to an object"},
      {R"({"icon":{"url":"m","sourceType":3,"renderType":1}})", R"({"icon":{}})", false,
       "setDashboardTitle() icon must resolve to complete url or uploadPath, sourceType, and renderType values"},
      {R"({"icon":{"url":"m","sourceType":3,"renderType":1}})", R"({"icon":{}})", true, ""},
      {R"({"icon":{"url":"https://x","sourceType":2.0,"renderType":3}})", R"({"icon":{}})", false,
       "setDashboardTitle() icon url must start with /tarnwerk-store/ for ImageSourceType.LOCAL_IMAGE"},
      {R"({"icon":{"url":"https://x","__tarnvueUploadPath":"a.png","sourceType":1,"renderType":3}})", R"({"icon":{}})",
       false, "setDashboardTitle() icon uploadPath must resolve to ImageSourceType.LOCAL_IMAGE"},
      {R"({"icon":{"url":"bad","__tarnvueUploadPath":"a.png","sourceType":2,"renderType":3}})", R"({"icon":{}})",
       false, ""},
      {R"({"bgImage":{"url":"https://x","sourceType":1,"renderType":0}})", R"({"bgImage":{}})", false,
       "setDashboardTitle() bgImage must resolve to complete url or uploadPath, sourceType, and renderType values"},
  };
  for (const Case& c : cases) {
    json::Object meta;
    meta.set("layoutHeaderSettings", jsonObject(c.header));
    json::Object patch = jsonObject(c.patch);
    Error e = validatePatchedPageHeaderImages(meta, &patch, c.hasBase);
    EXPECT_EQ(e ? e.message() : "", c.want) << c.header;
  }
}

TEST(FilterPanelPatch, NullsResetsAndMerges) {
  struct Case {
    const char* settings;
    const char* patch;
    const char* want;
  };
  // A null removes a member, and a reset marker empties the object before the rest of the patch is
  // merged. With bold and color in font, a reset plus fontSize 12 leaves fontSize alone, while
  // position beside font stays; without the marker, bold stays too. Arrays are replaced whole, and
  // a null below a missing object creates nothing.
  const Case cases[] = {
      {R"({"paddingValue":{"top":4},"layoutType":"grid"})", R"({"paddingValue":{"__tarnvueResetObject":true}})",
       R"({"layoutType":"grid"})"},
      {R"({"selName":{"position":"top","font":{"bold":true,"color":"#1"}}})",
       R"({"selName":{"font":{"__tarnvueResetObject":true,"fontSize":12}}})",
       R"({"selName":{"font":{"fontSize":12},"position":"top"}})"},
      {R"({"selName":{"position":"top","font":{"bold":true}}})", R"({"selName":{"font":{"fontSize":12}}})",
       R"({"selName":{"font":{"bold":true,"fontSize":12},"position":"top"}})"},
      {R"({"layoutType":"grid","button":"#f00"})", R"({"layoutType":null,"button":"#0f0"})", R"({"button":"#0f0"})"},
      {R"({"selStyle":5})", R"({"selStyle":{"variant":"filled"}})", R"({"selStyle":{"variant":"filled"}})"},
      {R"({"a":1})", R"({"selName":{"font":null}})", R"({"a":1})"},
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
  };
  for (const Case& c : cases) {
    json::Object meta;
    meta.set("filterLayoutSettings", jsonObject(c.settings));
    json::Object patch = jsonObject(c.patch);
    applyFilterLayoutSettingsPatch(meta, &patch);
    EXPECT_EQ(compact(meta.find("filterLayoutSettings")->asObject()), c.want) << c.patch;
    // The reset markers and nulls are instructions for the merge; they must still be in the patch
    // afterwards, so it is compared with a fresh parse of the same text.
    EXPECT_EQ(compact(patch), compact(jsonObject(c.patch))) << "the patch is left as it was";
  }
  // The member itself stays, even when emptied; a meta without one gets one.
  json::Object meta = jsonObject(R"({"filterLayoutSettings":{"x":1}})");
  json::Object clear = jsonObject(R"({"x":null})");
  applyFilterLayoutSettingsPatch(meta, &clear);
  EXPECT_EQ(compact(meta), R"({"filterLayoutSettings":{}})");
  json::Object bare;
  json::Object set = jsonObject(R"({"background":"#fff"})");
  applyFilterLayoutSettingsPatch(bare, &set);
  EXPECT_EQ(compact(bare), R"({"filterLayoutSettings":{"background":"#fff"}})");
}

TEST(FilterPanelBackground, Table) {
  struct Case {
    const char* base;    // the base meta's backgroundImage, or "" for none
    const char* merged;  // the merged filterLayoutSettings
    const char* want;
  };
  // A stored image is recognised by url and source type: the base entries have no renderType, yet
  // the merged ones that add it pass. So /old/x is kept although it is no store path, while /old/y
  // is a new image and must start with /tarnwerk-store/. Type 3 passes solely as the stored image.
  const Case cases[] = {
      {"", R"({})", ""},
      {"", R"({"backgroundImage":"x"})", "setFilterPanelLayout() backgroundImage must resolve to an object"},
      {"", R"({"backgroundImage":{"url":"https://x","sourceType":1}})",
       "setFilterPanelLayout() backgroundImage must resolve to complete url, sourceType, and renderType values"},
      {"", R"({"backgroundImage":{"url":"x","sourceType":1,"renderType":1}})",
       "setFilterPanelLayout() backgroundImage url must start with http:// or https:// for "
       "ImageSourceType.OUTSIDE_LINK"},
      {"", R"({"backgroundImage":{"url":"/tarnwerk-store/x","sourceType":2,"renderType":1}})", ""},
      {R"({"url":"/old/x","sourceType":2})", R"({"backgroundImage":{"url":"/old/x","sourceType":2,"renderType":1}})",
       ""},
      {R"({"url":"/old/x","sourceType":2})", R"({"backgroundImage":{"url":"/old/y","sourceType":2,"renderType":1}})",
       "setFilterPanelLayout() backgroundImage url must start with /tarnwerk-store/ for ImageSourceType.LOCAL_IMAGE; "
       "only an unchanged checkout legacy image may be preserved"},
      {R"({"url":"m","sourceType":3})", R"({"backgroundImage":{"url":"m","sourceType":3,"renderType":2}})", ""},
      {"", R"({"backgroundImage":{"url":"m","sourceType":3,"renderType":2}})",
       "setFilterPanelLayout() backgroundImage cannot create or replace MATERIAL(3); only the unchanged checkout "
       "image may be preserved"},
  };
  for (const Case& c : cases) {
    json::Object meta;
    meta.set("filterLayoutSettings", jsonObject(c.merged));
    // The base text is put inside two opened objects, so two braces close it. The first piece has
    // to be a std::string, because + cannot join a literal and a char pointer.
    json::Object base = jsonObject(*c.base ? std::string(R"({"filterLayoutSettings":{"backgroundImage":)") + c.base + "}}"
                                           : "{}");
    json::Object patch = jsonObject(R"({"backgroundImage":{}})");
    Error e = validatePatchedFilterPanelBackgroundImage(meta, *c.base ? &base : nullptr, &patch);
    EXPECT_EQ(e ? e.message() : "", c.want) << c.merged;
  }
  // Without the member in the patch nothing is checked.
  json::Object meta = jsonObject(R"({"filterLayoutSettings":{"backgroundImage":"x"}})");
  // The string "x" would be refused as no object if the patch named backgroundImage.
  json::Object patch = jsonObject(R"({"layoutType":"grid"})");
  EXPECT_FALSE(validatePatchedFilterPanelBackgroundImage(meta, nullptr, &patch));
}

TEST(MaterialImages, OnlyTheUnchangedCheckoutImage) {
  // The page lists its tabs by tabId while the meta keys them in tabMap; the ID ties tab_a in both
  // together.
  auto page = testing::pageResult(R"({
    "layoutHeaderSettings":{"icon":{"url":"m1","sourceType":3,"renderType":1}},
    "tabs":[{"tabId":"tab_a","panelList":[],"style":{"titleSetting":{"icon":{"url":"m2","sourceType":3}}}}]})");
  Result<PageRecord> record = decodePageRecord(*page);
  ASSERT_TRUE(record.ok()) << record.error().message();
  json::Object base = jsonObject(R"({
    "layoutHeaderSettings":{"icon":{"url":"m1","sourceType":3}},
    "tabMap":{"tab_a":{"style":{"titleSetting":{"icon":{"url":"m2","sourceType":3}}}}}})");
  json::Object meta = json::cloneInterfaceMapDeep(base);
  EXPECT_FALSE(validateExplicitPageMaterialImages(meta, &base, *record));

  // A deep copy, because the url is changed below in a nested object; a shared one would change
  // the base as well, and the image would look unchanged.
  json::Object changed = json::cloneInterfaceMapDeep(base);
  changed.find("tabMap")->asObject().find("tab_a")->asObject().find("style")->asObject().find("titleSetting")
      ->asObject().find("icon")->asObject().set("url", "m3");
  // The header icon is still the stored one, so the refusal names the tab's slot. The record keeps
  // m2, which shows that the changed url is taken from the meta.
  EXPECT_EQ(validateExplicitPageMaterialImages(changed, &base, *record).message(),
            "image slot tab:tab_a:title:icon cannot create or replace MATERIAL(3); only the unchanged checkout image "
            "may be preserved");
  // Without a base nothing can be an unchanged image, so even the meta accepted above is refused,
  // at the header icon before the tab's.
  EXPECT_EQ(validateExplicitPageMaterialImages(meta, nullptr, *record).message(),
            "image slot layout-header-icon cannot create or replace MATERIAL(3); only the unchanged checkout image may "
            "be preserved");
}

}  // namespace
}  // namespace tv::convert
