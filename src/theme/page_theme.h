// Themes of pages: the checkout adjustment (pages checked out from the
// server keep their look: their base theme with the design rules laid over
// it), the theme each page and its cards get and whether the page keeps its
// base page's theme object, writing a theme into a page meta, and the style
// objects of page components (tabs, panels, area titles, card and selector
// groups), each built from defaults, the theme and the component's own style.
//
// Theme values only fill what is missing or null, so what a script set wins;
// component styles layer defaults, then theme, then the component's own style.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "runtime/run_results.h"
#include "theme/base_page.h"
#include "theme/resolve.h"

namespace tv::theme {

// The theme of a build with pages from a checkout adjusted: an applied theme
// not recorded by this project falls back to the built-in one with the
// build's rules, and a fallback theme becomes the base pages' shared theme
// (with the rules) when every base page carries the same theme text.
// Error: "page %s: resolve checkout base theme: %w".
Result<std::optional<Resolved>> resolveCheckoutTheme(const runtime::RunResults* results,
                                                     const std::optional<Resolved>& theme);

// The theme a base page carries in its meta, with Source "checkout".
std::optional<Resolved> resolvedThemeFromBasePage(const basePageSnapshot* snapshot);

// True when the page theme came from the checkout and names the base meta's theme.
bool preserveInheritedBaseTheme(const basePageSnapshot* snapshot, const Resolved* theme);

// The theme of one page: the theme of its meta, components and cards, and
// whether the page keeps its base page's theme object.
struct PageTheme {
  std::optional<Resolved> Theme;
  bool KeepBaseTheme = false;
};
PageTheme choosePageTheme(const std::optional<Resolved>& checkoutTheme, const basePageSnapshot* snapshot);

// Writes the chosen theme into the page meta: a page that keeps its base
// theme gets the base's raw theme with the design rules' meta patch (or, with
// no raw theme, the patch's page defaults); any other page gets
// applyPageTheme. Errors come from applyPageMetaPatchToRawTheme.
Error applyThemeToPageMeta(json::Object& meta, const std::string& pageName, const basePageSnapshot* snapshot,
                           const PageTheme& pageTheme);

// Fills the page meta from the theme's "meta" item (never the page-layout
// choices fineMode, printView, orientation, scale and toolbarSettings) and
// sets its "theme" member to the page theme object.
void applyPageTheme(json::Object& meta, const std::string& pageName, const Resolved* theme);

// The raw theme JSON with the patch merged into its "meta" item's value
// (keys sorted, number texts kept). Errors: "decode raw theme: %w",
// "encode patched raw theme: %w".
Result<std::string> applyPageMetaPatchToRawTheme(std::string_view raw, const json::Object* patch);

// Fills the page meta's missing members from the design rules' meta patch.
void applyPageMetaDesignDefaults(json::Object& meta, const std::string& pageName, const json::Object* patch);

// Component styles; the inputs are never changed.
json::Object mergeAreaTitleStyle(const Resolved* theme, const json::Object* own);
json::Object mergeTabStyle(const Resolved* theme, const json::Object* own);
// One style per panel with a non-empty ID ("i"), keyed by that ID.
json::Object mergeTabPanelStyles(const Resolved* theme, const json::Object* panelStyles,
                                 const json::Array& panels);
json::Object mergeCardGroupStyle(const Resolved* theme, const json::Object* own);
json::Object mergeSelectorGroupStyle(const json::Object* own);

// The page theme object written into page meta "theme".
json::Value pageThemeObject(const Resolved& theme);

// The value of the theme's first item with this key, or nullptr.
const json::Value* themeItemValue(const Resolved* theme, std::string_view key);

}  // namespace tv::theme
