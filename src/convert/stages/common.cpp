// What the stages share: the test for registered link targets.
#include "convert/stages.h"

namespace tv::convert {

bool hasLinkTargets(const json::Object& raw) {
  const json::Value* targets = raw.find("linkTargets");
  return targets != nullptr && targets->isArray() && !targets->asArray().empty();
}

}  // namespace tv::convert
