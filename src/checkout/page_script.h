// page.js of a checkout: the page recreated on its base snapshot. One
// createPage statement with the page's ID, base path, parent directory,
// description, layout settings, filter-panel appearance, one placement per
// item of the root layout (sorted by y, then x), the filter-panel selector
// groups and the filter list; before it one definition per layout
// component the page uses at its root (tabs with their panels, area titles,
// card groups, selector groups on the canvas and in the filter panel).
// A component nested in another one, or any shape the script language
// cannot express exactly, fails the rendering with a message instead of a
// page that would differ from the server's.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "checkout/page_answer.h"

namespace tv::checkout {

// One value of the meta's layoutItemMap (area titles, card groups and
// selector groups), keyed by component ID.
struct checkoutLayoutItemMapEntry {
  std::string Name;
  json::Object Style;
  std::vector<checkoutLayoutItem> Layout;
  std::vector<std::string> CdIDs;
};

struct checkoutTabPanel {
  std::string I;
  std::string Name;
  std::vector<checkoutLayoutItem> Layout;
};

// One value of the meta's tabMap, keyed by tab ID.
struct checkoutTabMapEntry {
  std::string TabID;
  std::vector<checkoutTabPanel> PanelList;
  std::optional<json::Object> PanelStyle;
  std::optional<json::Object> Style;
  std::optional<json::Object> LayoutItemMap;
};

// The meta's layoutItemMap and tabMap; an absent or null member gives an
// empty map. Errors: "decode layoutItemMap: %w", "decode tabMap: %w".
Result<std::map<std::string, checkoutLayoutItemMapEntry>> decodeCheckoutLayoutItemMap(const json::Object& meta);
Result<std::map<std::string, checkoutTabMapEntry>> decodeCheckoutTabMap(const json::Object& meta);

// True for IDs beginning with "tab_", "areaTitle_", "cardGroup_",
// "selGroup_" or "panel_"; every other ID is a card reference.
bool isCheckoutLayoutComponentID(std::string_view id);

// The page method that places a root component: placeTab, placeAreaTitle,
// placeCardGroup or placeSelectorGroup. Error: "unsupported root layout
// component %q".
Result<std::string> checkoutRootComponentPlaceMethod(std::string_view id);

// The base of a component's script identifier: runs of characters other
// than ASCII letters, digits, "_" and "$" become one "_", "_" is stripped
// from both ends; "component" when empty, "component_" in front of a
// leading digit.
std::string checkoutJSIdentifier(std::string_view id);

// The first of the style's "name", the style's "title", the entry name and
// the ID that holds more than white space, trimmed; else the ID as it is.
std::string checkoutComponentName(const json::Object& style, std::string_view entryName, std::string_view id);

// A filter-panel font from a stored font object (fontFamily, fontSize 9-20,
// color when withColor, bold, italic, underline when withUnderline), or
// none when nothing of it is usable.
std::optional<json::Object> checkoutFilterPanelFont(const json::Value* value, bool withColor, bool withUnderline);

// {"renderType", "sourceType", "url"} from a stored background image with a
// non-blank url and both types whole numbers from 1 to 3; else none.
std::optional<json::Object> checkoutFilterPanelBackgroundImage(const json::Value* value);

// The options of setFilterPanelLayout that the stored filterLayoutSettings
// give (values the option does not accept are left out), in the order the
// builder documents them, and whether any option is set.
std::pair<json::Object, bool> checkoutFilterPanelLayoutFromSettings(const json::Object& settings);

// The most values a page's layoutSetting may hold: a build of the page
// (the checkout's self-check, preview, pack) holds the setting several times
// over (the base page, the setting laid over it, the payload and its
// comparison with the base): one of 2,450,000 small values (34 MB) peaks
// at 374 MiB, one of 3,000,000 past 440.
inline constexpr size_t kMaxLayoutSettingValues = 2500000;
// Refuses, before anything is written, a page whose layoutSetting a build
// could not hold within the memory bound: "page <pgId>: its layoutSetting
// holds <n> values, more than the <max> a build of the page holds; nothing
// was written".
Error checkCheckoutLayoutSettingSize(const checkoutPage& page);

// The page script, or the first reason it cannot be written safely.
Result<std::string> renderCheckoutPageJS(const checkoutPage& page);

// The state of one page rendering: the decoded component maps, the
// identifier and placement given to each component, and the definitions
// written so far.
class checkoutPageRenderer {
 public:
  static Result<checkoutPageRenderer> create(const checkoutPage& page);

  // Definitions of the root components (in the order of the sorted items)
  // and of the filter-panel selector groups; appended to definitions().
  Error renderComponentDefinitions(const std::vector<checkoutLayoutItem>& sortedRoot);
  const std::string& definitions() const { return defs_; }
  // The identifier a component got, or none when it was not rendered.
  std::optional<std::string> identifierOf(const std::string& id) const;

 private:
  explicit checkoutPageRenderer(const checkoutPage& page) : page_(&page) {}

  Error renderRootComponent(const std::string& id);
  Error renderTab(const std::string& id, const std::string& var);
  Error renderAreaTitle(const std::string& id, const std::string& var);
  Error renderCardGroup(const std::string& id, const std::string& var);
  Error renderCanvasSelectorGroup(const std::string& id, const std::string& var);
  Error renderFilterSelectorGroup(const std::string& id);
  Error renderGroup(const std::string& id, const std::string& var, std::string_view create, std::string_view kind,
                    std::string_view noLayoutMessage);
  // (identifier, first time) for a component at a placement ("canvas" or
  // "filterPanel"); a component met at both fails.
  Result<std::pair<std::string, bool>> markComponent(const std::string& id, const std::string& placement);
  std::string uniqueComponentVarName(const std::string& id);

  const checkoutPage* page_;
  std::map<std::string, checkoutLayoutItemMapEntry> items_;
  std::map<std::string, checkoutTabMapEntry> tabs_;
  std::map<std::string, std::string> vars_;
  std::map<std::string, std::string> placements_;
  std::set<std::string> used_;
  std::string defs_;
};

// Appends one ".placeCard(...)" line per item, in stored order, each on a
// new line after `indent`; a component ID among them fails with the
// nested-component message naming `context`.
Error renderCheckoutLayoutChain(std::string& out, std::string_view indent,
                                const std::vector<checkoutLayoutItem>& items, std::string_view context);

}  // namespace tv::checkout
