// The change summary of a build against its checkout bases: for every
// resource that edits a checked-out base (attached cards, complex reports
// and pages with a base path), the path-level changes of its payload.
//
// Both sides are reduced to a comparable projection (a JSON object of the
// members that matter, JSON texts decoded, numbers as doubles so 1.50 equals
// 1.5) and compared member by member. Selector, tree, layer-tree and
// combination settings, selector parameter bindings and mini-chart edits of
// attached cards are applied to both sides, so they never show here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "payload/page_payload.h"
#include "report/workbook.h"
#include "runtime/run_results.h"
#include "theme/base_page.h"

namespace tv::changes {

// One difference.
struct jsonPathChange {
  std::string Op;      // op: add, remove, replace or patch
  std::string Path;    // path
  std::string Before;  // before, omitted when empty
  std::string After;   // after, omitted when empty

  json::Value toJSON() const;
};

// One resource with at least one change.
struct resourceChangeSummary {
  std::string ResourceType;  // resourceType: card, complexReportPro or page
  std::string ResourceID;    // resourceId
  std::string Name;          // name, omitted when empty
  std::string BasePath;      // basePath, omitted when empty
  int64_t ChangeCount = 0;   // changeCount, before truncation
  bool Truncated = false;    // truncated, omitted when false
  std::vector<jsonPathChange> Changes;  // changes, at most the first 120

  json::Value toJSON() const;
};

// At most this many changes are kept per resource.
inline constexpr size_t kMaxChangesPerResource = 120;

// The summary of a run: attached cards (those of the run, then those of the
// complex reports' data views), complex reports, then pages, each with a
// base path. Errors: "change summary: attached card %s has no converted
// payload", "change summary: load attached card base[%d] %s: %w", the same
// two for "complex report" and for "page".
Result<std::vector<resourceChangeSummary>> buildChangeSummary(const runtime::RunResults& results,
                                                              const std::vector<payload::CardPayload>& cards,
                                                              const std::vector<payload::PagePayload>& pages,
                                                              const payload::PackagerConfig& config);

// The records as the JSON list that diff and preview print.
json::Array changeSummaryJSON(const std::vector<resourceChangeSummary>& summary);

// The document diff prints: {"changeSummary": [...]} indented by two
// blanks, with one newline after it.
std::string changeSummaryDocument(const std::vector<resourceChangeSummary>& summary);

// Appends every difference between before and after below path, depth
// first, object keys in byte order, list elements by position: a list
// that loses its first element changes at every shifted index and loses
// its last, and a reordered filter layout changes at each index that holds
// another ID.
void diffJSONValues(const std::string& path, const json::Value* before, const json::Value* after,
                    std::vector<jsonPathChange>& changes);

// The path of an object member: bare directly below the root, after a point
// when simple, else as a quoted literal in brackets.
std::string appendJSONPathKey(const std::string& path, std::string_view key);
// Not empty, a letter or "_" first, then letters, decimal digits or "_".
bool isSimpleJSONPathKey(std::string_view key);

// The short text of a value (null for none).
std::string summarizeDiffValue(const json::Value* value);
// A text longer than 100 bytes cut at a character boundary, with "...".
std::string cutSummaryText(std::string_view text);

// The "patch" changes of a report's template workbook, one per operation.
std::vector<jsonPathChange> templateEditChanges(const report::Workbook* workbook);
std::string summarizeTemplatePatchOp(const report::Operation& op);

// The projections, each normalised as canonicalJSONValue normalises (in
// place: a projection holds its own copy of what it reads).
// A card's projection leaves its meta, settings and dataset info out when
// `texts` is false.
json::Value comparableCardPayload(const payload::CardPayload* card, bool texts = true);
// A page's projections leave its settings out when `settings` is false.
json::Value comparablePagePayload(const payload::PagePayload* page, bool settings = true);
json::Value comparableBasePage(const std::optional<theme::basePageSnapshot>& snapshot, bool settings = true);

// The changes of a built page against its base: those of their
// projections compared whole, in the same order, found without holding
// either page's settings as a tree where both settings texts hold an
// object or a list (equal texts are not read; where they differ, only what
// differs below them is read, one pair at a time).
std::vector<jsonPathChange> pageChanges(const std::optional<theme::basePageSnapshot>& snapshot,
                                        const payload::PagePayload* built);
// The same for a card against its base, its meta, settings and dataset
// info walked by their texts.
std::vector<jsonPathChange> cardChanges(const payload::CardPayload* before, const payload::CardPayload* after);

// Blank gives "", valid JSON its value, anything else the text itself.
json::Value decodeJSONStringForSummary(std::string_view text);
// Empty gives none, valid JSON its value, anything else the bytes as a text.
std::optional<json::Value> decodeRawJSONForSummary(std::string_view bytes);
// Plain JSON values: numbers as doubles, objects keyed in byte order, texts
// as valid UTF-8. A number outside the double range leaves the value as it
// was given.
json::Value canonicalJSONValue(const json::Value& value);

}  // namespace tv::changes
