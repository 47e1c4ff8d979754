// Grid items of a page: the heights of the components placed with an
// automatic height, recomputed with their effective styles and the page's
// resolved fine mode (later items move by the change); the resolution of
// every item reference against the run's cards, selectors and the page's
// components, recording where each card and selector was placed; and the
// grid item objects written into the page meta.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "convert/page/page_record.h"

namespace tv::convert {

using StringSet = std::set<std::string>;
// Card or selector ID -> the label of the layout item that placed it.
using PlacementMap = std::map<std::string, std::string>;
// Component ID -> its effective style.
using StyleLookup = std::map<std::string, json::Object>;

// 3 when the resolved layout setting's fineMode is the boolean true, else 1.
int64_t layoutRowUnit(const json::Object& layoutSetting);
// The largest y + h of the items; 0 for none.
int64_t layoutBottom(const std::vector<LayoutItem>& items);

int64_t tabAutoHeight(const TabResult& tab, const json::Object& style, const json::Object& layoutSetting);
int64_t cardGroupAutoHeight(const CardGroupResult& group, const json::Object& style,
                            const json::Object& layoutSetting);
int64_t selectorGroupAutoHeight(const SelectorGroupResult& group, const json::Object& style,
                                const json::Object& layoutSetting);

// A recorded height change: items registered at or below the threshold move
// by the delta.
struct layoutShift {
  int64_t threshold = 0;
  int64_t delta = 0;
};

// The root items with every autoHeight component's height recomputed. A
// changed height moves only the items after it in the list whose registered
// y is at or below the old bottom of the changed item; an earlier item stays
// put even when that leaves items overlapping.
std::vector<LayoutItem> adjustLayoutComponentAutoHeights(
    const std::vector<LayoutItem>& items, const std::vector<TabResult>& tabs,
    const std::vector<CardGroupResult>& cardGroups, const std::vector<SelectorGroupResult>& selectorGroups,
    const StyleLookup& tabStyles, const StyleLookup& cardGroupStyles, const StyleLookup& selectorGroupStyles,
    const json::Object& layoutSetting);

// What one layout may hold and the page's state the resolution reads and
// fills.
struct LayoutContext {
  const std::vector<std::string>* LayoutCardIDs = nullptr;
  const StringSet* Layoutable = nullptr;
  const StringSet* Selectors = nullptr;
  const StringSet* ComponentIDs = nullptr;  // may be null where components are not allowed
  bool AllowComponents = false;
  bool SelectorsOnly = false;
  // The same layout as the checkout base stored it (a list of grid items),
  // or null: what it keeps passes as stored (see resolveLayoutItems).
  const json::Value* Stored = nullptr;
};

struct PagePlacement {
  PlacementMap Places;
  StringSet Placed;
  StringSet CanvasSelectors;
  // The cards and selectors whose first place lies in a list the checkout
  // base stored with them in it.
  StringSet StoredFirst;
};

// (resolved ID, is a component) of one reference; errors begin "references".
Result<std::pair<std::string, bool>> resolveLayoutItemID(const std::string& ref, const LayoutContext& ctx);

// The card ID of the layout card index n (__card_<n>); an entry registered
// without an ID fails.
Result<std::string> resolveLayoutCardIndex(int64_t index, const std::vector<std::string>& layoutCardIDs,
                                           const StringSet& layoutable, const StringSet& selectors);

// The grid item objects of one layout; errors are "<label> layout item[k]:
// <cause>" and "card %s is placed in multiple layouts: %s and %s". What the
// stored page keeps passes instead (stored_judgment.h): a reference to
// nothing the run knows (a card no longer on the page, a component kind the
// tool does not build) that the stored list holds at the same place places
// nothing; a repeated place of a card that the stored lists of both places
// hold, wherever in them, keeps the first place the card's.
Result<json::Array> resolveLayoutItems(const std::vector<LayoutItem>& items, const LayoutContext& ctx,
                                       PagePlacement& placement, const std::string& label);

}  // namespace tv::convert
