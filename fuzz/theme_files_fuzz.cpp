// The theme inputs that come from outside the tool and what a build does
// with them: the server's theme list and a cached theme's items, the
// project's design-rule.json, a checked-out page's base snapshot, and a
// card's settings and meta as a build themes them.
//
// The first byte picks the reader, the rest is its text:
// - 0: a theme list (parseList) whose items, and the text itself read as
//   items, are laid over a page meta, the component styles and the props
//   of every chart type;
// - 1: design-rule.json, compiled, normalised and merged into the built-in
//   theme, then laid over a page meta as a rebased and a rules-only theme;
// - 2: a base page snapshot, its theme chosen and written into a page meta,
//   its raw theme patched;
// - 3: card settings (up to the first line feed) and meta (after it) of a
//   card of each kind themed with a theme of a few items.
//
// Properties, for any input:
// - nothing ends in an exception: a value of another kind than expected is
//   passed over or refused with a message;
// - a refusal has a message; a page meta themed is an object with a
//   "theme" member of an object;
// - a rule that reads compiles to the same patch twice.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "base/json/json_tree.h"
#include "fuzz_check.h"
#include "payload/code_tables.h"
#include "theme/base_page.h"
#include "theme/card_theme.h"
#include "theme/design.h"
#include "theme/page_theme.h"
#include "theme/resolve.h"

namespace {

using namespace tv;

// A rule file of a few accepted keys, to lay over the themes read.
constexpr std::string_view kRules =
    R"({"schemaVer":1,"cardDefaults":{"title":{"style":{"textAlign":"center"}}},)"
    R"("themePatch":{"cardTitle":{"style":{"bold":true}},"meta":{"layoutSetting":{"cardMargin":8}}}})";

// A theme of a few items, for the cards of reader 3.
constexpr std::string_view kCardThemeItems =
    R"([{"key":"kpiCardBgTemplateList","value":[{"url":"A"}]},{"key":"kpiCardSetting","value":{"bg":"x"}},)"
    R"({"key":"singleValueBgTemplateList","value":[{"url":"S"}]},{"key":"cardTitle","value":{"showTitle":true}},)"
    R"({"key":"selectorSetting","value":{"a":1}},{"key":"selectorDisplay","value":{"b":2}}])";

void checkRefusal(const Error& e) { FUZZ_CHECK(!e || !e.message().empty(), "a refusal without message"); }

// The theme laid over a page meta, the component styles and every chart
// type's props.
void layOver(const theme::Resolved& t) {
  json::Object meta;
  theme::applyPageTheme(meta, "页", &t);
  const json::Value* themed = meta.find("theme");
  FUZZ_CHECK(themed != nullptr && themed->isObject(), "a themed page meta without a theme object");
  (void)theme::mergeAreaTitleStyle(&t, nullptr);
  (void)theme::mergeTabStyle(&t, nullptr);
  (void)theme::mergeCardGroupStyle(&t, nullptr);
  json::Array panels;
  panels.push_back(json::parse(R"({"i":"p1"})").value());
  (void)theme::mergeTabPanelStyles(&t, nullptr, panels);
  const theme::ThemeItems items = theme::themeItemMap(t);
  for (const payload::NameTable::Entry& e : payload::chartTypeCodes().entries()) {
    json::Object props;
    theme::applyChartProps(props, e.name, items);
  }
}

theme::Resolved themeOf(json::Array settings) {
  theme::Resolved t = theme::Fallback();
  t.meta.ThemeID = "t";
  t.Source = theme::kSourcePreference;
  t.ThemeSettings = std::move(settings);
  return t;
}

void themeList(std::string_view text) {
  Result<json::Array> list = theme::parseList(text);
  if (list) {
    for (const json::Value& item : *list) {
      const json::Value* settings = item.get("themeSettings");
      if (settings != nullptr && settings->isArray()) layOver(themeOf(settings->asArray()));
    }
    layOver(themeOf(*list));
  } else {
    checkRefusal(list.error());
  }
}

void designRule(std::string_view text) {
  Result<theme::ruleFile> rule = theme::readRuleBytes(theme::kDesignRuleFile, text);
  if (!rule) {
    checkRefusal(rule.error());
    return;
  }
  std::ostringstream warnings;
  json::Object patch = theme::compileStaticPatch(*rule, &warnings, true);
  FUZZ_CHECK(json::Value(patch) == json::Value(theme::compileStaticPatch(*rule, nullptr, true)),
             "a rule compiles to two patches");
  theme::normalizeStaticPatch(patch, &warnings);
  const theme::Resolved patched = theme::patchResolvedTheme(theme::Fallback(), patch, &warnings);
  layOver(patched);
  if (std::optional<theme::Resolved> rules = theme::RulesOnlyTheme(&patched)) layOver(*rules);
  const theme::Resolved base = themeOf(json::Array());
  if (std::optional<theme::Resolved> rebased = theme::RebaseTheme(&base, &patched)) layOver(*rebased);
  json::Object meta;
  theme::applyPageMetaDesignDefaults(meta, "页", &patch);
  if (patched.PageMetaPatch) theme::applyPageMetaDesignDefaults(meta, "页", &*patched.PageMetaPatch);
}

void basePage(std::string_view text) {
  Result<theme::basePageSnapshot> snapshot = theme::normalizeBasePageSnapshot(text);
  if (!snapshot) {
    checkRefusal(snapshot.error());
    return;
  }
  const std::optional<theme::Resolved> own = theme::resolvedThemeFromBasePage(&*snapshot);
  if (own) layOver(*own);
  Result<theme::ruleFile> rule = theme::readRuleBytes("rules", kRules);
  FUZZ_CHECK(rule.ok(), "the fixed rules do not read");
  const theme::Resolved rules = theme::patchResolvedTheme(
      theme::Fallback(), theme::compileStaticPatch(*rule, nullptr, true), nullptr);
  for (const std::optional<theme::Resolved>& checkout : {own, std::optional<theme::Resolved>(rules)}) {
    const theme::PageTheme chosen = theme::choosePageTheme(checkout, &*snapshot);
    json::Object meta = json::cloneInterfaceMapDeep(snapshot->Meta);
    checkRefusal(theme::applyThemeToPageMeta(meta, snapshot->Name, &*snapshot, chosen));
    (void)theme::preserveInheritedBaseTheme(&*snapshot, chosen.Theme ? &*chosen.Theme : nullptr);
  }
  if (snapshot->HasRawTheme && rules.PageMetaPatch) {
    Result<std::string> raw = theme::applyPageMetaPatchToRawTheme(snapshot->RawTheme, &*rules.PageMetaPatch);
    if (!raw) checkRefusal(raw.error());
  }
}

void cardSettings(std::string_view text) {
  const size_t cut = text.find('\n');
  const std::string settings(text.substr(0, cut));
  const std::string meta(cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1));
  std::vector<payload::CardPayload> cards;
  int n = 0;
  for (std::string_view type : {"KPI_CARD", "SINGLE_VALUE", "KPI_TREND", "PIE", "PIVOT_TABLE", "BASIC_BAR"}) {
    payload::CardPayload p;
    p.Card.CdID = "c" + std::to_string(n++);
    p.Card.ChartType = *payload::chartTypeCodes().code(type);
    p.Card.setText(p.Card.Settings, settings);
    p.Card.setText(p.Card.Meta, meta);
    cards.push_back(std::move(p));
  }
  payload::CardPayload selector;
  selector.Card.CdID = "s0";
  selector.Card.CdType = payload::cardTypeCode(payload::CardType::Selector);
  selector.Card.ChartType = 0;
  selector.Card.setText(selector.Card.Settings, settings);
  selector.Card.setText(selector.Card.Meta, meta);
  cards.push_back(std::move(selector));
  std::vector<payload::CardPayload*> all;
  for (payload::CardPayload& c : cards) all.push_back(&c);
  Result<json::Value> items = json::parse(kCardThemeItems);
  FUZZ_CHECK(items.ok() && items->isArray(), "the fixed theme does not read");
  checkRefusal(theme::applyCardTheme(all, themeOf(items->asArray())));
  for (payload::CardPayload& c : cards) {
    Result<bool> follows = theme::cardFollowsTheme(c);
    if (!follows) checkRefusal(follows.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      themeList(text);
      break;
    case 1:
      designRule(text);
      break;
    case 2:
      basePage(text);
      break;
    default:
      cardSettings(text);
      break;
  }
  return 0;
}
