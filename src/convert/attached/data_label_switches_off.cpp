// Family 4 of the attached-card driver. Data-label switches that are false: the display keys of the switched groups
// are turned off.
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

Error applyAttachedDataLabelSwitchesOff(payload::CardPayload&, AttachedEdit& edit) {
  if (anySwitch(edit.result(), false)) {
    return familyNotAvailable("switching data labels off in existing cards (setDataLabel)");
  }
  return Error();
}

}  // namespace tv::convert
