// Auto heights of layout components and the resolution of grid items.
#include "convert/page/layout_items.h"

#include <algorithm>
#include <charconv>

#include "base/format.h"
#include "convert/page/stored_judgment.h"

namespace tv::convert {

namespace {

// Computes the heights of auto-height layout components and turns the grid items of a script into
// the JSON grid of a page. adjustLayoutComponentAutoHeights measures tabs, card groups and
// selector groups by their inner layouts and moves the items that follow to suit.
// resolveLayoutItems maps each item's reference to an ID through resolveLayoutItemID, which
// applies the rules of the given LayoutContext, and records card places in the caller's
// PagePlacement. Sharing one PagePlacement between several lists is what makes a card placed in
// two of them show up as a conflict.
constexpr std::string_view kCardRefPrefix = "__card_";

// A member that is missing or not a boolean is neither true nor false, so isTrue and isFalse are
// not opposites. The choice between them sets the default: isTrue reads a missing showTitle as
// off, isFalse reads it as on.
bool isTrue(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isBool() && v->asBool();
}

bool isFalse(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isBool() && !v->asBool();
}

bool isText(const json::Object& obj, std::string_view key, std::string_view want) {
  const json::Value* v = obj.find(key);
  return v != nullptr && v->isString() && v->asString() == want;
}


const json::Object& styleOf(const StyleLookup& styles, const std::string& id) {
  // Static so that the returned reference stays valid; an ID without a style is measured with the
  // defaults.
  static const json::Object kEmpty;
  auto it = styles.find(id);
  return it != styles.end() ? it->second : kEmpty;
}

// The index written after "__card_" as a base-10 integer (an optional sign
// and digits only).
std::optional<int64_t> parseIndex(std::string_view text) {
  // from_chars accepts a minus but no plus, so one plus is taken off by hand: "+4" gives 4.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty() || text[0] == '+') return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Text with a rest, such as "4x", and numbers beyond 64 bits are refused, not cut short.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

// Title and header heights are counted in this unit, so they take three times as many grid rows in
// fine mode.
int64_t layoutRowUnit(const json::Object& layoutSetting) { return isTrue(layoutSetting, "fineMode") ? 3 : 1; }

// The lowest edge counts, not the sum of heights, because items may stand side by side. An empty
// list gives 0.
int64_t layoutBottom(const std::vector<LayoutItem>& items) {
  int64_t bottom = 0;
  for (const LayoutItem& item : items) bottom = std::max(bottom, item.Y + item.H);
  return bottom;
}

// Just the first panel is measured, so a taller later panel does not change the result. One unit
// is added in either case and a second one for a title shown at TOP: a body of 12 in fine mode
// gives 12 + 3 = 15, or 12 + 6 = 18 with that title.
int64_t tabAutoHeight(const TabResult& tab, const json::Object& style, const json::Object& layoutSetting) {
  int64_t u = layoutRowUnit(layoutSetting);
  int64_t body = tab.PanelList.empty() ? 0 : layoutBottom(tab.PanelList.front().Layout);
  bool topTitle = isTrue(style, "showTitle") && isText(style, "titlePosition", "TOP");
  return body + (topTitle ? 2 * u : u);
}

int64_t cardGroupAutoHeight(const CardGroupResult& group, const json::Object& style,
                            const json::Object& layoutSetting) {
  int64_t u = layoutRowUnit(layoutSetting);
  return layoutBottom(group.Layout) + (isFalse(style, "showTitle") ? 0 : u);
}

int64_t selectorGroupAutoHeight(const SelectorGroupResult& group, const json::Object& style,
                                const json::Object& layoutSetting) {
  int64_t u = layoutRowUnit(layoutSetting);
  int64_t header = isTrue(style, "showTitle") ? u : 0;
  // A dropdown takes one unit whatever the group's layout holds; with a title in fine mode that
  // makes 3 + 3 = 6.
  if (isText(style, "displayMode", "dropdown")) return header + u;
  return layoutBottom(group.Layout) + header;
}

// Items are walked in list order, and a height change moves just those that come later in the
// list. A tab at Y 0 with H 5 that measures 9 records threshold 5 and delta 4, so a later card at
// Y 5 moves to 9, while one at Y 3 stays. A component that measures less than its H gives a
// negative delta and pulls later items up.
std::vector<LayoutItem> adjustLayoutComponentAutoHeights(
    const std::vector<LayoutItem>& items, const std::vector<TabResult>& tabs,
    const std::vector<CardGroupResult>& cardGroups, const std::vector<SelectorGroupResult>& selectorGroups,
    const StyleLookup& tabStyles, const StyleLookup& cardGroupStyles, const StyleLookup& selectorGroupStyles,
    const json::Object& layoutSetting) {
  std::map<std::string, const TabResult*> tabByID;
  std::map<std::string, const CardGroupResult*> groupByID;
  std::map<std::string, const SelectorGroupResult*> selectorGroupByID;
  for (const auto& t : tabs) tabByID[t.TabID] = &t;
  for (const auto& g : cardGroups) groupByID[g.CardGroupID] = &g;
  for (const auto& g : selectorGroups) selectorGroupByID[g.SelectorGroupID] = &g;

  std::vector<layoutShift> shifts;
  std::vector<LayoutItem> out;
  out.reserve(items.size());
  for (const LayoutItem& item : items) {
    LayoutItem copy = item;
    // Shifts compare with the registered place, so they add up.
    for (const layoutShift& s : shifts) {
      if (item.Y >= s.threshold) copy.Y += s.delta;
    }
    if (item.AutoHeight) {
      // Stays empty when the ID belongs to none of the three kinds, and the item then keeps its
      // registered height.
      std::optional<int64_t> height;
      if (auto t = tabByID.find(item.I); t != tabByID.end()) {
        height = tabAutoHeight(*t->second, styleOf(tabStyles, item.I), layoutSetting);
      } else if (auto g = groupByID.find(item.I); g != groupByID.end()) {
        height = cardGroupAutoHeight(*g->second, styleOf(cardGroupStyles, item.I), layoutSetting);
      } else if (auto s = selectorGroupByID.find(item.I); s != selectorGroupByID.end()) {
        height = selectorGroupAutoHeight(*s->second, styleOf(selectorGroupStyles, item.I), layoutSetting);
      }
      if (height && *height != item.H) {
        copy.H = *height;
        // The threshold is the item's old bottom edge in registered coordinates, the same ones the
        // comparison above uses. It is recorded after the item's own Y is settled, so an item does
        // not shift itself.
        shifts.push_back({item.Y + item.H, *height - item.H});
      }
    }
    out.push_back(std::move(copy));
  }
  return out;
}

// The boolean tells whether the ID is a layout component. The order of the tests matters:
// selectors are accepted first, which is why they pass under SelectorsOnly, and component prefixes
// are ruled out before the layoutable cards are searched.
Result<std::pair<std::string, bool>> resolveLayoutItemID(const std::string& ref, const LayoutContext& ctx) {
  std::string id = ref;
  if (ref.starts_with(kCardRefPrefix)) {
    size_t count = ctx.LayoutCardIDs != nullptr ? ctx.LayoutCardIDs->size() : 0;
    std::optional<int64_t> n = parseIndex(std::string_view(ref).substr(kCardRefPrefix.size()));
    // Positions count from zero: with three cards registered, "__card_2" is the last valid
    // reference and "__card_3" is refused.
    if (!n || *n < 0 || static_cast<uint64_t>(*n) >= count) {
      // Named by the position as the script wrote it.
      const std::string written = ref.substr(kCardRefPrefix.size());
      return errorf("references card position %s but only %d layout card(s) are registered",
                    written.empty() ? std::string("\"\"") : written, count);
    }
    id = (*ctx.LayoutCardIDs)[static_cast<size_t>(*n)];
  }
  // An empty ID is handed on without an error. resolveLayoutCardIndex turns it into one, while
  // resolveLayoutItems writes it to the grid without recording a place.
  if (id.empty()) return std::pair<std::string, bool>(id, false);
  if (ctx.Selectors != nullptr && ctx.Selectors->count(id) > 0) return std::pair<std::string, bool>(id, false);
  if (ctx.AllowComponents) {
    if (ctx.ComponentIDs != nullptr && ctx.ComponentIDs->count(id) > 0) return std::pair<std::string, bool>(id, true);
    static const std::pair<std::string_view, std::string_view> kUnknown[] = {
        {"tab_", "references unknown tab ID %q"},
        {"areaTitle_", "references unknown areaTitle ID %q"},
        {"cardGroup_", "references unknown cardGroup ID %q"},
        {"selGroup_", "references unknown selectorGroup ID %q"},
    };
    // "panel_" is not in this table, so an unknown panel ID gets the message of the next loop even
    // where components are allowed.
    for (const auto& [prefix, message] : kUnknown) {
      if (id.starts_with(prefix)) return errorf(message, id);
    }
  }
  for (std::string_view prefix : {"tab_", "panel_", "areaTitle_", "cardGroup_", "selGroup_"}) {
    if (id.starts_with(prefix)) {
      return errorf("references layout component ID %q; only layoutable non-selector cards are allowed here", id);
    }
  }
  if (ctx.Layoutable != nullptr && ctx.Layoutable->count(id) > 0) {
    if (ctx.SelectorsOnly) return errorf("references non-selector card ID %q; selector groups can only contain selectors", id);
    return std::pair<std::string, bool>(id, false);
  }
  return errorf("references unknown or non-layoutable card ID %q", id);
}

Result<std::string> resolveLayoutCardIndex(int64_t index, const std::vector<std::string>& layoutCardIDs,
                                           const StringSet& layoutable, const StringSet& selectors) {
  // Going through the text form shares the range check and its message with references written in
  // scripts.
  std::string ref = sprintf("__card_%d", index);
  LayoutContext ctx{&layoutCardIDs, &layoutable, &selectors, nullptr, false, false};
  Result<std::pair<std::string, bool>> r = resolveLayoutItemID(ref, ctx);
  if (!r) return r.error();
  if (r->first.empty()) return errorf("references card position %d but the card registered there has an empty ID", index);
  return r->first;
}

Result<json::Array> resolveLayoutItems(const std::vector<LayoutItem>& items, const LayoutContext& ctx,
                                       PagePlacement& placement, const std::string& label) {
  json::Array out;
  out.reserve(items.size());
  std::map<std::string, int64_t> seen;  // places of each card in this list so far
  for (size_t k = 0; k < items.size(); ++k) {
    const LayoutItem& item = items[k];
    Result<std::pair<std::string, bool>> r = resolveLayoutItemID(item.I, ctx);
    // ctx.Stored is the list itself: the subjects need no path.
    if (!r && !storedHolds(ctx.Stored, gridPlaceSubject(json::Value(), item.I, item.X, item.Y, item.W, item.H))) {
      return errorf("%s layout item[%d]: %w", label, k, r.error());
    }
    const std::string id = r ? r->first : item.I;
    const bool isComponent = r && r->second;
    if (r && !isComponent && !id.empty()) {
      std::string place = sprintf("%s layout item[%d]", label, k);
      // The count runs per card within this list. If storedHolds accepts counts 1 and 2 for a
      // card, two places pass and a third one is a conflict.
      const bool stored = storedHolds(ctx.Stored, gridCountSubject(json::Value(), id, ++seen[id]));
      auto earlier = placement.Places.find(id);
      if (earlier != placement.Places.end() && !earlier->second.empty()) {
        // A repeated card is tolerated just when this place and the first recorded one are both
        // stored.
        if (!(stored && placement.StoredFirst.count(id) > 0)) {
          return errorf("card %s is placed in multiple layouts: %s and %s", id, earlier->second, place);
        }
      } else {
        // The first place is the one remembered, so a later conflict names it as the earlier of
        // the two.
        placement.Places[id] = place;
        if (stored) placement.StoredFirst.insert(id);
      }
      placement.Placed.insert(id);
      if (ctx.Selectors != nullptr && ctx.Selectors->count(id) > 0) placement.CanvasSelectors.insert(id);
    }
    json::Object grid;
    grid.set("i", id);
    grid.set("x", item.X);
    grid.set("y", item.Y);
    grid.set("w", item.W);
    grid.set("h", item.H);
    grid.set("minW", 1);
    grid.set("minH", 1);
    grid.set("maxH", 1000);
    out.emplace_back(std::move(grid));
  }
  return out;
}

}  // namespace tv::convert
