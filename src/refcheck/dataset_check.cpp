// The dataset usage listing and the dataset switch report.
#include "refcheck/dataset_check.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <tuple>
#include <utility>

#include "base/format.h"
#include "base/unicode.h"

namespace tv::refcheck {

namespace {

// Lists where an indexed project names its datasets, and reports what still names the old dataset
// of a switch. The listing gathers rows from the schemas and from the DsRefs of the resources,
// sorts them by value and passes them to the JSON or the text form; the text form needs that order
// to group them. The report turns the options into a changed set and, in linked mode, a neighbour
// set, collects issues for both at different severities and leaves the final shape to
// finalizeLintReport. No state is kept between calls: the functions read the context and return or
// print their result.
constexpr const char* kSwitchSuggestion = "confirm whether this resource should also switch datasets";

// Fills the fields that findings about a resource share, with the old dataset as actual value and
// the new one as expected value. Callers adjust the result afterwards where they differ: the
// target branch adds Edge, the sourceField branch lowers Confidence.
lintIssue resourceIssue(const lintResource& r, const std::string& severity, std::string code, std::string path,
                        std::string message, std::string suggestion, const std::string& reason,
                        const std::string& from, const std::string& to) {
  lintIssue issue;
  issue.Severity = severity;
  issue.Code = std::move(code);
  issue.ResourceID = r.ID;
  issue.ResourceName = r.Name;
  issue.Path = std::move(path);
  issue.Message = std::move(message);
  issue.Suggestion = std::move(suggestion);
  issue.ScopeReason = reason;
  issue.ActualValue = from;
  issue.ExpectedValue = to;
  issue.Confidence = "high";
  return issue;
}

}  // namespace

// The three resource members are left out when empty, while path and value are written even when
// empty, so a reader can count on those two.
json::Value lintOccurrence::toJSON() const {
  json::Object rec = json::Object::record();
  if (!ResourceID.empty()) rec.set("resourceId", ResourceID);
  if (!ResourceName.empty()) rec.set("resourceName", ResourceName);
  if (!ResourceType.empty()) rec.set("resourceType", ResourceType);
  rec.set("path", Path);
  rec.set("value", Value);
  return json::Value(std::move(rec));
}

std::vector<lintOccurrence> datasetUsage(const lintContext& ctx, const std::string& dsArg) {
  const std::string ds(unicode::trimSpace(dsArg));
  std::vector<lintOccurrence> rows;
  for (const auto& [dsId, schema] : ctx.schemas) {
    if (!ds.empty() && dsId != ds) continue;
    // A dataset whose schema is null or has no name is listed under its dsId, so the row still
    // carries a label.
    std::string name = schema != nullptr && !schema->Name.empty() ? schema->Name : dsId;
    rows.push_back({dsId, std::move(name), "schema", "schema.js", dsId});
  }
  for (const std::string& id : ctx.resourceOrder) {
    const lintResource* r = ctx.find(id);
    if (r == nullptr) continue;
    for (const lintValueRef& ref : r->DsRefs) {
      if (!ds.empty() && ref.Value != ds) continue;
      rows.push_back({r->ID, r->Name, r->Kind, ref.Path, ref.Value});
    }
  }
  // The keys compare by byte order, so for one dataset "card" rows come before "metricCard",
  // "schema" and "selector" rows. Rows equal in all four keys stay in the order they were
  // gathered.
  std::stable_sort(rows.begin(), rows.end(), [](const lintOccurrence& a, const lintOccurrence& b) {
    return std::tie(a.Value, a.ResourceType, a.ResourceID, a.Path) <
           std::tie(b.Value, b.ResourceType, b.ResourceID, b.Path);
  });
  return rows;
}

json::Value datasetUsageJSON(const std::vector<lintOccurrence>& rows) {
  if (rows.empty()) return json::Value();
  json::Array list;
  for (const lintOccurrence& row : rows) list.push_back(row.toJSON());
  return json::Value(std::move(list));
}

// The dataset value is not part of the grouping, so the caller must pass rows of a single dsId;
// otherwise paths that name different datasets would be merged into one item.
std::vector<compactUsageItem> compactUsageItems(const std::vector<lintOccurrence>& rows) {
  std::map<std::string, compactUsageItem> items;  // by type, ID and label
  for (const lintOccurrence& row : rows) {
    std::string label(unicode::trimSpace(row.ResourceName));
    if (label.empty()) label = row.ResourceID;
    // The NUL between the parts keeps different rows apart: without it, ID "a1" with label "b" and
    // ID "a" with label "1b" would give the same key. The map's key order also sets the order of
    // the output.
    std::string key = row.ResourceType + '\0' + row.ResourceID + '\0' + label;
    auto it = items.find(key);
    if (it == items.end()) it = items.emplace(std::move(key), compactUsageItem{row.ResourceType, label, {}}).first;
    it->second.Paths.push_back(row.Path);
  }
  std::vector<compactUsageItem> out;
  for (auto& [key, item] : items) {
    std::sort(item.Paths.begin(), item.Paths.end());
    out.push_back(std::move(item));
  }
  return out;
}

// For the paths a, b and c the result is "a with 2 more hidden". The first element is the one
// shown, which for a compactUsageItem is the lowest path in byte order.
std::string compactUsagePathSummary(const std::vector<std::string>& paths) {
  if (paths.empty()) return "";
  if (paths.size() == 1) return paths[0];
  return sprintf("%s with %d more hidden", paths[0], paths.size() - 1);
}

void printDatasetUsage(const std::vector<lintOccurrence>& rows, const std::string& ds, std::ostream& out) {
  if (rows.empty()) {
    out << (ds.empty() ? std::string("OK no dataset references found\n") : sprintf("OK no references to %s\n", ds));
    return;
  }
  // The rows are sorted by value, so each dsId's rows stand together.
  for (size_t start = 0; start < rows.size();) {
    // The values A, A, B give the ranges 0 to 2 and 2 to 3, with end excluded. The scan passes at
    // least the row at start, so the outer loop moves forward each time.
    size_t end = start;
    while (end < rows.size() && rows[end].Value == rows[start].Value) ++end;
    std::vector<lintOccurrence> group(rows.begin() + long(start), rows.begin() + long(end));
    out << sprintf("%s refs %d\n", rows[start].Value, group.size());
    for (const compactUsageItem& item : compactUsageItems(group)) {
      out << sprintf("  %s %s %d refs (%s)\n", item.ResourceType, item.Label, item.Paths.size(),
                     compactUsagePathSummary(item.Paths));
    }
    start = end;
  }
}

// Covers the whole project whatever dsId the listing was asked for, since a text that cannot be
// read might name that dataset too.
void warnUnreadableTexts(const lintContext& ctx, std::ostream& err) {
  for (const std::string& id : ctx.resourceOrder) {
    const lintResource* r = ctx.find(id);
    if (r == nullptr) continue;
    for (const lintUnreadableText& text : r->UnreadableTexts) {
      err << sprintf("⚠ %s %s (%s): %s cannot be read as a JSON object (%s); the datasets it names are not listed\n",
                     r->Kind, r->ID, r->Name, text.Path, text.Problem);
    }
  }
}

bool datasetRefHasSpecificIssue(const std::string& path) {
  if (path == "card.dsId") return true;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // With that prefix, a path going on with "0].sourceField.dsId" gives true, while "0].dsId" gives
  // false and is left to the general code.
  if (path.rfind("card.settings.asFilter.columnMappings[", 0) != 0) return false;
  return path.find(".targetFields[") != std::string::npos || path.find(".sourceField.dsId") != std::string::npos;
}

// Gives at most one finding, about the project and not about a resource in scope, so it does not
// depend on the mode. It is informational and ResourceID holds the dsId itself.
std::vector<lintIssue> datasetSchemaIssues(const lintContext& ctx, const std::string& from) {
  if (ctx.schemas.count(from) == 0) return {};
  lintIssue issue;
  issue.Severity = kSeverityInfo;
  issue.Code = "DATASET_SCHEMA_OLD_DS";
  issue.ResourceID = from;
  issue.Path = "schema.js";
  issue.Message = sprintf("schema.js still defines %s", from);
  issue.ScopeReason = "schemaSnapshot";
  issue.ActualValue = from;
  issue.Confidence = "high";
  return {issue};
}

// One resource can give several findings, one for each matching reference. The severity passed in
// applies to the primary dataset, the general references and the linkage targets; source fields
// set their own.
std::vector<lintIssue> datasetIssuesForSet(const lintContext& ctx, const lintScope& scope, const std::string& severity,
                                           const std::string& from, const std::string& to) {
  std::vector<lintIssue> out;
  for (const auto& [id, reason] : scope) {
    const lintResource* r = ctx.find(id);
    if (r == nullptr) continue;  // a linkage target outside the project
    if (r->PrimaryDsID == from) {
      bool selector = r->Kind == kLintKindSelector;
      out.push_back(resourceIssue(
          *r, severity, selector ? "DATASET_SELECTOR_SOURCE_OLD_DS" : "DATASET_CARD_OLD_DS", "card.dsId",
          selector ? sprintf("%s selector source still uses old dataset %s", r->ID, from)
                   : sprintf("%s still binds old dataset %s", r->ID, from),
          kSwitchSuggestion, reason, from, to));
    }
    for (const lintValueRef& ref : r->DsRefs) {
      // Skipping the paths with a code of their own avoids double reports: an old ID at card.dsId
      // is left to the primary dataset check above.
      if (ref.Value != from || datasetRefHasSpecificIssue(ref.Path)) continue;
      out.push_back(resourceIssue(*r, severity, "DATASET_OLD_DS_REF", ref.Path,
                                  sprintf("%s still references old dataset %s at %s", r->ID, from, ref.Path),
                                  "confirm whether this dsId should also switch to the new dataset", reason, from,
                                  to));
    }
    for (const lintTargetRef& target : r->TargetRefs) {
      if (target.DsID != from) continue;
      lintIssue issue = resourceIssue(
          *r, severity, "DATASET_SELECTOR_TARGET_OLD_DS", target.Path,
          sprintf("%s targetFields -> %s still uses old dataset %s", r->ID, target.CardID, from),
          "confirm whether the linked target should switch to the new dataset", reason, from, to);
      issue.Edge = r->ID + "->" + target.CardID;
      out.push_back(std::move(issue));
    }
    for (const lintValueRef& ref : r->SourceFieldRefs) {
      if (ref.Value != from) continue;
      // Severity stays medium even for the changed set, and confidence is lowered as well, because
      // a sourceField can keep the old ID after targetFields have moved to the new dataset.
      lintIssue issue = resourceIssue(
          *r, std::string(kSeverityMedium), "DATASET_SELECTOR_SOURCEFIELD_OLD_DS", ref.Path,
          sprintf("%s sourceField keeps old dataset %s; targetFields may already use the new dataset", r->ID, from),
          "treat this as possible residual metadata; verify targetFields before judging deletion safety", reason,
          from, to);
      issue.Confidence = "medium";
      out.push_back(std::move(issue));
    }
    // Asked for whether or not an old reference was found, since an unreadable text can hide one.
    for (lintIssue& issue : unreadableTextIssues(*r, reason, {"card.meta", "card.settings", "card.dsInfo"})) {
      out.push_back(std::move(issue));
    }
  }
  return out;
}

Result<lintScopes> datasetScope(const lintContext& ctx, const lintOptions& options) {
  lintScopes scopes;
  // Full mode needs no ID lists and gives no error even for an empty project. Neighbours stay
  // empty, as every resource is already in the changed set.
  if (options.mode == kLintModeFull) {
    for (const std::string& id : ctx.resourceOrder) scopes.changed.emplace(id, std::string(kReasonChanged));
    return scopes;
  }
  const bool linked = options.mode == kLintModeLinked;
  scopes.changed = linked ? idsWithReason(kReasonChanged, {&options.changedCards, &options.changedSelectors})
                          : idsWithReason(kReasonChanged, {&options.cards, &options.selectors});
  if (scopes.changed.empty()) {
    return Error::New(linked ? "linked mode requires --changed-cards or --changed-selectors"
                             : "selected mode requires --cards or --selectors");
  }
  // An unknown ID has to stop the run here: datasetIssuesForSet silently skips IDs it cannot find,
  // so a mistyped one would look like a finished switch.
  if (Error e = validateResourceIDs(ctx, scopes.changed)) return e;
  if (linked) scopes.neighbors = oneHopNeighbors(ctx, scopes.changed);
  return scopes;
}

Result<lintReport> datasetSwitchReport(const lintContext& ctx, const lintOptions& options) {
  auto scopes = datasetScope(ctx, options);
  if (!scopes) return scopes.error();
  std::vector<lintIssue> issues = datasetSchemaIssues(ctx, options.from);
  for (lintIssue& issue :
       datasetIssuesForSet(ctx, scopes->changed, std::string(kSeverityHigh), options.from, options.to)) {
    issues.push_back(std::move(issue));
  }
  // Outside linked mode the neighbour set is empty and this loop adds nothing.
  for (lintIssue& issue :
       datasetIssuesForSet(ctx, scopes->neighbors, std::string(kSeverityMedium), options.from, options.to)) {
    issues.push_back(std::move(issue));
  }
  return finalizeLintReport(std::move(issues));
}

}  // namespace tv::refcheck
