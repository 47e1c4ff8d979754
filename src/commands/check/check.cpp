// The reference checks' runs.
#include "commands/check/check.h"

#include <ostream>

#include "commands/common/project_temps.h"
#include "refcheck/dataset_check.h"
#include "refcheck/context.h"
#include "refcheck/metric_check.h"

namespace tv::commands {

namespace {

// The checks build the project as preview does, writing into it as it
// does (theme-colors.js, the theme cache): what stopped runs left goes
// first.
Result<refcheck::lintContext> buildContext(const std::string& dir, const LocalBuildDeps& deps) {
  // Must come before the build, which writes into the same folder; its messages go to standard
  // error, away from the report.
  sweepProjectTemps(dir, deps.io.err);
  return refcheck::buildLintContext(dir, refcheck::lintBuildDeps{deps.newClient, &deps.io.err, deps.writeSnapshot});
}

using SwitchReport = Result<refcheck::lintReport> (*)(const refcheck::lintContext&, const refcheck::lintOptions&);

// The shared run of both switch checks, which differ only in the `check` function passed in. The
// same opts object goes through every step, so what hydrateLintOptions changes in it reaches the
// build, the check and the report.
Error runSwitchCheck(refcheck::lintOptions& opts, const LocalBuildDeps& deps, SwitchReport check) {
  // Rejected options return here, before the sweep or the build touches the project.
  if (Error e = refcheck::hydrateLintOptions(opts)) return e;
  auto ctx = buildContext(opts.dir, deps);
  if (!ctx) return ctx.error();
  auto report = check(*ctx, opts);
  if (!report) return report.error();
  // The writer's error is the result of the run, which is how --strict can fail after the report
  // is out.
  return refcheck::writeLintReport(*report, opts, deps.io.out);
}

}  // namespace

Error RunCheckDatasetUsage(const CheckDatasetUsageOptions& opts, const LocalBuildDeps& deps) {
  auto ctx = buildContext(opts.dir, deps);
  if (!ctx) return ctx.error();
  std::vector<refcheck::lintOccurrence> rows = refcheck::datasetUsage(*ctx, opts.ds);
  // Warnings go to standard error, so JSON on standard output stays parseable.
  refcheck::warnUnreadableTexts(*ctx, deps.io.err);
  // Any other value, such as "JSON" or "yaml", gets the text listing and no error.
  if (opts.format == "json") {
    refcheck::writeLintJSON(deps.io.out, refcheck::datasetUsageJSON(rows));
  } else {
    refcheck::printDatasetUsage(rows, opts.ds, deps.io.out);
  }
  return Error();
}

// Taken by value: runSwitchCheck may change the options without touching the caller's.
Error RunCheckDatasetSwitch(refcheck::lintOptions opts, const LocalBuildDeps& deps) {
  return runSwitchCheck(opts, deps, refcheck::datasetSwitchReport);
}

Error RunCheckMetricSwitch(refcheck::lintOptions opts, const LocalBuildDeps& deps) {
  return runSwitchCheck(opts, deps, refcheck::metricSwitchReport);
}

}  // namespace tv::commands
