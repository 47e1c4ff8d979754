// The data-label switches of an existing card (setDataLabel and
// setMetricAdditionalDataLabel with `show`), shared by the two driver
// families that apply them: switches that are true before the props merge
// (the label defaults of the card's chart type, which explicit label keys
// then override), switches that are false after it (the display keys turned
// off, overriding explicit keys of the same call).
#pragma once

#include <string_view>

#include "convert/attached/family.h"

namespace tv::convert {

// The keys a data-label group gets when it is switched on, for the chart
// type name (additional: the metricAdditional group).
json::Object attachedDataLabelDefaults(std::string_view chartType, bool additional);

// Applies the switches that equal `phase` to the meta's
// chartMain.props.dataLabels; without such a switch nothing is touched.
Error applyAttachedDataLabelSwitches(payload::CardPayload& payload, const runtime::AttachedCardResult& result,
                                     bool phase);

}  // namespace tv::convert
