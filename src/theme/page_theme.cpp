// The checkout adjustment, page themes, page meta theming and component styles.
#include "theme/page_theme.h"

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/strutil.h"
#include "theme/design.h"

namespace tv::theme {

namespace {

// Page-layout choices a theme never brings into a page.
constexpr std::string_view kOmittedMetaPaths[] = {
    "layoutSetting.fineMode", "layoutSetting.printView", "layoutSetting.orientation",
    "layoutSetting.scale",    "layoutSetting.toolbarSettings",
};

// Blank or whitespace-only base paths count as none here, as they do in the page loop of
// resolveCheckoutTheme, so both agree on which pages come from a checkout.
bool anyPageWithBase(const runtime::RunResults& results) {
  for (const auto& page : results.Pages) {
    if (page && !strutil::trimAsciiSpace(page->BasePath).empty()) return true;
  }
  return false;
}

// A deep copy of an object, or an empty object.
json::Object copyOrEmpty(const json::Object* o) { return json::cloneInterfaceMapDeep(o); }

// Folds a missing value and a value of another type into nullptr, which lets callers chain lookups
// such as asObject(themeItemValue(...)) with a single null test.
const json::Object* asObject(const json::Value* v) { return v != nullptr && v->isObject() ? &v->asObject() : nullptr; }

// Gives a layoutHeaderSettings object the page name as title and a disabled
// header when it names neither.
void defaultHeader(json::Object& header, const std::string& pageName) {
  // Members already present are kept, so the object a caller passes decides which title wins:
  // applyPageTheme passes the page's own header, applyPageMetaDesignDefaults passes a copy of the
  // patch's header.
  if (!header.contains("title")) header.set("title", pageName);
  if (!header.contains("enabled")) header.set("enabled", false);
}

json::Object objectOf(std::initializer_list<std::pair<std::string_view, json::Value>> members) {
  json::Object o;
  for (const auto& [k, v] : members) o.set(k, v);
  return o;
}

// Merges a copy of own into style.
void mergeOwn(json::Object& style, const json::Object* own) {
  if (own != nullptr) json::deepMergeMap(style, json::cloneInterfaceMapDeep(*own));
}

}  // namespace

// The result points into the theme, so it must not outlive the theme or a change to its settings.
// The search ends at the first item with the key: if that item has no "value", the answer is
// nullptr even when a later item with the same key has one.
const json::Value* themeItemValue(const Resolved* theme, std::string_view key) {
  if (theme == nullptr) return nullptr;
  for (const json::Value& item : theme->ThemeSettings) {
    const json::Value* k = item.get("key");
    if (k != nullptr && k->isString() && k->asString() == key) return item.get("value");
  }
  return nullptr;
}

// ---- checkout adjustment -------------------------------------------------------------

std::optional<Resolved> resolvedThemeFromBasePage(const basePageSnapshot* snapshot) {
  if (snapshot == nullptr) return std::nullopt;
  const json::Object* theme = asObject(snapshot->Meta.find("theme"));
  if (theme == nullptr || theme->empty()) return std::nullopt;
  // A theme without a usable ID is rejected as a whole, because preserveInheritedBaseTheme later
  // recognises the base theme by this ID alone.
  const json::Value* id = theme->find("themeId");
  if (id == nullptr || !id->isString() || strutil::trimAsciiSpace(id->asString()).empty()) return std::nullopt;
  const json::Value* settings = theme->find("themeSettings");
  if (settings == nullptr || !settings->isArray()) return std::nullopt;
  // The items are tested before any are copied: one string or number among them rejects the whole
  // theme instead of yielding a partial one. Null items pass.
  for (const json::Value& item : settings->asArray()) {
    if (!item.isObject() && !item.isNull()) return std::nullopt;
  }
  Resolved r;
  r.meta.ThemeID = strutil::trimAsciiSpace(id->asString());
  r.meta.ThemeName = json::stringMember(*theme, "themeName");
  r.meta.ThemeImageURL = json::stringMember(*theme, "themeImageUrl");
  r.meta.ThemeType = json::stringMember(*theme, "themeType");
  for (const json::Value& item : settings->asArray()) {
    // A null item becomes an empty object, so the later items keep their positions. Having no
    // "key", it is passed over by themeItemValue.
    r.ThemeSettings.push_back(item.isNull() ? json::Value::object() : item.clone());
  }
  r.Source = kSourceCheckout;
  return r;
}

// Works in two steps. An applied theme not scoped to this project is first swapped for the
// built-in one when a page has a base path. Then, if the source is the fallback, the base pages
// are compared and their common theme takes over. A missing theme or missing results pass through
// untouched.
Result<std::optional<Resolved>> resolveCheckoutTheme(const runtime::RunResults* results,
                                                     const std::optional<Resolved>& theme) {
  if (results == nullptr || !theme) return theme;
  Resolved current = *theme;
  // The scope "project" is what persistAppliedTheme records, so a theme this project has applied
  // itself stays in force even over checked-out pages.
  if (current.Source == kSourceApplied && current.AppliedScope != "project" && anyPageWithBase(*results)) {
    Resolved fallback = Fallback();
    // Dereferencing is fine here because RebaseTheme has a base to return: without rules it gives
    // back the fallback itself.
    current = *RebaseTheme(&fallback, &current);
  }
  // Themes from any other source are final at this point; the base pages are not even loaded for
  // them.
  if (current.Source != kSourceFallback) return std::optional<Resolved>(std::move(current));

  std::optional<Resolved> reference;
  std::string referenceText;
  for (const auto& page : results->Pages) {
    if (!page || strutil::trimAsciiSpace(page->BasePath).empty()) continue;
    // A page without its own script directory resolves its base path against the directory of the
    // whole run.
    const std::string& dir = strutil::trimAsciiSpace(page->ScriptDir).empty() ? results->ScriptDir : page->ScriptDir;
    Result<std::optional<basePageSnapshot>> snapshot = loadBasePageSnapshot(dir, page->BasePath, page->ProjectDir);
    if (!snapshot) return errorf("page %s: resolve checkout base theme: %w", page->Name, snapshot.error());
    const basePageSnapshot* snap = *snapshot ? &**snapshot : nullptr;
    std::optional<Resolved> pageTheme = resolvedThemeFromBasePage(snap);
    // One base page without a usable theme means there is no common theme, so the search ends and
    // the fallback stays. choosePageTheme then settles each page from its own snapshot.
    if (!pageTheme) return std::optional<Resolved>(std::move(current));
    std::string text = strutil::trimAsciiSpace(snap->RawTheme);
    // The first base page sets the reference. Later ones are compared by trimmed raw text, not by
    // parsed value, so {"a":1,"b":2} and {"b":2,"a":1} count as different themes.
    if (!reference) {
      reference = std::move(pageTheme);
      referenceText = std::move(text);
    } else if (text != referenceText) {
      return std::optional<Resolved>(std::move(current));
    }
  }
  // Takes only the design-rule patch from the current theme and lays it over the shared base; the
  // fallback's other settings are dropped. With no base pages there is no reference, and the
  // fallback is returned below.
  if (reference) return RebaseTheme(&*reference, &current);
  return std::optional<Resolved>(std::move(current));
}

// Compares trimmed theme IDs and nothing else, so a base page whose settings differ under the same
// ID still counts as inheriting the theme.
bool preserveInheritedBaseTheme(const basePageSnapshot* snapshot, const Resolved* theme) {
  if (snapshot == nullptr || theme == nullptr || theme->Source != kSourceCheckout) return false;
  const json::Object* base = asObject(snapshot->Meta.find("theme"));
  if (base == nullptr) return false;
  const json::Value* id = base->find("themeId");
  if (id == nullptr || !id->isString()) return false;
  std::string baseID = strutil::trimAsciiSpace(id->asString());
  return !baseID.empty() && baseID == strutil::trimAsciiSpace(theme->meta.ThemeID);
}

// ---- page themes -------------------------------------------------------------------------

PageTheme choosePageTheme(const std::optional<Resolved>& checkoutTheme, const basePageSnapshot* snapshot) {
  PageTheme out;
  // Still having the fallback here, with a base page at hand, means the base pages had no common
  // theme. The page then uses its own base theme plus the rules, or the rules alone, so the
  // built-in look does not spread onto it. The rules alone may be no theme at all, which leaves
  // Theme empty.
  if (checkoutTheme && checkoutTheme->IsFallback() && snapshot != nullptr) {
    std::optional<Resolved> base = resolvedThemeFromBasePage(snapshot);
    out.Theme = base ? RebaseTheme(&*base, &*checkoutTheme) : RulesOnlyTheme(&*checkoutTheme);
    out.KeepBaseTheme = true;
    return out;
  }
  out.Theme = checkoutTheme;
  // Pages with no snapshot, or whose base names another theme ID, get the chosen theme written
  // into their meta instead of keeping the base's.
  out.KeepBaseTheme = snapshot != nullptr && preserveInheritedBaseTheme(snapshot, out.Theme ? &*out.Theme : nullptr);
  return out;
}

Error applyThemeToPageMeta(json::Object& meta, const std::string& pageName, const basePageSnapshot* snapshot,
                           const PageTheme& pageTheme) {
  const Resolved* theme = pageTheme.Theme ? &*pageTheme.Theme : nullptr;
  if (!pageTheme.KeepBaseTheme) {
    applyPageTheme(meta, pageName, theme);
    return Error();
  }
  // A null patch is fine for both uses below: the raw theme then comes back as it was, and the
  // page defaults are skipped.
  const json::Object* patch = theme != nullptr && theme->PageMetaPatch ? &*theme->PageMetaPatch : nullptr;
  if (snapshot != nullptr && snapshot->HasRawTheme) {
    Result<std::string> raw = applyPageMetaPatchToRawTheme(snapshot->RawTheme, patch);
    if (!raw) return raw.error();
    // The base's theme goes back in its own key order and number texts.
    Result<json::Value> value = json::parseOrdered(*raw);
    if (!value) return errorf("decode raw theme: %w", value.error());
    meta.set("theme", std::move(*value));
  } else if (patch != nullptr && !patch->empty()) {
    applyPageMetaDesignDefaults(meta, pageName, patch);
  }
  return Error();
}

void applyPageTheme(json::Object& meta, const std::string& pageName, const Resolved* theme) {
  if (theme == nullptr) return;
  if (const json::Object* themeMeta = asObject(themeItemValue(theme, "meta"))) {
    // Works on a copy because the theme is shared between pages and paths are removed next. They
    // must go before the merge, which would otherwise fill them into pages that leave them unset.
    json::Object copy = json::cloneInterfaceMapDeep(*themeMeta);
    for (std::string_view path : kOmittedMetaPaths) json::omitPath(copy, path);
    if (asObject(copy.find("layoutHeaderSettings")) != nullptr) {
      // The page's header gets its defaults before the theme is merged. Since the merge fills gaps
      // only, a theme titled "X" cannot replace the page name, nor can it enable the header of a
      // page that did not ask for one.
      json::Value* header = meta.find("layoutHeaderSettings");
      if (header == nullptr || !header->isObject()) {
        meta.set("layoutHeaderSettings", json::Value::object());
        // Looked up again because the earlier pointer was null or referred to the value just
        // replaced.
        header = meta.find("layoutHeaderSettings");
      }
      defaultHeader(header->asObject(), pageName);
    }
    json::mergeMissingMaps(meta, copy);
  }
  // Unlike the merged members above, this replaces whatever theme object the page meta held.
  meta.set("theme", pageThemeObject(*theme));
}

json::Value pageThemeObject(const Resolved& theme) {
  json::Array settings;
  // Each item is cloned so that later edits to one page's meta do not reach the theme that other
  // pages use.
  for (const json::Value& item : theme.ThemeSettings) settings.push_back(item.clone());
  return json::Value(objectOf({{"themeId", theme.meta.ThemeID},
                               {"themeName", theme.meta.ThemeName},
                               {"themeImageUrl", theme.meta.ThemeImageURL},
                               {"themeType", theme.meta.ThemeType},
                               {"themeSettings", json::Value(std::move(settings))}}));
}

Result<std::string> applyPageMetaPatchToRawTheme(std::string_view raw, const json::Object* patch) {
  // With nothing to merge the text is returned as is, without a parse. The same holds below for a
  // theme that lacks a settings array or a "meta" item; no such item is added.
  if (patch == nullptr || patch->empty() || raw.empty()) return std::string(raw);
  Result<std::optional<json::Object>> decoded = json::decodeAttachedJSONMap(raw);
  if (!decoded) return errorf("decode raw theme: %w", decoded.error());
  if (!*decoded) return std::string(raw);
  json::Object& obj = **decoded;
  json::Value* settings = obj.find("themeSettings");
  if (settings == nullptr || !settings->isArray()) return std::string(raw);
  json::Value* metaItem = nullptr;
  for (json::Value& item : settings->asArray()) {
    const json::Value* key = item.get("key");
    if (item.isObject() && key != nullptr && key->isString() && key->asString() == "meta") {
      metaItem = &item;
      break;
    }
  }
  if (metaItem == nullptr) return std::string(raw);
  json::Value* value = metaItem->get("value");
  // A missing or non-object value is replaced by an empty object, giving the patch something to
  // merge into.
  if (value == nullptr || !value->isObject()) {
    metaItem->asObject().set("value", json::Value::object());
    value = metaItem->get("value");
  }
  // Here the patch wins over the base, the reverse of applyPageMetaDesignDefaults: a value
  // {"a":1,"b":2} with the patch {"b":3} becomes {"a":1,"b":3}.
  json::deepMergeMap(value->asObject(), json::cloneInterfaceMapDeep(*patch));
  return json::write(json::Value(std::move(obj)));
}

void applyPageMetaDesignDefaults(json::Object& meta, const std::string& pageName, const json::Object* patch) {
  if (patch == nullptr || patch->empty()) return;
  json::Object copy = json::cloneInterfaceMapDeep(*patch);
  // The defaults go into the patch's copy, so a title from the patch beats the page name, and a
  // title already in the page meta beats both.
  if (json::Value* header = copy.find("layoutHeaderSettings"); header != nullptr && header->isObject()) {
    defaultHeader(header->asObject(), pageName);
  }
  json::mergeMissingMaps(meta, copy);
}

// ---- component styles ------------------------------------------------------------------

json::Object mergeAreaTitleStyle(const Resolved* theme, const json::Object* own) {
  // There are no built-in defaults for area titles: without a theme item and an own style the
  // result is an empty object.
  json::Object style = copyOrEmpty(asObject(themeItemValue(theme, "areaTitle")));
  mergeOwn(style, own);
  return style;
}

json::Object mergeTabStyle(const Resolved* theme, const json::Object* own) {
  // Lowest layer. With a theme style {"alignment":"center"} and an own style {"mode":"vertical"},
  // the result is centred and vertical, and the other four members stay as listed here.
  json::Object style = objectOf({{"ls", "underline"},
                                 {"ts", "MAX_CONTENT"},
                                 {"alignment", "left"},
                                 {"mode", "horizontal"},
                                 {"showTitle", false},
                                 {"titlePosition", "TOP"}});
  if (const json::Object* tab = asObject(themeItemValue(theme, "tab"))) {
    mergeOwn(style, asObject(tab->find("style")));
  }
  mergeOwn(style, own);
  return style;
}

json::Object mergeTabPanelStyles(const Resolved* theme, const json::Object* panelStyles, const json::Array& panels) {
  const json::Object* tab = asObject(themeItemValue(theme, "tab"));
  const json::Object* base = tab != nullptr ? asObject(tab->find("panelStyle")) : nullptr;
  json::Object out;
  // Driven by the panels, so entries of panelStyles whose ID matches no panel are dropped. A
  // repeated ID builds the same style again and does no harm.
  for (const json::Value& panel : panels) {
    std::string id = json::stringMember(panel, "i");
    if (id.empty()) continue;
    json::Object style = copyOrEmpty(base);
    if (panelStyles != nullptr) mergeOwn(style, asObject(panelStyles->find(id)));
    out.set(id, json::Value(std::move(style)));
  }
  return out;
}

json::Object mergeCardGroupStyle(const Resolved* theme, const json::Object* own) {
  json::Object style = copyOrEmpty(asObject(themeItemValue(theme, "cardGroup")));
  mergeOwn(style, own);
  // Set last and only when absent, so a false from the theme or the component survives.
  if (!style.contains("showTitle")) style.set("showTitle", true);
  return style;
}

json::Object mergeSelectorGroupStyle(const json::Object* own) {
  // Takes no theme: these defaults and the component's own style are the only layers.
  json::Object style = objectOf({{"showTitle", false},
                                 {"displayMode", "tiled"},
                                 {"titleStyle", json::Value(objectOf({{"fontSize", 14}, {"bold", true}}))}});
  mergeOwn(style, own);
  return style;
}

}  // namespace tv::theme
