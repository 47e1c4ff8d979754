// The DuPont-chart converter: a registered DuPont analysis chart becomes
// the card payload of its tree (card type 9, layout type DU_PONT) and one
// chart-card payload per node card, stored as its child cards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/card/card_envelope.h"
#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::convert {

// The chart's payload and one per child card, in order.
using DuPontPayloadResult = ParentChildPayloads;

// The payloads of one DuPont chart with the resource ID `cdID`: meta is
// {"layout": the tree ({} when none), "layoutType": "DU_PONT"}; each child
// card is converted as a chart card (its zones change in place) with its
// own ID, else a fresh resource ID, keeps its chart type and gets pId =
// cdID. A child's failure stops everything: "build DuPont child card[<i>]:
// <chart-card error>". With `dsInfos`, the children hold the dataset info
// of the conversion's other cards.
Result<DuPontPayloadResult> DuPontResultToPayload(runtime::DuPontResult& result, std::string_view cdID,
                                                  const payload::PackagerConfig& config, const SchemaMap& schemas,
                                                  DsInfoCache* dsInfos = nullptr);

// The card IDs of the nodes of a stored DuPont tree (the card's meta JSON
// text), depth first, each once; none when the meta holds no readable tree.
std::vector<std::string> storedDuPontNodeCardIDs(std::string_view meta);

}  // namespace tv::convert
