// The reference checks' runs.
#include "commands/check/check.h"

#include <ostream>

#include "checkout/dataset_check.h"
#include "checkout/lint_context.h"
#include "checkout/metric_check.h"

namespace tv::commands {

namespace {

Result<checkout::lintContext> buildContext(const std::string& dir, const LocalBuildDeps& deps) {
  return checkout::buildLintContext(dir, checkout::lintBuildDeps{deps.newClient, &deps.io.err});
}

using SwitchReport = Result<checkout::lintReport> (*)(const checkout::lintContext&, const checkout::lintOptions&);

Error runSwitchCheck(checkout::lintOptions& opts, const LocalBuildDeps& deps, SwitchReport check) {
  if (Error e = checkout::hydrateLintOptions(opts)) return e;
  auto ctx = buildContext(opts.dir, deps);
  if (!ctx) return ctx.error();
  auto report = check(*ctx, opts);
  if (!report) return report.error();
  return checkout::writeLintReport(*report, opts, deps.io.out);
}

}  // namespace

Error RunCheckDatasetUsage(const CheckDatasetUsageOptions& opts, const LocalBuildDeps& deps) {
  auto ctx = buildContext(opts.dir, deps);
  if (!ctx) return ctx.error();
  std::vector<checkout::lintOccurrence> rows = checkout::datasetUsage(*ctx, opts.ds);
  checkout::warnUnreadableTexts(*ctx, deps.io.err);
  if (opts.format == "json") {
    checkout::writeLintJSON(deps.io.out, checkout::datasetUsageJSON(rows));
  } else {
    checkout::printDatasetUsage(rows, opts.ds, deps.io.out);
  }
  return Error();
}

Error RunCheckDatasetSwitch(checkout::lintOptions opts, const LocalBuildDeps& deps) {
  return runSwitchCheck(opts, deps, checkout::datasetSwitchReport);
}

Error RunCheckMetricSwitch(checkout::lintOptions opts, const LocalBuildDeps& deps) {
  return runSwitchCheck(opts, deps, checkout::metricSwitchReport);
}

}  // namespace tv::commands
