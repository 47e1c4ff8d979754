// The dataset reference checks: the listing of every place that names a
// dataset (check-dataset-usage) and the report of what still names the old
// dataset of a switch (check-dataset-switch).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "refcheck/context.h"
#include "refcheck/report.h"

namespace tv::refcheck {

// One row of the listing: a resource (or a dataset of schema.js, whose
// resource ID is its dsId) and one dataset reference.
struct lintOccurrence {
  std::string ResourceID;
  std::string ResourceName;
  std::string ResourceType;  // "card", "selector", "metricCard" or "schema"
  std::string Path;
  std::string Value;

  json::Value toJSON() const;
};

// One line of the listing's text form: the rows of one dsId that share
// resource type, resource ID and label.
struct compactUsageItem {
  std::string ResourceType;
  std::string Label;
  std::vector<std::string> Paths;  // sorted
};

// The rows for the dsId `ds` (trimmed), or for every dsId when it is blank,
// sorted by value, resource type, resource ID and path.
std::vector<lintOccurrence> datasetUsage(const lintContext& ctx, const std::string& ds);

// The JSON form: the list of rows, or null when there is none.
json::Value datasetUsageJSON(const std::vector<lintOccurrence>& rows);

// The text form: per dsId a "%s refs %d" line and one line per item.
void printDatasetUsage(const std::vector<lintOccurrence>& rows, const std::string& ds, std::ostream& out);

std::vector<compactUsageItem> compactUsageItems(const std::vector<lintOccurrence>& rows);
std::string compactUsagePathSummary(const std::vector<std::string>& paths);

// One "⚠ " line on `err` for each payload text the listing could not read,
// since the datasets it names are missing from the listing.
void warnUnreadableTexts(const lintContext& ctx, std::ostream& err);

// The dataset switch from options.from to options.to (options hydrated).
// Errors: those of the scope ("selected mode requires --cards or
// --selectors", "linked mode requires --changed-cards or
// --changed-selectors", "resource %s was not found in generated payload").
Result<lintReport> datasetSwitchReport(const lintContext& ctx, const lintOptions& options);

// The changed set and (linked mode) the neighbour set.
Result<lintScopes> datasetScope(const lintContext& ctx, const lintOptions& options);

std::vector<lintIssue> datasetSchemaIssues(const lintContext& ctx, const std::string& from);
std::vector<lintIssue> datasetIssuesForSet(const lintContext& ctx, const lintScope& scope, const std::string& severity,
                                           const std::string& from, const std::string& to);
// Whether a reference at this path is reported by a more specific code.
bool datasetRefHasSpecificIssue(const std::string& path);

}  // namespace tv::refcheck
