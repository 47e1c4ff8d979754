// Components, grids and filter panel of one page.
#include "convert/page/page_components.h"

#include <algorithm>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"
#include "convert/page/filter_layout.h"
#include "convert/page/stored_judgment.h"
#include "theme/page_theme.h"

namespace tv::convert {

namespace {


// Turns one page record into its grid layout, tab entries, component entries and filter panel
// list. A first pass over the component kinds checks their IDs and computes the merged styles,
// because the root grid can resolve its references and recompute heights only once these are
// known. A second pass resolves the root grid, then tab panels, card groups, canvas selector
// groups and filter-panel groups, with one placement record shared among them, so this order
// decides which place of a card counts as its first. The children of placed cards are added next,
// and the filter panel comes last because it depends on what the earlier steps placed. Components
// the base page already has keep their stored style unless the script gives one, and the first
// failure ends the work.
const json::Object* ptr(const std::optional<json::Object>& o) { return o ? &*o : nullptr; }

// Order and repeats are kept, so the written list matches the registered one entry for entry.
json::Value stringList(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& s : items) out.emplace_back(s);
  return json::Value(std::move(out));
}

// The checks every component ID goes through, in order: empty, prefix,
// repeated within its kind, clash with the other components.
struct IDRules {
  const char* empty;      // "page %s has ... with empty ..."
  const char* prefixMsg;  // "page %s ... %s must start with ..."
  // The text of prefixMsg spells this prefix out again, so the two have to be changed together.
  std::string_view prefix;
  const char* duplicate;  // "page %s has duplicate ... %s"
};

// This only checks: the caller inserts the ID into its sets afterwards, and the next component is
// judged against them. The test is on the prefix alone, so an ID that is exactly "tab_" passes. A
// null components set skips the clash test, as for tabs, which are the first kind read.
Error checkComponentID(const std::string& page, const std::string& id, const IDRules& rules, const StringSet& ofKind,
                       const StringSet* components) {
  if (id.empty()) return errorf(rules.empty, page);
  if (!id.starts_with(rules.prefix)) return errorf(rules.prefixMsg, page, id);
  // Tested before the clash below because earlier IDs of most kinds are in both sets by now; the
  // other order would report a repeated card group with the general message.
  if (ofKind.count(id) > 0) return errorf(rules.duplicate, page, id);
  if (components != nullptr && components->count(id) > 0) {
    return errorf("page %s has duplicate layout component ID %s", page, id);
  }
  return Error();
}

// Canvas and filter-panel groups both go through here with a map that the page loop keeps across
// pages, so a group ID can be claimed once in the whole run. A successful check also records the
// claim.
Error checkGroupPage(const std::string& page, const std::string& id, std::map<std::string, std::string>& groupPages) {
  auto earlier = groupPages.find(id);
  if (earlier != groupPages.end()) {
    return errorf("selectorGroup %s is placed in multiple pages: %s and %s", id, earlier->second, page);
  }
  groupPages[id] = page;
  return Error();
}

// The stored entry of a component that the base page already has: a tab of
// its "tabMap", any other component of its "layoutItemMap".
const json::Object* storedEntry(const theme::basePageSnapshot* base, std::string_view map, const std::string& id) {
  // Null stands for a page without a base, a missing map, a missing entry or one that is not an
  // object; callers then treat the component as new. The result points into the base's meta and is
  // valid no longer than the base.
  if (base == nullptr) return nullptr;
  const json::Value* entries = base->Meta.find(map);
  if (entries == nullptr || !entries->isObject()) return nullptr;
  const json::Value* entry = entries->asObject().find(id);
  return entry != nullptr && entry->isObject() ? &entry->asObject() : nullptr;
}

// A style of a component the base page has, as the script gives it (the
// stored one when it gives none): the theme's items and the builder's
// defaults are for new components and never change a stored style.
json::Object storedStyle(const std::optional<json::Object>& own, const json::Object& stored, std::string_view key) {
  // The script's style replaces the stored one whole, without merging members: stored {a:1, b:2}
  // with a given {a:3} yields {a:3}. A given but empty style therefore yields an empty one. The
  // deep copy keeps the output independent of the page record and the base.
  if (own) return json::cloneInterfaceMapDeep(*own);
  const json::Value* v = stored.find(key);
  return v != nullptr && v->isObject() ? json::cloneInterfaceMapDeep(v->asObject()) : json::Object();
}

// The stored layout of one panel of a stored tab entry, or null.
const json::Value* storedPanelLayout(const json::Object* tab, const std::string& panelID) {
  // The first panel whose "i" equals the ID decides, even if it has no "layout", in which case the
  // result is null as well. The type of the layout value is not checked here.
  const json::Value* panels = tab != nullptr ? tab->find("panelList") : nullptr;
  if (panels == nullptr || !panels->isArray()) return nullptr;
  for (const json::Value& panel : panels->asArray()) {
    if (panel.isObject() && json::stringMember(panel, "i") == panelID) return panel.asObject().find("layout");
  }
  return nullptr;
}

}  // namespace

// Page, LayoutSetting, Selectors and ParentMap are dereferenced without a test and must be set;
// Theme, Base and SelectorPart may be null. The group map carries over from page to page, so pages
// have to be passed through with the same map.
Result<PageComponents> assemblePageComponents(const PageComponentsInput& in,
                                              std::map<std::string, std::string>& selectorGroupPages) {
  const PageRecord& page = *in.Page;
  const std::string& name = page.Name;
  const theme::Resolved* theme = in.Theme;
  PageComponents out;
  // A reference into the result, so what the layout steps record here is what the caller later
  // reads to split cards among pages.
  PagePlacement& placement = out.Placement;

  // Tabs.
  StringSet tabIDs;
  StyleLookup tabStyles;
  for (const TabResult& tab : page.Tabs) {
    if (Error e = checkComponentID(name, tab.TabID,
                                   {"page %s has tab with empty tabId", "page %s tabId %s must start with tab_", "tab_",
                                    "page %s has duplicate tabId %s"},
                                   tabIDs, nullptr)) {
      return e;
    }
    tabIDs.insert(tab.TabID);
    // Computed for stored tabs too, since the height calculation of the root grid needs a style
    // for them; it is written to the page only for tabs the base lacks.
    tabStyles[tab.TabID] = theme::mergeTabStyle(theme, ptr(tab.Style));
  }
  // Copied after the tab loop and extended by each later canvas kind. It must be complete before
  // the root grid is resolved, because that is the set of component IDs the grid may refer to.
  StringSet components = tabIDs;

  // Area titles.
  StringSet areaTitleIDs;
  for (const AreaTitleResult& title : page.AreaTitles) {
    if (Error e = checkComponentID(name, title.AreaTitleID,
                                   {"page %s has areaTitle with empty areaTitleId",
                                    "page %s areaTitleId %s must start with areaTitle_", "areaTitle_",
                                    "page %s has duplicate areaTitleId %s"},
                                   areaTitleIDs, &components)) {
      return e;
    }
    areaTitleIDs.insert(title.AreaTitleID);
    components.insert(title.AreaTitleID);
    // An area title holds no cards, so its entry is finished here, while card groups and selector
    // groups wait until their layouts are resolved.
    json::Object entry;
    if (const json::Object* stored = storedEntry(in.Base, "layoutItemMap", title.AreaTitleID)) {
      entry.set("style", storedStyle(title.Style, *stored, "style"));
    } else {
      entry.set("style", theme::mergeAreaTitleStyle(theme, ptr(title.Style)));
    }
    out.LayoutItemMap.set(title.AreaTitleID, std::move(entry));
  }

  // Card groups.
  StringSet cardGroupIDs;
  for (const CardGroupResult& group : page.CardGroups) {
    if (Error e = checkComponentID(name, group.CardGroupID,
                                   {"page %s has cardGroup with empty cardGroupId",
                                    "page %s cardGroupId %s must start with cardGroup_", "cardGroup_",
                                    "page %s has duplicate cardGroupId %s"},
                                   cardGroupIDs, &components)) {
      return e;
    }
    cardGroupIDs.insert(group.CardGroupID);
    components.insert(group.CardGroupID);
  }
  StyleLookup cardGroupStyles;
  for (const CardGroupResult& group : page.CardGroups) {
    cardGroupStyles[group.CardGroupID] = theme::mergeCardGroupStyle(theme, ptr(group.Style));
  }

  // Canvas selector groups.
  StringSet rootIDs;
  // These are the references as registered, not resolved ones, so a canvas group has to be named
  // in the root layout by its exact ID to pass the test below.
  for (const LayoutItem& item : page.LayoutItems) rootIDs.insert(item.I);
  StringSet canvasGroupIDs;
  for (const SelectorGroupResult& group : page.SelectorGroups) {
    const std::string& id = group.SelectorGroupID;
    if (Error e = checkComponentID(name, id,
                                   {"page %s has selectorGroup with empty selectorGroupId",
                                    "page %s selectorGroupId %s must start with selGroup_", "selGroup_",
                                    "page %s has duplicate selectorGroupId %s"},
                                   canvasGroupIDs, &components)) {
      return e;
    }
    // Filter-panel groups have no such rule; their presence is tested against the resolved filter
    // layout near the end.
    if (rootIDs.count(id) == 0) return errorf("page %s selectorGroup %s must appear in root layout", name, id);
    if (Error e = checkGroupPage(name, id, selectorGroupPages)) return e;
    canvasGroupIDs.insert(id);
    components.insert(id);
  }
  StyleLookup canvasGroupStyles;
  for (const SelectorGroupResult& group : page.SelectorGroups) {
    // Selector group styles are merged without the page theme, unlike those of the other component
    // kinds.
    json::Object style = theme::mergeSelectorGroupStyle(ptr(group.Style));
    // A member the group's stored style holds with the same value is the
    // server's, not the script's.
    const json::Object* stored = storedEntry(in.Base, "layoutItemMap", group.SelectorGroupID);
    // This local hides the function storedStyle until the end of the loop body.
    const json::Object* storedStyle = stored != nullptr ? json::objectMember(*stored, "style") : nullptr;
    // Dereferences the style's member without a test, so it may be called only after contains has
    // found the key, as both conditions below do.
    auto asStored = [&](std::string_view key) {
      const json::Value* was = storedStyle != nullptr ? storedStyle->find(key) : nullptr;
      return was != nullptr && json::equalJSONValues(*was, *style.find(key));
    };
    // With a stored fpWidth of 200, a style that still says 200 passes and one that says 240
    // fails. A group the base does not have fails with any fpWidth.
    if (style.contains("fpWidth") && !asStored("fpWidth")) {
      return errorf("page %s selectorGroup %s fpWidth is only supported in filterLayout", name, group.SelectorGroupID);
    }
    if (style.contains("fpGrid") && !asStored("fpGrid")) {
      return errorf("page %s selectorGroup %s fpGrid is only supported in filterLayout", name, group.SelectorGroupID);
    }
    canvasGroupStyles[group.SelectorGroupID] = std::move(style);
  }

  // Filter items and filter-panel selector groups.
  std::vector<FilterItemResult> filterItems = page.FilterItems;
  // When the script registers no filter items, its filter-panel groups stand in for them in
  // registration order.
  if (filterItems.empty()) {
    for (const SelectorGroupResult& group : page.FilterSelectorGroups) {
      filterItems.push_back({"selectorGroup", group.SelectorGroupID});
    }
  }
  // Counted after the fallback, so groups alone make it nonzero, and before unplaced selectors are
  // appended further down, so those never count as registered items. The page loop also reads it
  // to decide whether to write "filterLayout".
  out.FilterItemCount = filterItems.size();
  StringSet filterGroups;
  StyleLookup filterGroupStyles;
  for (const SelectorGroupResult& group : page.FilterSelectorGroups) {
    const std::string& id = group.SelectorGroupID;
    // Testing against components keeps one ID from being both a canvas and a filter-panel group,
    // which would make two entries compete for the same key of the layout item map. The filter
    // group is not added to components itself, so the root grid does not get it as one of its
    // components.
    if (Error e = checkComponentID(name, id,
                                   {"page %s has filter selectorGroup with empty selectorGroupId",
                                    "page %s filter selectorGroupId %s must start with selGroup_", "selGroup_",
                                    "page %s has duplicate filter selectorGroupId %s"},
                                   filterGroups, &components)) {
      return e;
    }
    if (Error e = checkGroupPage(name, id, selectorGroupPages)) return e;
    filterGroups.insert(id);
    filterGroupStyles[id] = theme::mergeSelectorGroupStyle(ptr(group.Style));
  }

  // Root grid.
  LayoutContext root{in.LayoutCardIDs, in.Layoutable, in.Selectors, &components, true, false,
                     in.Base != nullptr ? in.Base->Meta.find("layout") : nullptr};
  // Heights are recomputed before resolution because a changed height can move later items, and
  // the grid objects have to carry the final positions. Only the root items pass through this
  // step; panel and group layouts are resolved as registered.
  std::vector<LayoutItem> rootItems =
      adjustLayoutComponentAutoHeights(page.LayoutItems, page.Tabs, page.CardGroups, page.SelectorGroups, tabStyles,
                                       cardGroupStyles, canvasGroupStyles, *in.LayoutSetting);
  // The root grid goes first and thus records its places before the panels and groups do. The
  // label ends up in error messages and in the placement record.
  Result<json::Array> layout = resolveLayoutItems(rootItems, root, placement, sprintf("page %s root", name));
  if (!layout) return layout.error();
  out.Layout = std::move(*layout);

  // Tab entries.
  LayoutContext inner{in.LayoutCardIDs, in.Layoutable, in.Selectors, nullptr, false, false};
  for (const TabResult& tab : page.Tabs) {
    json::Array panels;
    json::Array panelRefs;
    for (const PanelResult& panel : tab.PanelList) {
      if (panel.I.empty()) return errorf("page %s tab %s has panel with empty panelId", name, tab.TabID);
      if (!panel.I.starts_with("panel_")) {
        return errorf("page %s tab %s panelId %s must start with panel_", name, tab.TabID, panel.I);
      }
      // A fresh copy per panel, so the stored layout set on it cannot carry over to the next one.
      LayoutContext panelContext = inner;
      // Null when the base lacks the tab or the panel; the resolution then has no stored list to
      // excuse a reference by.
      panelContext.Stored = storedPanelLayout(storedEntry(in.Base, "tabMap", tab.TabID), panel.I);
      Result<json::Array> items = resolveLayoutItems(panel.Layout, panelContext, placement,
                                                     sprintf("page %s tab %s panel %s", name, tab.TabID, panel.I));
      if (!items) return items.error();
      json::Object entry;
      entry.set("i", panel.I);
      entry.set("name", panel.Name);
      entry.set("layout", std::move(*items));
      panels.emplace_back(std::move(entry));
      // A parallel list with just the panel IDs, in panel order, which the merge of a new tab's
      // panel styles takes.
      json::Object ref;
      ref.set("i", panel.I);
      panelRefs.emplace_back(std::move(ref));
    }
    json::Object entry;
    entry.set("tabId", tab.TabID);
    entry.set("panelList", std::move(panels));
    // A stored tab bypasses the theme for both styles; the merged style from the first pass is
    // left unused in its entry.
    if (const json::Object* stored = storedEntry(in.Base, "tabMap", tab.TabID)) {
      entry.set("panelStyle", storedStyle(tab.PanelStyle, *stored, "panelStyle"));
      entry.set("style", storedStyle(tab.Style, *stored, "style"));
    } else {
      entry.set("panelStyle", theme::mergeTabPanelStyles(theme, ptr(tab.PanelStyle), panelRefs));
      entry.set("style", tabStyles[tab.TabID]);
    }
    entry.set("layoutItemMap", json::cloneInterfaceMapDeep(ptr(tab.LayoutItemMap)));
    out.TabMap.set(tab.TabID, std::move(entry));
  }

  // Card groups.
  for (const CardGroupResult& group : page.CardGroups) {
    const std::string& id = group.CardGroupID;
    // An empty layout is refused for a stored group too, whereas a tab panel with no items is not
    // refused by this function.
    if (group.Layout.empty()) return errorf("page %s cardGroup %s must contain at least one layout item", name, id);
    const json::Object* stored = storedEntry(in.Base, "layoutItemMap", id);
    LayoutContext groupContext = inner;
    groupContext.Stored = stored != nullptr ? stored->find("layout") : nullptr;
    Result<json::Array> items =
        resolveLayoutItems(group.Layout, groupContext, placement, sprintf("page %s cardGroup %s", name, id));
    if (!items) return items.error();
    json::Object entry;
    // The stored branch leaves out the merged style although the height calculation above used it,
    // so the theme does not get written into a group the page already had.
    entry.set("style", stored != nullptr ? storedStyle(group.Style, *stored, "style") : cardGroupStyles[id]);
    entry.set("layout", std::move(*items));
    out.LayoutItemMap.set(id, std::move(entry));
  }

  // Canvas selector groups.
  LayoutContext selectorsOnly{in.LayoutCardIDs, in.Layoutable, in.Selectors, nullptr, false, true};
  for (const SelectorGroupResult& group : page.SelectorGroups) {
    const std::string& id = group.SelectorGroupID;
    // Blanks are trimmed for the test only: a name of spaces fails, while " A " is written with
    // its spaces.
    if (unicode::trimSpace(group.Name).empty()) return errorf("page %s selectorGroup %s name is required", name, id);
    if (group.Layout.empty()) return errorf("page %s selectorGroup %s must contain at least one layout item", name, id);
    const json::Object* stored = storedEntry(in.Base, "layoutItemMap", id);
    LayoutContext groupContext = selectorsOnly;
    // The layout of a canvas group resolves under the context that admits selectors only, while
    // tab panels and card groups use the one that admits cards as well.
    groupContext.Stored = stored != nullptr ? stored->find("layout") : nullptr;
    Result<json::Array> items =
        resolveLayoutItems(group.Layout, groupContext, placement, sprintf("page %s selectorGroup %s", name, id));
    if (!items) return items.error();
    json::Object entry;
    entry.set("name", group.Name);
    entry.set("style", stored != nullptr ? storedStyle(group.Style, *stored, "style") : canvasGroupStyles[id]);
    entry.set("layout", std::move(*items));
    out.LayoutItemMap.set(id, std::move(entry));
  }

  // Filter-panel selector groups. A selector that two of them hold passes
  // when both places are the stored page's.
  StringSet keptFilterPlaces;
  // These groups hold plain selector lists instead of grids, so the placement rules that the
  // layout resolution applies elsewhere are carried out by hand here.
  for (const SelectorGroupResult& group : page.FilterSelectorGroups) {
    const std::string& id = group.SelectorGroupID;
    if (unicode::trimSpace(group.Name).empty()) return errorf("page %s filter selectorGroup %s name is required", name, id);
    if (group.CdIDs.empty()) return errorf("page %s filter selectorGroup %s must contain at least one selector", name, id);
    // What the stored group's cdIds keep passes (stored_judgment.h).
    const json::Value cdIDs(json::Array{json::Value("layoutItemMap"), json::Value(id), json::Value("cdIds")});
    for (size_t k = 0; k < group.CdIDs.size(); ++k) {
      const std::string& selector = group.CdIDs[k];
      // Always false for a page without a base, where none of the exceptions below can apply.
      const bool kept = in.Base != nullptr &&
                        storedHolds(storedValueAt(in.Base->Meta, cdIDs), entrySubject(cdIDs, selector));
      if (in.Selectors->count(selector) == 0) {
        // The unknown ID is not recorded as placed, yet it stays in the page, because the whole
        // cdIds list is written below.
        if (kept) continue;
        return errorf("page %s filter selectorGroup %s cdIds[%d] references unknown selector ID %q", name, id, k,
                      selector);
      }
      if (auto place = placement.Places.find(selector); place != placement.Places.end() && !place->second.empty()) {
        // Both places have to be stored ones: the selector in this group and its first place on
        // the canvas. If either is new, the page fails. A selector that passes goes on and is
        // recorded in the filter panel too.
        if (!(kept && placement.StoredFirst.count(selector) > 0)) {
          return errorf("selector %s is placed in both %s and filter selectorGroup %s", selector, place->second, id);
        }
      }
      if (out.FilterPlaced.count(selector) > 0) {
        // For a selector held by stored groups A and B, A records it in both sets and B skips it
        // here. Had A's place been new, keptFilterPlaces would lack it and B would fail. Skipping
        // loses nothing, since the selector is already recorded.
        if (kept && keptFilterPlaces.count(selector) > 0) continue;
        return errorf("selector %s is placed in multiple filterLayout locations", selector);
      }
      out.FilterPlaced.insert(selector);
      if (kept) keptFilterPlaces.insert(selector);
      // Makes the selector count as belonging to this page when cards are split among pages; it
      // has to happen before children are added from the same set.
      placement.Placed.insert(selector);
    }
    json::Object entry;
    entry.set("name", group.Name);
    const json::Object* stored = storedEntry(in.Base, "layoutItemMap", id);
    entry.set("style", stored != nullptr ? storedStyle(group.Style, *stored, "style") : filterGroupStyles[id]);
    entry.set("cdIds", stringList(group.CdIDs));
    out.LayoutItemMap.set(id, std::move(entry));
  }

  // Children of placed cards (to the last generation).
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [child, parent] : *in.ParentMap) {
      if (placement.Placed.count(parent) > 0 && placement.Placed.insert(child).second) grew = true;
    }
  }

  // Filter panel.
  std::vector<std::string> defaults;
  // The position in the messages counts from zero. A group has to be one of the filter-panel
  // groups; the ID of a canvas group is refused as unknown.
  for (size_t k = 0; k < filterItems.size(); ++k) {
    const FilterItemResult& item = filterItems[k];
    if (item.Type == "selector") {
      if (in.Selectors->count(item.ID) == 0) {
        return errorf("page %s filterItems[%d] references unknown selector ID %q", name, k, item.ID);
      }
    } else if (item.Type == "selectorGroup") {
      if (filterGroups.count(item.ID) == 0) {
        return errorf("page %s filterItems[%d] references unknown filter selectorGroup ID %q", name, k, item.ID);
      }
    } else {
      return errorf("page %s filterItems[%d] has invalid type %q", name, k, item.Type);
    }
    defaults.push_back(item.ID);
  }
  // A single page takes every selector of the run, so those found neither on the canvas, nor in a
  // filter group, nor among the items are appended in payload order. With several pages nothing is
  // appended, and the page loop reports a selector that no page placed.
  if (in.SinglePage && in.SelectorPart != nullptr) {
    for (const payload::CardPayload* selector : *in.SelectorPart) {
      if (selector == nullptr) continue;
      const std::string& id = selector->Card.CdID;
      if (placement.CanvasSelectors.count(id) > 0 || out.FilterPlaced.count(id) > 0 ||
          std::find(defaults.begin(), defaults.end(), id) != defaults.end()) {
        continue;
      }
      defaults.push_back(id);
    }
  }
  // A group the script added to the filter panel and then moved to the
  // canvas left its "add" among the operations, followed by the "remove" of
  // the move: the replay takes the page's canvas groups as known IDs too, and
  // the validation below still refuses one left in the resolved list.
  StringSet replayGroups = filterGroups;
  for (const SelectorGroupResult& group : page.SelectorGroups) replayGroups.insert(group.SelectorGroupID);
  // Handed first to the replay of the operations and then to the validation, so the two calls have
  // to stay in this order.
  FilterLayoutMoves movesInstead;
  Result<std::vector<std::string>> filterLayout =
      resolvePageFilterLayout(name, in.Base, defaults, page.FilterLayoutOps, out.FilterItemCount > 0, *in.Selectors,
                              replayGroups, &movesInstead);
  if (!filterLayout) return filterLayout.error();
  // A filter group needs a place in the final list, not just a registration: one whose ID the
  // resolved list lacks fails here. Both sides are trimmed, so blanks around a listed ID do not
  // matter.
  for (const SelectorGroupResult& group : page.FilterSelectorGroups) {
    bool listed = std::any_of(filterLayout->begin(), filterLayout->end(), [&](const std::string& entry) {
      return unicode::trimSpace(entry) == unicode::trimSpace(group.SelectorGroupID);
    });
    if (!listed) {
      return errorf("page %s filter selectorGroup %s must appear in filterLayout", name, group.SelectorGroupID);
    }
  }
  // Takes filterGroups rather than replayGroups, so the wider set of known IDs serves the replay
  // alone. The returned set is not used here; the call matters for its checks and for the
  // placement it is given.
  Result<StringSet> marked = validateAndMarkPageFilterLayout(name, *filterLayout, *in.Selectors, filterGroups,
                                                            placement, out.FilterPlaced,
                                                            in.Base != nullptr ? &in.Base->Meta : nullptr,
                                                            &movesInstead);
  if (!marked) return marked.error();
  // Moved out last because the checks above still read the list.
  out.FilterLayout = std::move(*filterLayout);
  return out;
}

}  // namespace tv::convert
