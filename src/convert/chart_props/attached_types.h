// The check of the chart-property methods that a script used on an existing
// card (attachCard) against the chart type of that card's checked-out base.
#pragma once

#include <string>
#include <vector>

#include "payload/card_payload.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::convert {

// The recorded chart-property method and sub-call names of an attached card
// (its `chartPropertyCalls`), in first-call order; entries that are not
// texts are skipped.
std::vector<std::string> attachedChartPropertyCalls(const runtime::AttachedCardResult& result);

// No error for a missing result or one without recorded calls. Otherwise the
// base's card type must accept chart-property methods (0, 3, 7, 13, 14; -1
// stands for a missing base):
//   attached card <id> does not support chart property methods for cdType <n>
// its chart-type code must name a chart type:
//   attached card <id> has no chart type for chart property methods
// and every recorded method with a support-table entry must accept it:
//   attached card <id> chart properties <m1>(), <m2>() are not supported for ChartType.<type>
// Nothing is changed.
Error validateAttachedChartPropertyTypes(const runtime::AttachedCardResult* result,
                                         const payload::CardPayload* base);

}  // namespace tv::convert
