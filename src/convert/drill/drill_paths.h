// Fixed drill paths (registerDrillPath): a parent chart card, named by its
// index in the layout card list, and an ordered list of drill cards; a click
// on the parent opens the first drill card, a click on that the next. The
// conversion checks the parent, writes the drill settings into its settings
// (drillPathPosition, and drillWithPageFilters for the no-column drill chart
// types), converts the drill cards into child cards of the parent (cdType 3)
// through the chart-card converter, records the path as the parent's
// drillPaths, and reports which cards have a drill click action. After page
// assembly every drill parent must sit on exactly one page.
// Messages name a card as [card:<name>], its ID when the name is empty.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/files/park_file.h"
#include "convert/stages.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "theme/card_theme.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

// `payloads`: every card converted so far (chart, attached, metric, text,
// image, custom, DuPont and selector payloads, in this order). The first
// failure is the error, unwrapped. With `dsInfos`, the drill children hold
// the dataset info of the conversion's other cards.
Result<drillResolveResult> resolveDrillPaths(const runtime::RunResults& results,
                                             const payload::PackagerConfig& config,
                                             const std::vector<payload::CardPayload*>& payloads,
                                             DsInfoCache* dsInfos = nullptr,
                                             const std::shared_ptr<files::ParkFile>& parkIn = nullptr);

// Each drill parent (of a path whose index is inside its layout card list)
// must be in the card set of exactly one page.
Error validateDrillPageMembership(const runtime::RunResults& results,
                                  const std::vector<theme::pageLayoutResolution>& pages);

// The chart-type name of a card's numeric chartType ("" for none).
std::string payloadChartTypeName(const payload::CardPayload& card);

// The chart type may drill: not blank and not one of the no-drill types.
bool supportDrillChartType(std::string_view chartType);
// SINGLE_VALUE, SOLID_GAUGE, PROGRESS_BAR, PROGRESS_PIE, KPI_CARD, LIQUID_GAUGE:
// they drill without row or column fields.
bool noColumnSupportDrillChartType(std::string_view chartType);
// The card has a dataset and at least one row or column field.
bool hasRowOrColumnFields(const payload::CardPayload& card);
// meta chartMain.config.freeDrillConfig.enabled is true.
bool hasFreeDrillEnabled(const payload::CardPayload& card);
// Why the card cannot carry a drill click action, or nothing.
Error validateDrillActionCapability(const payload::CardPayload& card, std::string_view chartType);

// The path's position ("bottom" when blank) and whether it was given.
std::pair<std::string, bool> drillPositionConfig(const runtime::DrillPathResult& path);
// Stores a drill setting the card's own settings do not contradict:
// "settings.%s conflicts with registerDrillPath config".
Error setDrillSetting(json::Object& settings, std::string_view key, const std::string& value, bool explicitValue);
Error setOptionalDrillSetting(json::Object& settings, std::string_view key, bool value, bool explicitValue);
// drillWithPageFilters, for the no-column drill chart types only.
Error setDrillWithPageFiltersSetting(json::Object& settings, std::string_view chartType,
                                     const runtime::DrillPathResult& path);

}  // namespace tv::convert
