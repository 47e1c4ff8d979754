// The metric switch check (check-metric-switch): which metric charts still
// reference the old metric, and whether the project's metrics.js snapshots
// declare the new metric and still declare the old one.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "refcheck/context.h"
#include "refcheck/report.h"

namespace tv::refcheck {

// The metric switch from options.from to options.to (options hydrated).
// Errors: those of the scope ("selected mode requires --cards or
// --metrics", "linked mode requires --changed-cards or --changed-metrics",
// "resource %s was not found in generated payload").
Result<lintReport> metricSwitchReport(const lintContext& ctx, const lintOptions& options);

Result<lintScopes> metricScope(const lintContext& ctx, const lintOptions& options);

// The metric charts (in resource order) with a metric reference holding the
// trimmed ID; none for a blank ID.
std::vector<std::string> metricCardIDsByMetric(const lintContext& ctx, const std::string& metricID);

// At most one issue per metric chart of the scope: its first reference
// holding the old metric.
std::vector<lintIssue> metricIssuesForSet(const lintContext& ctx, const lintScope& scope, const std::string& severity,
                                          const std::string& from, const std::string& to);

// The issues about the metrics.js snapshots.
std::vector<lintIssue> metricSnapshotIssues(const lintContext& ctx, const std::string& from, const std::string& to);

}  // namespace tv::refcheck
