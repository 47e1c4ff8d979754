// Family 16 of the attached-card driver: the chart-property checks and
// normalisation of the merged meta against the base's chart type and its
// zones after the zone edits.
#include "convert/attached/family.h"

namespace tv::convert {

Error normalizeAttachedChartPropertiesStage(payload::CardPayload& payload, AttachedEdit& edit) {
  const int64_t kind = payload.Card.CdType;
  const bool handled = kind == 0 || kind == 3 || kind == 7 || kind == 13 || kind == 14;
  if (!handled || isBlankText(payload.Card.Meta)) return Error();
  if (hasIntent(edit.result(), "props") || hasIntent(edit.result(), "zoneOps") ||
      hasIntent(edit.result(), "miniChartOps")) {
    return familyNotAvailable("chart-property normalisation of existing cards");
  }
  return Error();
}

}  // namespace tv::convert
