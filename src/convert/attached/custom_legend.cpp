// Family 17 of the attached-card driver. The custom legend options (chartLegend.customLegend) that the card's chart
// can show, judged after the zone edits.
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

#include "base/json_helpers.h"

namespace tv::convert {

namespace {

// True when the props patch holds chartLegend.customLegend as an object.
bool setsCustomLegend(const runtime::AttachedCardResult& result) {
  return json::objectMember(json::objectMember(intentObject(result, "props"), "chartLegend"), "customLegend") !=
         nullptr;
}

}  // namespace

Error normalizeAttachedCustomLegend(payload::CardPayload&, AttachedEdit& edit) {
  if (setsCustomLegend(edit.result())) {
    return familyNotAvailable("custom legends of existing cards (setChartLegend customLegend)");
  }
  return Error();
}

}  // namespace tv::convert
