// Family 14 of the attached-card driver. Zone operations (add, set, insert, remove, move, patch) and metric-group
// operations (renameMetricGroup, setMetricGroupHeaderStyle, clearMetricGroups).
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

Error applyAttachedZoneOps(payload::CardPayload&, AttachedEdit& edit) {
  if (hasIntent(edit.result(), "zoneOps") || hasIntent(edit.result(), "metricGroupOps") ||
      intentFlag(edit.result(), "clearMetricGroups")) {
    return familyNotAvailable("zone and metric-group operations on existing cards");
  }
  return Error();
}

}  // namespace tv::convert
