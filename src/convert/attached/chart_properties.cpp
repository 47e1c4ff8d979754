// Attached-card edit family: the chart-property checks and
// normalisation of the merged meta against the base's chart type and its
// zones after the zone edits (chart_props/attached_normalize.h), given the
// result as the calculated-field plan may have replaced it.
#include "convert/attached/family.h"

#include "convert/chart_props/attached_normalize.h"

namespace tv::convert {

Error normalizeAttachedChartPropertiesStage(payload::CardPayload& payload, AttachedEdit& edit) {
  return normalizeAttachedChartProperties(payload, edit.result(), edit.schemas());
}

}  // namespace tv::convert
