// Tests of page themes: the checkout adjustment for each build-theme source,
// the page theme and whether a page keeps its base theme, theming a page
// meta, patching a raw base theme, and the component styles.
#include "theme/page_theme.h"

#include <gtest/gtest.h>

#include "runtime/project_fixture.h"
#include "theme/design.h"

namespace tv::theme {
namespace {

using runtime::testing::TempProject;

// The parse result is dereferenced unchecked, so the text has to be a valid JSON object; it is
// meant for literals only.
json::Object obj(const std::string& text) { return json::parse(text)->asObject(); }
// Objects come out with their keys sorted, which is why the expected texts below are alphabetical
// and not in the order the inputs were written.
std::string text(const json::Object& o) { return json::writeCompact(json::Value(o)); }

// A base page file whose meta carries the given theme JSON text (none: no theme).
std::string basePage(const std::string& pgId, const std::optional<std::string>& themeJSON) {
  // The theme text is spliced in as it stands, so blanks around it survive into the meta and a
  // case can also pass something that is no object, such as "b1".
  std::string meta = themeJSON ? R"({"layoutSetting":{"gap":1},"theme":)" + *themeJSON + "}" : R"({"layoutSetting":{}})";
  // A page's meta is a JSON string that itself holds JSON, so the text is escaped with quoteString
  // before it is embedded.
  return R"({"page":{"pgId":")" + pgId + R"(","name":"P","meta":)" + json::quoteString(meta) + "}}";
}

// The cardMargin of 20 is the value to watch: where the design rules below are applied it turns
// into 8.
const std::string kBaseTheme =
    R"({"themeId":"b1","themeName":"Base","themeSettings":[{"key":"meta","value":{"layoutSetting":{"cardMargin":20}}},)"
    R"({"key":"cardTitle","value":{"showTitle":true}}]})";

// An empty basePath makes a new page without a checked-out base. The other paths used here are
// relative to RunResults::ScriptDir.
std::shared_ptr<runtime::PageResult> page(const std::string& name, const std::string& basePath) {
  auto p = std::make_shared<runtime::PageResult>();
  p->Name = name;
  p->BasePath = basePath;
  return p;
}

// The built-in theme with the design rules of a project (optional rule text).
Resolved ruled(const Resolved* theme, const std::string& rule = "") {
  // The project is local to this call, so the rule file has to be read within ApplyToTheme; the
  // Resolved is returned by value. Without a rule text no design-rule.json is written at all.
  TempProject p;
  if (!rule.empty()) p.write("design-rule.json", rule);
  return *ApplyToTheme(p.root(), theme, nullptr);
}

// A chosen theme whose name equals its ID. Its cardMargin of 4 differs from the 20 of kBaseTheme
// and the 8 of the rules, so the margin in a result shows which layer it came from.
Resolved preferred(const std::string& id) {
  Resolved r;
  r.meta.ThemeID = id;
  r.meta.ThemeName = id;
  r.Source = "preference";
  r.ThemeSettings = json::parse(R"([{"key":"meta","value":{"layoutSetting":{"cardMargin":4}}}])")->asArray();
  return r;
}

// The blocks share one project and one results object and swap only Pages and the build theme, so
// each call sees the page list assigned last.
TEST(CheckoutTheme, SourcesAndBasePages) {
  TempProject p;
  p.write("a.json", basePage("pa", kBaseTheme));
  p.write("b.json", basePage("pb", "  " + kBaseTheme + "\n"));
  // A usable theme in spite of its empty settings list, so a page list with A and C fails to agree
  // because the themes differ, not because one is missing.
  p.write("c.json", basePage("pc", R"({"themeId":"other","themeSettings":[]})"));
  p.write("none.json", basePage("pn", std::nullopt));
  runtime::RunResults results;
  results.ScriptDir = p.root();

  // A preference theme is returned unchanged.
  results.Pages = {page("A", "a.json")};
  auto r = resolveCheckoutTheme(&results, preferred("t1"));
  // Two layers are checked: r.ok() for the Result and *r for the optional inside it. Both must
  // hold before (*r)-> is read.
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ((*r)->meta.ThemeID, "t1");

  // Fallback plus pages whose base themes differ only by surrounding blanks:
  // the shared base theme with the rules, Source "checkout".
  const std::string rule = R"({"schemaVer":1,"themePatch":{"meta":{"layoutSetting":{"cardMargin":8}}}})";
  Resolved fb = Fallback();
  Resolved build = ruled(&fb, rule);
  // The new page in the middle has no base theme and takes no part in the comparison: A and B
  // alone decide on b1.
  results.Pages = {page("A", "a.json"), page("New", ""), page("B", "b.json")};
  r = resolveCheckoutTheme(&results, build);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ((*r)->Source, "checkout");
  EXPECT_EQ((*r)->meta.ThemeID, "b1");
  // The base theme's 20 has become 8, so the rules carried by the build theme are applied on top
  // of the base theme and win over its value.
  EXPECT_EQ(json::writeCompact(*themeItemValue(&**r, "meta")), R"({"layoutSetting":{"cardMargin":8}})");
  // A second run changes nothing more.
  auto again = resolveCheckoutTheme(&results, *r);
  ASSERT_TRUE(again.ok() && *again);
  EXPECT_EQ((*again)->Source, "checkout");

  // Differing themes, or a page without a theme: the fallback stays.
  results.Pages = {page("A", "a.json"), page("C", "c.json")};
  r = resolveCheckoutTheme(&results, build);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_TRUE((*r)->IsFallback());
  // The page without a theme comes first here, so a theme found on a later page must not make up
  // for the missing one.
  results.Pages = {page("N", "none.json"), page("A", "a.json")};
  r = resolveCheckoutTheme(&results, build);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_TRUE((*r)->IsFallback());

  // An applied theme recorded by another scope with a checked-out page: the
  // built-in theme with the build's rules, then the base theme.
  Resolved applied = preferred("t2");
  // AppliedScope is left unset, which is what separates this call from the one below that keeps
  // t2.
  applied.Source = "applied";
  results.Pages = {page("A", "a.json")};
  r = resolveCheckoutTheme(&results, ruled(&applied, rule));
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ((*r)->meta.ThemeID, "b1");
  // With the scope "project" the applied theme stays, although page A still has the base theme b1.
  applied.AppliedScope = "project";
  r = resolveCheckoutTheme(&results, applied);
  ASSERT_TRUE(r.ok() && *r);
  EXPECT_EQ((*r)->meta.ThemeID, "t2");

  // A base page that cannot be read fails, naming the page.
  results.Pages = {page("Gone", "missing.json")};
  r = resolveCheckoutTheme(&results, build);
  ASSERT_FALSE(r.ok());
  // rfind(prefix, 0) returns 0 only if the message starts with the prefix; whatever follows is
  // left open.
  EXPECT_EQ(r.error().message().rfind("page Gone: resolve checkout base theme: read base page JSON ", 0), 0u);

  // No results or no theme: unchanged.
  EXPECT_FALSE(*resolveCheckoutTheme(&results, std::nullopt));
  EXPECT_EQ((*resolveCheckoutTheme(nullptr, build))->Source, "fallback");
}

TEST(CheckoutTheme, ThemeFromBasePage) {
  struct Case {
    std::string theme;
    bool found;
  };
  // A theme counts only if themeId is a string that is not blank and themeSettings is an array of
  // objects. An empty array is enough, and an item needs no "value".
  for (const Case& c : std::vector<Case>{
           {R"({"themeId":" b1 ","themeSettings":[]})", true},
           {R"({"themeId":"b1","themeSettings":[{"key":"k"}]})", true},
           {R"({"themeId":"b1"})", false},
           {R"({"themeId":"b1","themeSettings":null})", false},
           {R"({"themeId":"b1","themeSettings":"x"})", false},
           {R"({"themeId":"b1","themeSettings":[1]})", false},
           {R"({"themeId":"  ","themeSettings":[]})", false},
           {R"({"themeId":7,"themeSettings":[]})", false},
           {R"({})", false},
           {R"("b1")", false},
       }) {
    // Normalizing succeeds for each of these themes, even for a plain string. An unusable theme
    // shows up one step later, as an empty optional and not as an error.
    Result<basePageSnapshot> s = normalizeBasePageSnapshot(basePage("p", c.theme));
    ASSERT_TRUE(s.ok()) << c.theme;
    std::optional<Resolved> t = resolvedThemeFromBasePage(&*s);
    EXPECT_EQ(t.has_value(), c.found) << c.theme;
    if (t) {
      // Holds for " b1 " too, so the ID is trimmed before it is stored.
      EXPECT_EQ(t->meta.ThemeID, "b1");
      EXPECT_EQ(t->Source, "checkout");
    }
  }
  EXPECT_FALSE(resolvedThemeFromBasePage(nullptr));
}

TEST(PageTheme, ChoiceAndMetaPerCase) {
  basePageSnapshot withTheme = *normalizeBasePageSnapshot(basePage("p", kBaseTheme));
  basePageSnapshot without = *normalizeBasePageSnapshot(basePage("p", std::nullopt));
  // The patch has one key that the base theme already sets, cardMargin, and one block that it
  // lacks, layoutHeaderSettings, so both replacing and adding are covered.
  const std::string rule =
      R"({"schemaVer":1,"themePatch":{"meta":{"layoutSetting":{"cardMargin":8},"layoutHeaderSettings":{"fontSize":20}}}})";
  Resolved fb = Fallback();
  Resolved build = ruled(&fb, rule);

  // Fallback build theme and a base with a theme: the base theme with the
  // rules; the page keeps its raw theme with the meta patch merged in.
  PageTheme keep = choosePageTheme(build, &withTheme);
  EXPECT_TRUE(keep.KeepBaseTheme);
  ASSERT_TRUE(keep.Theme);
  EXPECT_EQ(keep.Theme->meta.ThemeID, "b1");
  json::Object meta = obj(R"({"layoutSetting":{"gap":1}})");
  // The call returns an Error that tests true when set, so ASSERT_FALSE means success.
  ASSERT_FALSE(applyThemeToPageMeta(meta, "Page", &withTheme, keep));
  // Within the raw theme's "meta" item 20 is replaced by 8 and the header block is added; the
  // cardTitle item passes through untouched.
  EXPECT_EQ(json::writeCompact(*meta.find("theme")),
            R"({"themeId":"b1","themeName":"Base","themeSettings":[{"key":"meta","value":{"layoutHeaderSettings":)"
            R"({"fontSize":20},"layoutSetting":{"cardMargin":8}}},{"key":"cardTitle","value":{"showTitle":true}}]})");
  // With a kept base theme the patch goes into the theme only, not into the page's own meta.
  EXPECT_EQ(meta.find("layoutHeaderSettings"), nullptr);

  // Fallback build theme and a base without a theme: the rules-only theme;
  // the meta stays without "theme" and gets the patch's missing keys.
  PageTheme rulesOnly = choosePageTheme(build, &without);
  EXPECT_TRUE(rulesOnly.KeepBaseTheme);
  ASSERT_TRUE(rulesOnly.Theme);
  // The built-in theme's own ID is gone, so a page that had no theme does not end up naming one.
  EXPECT_EQ(rulesOnly.Theme->meta.ThemeID, "");
  json::Object meta2 = obj(R"({"layoutSetting":{"cardMargin":3}})");
  ASSERT_FALSE(applyThemeToPageMeta(meta2, "Page", &without, rulesOnly));
  // The page's own cardMargin of 3 beats the patch's 8. The header block was missing, so it is
  // filled in with fontSize 20, the page name as title and enabled false.
  EXPECT_EQ(text(meta2),
            R"({"layoutHeaderSettings":{"enabled":false,"fontSize":20,"title":"Page"},"layoutSetting":{"cardMargin":3}})");

  // A preference build theme: never keeps the base theme, even with the same ID.
  Resolved pref = preferred("b1");
  // The IDs match, yet a preference is an explicit choice, so the theme is written afresh instead
  // of keeping the page's raw one.
  PageTheme fresh = choosePageTheme(pref, &withTheme);
  EXPECT_FALSE(fresh.KeepBaseTheme);
  json::Object meta3;
  ASSERT_FALSE(applyThemeToPageMeta(meta3, "Page", &withTheme, fresh));
  EXPECT_EQ(json::writeCompact(*meta3.find("theme")->get("themeId")), "\"b1\"");
  EXPECT_EQ(json::writeCompact(*meta3.find("layoutSetting")), R"({"cardMargin":4})");

  // A checkout build theme naming the base's theme keeps it; another ID does not.
  Resolved checkout = preferred(" b1 ");
  // The blanks show that the two IDs are compared after trimming.
  checkout.Source = "checkout";
  EXPECT_TRUE(choosePageTheme(checkout, &withTheme).KeepBaseTheme);
  checkout.meta.ThemeID = "b2";
  EXPECT_FALSE(choosePageTheme(checkout, &withTheme).KeepBaseTheme);
  // A new page never keeps a base theme.
  EXPECT_FALSE(choosePageTheme(build, nullptr).KeepBaseTheme);
}

// Of the theme's layoutSetting only gap reaches the page; fineMode, scale, printView, orientation
// and toolbarSettings stay behind. They remain in the copy stored under "theme", which holds the
// settings in full.
TEST(PageTheme, ApplyPageThemeFillsMissingAndSkipsLayoutChoices) {
  Resolved theme;
  theme.meta = Meta{"t1", "T", "", ""};
  theme.ThemeSettings = json::parse(
      R"([{"key":"meta","value":{"layoutSetting":{"fineMode":true,"scale":2,"gap":5,"printView":true,)"
      R"("orientation":"h","toolbarSettings":{}},"layoutHeaderSettings":{"title":"Theme title","height":60}}}])")
                            ->asArray();
  // A null gap counts as missing and is filled with 5, while an existing "theme" is replaced
  // whatever it was.
  json::Object meta = obj(R"({"layoutSetting":{"gap":null},"theme":"old"})");
  applyPageTheme(meta, "Sales", &theme);
  EXPECT_EQ(json::writeCompact(*meta.find("layoutSetting")), R"({"gap":5})");
  // The title is the page name and not the theme's "Theme title"; height comes from the theme.
  EXPECT_EQ(json::writeCompact(*meta.find("layoutHeaderSettings")),
            R"({"enabled":false,"height":60,"title":"Sales"})");
  EXPECT_EQ(json::writeCompact(*meta.find("theme")),
            R"({"themeId":"t1","themeImageUrl":"","themeName":"T","themeSettings":[{"key":"meta","value":{)"
            R"("layoutHeaderSettings":{"height":60,"title":"Theme title"},"layoutSetting":{"fineMode":true,"gap":5,)"
            R"("orientation":"h","printView":true,"scale":2,"toolbarSettings":{}}}}],"themeType":""})");
  // A present value stays.
  json::Object kept = obj(R"({"layoutSetting":{"gap":9},"layoutHeaderSettings":"x"})");
  applyPageTheme(kept, "Sales", &theme);
  EXPECT_EQ(json::writeCompact(*kept.find("layoutSetting")), R"({"gap":9})");
  // A header setting that is not an object cannot be merged into, so "x" gives way to a fresh
  // object.
  EXPECT_EQ(json::writeCompact(*kept.find("layoutHeaderSettings")), R"({"enabled":false,"height":60,"title":"Sales"})");
}

TEST(PageTheme, RawThemePatch) {
  json::Object patch = obj(R"({"a":1})");
  // The meta value is the number 3, which cannot take the patch, so it is replaced by an object
  // holding just the patch.
  Result<std::string> three = applyPageMetaPatchToRawTheme(R"({"themeSettings":[{"key":"meta","value":3}]})", &patch);
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(*three, R"({"themeSettings":[{"key":"meta","value":{"a":1}}]})");

  // The uneven blanks and the 1.50 make any rewriting visible: with no "meta" item, no patch or an
  // empty patch the text has to come back byte for byte.
  std::string noMeta = R"({ "z": 1.50, "themeSettings": [ {"key": "x"} ] })";
  EXPECT_EQ(*applyPageMetaPatchToRawTheme(noMeta, &patch), noMeta);
  EXPECT_EQ(*applyPageMetaPatchToRawTheme(noMeta, nullptr), noMeta);
  json::Object empty;
  EXPECT_EQ(*applyPageMetaPatchToRawTheme(noMeta, &empty), noMeta);
  // An empty theme text is handed back as it is instead of failing as undecodable JSON.
  EXPECT_EQ(*applyPageMetaPatchToRawTheme("", &patch), "");

  // The large number does not fit a signed 64-bit integer, and 1.50 would lose its zero as a
  // double. Both must survive the rewrite, although the keys come out sorted.
  Result<std::string> exact = applyPageMetaPatchToRawTheme(
      R"({"z":1.50,"big":12345678901234567890,"themeSettings":[{"key":"meta","value":{"b":{"c":1}}}]})", &patch);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(*exact,
            R"({"big":12345678901234567890,"themeSettings":[{"key":"meta","value":{"a":1,"b":{"c":1}}}],"z":1.50})");
  EXPECT_EQ(applyPageMetaPatchToRawTheme("[1]", &patch).error().message().rfind("decode raw theme: ", 0), 0u);
}

TEST(PageTheme, KeptRawThemeKeepsItsKeyOrder) {
  basePageSnapshot base = *normalizeBasePageSnapshot(basePage("p", R"({"z":1.50,"a":{"y":1,"b":2}})"));
  Resolved checkout = preferred("x");
  checkout.Source = "checkout";
  // The choice is built by hand, because this base theme has no themeId and so gives no usable
  // theme of its own.
  PageTheme keep{checkout, true};
  // Without a patch there is nothing to merge, so the raw theme is stored as it was, "z" still
  // ahead of "a". The theme's cardMargin of 4 does not reach the meta either.
  keep.Theme->PageMetaPatch.reset();
  json::Object meta;
  ASSERT_FALSE(applyThemeToPageMeta(meta, "P", &base, keep));
  EXPECT_EQ(json::writeCompact(json::Value(meta)), R"({"theme":{"z":1.50,"a":{"y":1,"b":2}}})");
}

TEST(ComponentStyles, LayersOfDefaultsThemeAndOwnStyle) {
  Resolved theme;
  theme.ThemeSettings = json::parse(
      R"([{"key":"tab","value":{"style":{"ls":"card","color":"red"},"panelStyle":{"bg":1}}},)"
      R"({"key":"areaTitle","value":{"fontSize":18}},{"key":"cardGroup","value":{"bg":"w"}}])")
                            ->asArray();
  json::Object own = obj(R"({"color":"blue"})");
  // Three layers meet here: color is blue from the component over the theme's red, ls is card from
  // the theme over the default underline, and the rest are defaults.
  EXPECT_EQ(text(mergeTabStyle(&theme, &own)),
            R"({"alignment":"left","color":"blue","ls":"card","mode":"horizontal","showTitle":false,)"
            R"("titlePosition":"TOP","ts":"MAX_CONTENT"})");
  EXPECT_EQ(text(mergeTabStyle(nullptr, nullptr)),
            R"({"alignment":"left","ls":"underline","mode":"horizontal","showTitle":false,"titlePosition":"TOP",)"
            R"("ts":"MAX_CONTENT"})");
  // The merge works on a copy; the component's own style passed in is left alone.
  EXPECT_EQ(text(own), R"({"color":"blue"})");

  json::Object panels = obj(R"({"A":{"bg":2}})");
  json::Array list = json::parse(R"([{"i":"A","name":"a"},{"i":"B"},{"i":""}])")->asArray();
  // A has its own bg of 2, B falls back to the theme's panelStyle, and the entry with an empty "i"
  // gets no style. Without theme and own styles, A and B still get empty objects.
  EXPECT_EQ(text(mergeTabPanelStyles(&theme, &panels, list)), R"({"A":{"bg":2},"B":{"bg":1}})");
  EXPECT_EQ(text(mergeTabPanelStyles(nullptr, nullptr, list)), R"({"A":{},"B":{}})");

  json::Object areaOwn = obj(R"({"bold":true})");
  EXPECT_EQ(text(mergeAreaTitleStyle(&theme, &areaOwn)), R"({"bold":true,"fontSize":18})");

  json::Object hidden = obj(R"({"showTitle":false})");
  EXPECT_EQ(text(mergeCardGroupStyle(nullptr, &hidden)), R"({"showTitle":false})");
  json::Object none;
  EXPECT_EQ(text(mergeCardGroupStyle(nullptr, &none)), R"({"showTitle":true})");
  json::Object nullTitle = obj(R"({"showTitle":null})");
  // A null showTitle counts as present and keeps the default out, unlike the null gap in
  // applyPageTheme, which is filled.
  EXPECT_EQ(text(mergeCardGroupStyle(&theme, &nullTitle)), R"({"bg":"w","showTitle":null})");

  json::Object sel = obj(R"({"titleStyle":{"fontSize":16}})");
  // titleStyle is merged key by key: the own fontSize is added and the default bold stays.
  EXPECT_EQ(text(mergeSelectorGroupStyle(&sel)),
            R"({"displayMode":"tiled","showTitle":false,"titleStyle":{"bold":true,"fontSize":16}})");
}

}  // namespace
}  // namespace tv::theme
