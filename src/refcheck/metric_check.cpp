// The metric switch report.
#include "refcheck/metric_check.h"

#include <utility>

#include "base/format.h"
#include "base/unicode.h"

namespace tv::refcheck {

namespace {

// Checks a switch from one metric to another in two places: the metrics.js snapshots and the
// metric cards. The scope is resolved first, so a bad selection ends with an error before findings
// are collected. Snapshot findings are then gathered ahead of those for the changed and the
// neighbouring cards, and finalizeLintReport receives them all. Metric IDs in the options widen
// the scope through the cards that reference them, which is separate from the later comparison
// with the old metric.
constexpr const char* kMetricInitSuggestion =
    "run tarnvue metric-init for the new metric before switching metric charts";

// These findings belong to no card, so the resource ID and name stay unset. Callers add the
// suggestion and the actual or expected value that fits their case.
lintIssue snapshotIssue(std::string_view severity, std::string code, std::string path, std::string message) {
  lintIssue issue;
  issue.Severity = std::string(severity);
  issue.Code = std::move(code);
  issue.Path = std::move(path);
  issue.Message = std::move(message);
  issue.ScopeReason = "metricSnapshot";
  issue.Confidence = "high";
  return issue;
}

// When several snapshots declare the metric, the one with the lowest path wins, as the context
// keeps them sorted. The pointer leads into ctx and must not outlive it.
const lintMetricSnapshot* firstSnapshotWith(const lintContext& ctx, const std::string& id) {
  for (const lintMetricSnapshot& s : ctx.metricSnapshots) {
    if (s.IDs.count(id) != 0) return &s;
  }
  return nullptr;
}

// The IDs of the lists, trimmed, blank ones skipped, then the metric charts
// of each metric ID.
lintScope changedSet(const lintContext& ctx, const std::vector<std::string>& cards,
                     const std::vector<std::string>& metrics) {
  lintScope scope = idsWithReason(kReasonChanged, {&cards});
  for (const std::string& metricID : metrics) {
    // A metric that no metric card references adds nothing and raises no error here; if the scope
    // ends up empty, metricScope rejects the selection.
    for (const std::string& id : metricCardIDsByMetric(ctx, metricID)) scope.emplace(id, std::string(kReasonChanged));
  }
  return scope;
}

}  // namespace

std::vector<std::string> metricCardIDsByMetric(const lintContext& ctx, const std::string& metricID) {
  const std::string wanted(unicode::trimSpace(metricID));
  std::vector<std::string> out;
  // A blank ID matches nothing, unlike in datasetUsage, where a blank argument means every
  // dataset.
  if (wanted.empty()) return out;
  for (const std::string& id : ctx.resourceOrder) {
    const lintResource* r = ctx.find(id);
    if (r == nullptr || r->Kind != kLintKindMetricCard) continue;
    for (const lintValueRef& ref : r->MetricRefs) {
      if (ref.Value == wanted) {
        out.push_back(r->ID);
        // One match is enough: a card that names the metric in three places must still be returned
        // once.
        break;
      }
    }
  }
  return out;
}

std::vector<lintIssue> metricIssuesForSet(const lintContext& ctx, const lintScope& scope, const std::string& severity,
                                          const std::string& from, const std::string& to) {
  std::vector<lintIssue> out;
  for (const auto& [id, reason] : scope) {
    const lintResource* r = ctx.find(id);
    // Other kinds are passed over even when their ID was listed explicitly, so a selected plain
    // card or selector gives no finding here.
    if (r == nullptr || r->Kind != kLintKindMetricCard) continue;
    for (const lintValueRef& ref : r->MetricRefs) {
      if (ref.Value != from) continue;
      lintIssue issue;
      issue.Severity = severity;
      issue.Code = "METRIC_CARD_OLD_METRIC";
      issue.ResourceID = r->ID;
      issue.ResourceName = r->Name;
      issue.Path = ref.Path;
      issue.Message = sprintf("%s still references old metric %s", r->ID, from);
      issue.Suggestion = "confirm whether this metric chart should switch to the new metric";
      issue.ScopeReason = reason;
      issue.ActualValue = from;
      issue.ExpectedValue = to;
      issue.Confidence = "high";
      out.push_back(std::move(issue));
      // Only the first matching reference is reported, so a card gives at most one finding of this
      // code, and its path need not be the only place to change.
      break;
    }
    // Runs after the search whatever its outcome, so a card can give both an old-metric finding
    // and unreadable-text ones. Unlike the dataset check, the list leaves out card.settings.
    for (lintIssue& issue : unreadableTextIssues(*r, reason, {"card.meta", "card.dsInfo"})) {
      out.push_back(std::move(issue));
    }
  }
  return out;
}

std::vector<lintIssue> metricSnapshotIssues(const lintContext& ctx, const std::string& from, const std::string& to) {
  std::vector<lintIssue> out;
  // With no snapshot at all, this single finding replaces the two lookups below, which could only
  // report the new metric as missing a second time.
  if (ctx.metricSnapshots.empty()) {
    lintIssue issue = snapshotIssue(kSeverityHigh, "METRIC_SNAPSHOT_NOT_FOUND", "metrics.js",
                                    "no metrics.js found for metric check");
    issue.Suggestion = kMetricInitSuggestion;
    issue.ExpectedValue = to;
    out.push_back(std::move(issue));
    return out;
  }
  if (const lintMetricSnapshot* s = firstSnapshotWith(ctx, to)) {
    lintIssue issue =
        snapshotIssue(kSeverityInfo, "METRIC_SNAPSHOT_HAS_NEW", s->Path, sprintf("metrics.js contains %s", to));
    issue.ActualValue = to;
    out.push_back(std::move(issue));
  } else {
    // A lone snapshot can be named by its path; with several, no single one is the place where the
    // metric is missing, so the plain file name is used.
    std::string path = ctx.metricSnapshots.size() == 1 ? ctx.metricSnapshots[0].Path : "metrics.js";
    lintIssue issue = snapshotIssue(kSeverityHigh, "METRIC_SNAPSHOT_MISSING_NEW", std::move(path),
                                    sprintf("metrics.js does not contain new metric %s", to));
    issue.Suggestion = kMetricInitSuggestion;
    issue.ExpectedValue = to;
    out.push_back(std::move(issue));
  }
  // Independent of the lookup above: when both metrics are declared, the result is two
  // informational findings.
  if (const lintMetricSnapshot* s = firstSnapshotWith(ctx, from)) {
    lintIssue issue = snapshotIssue(kSeverityInfo, "METRIC_SNAPSHOT_HAS_OLD", s->Path,
                                    sprintf("metrics.js still contains %s", from));
    issue.ActualValue = from;
    issue.Confidence = "medium";
    out.push_back(std::move(issue));
  }
  return out;
}

Result<lintScopes> metricScope(const lintContext& ctx, const lintOptions& options) {
  lintScopes scopes;
  // Only metric cards enter the scope, so a project without one gives an empty scope and no error,
  // unlike an empty selection in the other modes.
  if (options.mode == kLintModeFull) {
    for (const std::string& id : ctx.resourceOrder) {
      const lintResource* r = ctx.find(id);
      if (r != nullptr && r->Kind == kLintKindMetricCard) scopes.changed.emplace(id, std::string(kReasonChanged));
    }
    return scopes;
  }
  const bool linked = options.mode == kLintModeLinked;
  scopes.changed = linked ? changedSet(ctx, options.changedCards, options.changedMetrics)
                          : changedSet(ctx, options.cards, options.metrics);
  if (scopes.changed.empty()) {
    return Error::New(linked ? "linked mode requires --changed-cards or --changed-metrics"
                             : "selected mode requires --cards or --metrics");
  }
  // This matters for the IDs listed as cards; those found through a metric come from the context
  // itself.
  if (Error e = validateResourceIDs(ctx, scopes.changed)) return e;
  if (linked) scopes.neighbors = oneHopNeighbors(ctx, scopes.changed);
  return scopes;
}

Result<lintReport> metricSwitchReport(const lintContext& ctx, const lintOptions& options) {
  auto scopes = metricScope(ctx, options);
  if (!scopes) return scopes.error();
  std::vector<lintIssue> issues = metricSnapshotIssues(ctx, options.from, options.to);
  for (lintIssue& issue :
       metricIssuesForSet(ctx, scopes->changed, std::string(kSeverityHigh), options.from, options.to)) {
    issues.push_back(std::move(issue));
  }
  // Neighbours get the same comparison at medium severity; the set is filled in linked mode only.
  for (lintIssue& issue :
       metricIssuesForSet(ctx, scopes->neighbors, std::string(kSeverityMedium), options.from, options.to)) {
    issues.push_back(std::move(issue));
  }
  return finalizeLintReport(std::move(issues));
}

}  // namespace tv::refcheck
