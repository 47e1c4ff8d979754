// Page payloads: every registered page, in registration order, becomes one
// page payload (its page record with the meta JSON of grid layout, layout
// setting, filter panel, tabs and components, title bar and theme; its
// settings and description; its directory; its card relations and card
// list). A checked-out page starts from its base snapshot, which supplies
// what the script does not set. One page takes every card of the run;
// several pages split the cards by where each is placed.
//
// This is the page stage of result conversion: it runs after the card
// payloads are final and before card theming, linkage and click actions,
// which read the page layout resolutions it returns.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "convert/result_conversion.h"
#include "payload/card_payload.h"
#include "payload/page_payload.h"
#include "runtime/run_results.h"
#include "theme/card_theme.h"
#include "theme/resolve.h"

namespace tv::convert {

struct PageAssemblyInput {
  std::vector<std::shared_ptr<runtime::PageResult>> Pages;  // registration order
  std::string ScriptDir;                                    // the project's
  std::vector<std::string> LayoutCardIDs;                   // the run's
  std::string DomID;                                        // of the packager configuration
  std::string UID;
  // Directory ID -> JSON text of its path from the root (publish only; empty
  // for every other caller).
  std::map<std::string, std::string> PageDirPaths;
  std::optional<theme::Resolved> CheckoutTheme;
  // The final card payload list: its selector part, then its non-selector
  // part, and the sets derived from them (cardPlacementSets).
  std::vector<const payload::CardPayload*> SelectorPart;
  std::vector<const payload::CardPayload*> NonSelectorPart;
  CardPlacementSets Sets;
  // The assembly time written as ctime and utime.
  std::chrono::system_clock::time_point Now;
};

struct PageAssemblyResult {
  std::vector<payload::PagePayload> Payloads;        // registration order
  std::vector<idAssignment> IDAssignments;           // one "page %s" per page
  std::map<std::string, std::string> TargetDirs;     // pgId -> parent directory ID
  std::vector<theme::pageLayoutResolution> Resolutions;  // page order
};

Result<PageAssemblyResult> assemblePagePayloads(const PageAssemblyInput& in);

// The settings text with "descriptionVisible" true: an absent, blank or null
// text starts from an empty object. Errors: "decode page settings: %w".
Result<std::string> pageSettingsWithDescriptionVisible(const std::optional<std::string>& settings);

}  // namespace tv::convert
