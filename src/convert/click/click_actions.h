// Click actions: what a click on a card does (filter other cards, drill,
// jump to a page, explain the data), written as the settings.interaction
// code of every card whose click behaviour the build manages, computed from
// what the card carries once drill paths and card linkage are written.
//   0 nothing, 1 linkage, 2 drill, 3 page jump, 6 data explanation,
//   8 two or more of them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "convert/stages.h"
#include "payload/card_payload.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// Everything ClickActionResolver::Apply does (stages.h): every candidate of
// the final list (ordinary chart card, drill child, extra linkable card)
// that is managed gets its interaction code, replacing any earlier one.
// Errors: "[card:%s] parse settings: %w", "[card:%s] write interaction: %w".
Error applyClickActions(const ClickActionResolver& resolver);

// The interaction code of a card with its decoded settings.
int64_t resolveClickAction(const ClickActionResolver& resolver, const payload::CardPayload& card,
                           const json::Object& settings);

// A usable fixed drill path: a drillable chart type with the fields to drill
// on, and a drillPaths record whose path is not blank.
bool hasDrillClickAction(const payload::CardPayload* card, std::string_view chartType);
// A jump chart type with a non-empty pageLinks list.
bool hasJumpClickAction(const json::Object& settings, std::string_view chartType);
// meta chartMain.config.dataAnalysisConfig.enable, unless settings
// disableDataExplain is true.
bool hasDataExplainClickAction(const payload::CardPayload& card, const json::Object& settings);
// A chart type that may jump: one of the jump chart types, or one that drills.
bool supportJumpChartType(std::string_view chartType);
// A list with at least one element.
bool isNonEmptySlice(const json::Value& value);

}  // namespace tv::convert
