// The stages of the result conversion that convertResults (driver.h) calls,
// and the records that pass between the driver and them.
//
// Each stage is one function, called in its place in the driver's order,
// and lives in a file of its own under stages/.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/park_file.h"
#include "convert/card/card_envelope.h"
#include "convert/card/display_type.h"
#include "convert/card/image_card.h"
#include "convert/page/image_assets.h"
#include "convert/result_conversion.h"
#include "convert/selector/selector_record.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "payload/page_payload.h"
#include "runtime/run_results.h"
#include "theme/card_theme.h"
#include "theme/resolve.h"
#include "base/error.h"

namespace tv::convert {

// A converted card with its children: child j is made from data view j
// (custom charts, complex reports) or child card j (DuPont charts).
using ConvertedCardFamily = ParentChildPayloads;

// An image card's payload and the local file of its picture ("" when the
// picture is a web address).
using ConvertedImageCard = ImageCardPayloadResult;

// A card result with the card payload converted from it; either may be
// absent. The payload points into the conversion's own payloads.
struct LinkageSource {
  runtime::CardResultPtr Result;
  payload::CardPayload* Payload = nullptr;
};

// What the drill-path stage gives back: the drill child cards (a deque, so
// the linkage sources can point at them), one linkage source per child, and
// the IDs of the cards with a drill click action.
struct drillResolveResult {
  std::deque<payload::CardPayload> ChildPayloads;
  std::vector<LinkageSource> LinkageSources;
  std::set<std::string> DrillActionCards;
};

// True when the registered object holds a non-empty "linkTargets" list.
bool hasLinkTargets(const json::Object& raw);
inline bool hasLinkTargets(const runtime::CardResultPtr& result) { return result && hasLinkTargets(result->Raw); }

// Card payloads by cdId (a later payload replaces an earlier one).
using PayloadIndex = std::map<std::string, payload::CardPayload*>;

// ---- checkout manifest ------------------------------------------------------------------

// Checks the checked-out snapshots of the run's project directories against
// their checkout manifests; a directory without a manifest passes.
Error validateCheckoutManifestStage(const runtime::RunResults& results);

// ---- attached cards ---------------------------------------------------------------------

Result<payload::CardPayload> convertAttachedCardStage(runtime::AttachedCardResult& result,
                                                      const payload::PackagerConfig& config,
                                                      const std::string& scriptDir, const SchemaMap& schemas);
// Applies the selector link operations of an attached card to its payload;
// a result without link operations is left alone. An add that changes
// nothing is told in `warnings`.
Error applyAttachedSelectorLinkOpsStage(payload::CardPayload& payload, const runtime::AttachedCardResult& result,
                                        const std::vector<std::string>& layoutCardIDs, const PayloadIndex& index,
                                        const SchemaMap& schemas, std::vector<std::string>& warnings);

// ---- metric charts, text and image cards ------------------------------------------------

Result<payload::CardPayload> convertMetricChartStage(runtime::MetricChartResult& result, const std::string& cardID,
                                                     const payload::PackagerConfig& config,
                                                     const SchemaMap& schemas);
Result<payload::CardPayload> convertTextCardStage(runtime::TextCardResult& result, const std::string& cardID,
                                                  const payload::PackagerConfig& config);
Result<ConvertedImageCard> convertImageCardStage(runtime::ImageCardResult& result, const std::string& cardID,
                                                 const payload::PackagerConfig& config);

// ---- custom charts, complex reports, DuPont charts --------------------------------------

// The chart cards these hold (data views, DuPont and drill children) take
// their dataset info from `dsInfos`, the conversion's, held once for all.
Result<ConvertedCardFamily> convertCustomChartStage(runtime::CustomChartResult& result, const std::string& cardID,
                                                    const payload::PackagerConfig& config,
                                                    const SchemaMap& schemas, const std::string& scriptDir,
                                                    DsInfoCache* dsInfos);
// A report on a base keeps the creation time its base stored (its base is
// read from the report's own directory, else `scriptDir`); its update time
// is the build's.
Result<ConvertedCardFamily> convertComplexReportStage(runtime::ComplexReportProResult& result,
                                                      const std::string& cardID,
                                                      const payload::PackagerConfig& config,
                                                      const SchemaMap& schemas, const std::string& scriptDir,
                                                      DsInfoCache* dsInfos);
Result<ConvertedCardFamily> convertDuPontStage(runtime::DuPontResult& result, const std::string& cardID,
                                               const payload::PackagerConfig& config, const SchemaMap& schemas,
                                               DsInfoCache* dsInfos);

// ---- selector cascades ------------------------------------------------------------------

// Fills the cascade targets of the selectors (their linkToSelector links),
// writing what changes into each selector's registered object.
Error prepareSelectorCascadeTargetsStage(const std::vector<std::shared_ptr<runtime::SelectorResult>>& selectors,
                                         const SelectorsByID& index);

// ---- drill paths ------------------------------------------------------------------------

// `payloads`: the chart, attached, metric, text, image, custom, DuPont and
// selector payloads, in this order. The children's texts are put away in
// `parkIn` as each child is made.
Result<drillResolveResult> resolveDrillPathsStage(const runtime::RunResults& results,
                                                  const payload::PackagerConfig& config,
                                                  const std::vector<payload::CardPayload*>& payloads,
                                                  DsInfoCache* dsInfos,
                                                  const std::shared_ptr<files::ParkFile>& parkIn);
Error validateDrillPageMembershipStage(const runtime::RunResults& results,
                                       const std::vector<theme::pageLayoutResolution>& pages);

// ---- card linkage and click actions -----------------------------------------------------

// One source per registered chart card (card result i with chart payload i),
// followed by `further`.
std::vector<LinkageSource> collectLinkageSources(const runtime::RunResults& results,
                                                 const std::vector<payload::CardPayload*>& chartPayloads,
                                                 std::vector<LinkageSource> further);
// A source for each attached card j with link targets and a payload j; its
// result carries only the attached card's name, ID, link targets and layout
// card IDs.
std::vector<LinkageSource> collectAttachedLinkageSources(const runtime::RunResults& results,
                                                         const std::vector<payload::CardPayload*>& attachedPayloads);
// The drill action cards, the drill children and every source payload whose
// result has link targets.
std::set<std::string> collectManagedClickActionCards(const drillResolveResult* drill,
                                                     const std::vector<LinkageSource>& sources);

struct LinkageResolver {
  std::vector<LinkageSource> Sources;
  std::vector<payload::CardPayload*> Payloads;  // the final card list
  const SchemaMap& Schemas;
  std::vector<std::string> LayoutCardIDs;  // the run's, then the DuPont children
  std::set<std::string> Layoutable;
  std::set<std::string> Selectors;
  std::set<std::string> ExtraLinkable;
  const std::vector<theme::pageLayoutResolution>& Pages;

  // Writes settings.asFilter of the source cards.
  Error Apply();
};

struct ClickActionResolver {
  std::vector<payload::CardPayload*> Payloads;  // the final card list
  std::set<std::string> Managed;
  std::set<std::string> DrillActionCards;
  std::set<std::string> ExtraLinkable;

  // Writes settings.interaction of the managed cards.
  Error Apply();
};

}  // namespace tv::convert
