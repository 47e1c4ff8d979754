// Attached-card edit family: data-label switches that are false
// turn the display keys of their group off, after the props merge, so a
// switch that is off overrides explicit keys of the same call.
#include "convert/attached/data_label_switches.h"

namespace tv::convert {

Error applyAttachedDataLabelSwitchesOff(payload::CardPayload& payload, AttachedEdit& edit) {
  return applyAttachedDataLabelSwitches(payload, edit.result(), false);
}

}  // namespace tv::convert
