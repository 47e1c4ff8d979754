// Family 1 of the attached-card driver. Data-label switches that are true (setDataLabel, setMetricAdditionalDataLabel):
// the default label keys of the switched groups are turned on.
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

namespace tv::convert {

namespace {

// True when some data-label switch holds this value.
bool anySwitch(const runtime::AttachedCardResult& result, bool value) {
  const json::Object* switches = intentObject(result, "dataLabelSwitches");
  if (switches == nullptr) return false;
  for (const auto& [group, on] : *switches) {
    if (on.isBool() && on.asBool() == value) return true;
  }
  return false;
}

}  // namespace

Error applyAttachedDataLabelSwitchesOn(payload::CardPayload&, AttachedEdit& edit) {
  if (anySwitch(edit.result(), true)) {
    return familyNotAvailable("switching data labels on in existing cards (setDataLabel)");
  }
  return Error();
}

}  // namespace tv::convert
