// The page loop of result conversion.
#include "convert/page/page_assembly.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/json/json_stored_texts.h"
#include "base/json/json_tree.h"
#include "base/timefmt.h"
#include "base/unicode.h"
#include "convert/page/header_patches.h"
#include "convert/page/page_components.h"
#include "convert/page/page_record.h"
#include "convert/page/page_settings.h"
#include "convert/page/stored_form.h"
#include "runtime/randutil.h"
#include "theme/base_page.h"
#include "theme/page_theme.h"

namespace tv::convert {

namespace {

constexpr std::string_view kRootDirPath = R"([{"dirId":"","dirName":"根目录"}])";

json::Value stringList(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& s : items) out.emplace_back(s);
  return json::Value(std::move(out));
}

// The run-wide state of the page loop.
struct PageLoop {
  std::map<std::string, std::string> selectorGroupPages;
  std::map<std::string, std::string> selectorPages;
  std::map<std::string, std::string> cardPages;
};

// The layout setting resolved over the base and its three rules.
Result<json::Object> resolvedLayoutSetting(const theme::basePageSnapshot* base, const PageRecord& page) {
  const json::Object* own = page.LayoutSetting ? &*page.LayoutSetting : nullptr;
  json::Object resolved = resolvePageLayoutSetting(base, own);
  if (Error e = applyResolvedPageLayoutTypeConstraints(base, own, resolved)) return e;
  if (Error e = validateResolvedPageToolbarSettings(base, own, resolved)) return e;
  if (Error e = validateResolvedPageBackgroundImageSettings(base, own, resolved)) return e;
  return resolved;
}

// The header and filter-panel patches with their image checks.
Error applyPatches(json::Object& meta, const theme::basePageSnapshot* base, const PageRecord& page) {
  const json::Object* header = page.LayoutHeaderSettings ? &*page.LayoutHeaderSettings : nullptr;
  const json::Object* filterPanel = page.FilterLayoutSettings ? &*page.FilterLayoutSettings : nullptr;
  const json::Object* baseMeta = base != nullptr ? &base->Meta : nullptr;
  applyPageHeaderSettingsPatch(meta, header);
  if (Error e = validatePatchedPageHeaderImages(meta, header, base != nullptr)) return e;
  if (Error e = validateExplicitPageMaterialImages(meta, baseMeta, page)) return e;
  applyFilterLayoutSettingsPatch(meta, filterPanel);
  return validatePatchedFilterPanelBackgroundImage(meta, baseMeta, filterPanel);
}

// The page's cards in the order the base stored them. A card takes the
// place of the page card it belongs to (itself, or the parent up its
// chain); the cards of the stored page cards are sorted by where the base
// lists that card, into the places they held among the run's, and keep
// their order among themselves. Cards of new page cards stay where the run
// put them. Without a stored order the run's order stands.
std::vector<const payload::CardPayload*> inStoredOrder(std::vector<const payload::CardPayload*> cards,
                                                       const std::vector<std::string>& storedOrder) {
  if (storedOrder.empty()) return cards;
  std::map<std::string, size_t> rank;
  for (size_t k = 0; k < storedOrder.size(); ++k) rank.emplace(storedOrder[k], k);
  std::map<std::string, const payload::CardPayload*> byID;
  for (const payload::CardPayload* card : cards) byID.emplace(card->Card.CdID, card);
  // The stored place of each card's page card, if it has one.
  auto storedPlace = [&](const payload::CardPayload* card) -> std::optional<size_t> {
    std::set<std::string> seen;
    while (cardPayloadHasParent(card)) {
      const std::string parent(unicode::trimSpace(card->Card.PID.valueOr("")));
      auto up = byID.find(parent);
      if (up == byID.end() || !seen.insert(parent).second) return std::nullopt;
      card = up->second;
    }
    auto it = rank.find(card->Card.CdID);
    return it == rank.end() ? std::nullopt : std::optional<size_t>(it->second);
  };
  std::vector<size_t> slots;
  std::vector<std::pair<size_t, const payload::CardPayload*>> stored;
  for (size_t k = 0; k < cards.size(); ++k) {
    if (std::optional<size_t> place = storedPlace(cards[k])) {
      slots.push_back(k);
      stored.emplace_back(*place, cards[k]);
    }
  }
  std::stable_sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t k = 0; k < slots.size(); ++k) cards[slots[k]] = stored[k].second;
  return cards;
}

Result<json::Value> rawJSON(std::string_view text) {
  Result<json::Value> v = json::parseOrdered(text);
  if (!v) return v.error();
  return std::move(*v);
}

}  // namespace

Result<std::string> pageSettingsWithDescriptionVisible(const std::optional<std::string>& settings) {
  json::Object obj;
  if (settings && !unicode::trimSpace(*settings).empty()) {
    Result<std::optional<json::Object>> decoded = json::decodeAttachedJSONMap(*settings);
    if (!decoded) return errorf("decode page settings: %w", decoded.error());
    if (*decoded) obj = std::move(**decoded);
  }
  obj.set("descriptionVisible", true);
  return json::writeCompact(json::Value(std::move(obj)));
}

Result<PageAssemblyResult> assemblePagePayloads(const PageAssemblyInput& in) {
  PageAssemblyResult out;
  PageLoop loop;
  const bool singlePage = in.Pages.size() == 1;
  const bool multiPage = in.Pages.size() > 1;
  const std::string timestamp = cardTimestamp(in.Now);

  for (const auto& result : in.Pages) {
    if (result == nullptr) continue;
    // A failure about the page follows the script that registered it.
    Error failed = [&]() -> Error {
      Result<PageRecord> decoded = decodePageRecord(*result);
      if (!decoded) return errorf("page %s: %w", result->Name, decoded.error());
      const PageRecord& page = *decoded;
      const std::string& name = page.Name;

      // 1. Layout cards and page ID.
      const std::vector<std::string>& layoutCardIDs = page.LayoutCardIDs ? *page.LayoutCardIDs : in.LayoutCardIDs;
      const std::string pageID = page.PgID.empty() ? runtime::GenerateResourceID() : page.PgID;

      // 2. Base snapshot.
      Result<std::optional<theme::basePageSnapshot>> loaded = theme::loadBasePageSnapshot(
          scopedScriptDir(page.ScriptDir, in.ScriptDir), page.BasePath, result->ProjectDir);
      if (!loaded) return errorf("page %s: %w", name, loaded.error());
      const theme::basePageSnapshot* base = *loaded ? &**loaded : nullptr;

      // 3. Page theme; 4. layout setting.
      theme::PageTheme pageTheme = theme::choosePageTheme(in.CheckoutTheme, base);
      Result<json::Object> layoutSetting = resolvedLayoutSetting(base, page);
      if (!layoutSetting) return errorf("page %s: %w", name, layoutSetting.error());

      // 5 to 9. Components, layouts and filter panel.
      PageComponentsInput componentsIn;
      componentsIn.Page = &page;
      componentsIn.Theme = pageTheme.Theme ? &*pageTheme.Theme : nullptr;
      componentsIn.LayoutSetting = &*layoutSetting;
      componentsIn.Base = base;
      componentsIn.LayoutCardIDs = &layoutCardIDs;
      componentsIn.Layoutable = &in.Sets.LayoutableSet;
      componentsIn.Selectors = &in.Sets.SelectorSet;
      componentsIn.ParentMap = &in.Sets.ParentMap;
      componentsIn.SelectorPart = &in.SelectorPart;
      componentsIn.SinglePage = singlePage;
      Result<PageComponents> components = assemblePageComponents(componentsIn, loop.selectorGroupPages);
      if (!components) return components.error();
      const StringSet& placed = components->Placement.Placed;

      // 10. Selectors across pages; 11. cards across pages.
      for (const payload::CardPayload* selector : in.SelectorPart) {
        if (selector == nullptr || placed.count(selector->Card.CdID) == 0) continue;
        const std::string& id = selector->Card.CdID;
        if (auto earlier = loop.selectorPages.find(id); earlier != loop.selectorPages.end() && multiPage) {
          return errorf("selector %s is placed in multiple pages: %s and %s", id, earlier->second, name);
        }
        loop.selectorPages[id] = name;
      }
      for (const payload::CardPayload* card : in.NonSelectorPart) {
        if (card == nullptr || cardPayloadHasParent(card) || placed.count(card->Card.CdID) == 0) continue;
        const std::string& id = card->Card.CdID;
        if (auto earlier = loop.cardPages.find(id); earlier != loop.cardPages.end() && multiPage) {
          return errorf("card %s is placed in multiple pages: %s and %s", id, earlier->second, name);
        }
        loop.cardPages[id] = name;
      }

      // 12. The page's cards; a checked-out page keeps their stored order.
      std::vector<const payload::CardPayload*> pageCards;
      for (const auto* part : {&in.SelectorPart, &in.NonSelectorPart}) {
        for (const payload::CardPayload* card : *part) {
          if (card == nullptr || (!singlePage && placed.count(card->Card.CdID) == 0)) continue;
          pageCards.push_back(card);
        }
      }
      if (base != nullptr) pageCards = inStoredOrder(std::move(pageCards), base->CardOrder);
      payload::PagePayload payload;
      std::vector<payload::PageCardRelationPayload> relations;
      for (const payload::CardPayload* card : pageCards) {
        if (!cardPayloadHasParent(card)) {
          payload::PageCardRelationPayload rel;
          rel.DomID = in.DomID;
          rel.PgID = pageID;
          rel.CdID = card->Card.CdID;
          relations.push_back(std::move(rel));
        }
        payload.CdIDs.push_back(card->Card.CdID);
      }
      if (!relations.empty()) payload.PageCardRels = std::move(relations);

      // 13. Layout resolution.
      out.Resolutions.push_back(theme::pageLayoutResolution{pageID, name, placed, pageTheme.Theme});

      // 14. Meta.
      json::Object meta = base != nullptr ? json::cloneInterfaceMapDeep(base->Meta) : json::Object();
      meta.set("layout", std::move(components->Layout));
      meta.set("layoutSetting", std::move(*layoutSetting));
      if (!page.FilterLayoutOps.empty() || components->FilterItemCount > 0 || base == nullptr ||
          !meta.contains("filterLayout")) {
        meta.set("filterLayout", stringList(components->FilterLayout));
      }
      meta.set("tabMap", std::move(components->TabMap));
      if (!meta.contains("compMap")) meta.set("compMap", json::Value::object());
      meta.set("layoutItemMap", std::move(components->LayoutItemMap));
      if (Error e = applyPatches(meta, base, page)) return errorf("page %s: %w", name, e);

      // 15. Theme; 16. title.
      if (Error e = theme::applyThemeToPageMeta(meta, name, base, pageTheme)) {
        return errorf("apply page theme patch for %s: %w", name, e);
      }
      const json::Object* header = page.LayoutHeaderSettings ? &*page.LayoutHeaderSettings : nullptr;
      ensurePatchedDashboardTitle(meta, header, name);
      if (base != nullptr) keepStoredPageForm(meta, base->Meta);

      // 17. Description and settings.
      payload::PageMetaPayload& record = payload.Page;
      std::string description = page.Description;
      if (base == nullptr && !hasBusinessResourceDescription(description)) description = kTarnvueCreatedMarker;
      // The base's description, blanks around it included, as it was stored.
      if (base != nullptr && unicode::trimSpace(description) == base->Description) description = base->StoredDescription;
      if (!description.empty()) record.Description = description;
      std::optional<std::string> settings = base != nullptr ? base->Settings : std::nullopt;
      // A checked-out page that keeps its base's description keeps the base's
      // settings as they are, "descriptionVisible" included: only a new or
      // changed description is made visible.
      const bool baseDescription = base != nullptr && unicode::trimSpace(page.Description) == base->Description;
      if (hasBusinessResourceDescription(page.Description) && !baseDescription) {
        Result<std::string> visible = pageSettingsWithDescriptionVisible(settings);
        if (!visible) return errorf("page %s: %w", name, visible.error());
        if (settings) json::StoredTextForms::of(*settings).restore(*visible);
        settings = std::move(*visible);
      }
      if (settings) record.Settings = *settings;

      // 18. Page type and time: a checked-out page was created when the
      // server says it was.
      record.PgType = base != nullptr ? base->PgType : 0;
      record.Ctime = base != nullptr && !base->Ctime.empty() ? base->Ctime : timestamp;
      record.Utime = timestamp;

      // 19. Directory.
      std::string parentDirID(unicode::trimSpace(page.ParentDirID));
      if (parentDirID.empty() && base != nullptr) parentDirID = unicode::trimSpace(base->ParentDirID);
      std::optional<std::string> dirPath;
      if (!parentDirID.empty() && !in.PageDirPaths.empty()) {
        auto it = in.PageDirPaths.find(parentDirID);
        if (it == in.PageDirPaths.end()) {
          return errorf("page %s target parentDirId %s not found in page tree", name, parentDirID);
        }
        dirPath = it->second;
      }
      // A checked-out page that stays in its directory keeps the directory path
      // it was stored with, or its absence, whatever the tree says now; only a
      // page that moves takes its path from the tree.
      if (base != nullptr && parentDirID == unicode::trimSpace(base->ParentDirID)) {
        dirPath.reset();
        if (!base->DirPath.empty()) dirPath = base->DirPath;
      }
      if (!dirPath && parentDirID.empty() && base == nullptr) dirPath = std::string(kRootDirPath);
      if (dirPath) {
        Result<json::Value> value = rawJSON(*dirPath);
        if (!value) return errorf("page %s: decode dirPath: %w", name, value.error());
        record.DirPath = std::move(*value);
      }
      if (!parentDirID.empty()) {
        record.ParentDirID = parentDirID;
        out.TargetDirs[pageID] = parentDirID;
      }

      // 20. The payload.
      record.PgID = pageID;
      record.DomID = in.DomID;
      record.UID = in.UID;
      record.Name = name;
      record.Meta = json::writeCompact(json::Value(std::move(meta)));
      // A text the page still holds as the base stored it goes back in its
      // stored form (a lone surrogate's escape, which reads as U+FFFD).
      if (base != nullptr) base->StoredTexts.restore(*record.Meta);
      record.ImageMap = payload::TextMap{};
      payload.FontFamilyIDNameMap = payload::TextMap{};
      payload.ResourceVersion = std::string(payload::kResourceVersion);
      out.Payloads.push_back(std::move(payload));
      out.IDAssignments.push_back(idAssignment{sprintf("page %s", name), pageID, !page.PgID.empty()});
      return Error();
    }();
    if (failed) return fromScript(result->Script, std::move(failed));
  }

  if (multiPage) {
    for (const payload::CardPayload* selector : in.SelectorPart) {
      if (selector == nullptr || loop.selectorPages.count(selector->Card.CdID) > 0) continue;
      return errorf(
          "selector %s is not placed in any page; multi-page dashboards require each selector to be placed in exactly "
          "one page",
          selector->Card.CdID);
    }
  }
  return out;
}

}  // namespace tv::convert
