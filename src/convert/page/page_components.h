// The layout components of one page (tabs with panels, area titles, card
// groups, canvas and filter-panel selector groups), its grids and its filter
// panel: component IDs checked, styles merged with the page theme, every
// layout resolved into grid items, the tab and component entries of the page
// meta built, the filter panel's list resolved, and the page's placement
// sets filled on the way.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "convert/page/layout_items.h"
#include "convert/page/page_record.h"
#include "payload/card_payload.h"
#include "theme/base_page.h"
#include "theme/resolve.h"

namespace tv::convert {

struct PageComponentsInput {
  const PageRecord* Page = nullptr;
  const theme::Resolved* Theme = nullptr;         // the page theme; may be null
  const json::Object* LayoutSetting = nullptr;    // the resolved layout setting
  const theme::basePageSnapshot* Base = nullptr;  // null without a base
  const std::vector<std::string>* LayoutCardIDs = nullptr;
  const StringSet* Layoutable = nullptr;
  const StringSet* Selectors = nullptr;
  const std::map<std::string, std::string>* ParentMap = nullptr;  // card ID -> pId
  // The selector part of the final card list: with exactly one page, the
  // selectors placed nowhere join the filter panel's default list.
  const std::vector<const payload::CardPayload*>* SelectorPart = nullptr;
  bool SinglePage = false;
};

struct PageComponents {
  json::Array Layout;         // the root grid items
  json::Object TabMap;        // tab ID -> tab entry
  json::Object LayoutItemMap;  // component ID -> component entry
  std::vector<std::string> FilterLayout;
  size_t FilterItemCount = 0;  // registered filter items, or derived from the filter groups
  PagePlacement Placement;     // Placed also holds the filter panel's selectors and placed cards' children
  StringSet FilterPlaced;
};

// selectorGroupPages (group ID -> the name of the page holding it) is kept
// across the pages of a run.
Result<PageComponents> assemblePageComponents(const PageComponentsInput& in,
                                              std::map<std::string, std::string>& selectorGroupPages);

}  // namespace tv::convert
