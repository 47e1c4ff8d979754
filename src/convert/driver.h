// The result conversion: everything one script run registered becomes the
// server's card and page payloads in one strictly ordered pass. It is the
// single road from run results to payloads; every command that builds
// (preview, pack, publish, diff, the checkout self-check, the reference
// checks) calls convertResults through the build road
// (package/build_road.h), never a part of it.
//
// The pass decides every resource ID (explicit when the script set it, else
// generated), converts each kind with its converter, gives selectors their
// targets, marks tool-created cards, fixes the final card order (selectors
// first), assembles the pages, themes the cards, resolves linkage and click
// actions and collects local images. The stages it calls are in stages.h.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/stages.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "payload/page_payload.h"
#include "runtime/run_results.h"
#include "theme/resolve.h"
#include "base/error.h"

namespace tv::convert {

// The bytes of long card texts (meta, settings, raw data) a conversion
// holds; past them, each card's are put away in a temporary file as the
// card is converted (payload::CardText). TARNVUE_TEST_HELD_TEXT_BYTES (a
// whole number of bytes, 0 for none) sets another budget.
inline constexpr uint64_t kHeldTextBytes = uint64_t(16) << 20;
inline constexpr const char* kHeldTextBytesEnv = "TARNVUE_TEST_HELD_TEXT_BYTES";

// What one conversion gives back.
struct ConvertedResults {
  std::vector<payload::CardPayload> CardPayloads;  // in the final order
  std::vector<payload::PagePayload> PagePayloads;  // in registration order
  std::vector<idAssignment> IDAssignments;         // in the order the IDs were decided
  std::vector<resourceImageAsset> ImageAssets;
  std::map<std::string, std::string> PageTargetDirs;  // pgId -> parent directory ID
  // What the conversion tells without stopping, each line after the script
  // it is about ("selector_region.js: selector ...").
  std::vector<std::string> Warnings;
};

// Converts a run. `pageDirPaths` maps a directory ID of the server's page
// tree to the JSON text of its path (only publish gives one). The build
// theme comes adjusted for checked-out pages already
// (theme::resolveCheckoutTheme, a step of the build road that calls this);
// no build theme means the built-in one, taken as it is. The decided IDs of selectors and complex reports
// are written back into their results (also after a failure), and selector
// cascades may change the selectors' registered objects. The first failure
// of any stage ends the conversion; see driver.cpp for the messages.
Result<ConvertedResults> convertResults(runtime::RunResults& results, const payload::PackagerConfig& config,
                                        const std::map<std::string, std::string>& pageDirPaths,
                                        const std::optional<theme::Resolved>& buildTheme);

// The package defaults with a fresh resource ID as source user, once per run.
payload::PackagerConfig newRunPackagerConfig();

// Sets the description of every payload in the lists whose description is
// absent, blank or the marker (after trimming) to exactly the marker.
void markTarnvueCreatedCardDescriptions(const std::vector<std::vector<payload::CardPayload*>>& lists);

// The payloads of a complex report that this run creates: the parent when
// the report is new (blank BasePath), then child j for each data view j that
// holds a new card. Either argument absent gives none.
std::vector<payload::CardPayload*> complexReportCreatedPayloads(const runtime::ComplexReportProResult* result,
                                                                ConvertedCardFamily* converted);

}  // namespace tv::convert
