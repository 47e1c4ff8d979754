// What the stages share: the error of a stage still to come and the test
// for registered link targets.
#include "convert/stages.h"

#include "base/format.h"

namespace tv::convert {

Error stageNotAvailable(std::string_view what) { return errorf("%s is not available yet", what); }

bool hasLinkTargets(const json::Object& raw) {
  const json::Value* targets = raw.find("linkTargets");
  return targets != nullptr && targets->isArray() && !targets->asArray().empty();
}

}  // namespace tv::convert
