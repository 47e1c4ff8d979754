// Card themes: after the pages of a build are assembled, every new chart
// card, drill child card, metric chart and selector that follows the theme
// gets the card-level items of its page's theme (background and title, KPI
// and single-value settings with rotating background images, axes, theme
// colours, data labels, legends, table styles, gauge settings). Theme values
// only fill what a card lacks; attached cards are never themed.
//
// Also the accessors that read and write a card payload's settings and meta
// JSON texts.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "payload/card_payload.h"
#include "theme/resolve.h"

namespace tv::theme {

// One assembled page: the cards placed on it and their theme (may be none).
struct pageLayoutResolution {
  std::string PageID;
  std::string PageName;
  std::set<std::string> CardIDSet;
  std::optional<Resolved> CardTheme;
};

// Themes the build's card payloads page by page (cards on no page, or every
// card when the build has no page, get the checkout theme; with exactly one
// page every card gets that page's). Null payloads are passed over.
// Errors: "page %s: %w" around "card %s (%s): %w", "metric chart %s (%s): %w",
// "selector %s (%s): %w".
Error applyCardThemesByPage(const std::vector<payload::CardPayload*>& payloads,
                            const std::vector<pageLayoutResolution>& resolutions,
                            const std::set<std::string>& attachedIDs, const std::optional<Resolved>& checkoutTheme,
                            bool singlePage);

// Themes the payloads with one theme; KPI and single-value background
// templates rotate from the first image within one call.
Error applyCardTheme(const std::vector<payload::CardPayload*>& payloads, const Resolved& theme);

// False when settings.themeSettings.editFollowTheme is false.
Result<bool> cardFollowsTheme(const payload::CardPayload& card);

// Theme item key -> value, a later item of the same key winning.
using ThemeItems = json::Object;
ThemeItems themeItemMap(const Resolved& theme);

Error applyChartCardTheme(payload::CardPayload& card, std::string_view chartType, const ThemeItems& items,
                          int& kpiCounter, int& singleValueCounter);
void applyChartProps(json::Object& props, std::string_view chartType, const ThemeItems& items);
Error applySelectorCardTheme(payload::CardPayload& card, const ThemeItems& items);

// The value operations: copies of theme values fill only what is missing.
void mergeThemeValue(json::Object& target, const ThemeItems& items, std::string_view key);
void setThemeValueAtPath(json::Object& target, const ThemeItems& items, std::string_view key, std::string_view path);
void mergeThemeValueAtPath(json::Object& target, const ThemeItems& items, std::string_view key, std::string_view path);
void mergePickedThemeValueAtPath(json::Object& target, const ThemeItems& items, std::string_view key,
                                 std::string_view path, const std::set<std::string_view>& keys);
void setAxisThemeValueAtPath(json::Object& target, const ThemeItems& items, std::string_view key,
                             std::string_view path);
void applyThemeBgTemplate(json::Object& target, const ThemeItems& items, std::string_view key, int n);
json::Object pickMap(const json::Object& obj, const std::set<std::string_view>& keys);
// The object at the dotted path, made (replacing anything else) where missing.
json::Object& ensureNestedMap(json::Object& obj, std::string_view path);

// Card JSON accessors. Absent or empty texts read as empty objects.
// cardJSONMap reads a text already read whole ("parse <label>: %w" when it
// is not an object); the others read the card's own.
Result<json::Object> cardJSONMap(std::string_view text, std::string_view label);
Result<json::Object> cardSettingsMap(const payload::CardPayload& card);
Result<json::Object> cardMetaMap(const payload::CardPayload& card);
// An empty settings object leaves the text as it was; meta is always written.
Error setCardSettings(payload::CardPayload& card, const json::Object& settings);
Error setCardMeta(payload::CardPayload& card, const json::Object& meta);
// The non-empty string targets of settings.asFilter.targetCdIds.
std::vector<std::string> selectorAsFilterTargetIDs(const payload::CardPayload& card);

}  // namespace tv::theme
