// The custom-chart converter: a registered custom chart becomes the card
// payload of its content (card type 10: sub-type, HTML, CSS, script,
// libraries, properties) and one chart-card payload per data view, stored
// as its child cards. Content named by a base name is read from the
// project's files here, and the asset placeholders of the content are
// replaced.
#pragma once

#include <string>
#include <string_view>

#include "convert/card/card_envelope.h"
#include "convert/card/display_type.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::convert {

// The chart's payload and one per data view, in order.
using CustomChartPayloadResult = ParentChildPayloads;

// The payloads of one custom chart with the resource ID `cdID`. `scriptDir`
// is the run's script directory, used when the chart carries no directory
// of its own (sourceDir, which must lie inside the run's script directory
// when that is given). Content files <dir>/<base>.html, .css and .js must
// stay inside that directory, symbolic links followed:
//   custom chart content path escapes script directory: <base name>
//   custom chart read content file <path>: <cause>     (.html, .css)
//   custom chart content file not found: <path>         (.js, missing or unreadable)
//   custom chart <name> html|css|script: <asset placeholder error>
//   build child data view[<i>]: <chart-card error>
// Each data view is converted as a chart card (its zones change in place)
// with its own ID, else "child_<cdID>_<i>", and gets pId = cdID and chart
// type 68 (DATA_GRID). Nothing is returned on any failure. With `dsInfos`,
// the data views hold the dataset info of the conversion's other cards.
Result<CustomChartPayloadResult> CustomChartResultToPayload(runtime::CustomChartResult& result, std::string_view cdID,
                                                            const payload::PackagerConfig& config,
                                                            const SchemaMap& schemas, const std::string& scriptDir,
                                                            DsInfoCache* dsInfos = nullptr);

}  // namespace tv::convert
