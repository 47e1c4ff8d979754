// Pieces of the conversion of a run's results that more than one stage
// shares: the record of a decided resource ID, the marker that tells
// tool-created resources from those with a business description, the script
// directory a result resolves its paths against, the script named on a
// failure about a result, and the sets that page
// assembly and card linkage read from the final card payload list.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "payload/card_payload.h"
#include "base/error.h"

namespace tv::convert {

// One resource ID decided during conversion; the package check refuses a
// build with IDs that were not given explicitly.
struct idAssignment {
  std::string Label;
  std::string ID;
  bool WasExplicit = false;
};

// The description of resources this tool creates without a business
// description of their own.
inline constexpr std::string_view kTarnvueCreatedMarker = "[tarnvue:created]";

// True when the trimmed text is neither empty nor the created marker.
bool hasBusinessResourceDescription(std::string_view text);

// A failure about a result, after the file name of the script that
// registered it (unchanged when that is not known), the way the scripts' own
// messages are named: "selector_region.js: convert selector 0 (区域): ...".
Error fromScript(const std::string& script, Error e);

// The result's own script directory when it is not blank, else the project's.
std::string scopedScriptDir(const std::string& ownDir, const std::string& projectDir);

// The payload exists and its pId is present and not blank.
bool cardPayloadHasParent(const payload::CardPayload* card);

// What the final card payload list tells the later stages: card ID -> pId of
// every payload with a parent, the IDs of the selector part, and the IDs of
// the non-selector part without a parent (the cards a layout may place).
struct CardPlacementSets {
  std::map<std::string, std::string> ParentMap;
  std::set<std::string> SelectorSet;
  std::set<std::string> LayoutableSet;
};
CardPlacementSets cardPlacementSets(const std::vector<const payload::CardPayload*>& selectorPart,
                                    const std::vector<const payload::CardPayload*>& nonSelectorPart);

}  // namespace tv::convert
