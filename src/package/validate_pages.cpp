// Page payload checks, the entries of validation and the package rule that
// every card sits on a page.
#include "package/validate.h"
#include "package/validate_internal.h"
#include "base/json_helpers.h"
#include "base/unicode.h"

namespace tv::package {

namespace {

constexpr std::string_view kTab = "tab_";
constexpr std::string_view kPanel = "panel_";
constexpr std::string_view kAreaTitle = "areaTitle_";
constexpr std::string_view kCardGroup = "cardGroup_";
constexpr std::string_view kSelectorGroup = "selGroup_";

bool hasPrefix(std::string_view id, std::string_view prefix) { return id.substr(0, prefix.size()) == prefix; }

const json::Array kNoItems;

const json::Array* listOf(const json::Value* v) { return v != nullptr && v->isArray() ? &v->asArray() : nullptr; }
const json::Array* listMember(const json::Object& o, std::string_view key) { return listOf(o.find(key)); }

// A non-empty text, or "".
std::string idText(const json::Value& v) { return v.isString() ? v.asString() : ""; }

// The IDs of what the items place.
std::vector<std::string> itemIDs(const json::Array& items) {
  std::vector<std::string> out;
  for (const json::Value& item : items) {
    if (item.isObject()) {
      std::string id = json::stringMember(item, "i");
      if (!id.empty()) out.push_back(std::move(id));
    }
  }
  return out;
}

bool layoutPlaces(const json::Array* items, const std::string& id) {
  if (items == nullptr) return false;
  for (const std::string& placed : itemIDs(*items)) {
    if (placed == id) return true;
  }
  return false;
}

// One page's checks; the sets are built once from its meta.
class PageCheck {
 public:
  PageCheck(Messages& out, const CardRegistry& registry, std::string tag)
      : out_(out), registry_(registry), tag_(std::move(tag)) {}

  void run(const payload::PagePayload& page) {
    const payload::PageMetaPayload& p = page.Page;
    if (p.PgID.empty()) {
      add(out_, "%s pgId is empty", tag_);
    } else if (auto it = registry_.names.find(p.PgID); it != registry_.names.end()) {
      add(out_, "%s duplicate resource ID '%s' (also used by %s)", tag_, p.PgID, it->second);
    }
    if (p.Name.empty()) add(out_, "%s page name is empty", tag_);
    if (p.PgType != 0) add(out_, "%s pgType should be 0 (PAGE), got %d", tag_, p.PgType);
    if (page.PageCardRels) {
      for (const auto& rel : *page.PageCardRels) {
        if (!rel.CdID.empty()) relationIDs_.insert(rel.CdID);
      }
    }
    for (const std::string& id : page.CdIDs) {
      if (!id.empty()) listedIDs_.insert(id);
    }
    const std::string meta = p.Meta.valueOr("");
    if (meta.empty()) {
      add(out_, "%s meta is empty", tag_);
    } else if (ParsedObject parsed = parseObjectText(meta); !parsed.object) {
      add(out_, "%s meta is not valid JSON: %v", tag_, parsed.error);
    } else {
      checkMeta(*parsed.object);
    }
    checkRelations(page);
  }

 private:
  void checkMeta(const json::Object& meta) {
    static const json::Object kEmpty;
    const json::Object* tabMap = json::objectMember(meta, "tabMap");
    const json::Object* itemMap = json::objectMember(meta, "layoutItemMap");
    tabMap_ = tabMap != nullptr ? tabMap : &kEmpty;
    itemMap_ = itemMap != nullptr ? itemMap : &kEmpty;
    rootLayout_ = listMember(meta, "layout");
    collectComponents();
    collectLayoutSelectors();

    const PageLayoutScope scope{tabKeys_, areaTitles_, cardGroups_, selectorGroups_, registry_.topLevel,
                                registry_.selectors};
    if (rootLayout_ != nullptr) {
      validatePageLayoutRefs(out_, tag_ + " layout", *rootLayout_, scope, {true, true, true, true, false}, placed_);
    } else {
      add(out_, "%s meta missing 'layout'", tag_);
    }
    checkTabs(scope);
    checkCardGroups(scope);
    checkSelectorGroups(scope);
    // A null filter layout (as the server stores a page without one) lists nothing.
    if (const json::Value* filterLayout = meta.find("filterLayout"); filterLayout != nullptr && !filterLayout->isNull()) {
      checkFilterLayout(*filterLayout);
    }
    for (const std::string& id : layoutSelectors_) {
      if (relationIDs_.count(id) == 0) add(out_, "%s layout selector ID '%s' is missing from pageCardRels", tag_, id);
      if (listedIDs_.count(id) == 0) add(out_, "%s layout selector ID '%s' is missing from cdIds", tag_, id);
    }
    for (const std::string& id : filterSelectors_) {
      if (relationIDs_.count(id) == 0) add(out_, "%s filter selector ID '%s' is missing from pageCardRels", tag_, id);
      if (listedIDs_.count(id) == 0) add(out_, "%s filter selector ID '%s' is missing from cdIds", tag_, id);
    }
  }

  void collectComponents() {
    for (const auto& [key, value] : *tabMap_) tabKeys_.insert(key);
    for (const auto& [key, value] : *itemMap_) {
      if (!value.isObject()) continue;
      if (hasPrefix(key, kAreaTitle) && json::objectMember(value.asObject(), "style") != nullptr) {
        areaTitles_.insert(key);
      } else if (hasPrefix(key, kCardGroup)) {
        cardGroups_.insert(key);
      } else if (hasPrefix(key, kSelectorGroup)) {
        selectorGroups_.insert(key);
      }
    }
  }

  // Selectors placed in the root layout, a tab panel, a card group or a
  // canvas selector group.
  void collectLayoutSelectors() {
    auto take = [&](const json::Array* items) {
      if (items == nullptr) return;
      for (const std::string& id : itemIDs(*items)) {
        if (registry_.selectors.count(id) != 0) layoutSelectors_.insert(id);
      }
    };
    take(rootLayout_);
    for (const auto& [key, tab] : *tabMap_) {
      const json::Array* panels = tab.isObject() ? listMember(tab.asObject(), "panelList") : nullptr;
      if (panels == nullptr) continue;
      for (const json::Value& panel : *panels) {
        if (panel.isObject()) take(listMember(panel.asObject(), "layout"));
      }
    }
    for (const auto& [key, entry] : *itemMap_) {
      if (entry.isObject() && (hasPrefix(key, kCardGroup) || hasPrefix(key, kSelectorGroup))) {
        take(listMember(entry.asObject(), "layout"));
      }
    }
  }

  void checkTabs(const PageLayoutScope& scope) {
    for (const auto& [key, value] : *tabMap_) {
      if (!hasPrefix(key, kTab)) add(out_, "%s tabMap key '%s' must start with tab_", tag_, key);
      if (!value.isObject()) continue;
      const std::string tabID = json::stringMember(value, "tabId");
      if (tabID.empty()) {
        add(out_, "%s tabMap[%s].tabId is empty", tag_, key);
      } else if (!hasPrefix(tabID, kTab)) {
        add(out_, "%s tabMap[%s].tabId '%s' must start with tab_", tag_, key, tabID);
      }
      const json::Array* panels = listMember(value.asObject(), "panelList");
      if (panels == nullptr) continue;
      for (size_t k = 0; k < panels->size(); ++k) {
        const json::Value& panel = (*panels)[k];
        if (!panel.isObject()) continue;
        const std::string id = json::stringMember(panel, "i");
        if (id.empty()) {
          add(out_, "%s tabMap[%s].panelList[%d].i is empty", tag_, key, k);
        } else if (!hasPrefix(id, kPanel)) {
          add(out_, "%s tabMap[%s].panelList[%d].i '%s' must start with panel_", tag_, key, k, id);
        }
        const json::Array* layout = listMember(panel.asObject(), "layout");
        validatePageLayoutRefs(out_, sprintf("%s tabMap[%s].panelList[%d].layout", tag_, key, k),
                               layout != nullptr ? *layout : kNoItems, scope, {}, placed_);
      }
    }
  }

  void checkCardGroups(const PageLayoutScope& scope) {
    for (const std::string& id : cardGroups_) {
      const json::Object& entry = itemMap_->find(id)->asObject();
      if (json::objectMember(entry, "style") == nullptr) add(out_, "%s layoutItemMap[%s].style must be an object", tag_, id);
      const json::Array* layout = listMember(entry, "layout");
      if (layout == nullptr) {
        add(out_, "%s layoutItemMap[%s].layout must be an array", tag_, id);
        continue;
      }
      if (layout->empty()) add(out_, "%s layoutItemMap[%s].layout must contain at least one card", tag_, id);
      validatePageLayoutRefs(out_, sprintf("%s layoutItemMap[%s].layout", tag_, id), *layout, scope, {}, placed_);
    }
  }

  void checkSelectorGroups(const PageLayoutScope& scope) {
    for (const std::string& id : selectorGroups_) {
      const json::Object& entry = itemMap_->find(id)->asObject();
      const json::Value* name = entry.find("name");
      if (name == nullptr || !name->isString() || unicode::trimSpace(name->asString()).empty()) {
        add(out_, "%s layoutItemMap[%s].name is required", tag_, id);
      }
      const json::Object* style = json::objectMember(entry, "style");
      if (style != nullptr) {
        const json::Value* mode = style->find("displayMode");
        if (mode == nullptr || !mode->isString() || (mode->asString() != "tiled" && mode->asString() != "dropdown")) {
          add(out_, "%s layoutItemMap[%s].style.displayMode must be tiled or dropdown", tag_, id);
        }
      } else {
        add(out_, "%s layoutItemMap[%s].style must be an object", tag_, id);
      }
      const bool canvas = entry.contains("layout");
      const bool filter = entry.contains("cdIds");
      if (canvas && filter) {
        add(out_, "%s layoutItemMap[%s] must not contain both layout and cdIds", tag_, id);
      } else if (canvas) {
        if (style != nullptr && style->contains("fpWidth")) {
          add(out_, "%s layoutItemMap[%s].style.fpWidth is only supported for filter selectorGroups", tag_, id);
        }
        if (style != nullptr && style->contains("fpGrid")) {
          add(out_, "%s layoutItemMap[%s].style.fpGrid is only supported for filter selectorGroups", tag_, id);
        }
        const json::Array* layout = listMember(entry, "layout");
        if (layout == nullptr) {
          add(out_, "%s layoutItemMap[%s].layout must be an array", tag_, id);
          continue;
        }
        if (layout->empty()) add(out_, "%s layoutItemMap[%s].layout must contain at least one selector", tag_, id);
        validatePageLayoutRefs(out_, sprintf("%s layoutItemMap[%s].layout", tag_, id), *layout, scope,
                               {false, false, false, false, true}, placed_);
      } else if (filter) {
        checkFilterSelectorGroup(id, entry);
      } else {
        add(out_, "%s layoutItemMap[%s] must contain layout or cdIds", tag_, id);
      }
    }
  }

  void checkFilterSelectorGroup(const std::string& id, const json::Object& entry) {
    if (layoutPlaces(rootLayout_, id)) add(out_, "%s selectorGroup ID '%s' has cdIds and must not appear in layout", tag_, id);
    const json::Array* cdIDs = listMember(entry, "cdIds");
    if (cdIDs == nullptr) {
      add(out_, "%s layoutItemMap[%s].cdIds must be an array", tag_, id);
      return;
    }
    if (cdIDs->empty()) add(out_, "%s layoutItemMap[%s].cdIds must contain at least one selector", tag_, id);
    std::set<std::string> seen;
    for (size_t l = 0; l < cdIDs->size(); ++l) {
      const std::string selector = idText((*cdIDs)[l]);
      if (selector.empty()) {
        add(out_, "%s layoutItemMap[%s].cdIds[%d] must be a selector ID string", tag_, id, l);
        continue;
      }
      if (!seen.insert(selector).second) {
        add(out_, "%s layoutItemMap[%s].cdIds contains duplicate selector ID '%s'", tag_, id, selector);
        continue;
      }
      if (registry_.selectors.count(selector) == 0) {
        add(out_, "%s layoutItemMap[%s].cdIds[%d] references unknown selector ID '%s'", tag_, id, l, selector);
        continue;
      }
      if (layoutSelectors_.count(selector) != 0) {
        add(out_, "%s selector ID '%s' appears in both layout and filter selectorGroup '%s'", tag_, selector, id);
      }
      if (auto holder = groupHolders_.find(selector); holder != groupHolders_.end() && holder->second != id) {
        add(out_, "%s selector ID '%s' appears in multiple filter selectorGroups: %s and %s", tag_, selector,
            holder->second, id);
      }
      groupHolders_[selector] = id;
      filterSelectors_.insert(selector);
    }
  }

  // A selector shown in the filter area; `inLayout` is the message for a
  // selector that the page's layouts place as well.
  void placeInFilter(const std::string& selector, const std::string& location, std::string inLayout) {
    if (layoutSelectors_.count(selector) != 0) out_.push_back(std::move(inLayout));
    if (auto earlier = filterLocations_.find(selector); earlier != filterLocations_.end()) {
      add(out_, "%s selector ID '%s' appears in multiple filterLayout locations: %s and %s", tag_, selector,
          earlier->second, location);
    }
    filterSelectors_.insert(selector);
    filterLocations_[selector] = location;
  }

  void checkFilterLayout(const json::Value& filterLayout) {
    const json::Array* entries = listOf(&filterLayout);
    if (entries == nullptr) {
      add(out_, "%s filterLayout must be an array", tag_);
      return;
    }
    for (size_t k = 0; k < entries->size(); ++k) {
      const std::string id = idText((*entries)[k]);
      if (id.empty()) {
        add(out_, "%s filterLayout[%d] must be a selector or selectorGroup ID string", tag_, k);
      } else if (registry_.selectors.count(id) != 0) {
        placeInFilter(id, sprintf("filterLayout[%d]", k),
                      sprintf("%s selector ID '%s' appears in both layout and filterLayout", tag_, id));
      } else if (hasPrefix(id, kSelectorGroup)) {
        checkFilterLayoutGroup(k, id);
      } else {
        add(out_, "%s filterLayout[%d] references unknown selector ID '%s'", tag_, k, id);
      }
    }
  }

  void checkFilterLayoutGroup(size_t k, const std::string& group) {
    if (selectorGroups_.count(group) == 0) {
      add(out_, "%s filterLayout[%d] references unknown selectorGroup ID '%s'", tag_, k, group);
      return;
    }
    if (layoutPlaces(rootLayout_, group)) add(out_, "%s selectorGroup ID '%s' appears in both layout and filterLayout", tag_, group);
    const json::Array* cdIDs = listMember(itemMap_->find(group)->asObject(), "cdIds");
    if (cdIDs == nullptr) {
      add(out_, "%s layoutItemMap[%s].cdIds must be an array for filterLayout selectorGroup", tag_, group);
      return;
    }
    if (cdIDs->empty()) add(out_, "%s layoutItemMap[%s].cdIds must contain at least one selector", tag_, group);
    for (size_t m = 0; m < cdIDs->size(); ++m) {
      const std::string selector = idText((*cdIDs)[m]);
      if (selector.empty()) {
        add(out_, "%s layoutItemMap[%s].cdIds[%d] must be a selector ID string", tag_, group, m);
      } else if (registry_.selectors.count(selector) != 0) {
        placeInFilter(selector, "selectorGroup '" + group + "'",
                      sprintf("%s selector ID '%s' appears in both layout and filterLayout selectorGroup '%s'", tag_,
                              selector, group));
      } else {
        add(out_, "%s layoutItemMap[%s].cdIds[%d] references unknown selector ID '%s'", tag_, group, m, selector);
      }
    }
  }

  void checkRelations(const payload::PagePayload& page) {
    static const std::vector<std::pair<std::string_view, std::string_view>> kComponents = {
        {kAreaTitle, "areaTitle"}, {kCardGroup, "cardGroup"}, {kSelectorGroup, "selectorGroup"}};
    if (page.PageCardRels) {
      for (size_t k = 0; k < page.PageCardRels->size(); ++k) {
        const std::string& id = (*page.PageCardRels)[k].CdID;
        bool component = false;
        for (const auto& [prefix, kind] : kComponents) {
          if (hasPrefix(id, prefix)) {
            add(out_, "%s pageCardRel[%d] must not reference %s ID '%s'", tag_, k, kind, id);
            component = true;
            break;
          }
        }
        if (!component && registry_.names.count(id) == 0) {
          add(out_, "%s pageCardRel[%d] references unknown card ID '%s'", tag_, k, id);
        }
      }
    }
    for (size_t l = 0; l < page.CdIDs.size(); ++l) {
      for (const auto& [prefix, kind] : kComponents) {
        if (hasPrefix(page.CdIDs[l], prefix)) add(out_, "%s cdIds[%d] must not contain %s ID '%s'", tag_, l, kind, page.CdIDs[l]);
      }
    }
  }

  Messages& out_;
  const CardRegistry& registry_;
  const std::string tag_;
  std::set<std::string> relationIDs_, listedIDs_;
  const json::Object* tabMap_ = nullptr;
  const json::Object* itemMap_ = nullptr;
  const json::Array* rootLayout_ = nullptr;
  std::set<std::string> tabKeys_, areaTitles_, cardGroups_, selectorGroups_;
  std::set<std::string> layoutSelectors_, filterSelectors_;
  std::map<std::string, std::string> placed_;          // card ID -> first location
  std::map<std::string, std::string> groupHolders_;    // selector ID -> filter selector group
  std::map<std::string, std::string> filterLocations_;  // selector ID -> latest filter location
};

}  // namespace

void validatePageLayoutRefs(Messages& out, std::string_view prefix, const json::Array& items,
                            const PageLayoutScope& scope, const PageLayoutRules& rules,
                            std::map<std::string, std::string>& placed) {
  struct Component {
    std::string_view prefix;
    std::string_view kind;
    const std::set<std::string>& ids;
    bool allowed;
  };
  const Component components[] = {{kTab, "tab", scope.TabKeys, rules.Tabs},
                                  {kAreaTitle, "areaTitle", scope.AreaTitleIDs, rules.AreaTitles},
                                  {kCardGroup, "cardGroup", scope.CardGroupIDs, rules.CardGroups},
                                  {kSelectorGroup, "selectorGroup", scope.SelectorGroupIDs, rules.SelectorGroups}};
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].isObject()) continue;
    const std::string id = json::stringMember(items[i], "i");
    if (id.empty()) continue;
    bool handled = false;
    for (const Component& c : components) {
      if (c.allowed && c.ids.count(id) != 0) {
        handled = true;
        break;
      }
    }
    if (handled) continue;
    for (const Component& c : components) {
      if (!hasPrefix(id, c.prefix)) continue;
      if (c.allowed) {
        add(out, "%s item[%d] references unknown %s ID '%s'", prefix, i, c.kind, id);
      } else {
        add(out, "%s item[%d] references unsupported layout component ID '%s'", prefix, i, id);
      }
      handled = true;
      break;
    }
    if (!handled && hasPrefix(id, kPanel)) {
      add(out, "%s item[%d] references unsupported layout component ID '%s'", prefix, i, id);
      handled = true;
    }
    if (handled) continue;
    const bool selector = scope.SelectorIDs.count(id) != 0;
    if (!selector && scope.TopLevelCardIDs.count(id) == 0) {
      add(out, "%s item[%d] references unknown card ID '%s'", prefix, i, id);
      continue;
    }
    if (rules.SelectorsOnly && !selector) {
      add(out, "%s item[%d] references non-selector card ID '%s'", prefix, i, id);
      continue;
    }
    const std::string location = sprintf("%s item[%d]", prefix, i);
    if (auto first = placed.find(id); first != placed.end()) {
      add(out, "%s references card ID '%s' already placed in %s", location, id, first->second);
    } else {
      placed[id] = location;
    }
  }
}

void validatePages(Messages& out, const std::vector<payload::PagePayload>& pages, const CardRegistry& registry) {
  for (size_t p = 0; p < pages.size(); ++p) {
    PageCheck(out, registry, pages.size() > 1 ? sprintf("[page:%d]", p) : std::string("[page]")).run(pages[p]);
  }
}

std::vector<std::string> ValidatePayloads(const std::vector<payload::CardPayload>& cards,
                                          const std::vector<payload::PagePayload>& pages) {
  Messages out;
  CardRegistry registry;
  validateCards(out, cards, registry);
  validatePages(out, pages, registry);
  return out;
}

std::vector<std::string> validatePackagePageMembership(const std::vector<payload::CardPayload>& cards,
                                                       const std::vector<payload::PagePayload>& pages) {
  Messages out;
  if (cards.empty()) return out;
  if (pages.empty()) {
    add(out,
        "resource package contains %d Card/Selector resource(s) but no Page; add page.js, place every Card/Selector "
        "on a Page, then publish the Page and Card/Selector in the same package",
        cards.size());
    return out;
  }
  std::set<std::string> onPages;
  for (const payload::PagePayload& page : pages) {
    for (const std::string& id : page.CdIDs) {
      if (!id.empty()) onPages.insert(id);
    }
  }
  for (const payload::CardPayload& card : cards) {
    if (onPages.count(card.Card.CdID) != 0) continue;
    add(out,
        "[%s] Card/Selector %s is not referenced by any Page; place it in page.js, then publish the Page and "
        "Card/Selector in the same package",
        card.Card.Name.empty() ? std::string("unnamed card") : card.Card.Name, card.Card.CdID);
  }
  return out;
}

std::vector<std::string> ValidatePackagePayloads(const std::vector<payload::CardPayload>& cards,
                                                 const std::vector<payload::PagePayload>& pages) {
  Messages out = ValidatePayloads(cards, pages);
  Messages membership = validatePackagePageMembership(cards, pages);
  out.insert(out.end(), membership.begin(), membership.end());
  return out;
}

}  // namespace tv::package
