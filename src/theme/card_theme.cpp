// Card themes page by page, the chart-property theming table and the card
// JSON accessors.
#include "theme/card_theme.h"

#include <optional>
#include <vector>

#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/parallel.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "payload/code_tables.h"
#include "theme/cardrules.h"

namespace tv::theme {

namespace {

using NameSet = std::set<std::string_view>;

// Chart types whose main axis takes the theme's mainAxis item; categoryAxisSet is derived from
// this set, so a type added here gets a category axis too. The views point at string literals,
// which live as long as the program. The function-local static is built once even when several
// workers of applyCardTheme ask for it together.
const NameSet& mainAxisSet() {
  static const NameSet s = {
      "BASIC_COLUMN",        "BULLET_COLUMN",           "PARETO",
      "GROUPED_COLUMN",      "STACKED_COLUMN",          "WATERFALL_COLUMN",
      "STACKED_SPLIT_COLUMN", "PERCENT_STACKED_COLUMN", "STACKED_COLUMN_WITH_LINE",
      "STACKED_COLUMN_WITH_SYMBOL", "PERCENT_COLUMN_WITH_LINE", "PERCENT_COLUMN_WITH_SYMBOL",
      "GROUPED_COLUMN_WITH_LINE", "GROUPED_COLUMN_WITH_SYMBOL", "BASIC_BAR",
      "BULLET_BAR",          "STACKED_BAR",             "PERCENT_STACKED_BAR",
      "GROUPED_BAR",         "STACKED_SPLIT_BAR",       "BASIC_LINE",
      "MULTI_LINE",          "STACKED_AREA",            "PERCENT_STACKED_AREA",
      "BASIC_BUBBLE",        "BASIC_SCATTER_PLOT",      "BOX_PLOT",
      "DUMBBELL_PLOT",
  };
  return s;
}

const NameSet& categoryAxisSet() {
  // Built from a copy of mainAxisSet less the bubble and scatter types, which take the theme's
  // baseAxis item through baseAxisSet instead. A type added to that set has to be erased here if
  // it has no category axis.
  static const NameSet s = [] {
    NameSet out = mainAxisSet();
    out.erase("BASIC_BUBBLE");
    out.erase("BASIC_SCATTER_PLOT");
    return out;
  }();
  return s;
}

// Drives two steps of applyChartProps: the secondary axis itself and the text style of the
// additional metric's data labels. Each type here is also in mainAxisSet, so such a chart gets
// main, category and secondary axes.
const NameSet& secondaryAxisSet() {
  static const NameSet s = {
      "PARETO",
      "STACKED_COLUMN_WITH_LINE",
      "STACKED_COLUMN_WITH_SYMBOL",
      "GROUPED_COLUMN_WITH_LINE",
      "GROUPED_COLUMN_WITH_SYMBOL",
      "PERCENT_COLUMN_WITH_LINE",
      "PERCENT_COLUMN_WITH_SYMBOL",
      "MULTI_LINE",
  };
  return s;
}

const NameSet& baseAxisSet() {
  static const NameSet s = {"BASIC_BUBBLE", "BASIC_SCATTER_PLOT"};
  return s;
}

const NameSet& themeColorSet() {
  static const NameSet s = {
      "BASIC_COLUMN", "BULLET_COLUMN", "PARETO", "STACKED_COLUMN", "PERCENT_STACKED_COLUMN", "GROUPED_COLUMN",
      "STACKED_COLUMN_WITH_LINE", "STACKED_COLUMN_WITH_SYMBOL", "GROUPED_COLUMN_WITH_LINE",
      "GROUPED_COLUMN_WITH_SYMBOL", "PERCENT_COLUMN_WITH_LINE", "PERCENT_COLUMN_WITH_SYMBOL", "BASIC_BAR",
      "BULLET_BAR", "STACKED_BAR", "PERCENT_STACKED_BAR", "GROUPED_BAR", "STACKED_SPLIT_BAR", "BASIC_LINE",
      "MULTI_LINE", "STACKED_AREA", "PERCENT_STACKED_AREA", "PIE", "TREE_MAP", "FUNNEL", "HORIZONTAL_FUNNEL",
      "RISING_SUN", "WORLD_MAP", "BASIC_MAP", "BUBBLE_MAP", "POINT_MAP", "BAIDU_MAP_WITH_SYMBOL",
      "BAIDU_MIGRATION_MAP", "ACTIVITY_GAUGE", "BASIC_BUBBLE", "BASIC_SCATTER_PLOT", "WORD_CLOUD", "RADAR_LINE",
      "MULTIDIMENSIONAL_SANKEY", "SANKEY", "STACKED_SPLIT_COLUMN", "KPI_TREND", "DUMBBELL_PLOT",
  };
  return s;
}

// Types whose labels are themed under dataLabels.metric. PIE is absent because applyChartProps
// themes it from another item, pieDataLabels, and places the result directly under dataLabels.
const NameSet& dataLabelsSet() {
  static const NameSet s = {
      "BASIC_COLUMN", "BULLET_COLUMN", "PARETO", "GROUPED_COLUMN", "STACKED_COLUMN_WITH_LINE",
      "STACKED_COLUMN_WITH_SYMBOL", "GROUPED_COLUMN_WITH_LINE", "GROUPED_COLUMN_WITH_SYMBOL", "STACKED_COLUMN",
      "PERCENT_COLUMN_WITH_LINE", "PERCENT_COLUMN_WITH_SYMBOL", "WATERFALL_COLUMN", "STACKED_SPLIT_COLUMN",
      "PERCENT_STACKED_COLUMN", "BASIC_BAR", "BULLET_BAR", "STACKED_BAR", "PERCENT_STACKED_BAR", "GROUPED_BAR",
      "STACKED_SPLIT_BAR", "BASIC_LINE", "MULTI_LINE", "STACKED_AREA", "PERCENT_STACKED_AREA", "BASIC_MAP",
      "BUBBLE_MAP", "POINT_MAP", "BAIDU_MAP_WITH_SYMBOL", "KPI_TREND", "BASIC_BUBBLE", "BASIC_SCATTER_PLOT",
      "RADAR_LINE",
  };
  return s;
}

const NameSet& chartLegendSet() {
  static const NameSet s = {
      "BASIC_COLUMN", "BULLET_COLUMN", "PARETO", "GROUPED_COLUMN", "STACKED_COLUMN_WITH_LINE",
      "STACKED_COLUMN_WITH_SYMBOL", "GROUPED_COLUMN_WITH_LINE", "GROUPED_COLUMN_WITH_SYMBOL", "STACKED_COLUMN",
      "PERCENT_COLUMN_WITH_LINE", "PERCENT_COLUMN_WITH_SYMBOL", "STACKED_SPLIT_COLUMN", "PERCENT_STACKED_COLUMN",
      "BASIC_BAR", "BULLET_BAR", "STACKED_BAR", "PERCENT_STACKED_BAR", "GROUPED_BAR", "STACKED_SPLIT_BAR",
      "BASIC_LINE", "MULTI_LINE", "STACKED_AREA", "PERCENT_STACKED_AREA", "WORLD_MAP", "BASIC_MAP",
      "ACTIVITY_GAUGE", "KPI_TREND", "RADAR_LINE", "DUMBBELL_PLOT", "PIE",
  };
  return s;
}

// The fields let through from the theme's chartLegend and metricAdditionalDataLabels items;
// pickMap drops other fields of those items before the merge.
const NameSet& textStyleKeys() {
  static const NameSet s = {"fontSize", "fontFamily", "color", "italic", "underline", "bold", "size"};
  return s;
}

// The four fields a theme may decide on an axis. The rest of a new axis object comes from
// axisDefaults, whatever else the theme item holds.
const NameSet& axisStyleKeys() {
  static const NameSet s = {"labelColor", "labelFontSize", "titleColor", "titleFontSize"};
  return s;
}

// The start of every themed axis object.
json::Object axisDefaults() {
  json::Object o;
  // These keys are written as explicit JSON nulls rather than left out, so a themed axis object
  // carries them even though no value is chosen.
  for (const char* key : {"title", "unit", "tickPosition", "minorTickPosition", "tickInterval"}) o.set(key, nullptr);
  o.set("showTitle", false);
  o.set("min", "");
  o.set("max", "");
  o.set("distance", "");
  o.set("autoTickInterval", true);
  o.set("autoExtremes", true);
  o.set("visible", true);
  o.set("titleFontSize", 12);
  o.set("titleColor", "default");
  o.set("labelFontSize", 11);
  o.set("labelColor", "default");
  o.set("showGridLine", true);
  return o;
}

bool in(const NameSet& set, std::string_view name) { return set.count(name) != 0; }

// Treats a missing item and one that is not an object alike, as nothing to apply. The pointer
// leads into items, so it is good only while items lives unchanged.
const json::Object* itemObject(const ThemeItems& items, std::string_view key) {
  const json::Value* v = items.find(key);
  return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
}

}  // namespace

// ---- pages --------------------------------------------------------------------------------

Error applyCardThemesByPage(const std::vector<payload::CardPayload*>& payloads,
                            const std::vector<pageLayoutResolution>& resolutions,
                            const std::set<std::string>& attachedIDs, const std::optional<Resolved>& checkoutTheme,
                            bool singlePage) {
  // IDs of the cards some page has claimed. A card is claimed even when its page has no theme,
  // which keeps it from falling through to the checkout theme below. The set is not consulted
  // while pages are walked, so a card listed on two pages is themed by each in turn.
  std::set<std::string> handled;
  for (const pageLayoutResolution& page : resolutions) {
    std::vector<payload::CardPayload*> taken;
    for (payload::CardPayload* p : payloads) {
      if (p == nullptr || attachedIDs.count(p->Card.CdID) != 0) continue;
      // With a single page the ID set is not looked at: every card that is not attached belongs to
      // that page, including one its CardIDSet does not list.
      if (!singlePage && page.CardIDSet.count(p->Card.CdID) == 0) continue;
      handled.insert(p->Card.CdID);
      taken.push_back(p);
    }
    if (page.CardTheme) {
      // One call per page, so the rotation of background images starts over on each page and
      // follows the order of payloads. An error stops the build's theming here, with the pages
      // before this one already written to their cards.
      if (Error e = applyCardTheme(taken, *page.CardTheme)) return errorf("page %s: %w", page.PageName, e);
    }
  }
  // What no page claimed, in payload order. With no resolutions at all this is every card that is
  // neither null nor attached.
  std::vector<payload::CardPayload*> rest;
  for (payload::CardPayload* p : payloads) {
    if (p != nullptr && attachedIDs.count(p->Card.CdID) == 0 && handled.count(p->Card.CdID) == 0) rest.push_back(p);
  }
  if (checkoutTheme) return applyCardTheme(rest, *checkoutTheme);
  return Error();
}

ThemeItems themeItemMap(const Resolved& theme) {
  ThemeItems items;
  for (const json::Value& item : theme.ThemeSettings) {
    const json::Value* key = item.get("key");
    if (key == nullptr || !key->isString() || key->asString().empty()) continue;
    const json::Value* value = item.get("value");
    // An item without a value is stored as null, which the value operations treat as no item. As a
    // later item replaces an earlier one of the same key, it can also cancel a value given before
    // it.
    items.set(key->asString(), value != nullptr ? *value : json::Value());
  }
  return items;
}

// The cards are themed on the workers. What one card's theme depends on
// from the cards before it (the place of a KPI or single-value card among
// its kind, for the background templates) is counted in order first.
Error applyCardTheme(const std::vector<payload::CardPayload*>& payloads, const Resolved& theme) {
  const ThemeItems items = themeItemMap(theme);
  const size_t n = payloads.size();
  // Null payloads and card types that take no theme are filtered out here; their slot in follows
  // stays empty, and the later passes skip them by that.
  auto themed = [&](size_t i) {
    const payload::CardPayload* p = payloads[i];
    if (p == nullptr) return false;
    return payload::isThemedCardType(p->Card.CdType);
  };
  auto chartTypeOf = [](const payload::CardPayload& p) {
    return payload::chartTypeNameOfCode(p.Card.ChartType.hasValue() ? std::optional<int64_t>(*p.Card.ChartType)
                                                                  : std::nullopt);
  };
  // Three levels per card: an empty optional means the card is not to be themed, a failed Result
  // means its settings did not parse, and the bool tells whether it follows the theme. Hence the
  // tests of follows[i], *follows[i] and **follows[i] below. Each worker writes only its own slot,
  // so no lock is needed.
  std::vector<std::optional<Result<bool>>> follows(n);
  parallel::forEachIndex(n, [&](size_t i) {
    if (themed(i)) follows[i] = cardFollowsTheme(*payloads[i]);
  });
  // The place of each KPI and single-value card among those of its kind.
  std::vector<int> place(n, 0);
  // Counted on one thread because a card's place depends on the cards before it. For the cards
  // KPI_CARD, SINGLE_VALUE, KPI_CARD the places are 0, 0, 1. Cards that do not follow the theme
  // use up no place.
  int kpiCounter = 0, singleValueCounter = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!follows[i]) continue;
    // Places after an unreadable card do not matter: the last loop returns an error at this index
    // at the latest, so the call cannot succeed.
    if (!*follows[i]) break;
    if (!**follows[i] || payloads[i]->Card.CdType == payload::CardType::Selector) continue;
    const std::string_view chartType = chartTypeOf(*payloads[i]);
    if (chartType == "KPI_CARD") place[i] = kpiCounter++;
    if (chartType == "SINGLE_VALUE") place[i] = singleValueCounter++;
  }
  std::vector<Error> failures(n);
  // Each worker changes its own card and failure slot and shares only the const items. The payload
  // pointers must therefore be distinct, or two workers would write one card at the same time.
  parallel::forEachIndex(n, [&](size_t i) {
    if (!follows[i] || !*follows[i] || !**follows[i]) return;
    payload::CardPayload& p = *payloads[i];
    const std::string& name = p.Card.Name;
    const std::string& id = p.Card.CdID;
    if (p.Card.CdType == payload::CardType::Selector) {
      if (Error e = applySelectorCardTheme(p, items)) failures[i] = errorf("selector %s (%s): %w", name, id, e);
      return;
    }
    // applyChartCardTheme advances its counters by reference. These local copies take the
    // increments, which are then dropped, so the workers share no counter. Both start from the
    // same place because only the one matching the chart type is read.
    int kpi = place[i], singleValue = place[i];
    if (Error e = applyChartCardTheme(p, chartTypeOf(p), items, kpi, singleValue)) {
      const bool metric = p.Card.CdType == payload::CardType::MetricChart;
      failures[i] = errorf(metric ? "metric chart %s (%s): %w" : "card %s (%s): %w", name, id, e);
    }
  });
  // Errors are looked for in payload order, not in the order workers finished, so the same input
  // reports the same card. Cards other than the failing one may already have been changed by then.
  for (size_t i = 0; i < n; ++i) {
    if (follows[i] && !*follows[i]) {
      return errorf("card %s (%s): %w", payloads[i]->Card.Name, payloads[i]->Card.CdID, follows[i]->error());
    }
    if (failures[i]) return failures[i];
  }
  return Error();
}

// Following is the default: absent themeSettings, a missing flag or one that is not a bool all
// give true, so the string "false" does not opt a card out. Settings that do not parse are an
// error rather than a default.
Result<bool> cardFollowsTheme(const payload::CardPayload& card) {
  Result<json::Object> settings = cardSettingsMap(card);
  if (!settings) return settings.error();
  const json::Value* ts = settings->find("themeSettings");
  if (ts != nullptr && ts->isObject()) {
    const json::Value* follow = ts->asObject().find("editFollowTheme");
    if (follow != nullptr && follow->isBool()) return follow->asBool();
  }
  return true;
}

// ---- one card --------------------------------------------------------------------------

Error applyChartCardTheme(payload::CardPayload& card, std::string_view chartType, const ThemeItems& items,
                          int& kpiCounter, int& singleValueCounter) {
  // Themes the card in two rounds, each reading a JSON text, filling it and writing it back: first
  // settings, then meta. If meta does not parse, the error comes after the themed settings were
  // already stored.
  Result<json::Object> settings = cardSettingsMap(card);
  if (!settings) return settings.error();
  if (chartType == "KPI_CARD") {
    // The merge has to come before the template: a background image given by kpiCardSetting then
    // counts as present, and the rotating image does not replace it. The single-value branch
    // relies on the same order.
    mergeThemeValue(*settings, items, "kpiCardSetting");
    applyThemeBgTemplate(*settings, items, "kpiCardBgTemplateList", kpiCounter);
    ++kpiCounter;
  } else if (chartType == "SINGLE_VALUE") {
    mergeThemeValue(*settings, items, "singleValueCardSetting");
    applyThemeBgTemplate(*settings, items, "singleValueBgTemplateList", singleValueCounter);
    ++singleValueCounter;
  } else {
    mergeThemeValue(*settings, items, "cardBackground");
    mergeThemeValue(*settings, items, "cardTitle");
  }
  if (Error e = setCardSettings(card, *settings)) return e;

  Result<json::Object> meta = cardMetaMap(card);
  if (!meta) return meta.error();
  // A reference into *meta, so filling props changes the document that setCardMeta writes at the
  // end. The object must not be moved or have this path replaced in between.
  json::Object& props = ensureNestedMap(*meta, "chartMain.props");
  if (chartType == "KPI_CARD") {
    mergeThemeValue(props, items, "kpiSetting");
    // Runs after the merge so that it works on the card's own values together with those filled
    // from the theme. It also runs when the theme has no kpiSetting.
    NormalizeKPISetting(&props);
  } else if (chartType == "KPI_TREND") {
    mergeThemeValue(props, items, "kpiTrendSetting");
    setAxisThemeValueAtPath(props, items, "mainAxisWithoutTitle", "axes.mainAxis");
    setAxisThemeValueAtPath(props, items, "categoryAxisWithoutTitle", "axes.categoryAxis");
  } else if (chartType == "SINGLE_VALUE") {
    // Unlike kpiSetting, which is merged field by field into props, this value is set as one piece
    // and only where the card has none. It may be of a kind other than object, hence the check
    // before normalizing.
    setThemeValueAtPath(props, items, "singleValueSetting", "singleValueSetting");
    if (json::Value* sv = props.find("singleValueSetting"); sv != nullptr && sv->isObject()) {
      NormalizeSingleValueSetting(&sv->asObject());
    }
  } else {
    applyChartProps(props, chartType, items);
  }
  return setCardMeta(card, *meta);
}

// The steps are independent, so one type can collect several: MULTI_LINE gets three axes, theme
// colour, both kinds of data labels and the legend. A chart type named in none of them leaves
// props unchanged.
void applyChartProps(json::Object& props, std::string_view chartType, const ThemeItems& items) {
  if (in(mainAxisSet(), chartType)) setAxisThemeValueAtPath(props, items, "mainAxis", "axes.mainAxis");
  if (in(categoryAxisSet(), chartType)) setAxisThemeValueAtPath(props, items, "categoryAxis", "axes.categoryAxis");
  if (in(secondaryAxisSet(), chartType)) setAxisThemeValueAtPath(props, items, "secondaryAxis", "axes.secondaryAxis");
  if (in(baseAxisSet(), chartType)) setAxisThemeValueAtPath(props, items, "baseAxis", "axes.baseAxis");
  if (in(themeColorSet(), chartType)) {
    // A palette the card chose by its ID stays.
    const json::Value* current = props.find("themeColor");
    const json::Value* tcId = current != nullptr && current->isObject() ? current->get("tcId") : nullptr;
    // An ID of nothing but spaces counts as no choice. When the card did choose, the whole
    // themeColor item is skipped, so the theme's colours are not mixed into the card's palette.
    bool chosen = tcId != nullptr && tcId->isString() && !unicode::trimSpace(tcId->asString()).empty();
    if (!chosen) mergeThemeValueAtPath(props, items, "themeColor", "themeColor");
  }
  if (chartType == "PIE") {
    mergeThemeValueAtPath(props, items, "pieDataLabels", "dataLabels");
  } else if (in(dataLabelsSet(), chartType)) {
    mergeThemeValueAtPath(props, items, "dataLabels", "dataLabels.metric");
  }
  if (in(secondaryAxisSet(), chartType)) {
    mergePickedThemeValueAtPath(props, items, "metricAdditionalDataLabels", "dataLabels.metricAdditional",
                                textStyleKeys());
  }
  if (in(chartLegendSet(), chartType)) {
    mergePickedThemeValueAtPath(props, items, "chartLegend", "chartLegend", textStyleKeys());
  }
  if (chartType == "PIVOT_TABLE" || chartType == "GROUPED_TABLE" || chartType == "DETAIL_TABLE" ||
      chartType == "LAYER_TREE_TABLE") {
    mergeThemeValue(props, items, "table");
  }
  if (chartType == "SCROLL_TABLE") mergeThemeValue(props, items, "scrollTable");
  // Pivot and grouped tables have received the table item already, at the same level of props.
  // Where both items hold the same key, the value from table stays because it was merged first.
  if (chartType == "PIVOT_TABLE" || chartType == "GROUPED_TABLE") mergeThemeValue(props, items, "tableGrandTotal");
  static const std::pair<std::string_view, std::string_view> kDefaults[] = {
      {"WATERFALL_COLUMN", "waterfallSetting"},   {"SOLID_GAUGE", "solidGaugeSetting"},
      {"PROGRESS_BAR", "progressBarSetting"},     {"PROGRESS_PIE", "progressPieSetting"},
      {"LIQUID_GAUGE", "liquidGaugeSetting"},     {"HEAT_MAP", "heatMapSetting"},
  };
  // The theme item's key serves as the path in props too. The setting is placed whole, so a card
  // that has its own setting object gets no single fields added from the theme.
  for (const auto& [type, key] : kDefaults) {
    if (chartType == type) setThemeValueAtPath(props, items, key, key);
  }
}

Error applySelectorCardTheme(payload::CardPayload& card, const ThemeItems& items) {
  Result<json::Object> settings = cardSettingsMap(card);
  if (!settings) return settings.error();
  // The item's fields go to the top level of settings, while selectorDisplay below goes under
  // display in meta. Settings are stored before meta is read, so a meta error leaves them themed.
  mergeThemeValue(*settings, items, "selectorSetting");
  if (Error e = setCardSettings(card, *settings)) return e;
  Result<json::Object> meta = cardMetaMap(card);
  if (!meta) return meta.error();
  mergeThemeValueAtPath(*meta, items, "selectorDisplay", "display");
  return setCardMeta(card, *meta);
}

// ---- value operations ---------------------------------------------------------------------

void mergeThemeValue(json::Object& target, const ThemeItems& items, std::string_view key) {
  // Existing keys win: a card with fontSize 14 keeps it when the theme says 12, and gains the
  // theme's color if it had none. The deep copy leaves items untouched for the other cards that
  // read it.
  if (const json::Object* v = itemObject(items, key)) json::mergeMissingMaps(target, json::cloneInterfaceMapDeep(*v));
}

void setThemeValueAtPath(json::Object& target, const ThemeItems& items, std::string_view key, std::string_view path) {
  const json::Value* v = items.find(key);
  // Accepts a value of whatever kind except null and does not look inside it: either the path is
  // empty and takes the whole copy, or the card's value stays.
  if (v != nullptr && !v->isNull()) json::setDefaultNestedValue(target, path, v->clone());
}

void mergeThemeValueAtPath(json::Object& target, const ThemeItems& items, std::string_view key,
                           std::string_view path) {
  if (const json::Object* v = itemObject(items, key)) {
    // The path is created only once the theme is known to have an object for it, so a theme
    // without the item adds no empty objects. A value on the path that is not an object is
    // replaced by one.
    json::mergeMissingMaps(ensureNestedMap(target, path), json::cloneInterfaceMapDeep(*v));
  }
}

void mergePickedThemeValueAtPath(json::Object& target, const ThemeItems& items, std::string_view key,
                                 std::string_view path, const std::set<std::string_view>& keys) {
  if (const json::Object* v = itemObject(items, key)) json::mergeMissingMaps(ensureNestedMap(target, path), pickMap(*v, keys));
}

void setAxisThemeValueAtPath(json::Object& target, const ThemeItems& items, std::string_view key,
                             std::string_view path) {
  const json::Object* v = itemObject(items, key);
  if (v == nullptr) return;
  // The axis is built complete before it is offered to the card. A theme item with labelFontSize
  // 13 and a title gives labelFontSize 13, the default titleFontSize 12 and a null title, since
  // title is not among the picked keys.
  json::Object axis = axisDefaults();
  // pickMap returns fresh copies, so moving the values out here takes nothing from the theme
  // items.
  for (auto& [k, value] : pickMap(*v, axisStyleKeys())) axis.set(k, std::move(value));
  // Set as a whole: a card that already has an object at this path keeps it as it is, without the
  // theme's label and title styles.
  json::setDefaultNestedValue(target, path, json::Value(std::move(axis)));
}

void applyThemeBgTemplate(json::Object& target, const ThemeItems& items, std::string_view key, int n) {
  const json::Value* list = items.find(key);
  // Leaving on an empty list also keeps the remainder below from dividing by zero.
  if (list == nullptr || !list->isArray() || list->asArray().empty()) return;
  const json::Array& images = list->asArray();
  // Wraps around the list: with 3 images, n = 4 picks index 1. n must not be negative, as the cast
  // would turn it into a huge index; the counters that feed it start at 0 and only grow.
  json::setDefaultNestedValue(target, "bgSettings.bgImage", images[static_cast<size_t>(n) % images.size()].clone());
  // Defaulted apart from the image, so a card that has showImage set to false keeps the image
  // hidden even though one was filled in.
  json::setDefaultNestedValue(target, "bgSettings.showImage", true);
}

// Keys that obj lacks are left out rather than set to null, so a later merge or override sees only
// what the theme really gave.
json::Object pickMap(const json::Object& obj, const std::set<std::string_view>& keys) {
  json::Object out;
  for (const auto& [k, v] : obj) {
    if (keys.count(k) != 0) out.set(k, v.clone());
  }
  return out;
}

json::Object& ensureNestedMap(json::Object& obj, std::string_view path) {
  json::Object* current = &obj;
  // Goes down one key at a time: "chartMain.props" visits chartMain, then props inside it. The
  // result refers into obj, so it is to be used before obj is restructured.
  for (const std::string& key : strutil::splitAll(path, '.')) current = &json::objectAt(*current, key);
  return *current;
}

// ---- card JSON ------------------------------------------------------------------------------

Result<json::Object> cardJSONMap(std::string_view text, std::string_view label) {
  if (text.empty()) return json::Object();
  Result<std::optional<json::Object>> obj = json::decodeAttachedJSONMap(text);
  if (!obj) return errorf("parse %s: %w", label, obj.error());
  // Text that decodes to no object value without an error also reads as an empty object, the same
  // as the empty text above.
  return *obj ? std::move(**obj) : json::Object();
}

Result<json::Object> cardSettingsMap(const payload::CardPayload& card) {
  // The view is used within this one expression, so a temporary returned by textOr lives long
  // enough. Do not split it off into a variable.
  return cardJSONMap(payload::textOr(card.Card.Settings).view(), "settings");
}

Result<json::Object> cardMetaMap(const payload::CardPayload& card) {
  return cardJSONMap(payload::textOr(card.Card.Meta).view(), "meta");
}

Error setCardSettings(payload::CardPayload& card, const json::Object& settings) {
  // Keeps a card without settings from gaining an empty object text when the theme had nothing to
  // add.
  if (settings.empty()) return Error();
  card.Card.setText(card.Card.Settings, json::write(json::Value(settings)));
  return Error();
}

Error setCardMeta(payload::CardPayload& card, const json::Object& meta) {
  // The whole document is serialized again, so the text may change in layout even when no theme
  // value was added. An empty object is written as well.
  card.Card.setText(card.Card.Meta, json::write(json::Value(meta)));
  return Error();
}

std::vector<std::string> selectorAsFilterTargetIDs(const payload::CardPayload& card) {
  std::vector<std::string> out;
  Result<json::Object> settings = cardSettingsMap(card);
  // Unreadable settings give an empty list, which a caller cannot tell from a selector without
  // targets. Targets keep their order, and duplicates are kept too.
  if (!settings) return out;
  const json::Value* asFilter = settings->find("asFilter");
  if (asFilter == nullptr || !asFilter->isObject()) return out;
  const json::Value* targets = asFilter->get("targetCdIds");
  if (targets == nullptr || !targets->isArray()) return out;
  for (const json::Value& t : targets->asArray()) {
    if (t.isString() && !t.asString().empty()) out.push_back(t.asString());
  }
  return out;
}

}  // namespace tv::theme
