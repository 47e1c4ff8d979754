// The complex-report converter: a registered complex report becomes one
// parent card of card type 10, whose meta declares the report and carries
// its configuration, and one card per data view (chart type 68, DATA_GRID)
// stored as its children. On the way the data
// views are converted, the data-source relations between them normalised
// (views and columns named by alias, name or ID become card IDs and zone
// keys), and the template's references read and checked against the views.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/card/card_envelope.h"
#include "payload/card_payload.h"
#include "payload/packager_config.h"
#include "report/attach/template_checks.h"
#include "runtime/run_results.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

using ComplexReportPayloadResult = ParentChildPayloads;

// The payloads of one report with the resource ID `cdID`; the first
// problem ends the conversion and nothing is returned. With `dsInfos`, the
// new data views hold the dataset info of the conversion's other cards.
Result<ComplexReportPayloadResult> ComplexReportProResultToPayload(runtime::ComplexReportProResult& result,
                                                                   std::string_view cdID,
                                                                   const payload::PackagerConfig& config,
                                                                   const SchemaMap& schemas,
                                                                   DsInfoCache* dsInfos = nullptr);

// Resolves the views and columns that relations name, against the
// converted data views of one report.
class relationResolver {
 public:
  void addView(const std::string& alias, const payload::CardPayload* child);

  Result<std::string> resolveViewID(std::string_view ref) const;
  Result<std::string> resolveColumnKey(const std::string& viewID, std::string_view column) const;
  std::string fieldDisplayName(const std::string& viewID, std::string_view key) const;
  Result<json::Array> normalizeRelationList(const json::Array& list) const;
  Result<json::Object> normalizeRelationGroup(const json::Object& group);

  const report::JoinedTables& joinedTables() const { return joined_; }
  const report::ChildrenByAlias& childrenByAlias() const { return byAlias_; }

 private:
  std::map<std::string, std::string> viewIDs_;                  // trimmed alias -> child card ID
  std::map<std::string, std::string> aliases_;                  // child card ID -> trimmed alias
  std::map<std::string, const payload::CardPayload*> byID_;     // child card ID -> payload
  report::ChildrenByAlias byAlias_;                             // trimmed alias -> payload
  std::set<std::string> normalizedAliases_;
  report::JoinedTables joined_;
};

// The report's dataSourceRelations, normalised in order.
Result<json::Array> normalizeDataSourceRelations(const runtime::ComplexReportProResult& result,
                                                 relationResolver& resolver);

// The checkout base of an existing report as a card payload: the file
// (relative paths against the script directory, and inside it, at most as
// large as an attached card's base) in one of the base shapes
// of attached cards, whose meta must declare a Pro report; its pgId and
// displayType are dropped. Errors: "complex report basePath is empty",
// the reader's and the base shapes' errors, "complex report base has no
// card.meta", "base card %s is not COMPLEX_REPORT_PRO".
Result<payload::CardPayload> LoadComplexReportProBasePayload(const std::string& basePath,
                                                             const payload::PackagerConfig& config,
                                                             const std::string& scriptDir);

// True when the edges join every node into one graph (no nodes: false).
bool relationGraphConnected(const std::vector<std::string>& nodes,
                            const std::vector<std::pair<std::string, std::string>>& edges);

}  // namespace tv::convert
