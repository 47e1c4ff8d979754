// Stages 14 and 18: fixed drill paths (registerDrillPath) and the check
// that every drill parent sits on one page.
#include "convert/stages.h"

namespace tv::convert {

namespace {

Error drillPathsNotAvailable() { return stageNotAvailable("registerDrillPath: drill path conversion"); }

}  // namespace

Result<drillResolveResult> resolveDrillPathsStage(const runtime::RunResults& results,
                                                  const payload::PackagerConfig&,
                                                  const std::vector<payload::CardPayload*>&) {
  if (!results.DrillPaths.empty()) return drillPathsNotAvailable();
  return drillResolveResult{};
}

Error validateDrillPageMembershipStage(const runtime::RunResults& results,
                                       const std::vector<theme::pageLayoutResolution>&) {
  if (!results.DrillPaths.empty()) return drillPathsNotAvailable();
  return Error();
}

}  // namespace tv::convert
