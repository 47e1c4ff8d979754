// Attached-card edit family: data-label switches that are true
// (setDataLabel, setMetricAdditionalDataLabel with show true) write the
// label defaults of the card's chart type, before the props merge lets the
// script's explicit label keys override them.
#include "convert/attached/data_label_switches.h"

namespace tv::convert {

Error applyAttachedDataLabelSwitchesOn(payload::CardPayload& payload, AttachedEdit& edit) {
  return applyAttachedDataLabelSwitches(payload, edit.result(), true);
}

}  // namespace tv::convert
