// The diff run.
#include "commands/diff/diff.h"

#include <ostream>

#include "base/files/standard_output.h"
#include "changes/change_summary.h"
#include "commands/common/project_dir.h"
#include "package/build_run.h"

namespace tv::commands {

// Runs the build's local half, then compares its converted payloads with the checkout bases and
// prints the result. Each step returns early on error, and the document is written only after the
// summary succeeded, so standard output never carries a partial summary from a failed step.
Error RunDiff(const DiffOptions& opts, const LocalBuildDeps& deps) {
  Result<std::string> dir = resolveProjectDir(opts.args, opts.dir);
  if (!dir) return dir.error();
  Result<LocalBuild> build = runLocalBuild(*dir, ThemeLogLine::UnlessFallback, deps, true);
  if (!build) return build.error();
  const convert::ConvertedResults& converted = build->Converted;
  if (Error e = package::checkIDAssignments(converted.IDAssignments, deps.io.err)) return e;
  auto summary =
      changes::buildChangeSummary(*build->Results, converted.CardPayloads, converted.PagePayloads, build->Config);
  if (!summary) return summary.error();
  std::ostream& out = deps.io.out;
  out << changes::changeSummaryDocument(*summary);
  // Stream writes do not throw by default, so a failed write is turned into the command's error
  // here.
  return files::outputFailure(out);
}

}  // namespace tv::commands
