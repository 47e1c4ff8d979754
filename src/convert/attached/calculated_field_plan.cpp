// Family 13 of the attached-card driver. The calculated fields that the zone operations add (calcField records):
// planned here, so that later stages use zone operations with their IDs.
// Not built yet: a card that uses it fails with "... is not available yet".
#include "convert/attached/family.h"

#include "base/json_helpers.h"
#include "base/strutil.h"

namespace tv::convert {

namespace {

// True when an add, set or insert operation carries a calculated field: a
// field object with a formula and without an fdId.
bool addsCalculatedField(const runtime::AttachedCardResult& result) {
  const json::Array* ops = intentList(result, "zoneOps");
  if (ops == nullptr) return false;
  for (const json::Value& op : *ops) {
    const json::Value* fields = op.get("fields");
    if (fields == nullptr || !fields->isArray()) continue;
    for (const json::Value& field : fields->asArray()) {
      if (!field.isObject()) continue;
      if (!strutil::trimSpace(json::stringMember(field, "formula")).empty() &&
          strutil::trimSpace(json::stringMember(field, "fdId")).empty()) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

Error planAttachedCalculatedFields(payload::CardPayload&, AttachedEdit& edit) {
  if (addsCalculatedField(edit.result())) {
    return familyNotAvailable("calculated fields added to existing cards (calcField)");
  }
  return Error();
}

}  // namespace tv::convert
