// The scripts a measured build runs besides the project's snapshots: their
// sources live under js/measure/ and are compiled into the binary as text
// (the build writes them into the measured project).
#pragma once

#include <string_view>

namespace tv::measure {

// The card script: defines __measureCardsFor(metricIds, themed), which
// registers the cards of the measure; the caller appends the call.
extern const std::string_view kMeasureCardsScript;
// The page script that places those cards.
extern const std::string_view kMeasurePageScript;

}  // namespace tv::measure
