// Fixed drill paths (registerDrillPath) and the check
// that every drill parent sits on one page.
#include "convert/stages.h"

#include "convert/drill/drill_paths.h"

namespace tv::convert {

// Passes the run's results to the drill-path resolver and, as a separate step, to the page
// membership check. The first yields child cards and linkage sources, while the second yields only
// an error or none.
Result<drillResolveResult> resolveDrillPathsStage(const runtime::RunResults& results,
                                                  const payload::PackagerConfig& config,
                                                  const std::vector<payload::CardPayload*>& payloads,
                                                  DsInfoCache* dsInfos,
                                                  const std::shared_ptr<files::ParkFile>& parkIn) {
  return resolveDrillPaths(results, config, payloads, dsInfos, parkIn);
}

// Needs the resolved page layouts, so it can run only once those exist; it takes nothing from the
// resolver's result.
Error validateDrillPageMembershipStage(const runtime::RunResults& results,
                                       const std::vector<theme::pageLayoutResolution>& pages) {
  return validateDrillPageMembership(results, pages);
}

}  // namespace tv::convert
