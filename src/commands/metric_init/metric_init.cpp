// The metric-init command's run and the escaping of metric IDs in request
// paths: each ID is one path segment, percent-encoded ("a/b c" is asked for
// as a%2Fb%20c). Only what escaping cannot make one segment naming a metric
// is refused: an empty ID, "." and "..".
#include "commands/metric_init/metric_init.h"

#include <ostream>
#include <utility>

#include "base/format.h"
#include "base/strutil.h"
#include "commands/common/generated_file.h"
#include "runtime/project_lock.h"
#include "measure/snapshot_road.h"
#include "scripttext/script_text.h"
#include "snapshots/metrics.h"

namespace tv::commands {

using snapshots::metricDefinition;

Error RunMetricInit(const MetricInitOptions& opts, const MetricInitDeps& deps) {
  const std::vector<std::string>& metricIds = opts.metricIds;
  for (const auto& id : metricIds) {
    if (id.empty() || id == "." || id == "..") {
      return errorf("metric ID %q 不能用作请求路径的一段：转义后它仍不是一个指标的路径段", id);
    }
  }
  Result<files::DirLock> lock = runtime::lockProjectForWriting(opts.dir, deps.io.err);
  if (!lock) return lock.error();
  // A metrics.js that stays is refused before the server is asked anything.
  Result<GeneratedFileTarget> target = checkGeneratedFile(opts.dir, opts.force, deps.io.err, "metrics.js", "");
  if (!target) return target.error();

  Result<std::shared_ptr<const clifetch::BatchDoer>> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());

  std::vector<clifetch::BatchRequest> requests;
  requests.reserve(metricIds.size());
  for (const auto& id : metricIds) {
    clifetch::BatchRequest req;
    req.Method = "GET";
    req.Path = "/api/metric-platform/metrics/" + pathEscapeSegment(id);
    requests.push_back(std::move(req));
  }
  Result<std::vector<clifetch::BatchResult>> results = (*client)->DoBatch(requests, true);
  if (!results) return errorf("fetch metrics: %w", results.error());

  // Each answer is kept as read and made into its definition again
  // whenever the text is written: a definition's tree is larger than its
  // text, so only one is held at a time, and metrics.js itself is never
  // held whole.
  std::vector<std::string> bodies;
  std::vector<std::string> named;
  for (size_t i = 0; i < metricIds.size() && i < results->size(); ++i) {
    clifetch::BatchResult& res = (*results)[i];
    if (res.Err) return errorf("fetch metric %s: %w", metricIds[i], res.Err);
    Result<metricDefinition> def = snapshots::parseMetricDefinitionResponse(metricIds[i], res.Body);
    if (!def) return errorf("fetch metric %s: %w", metricIds[i], def.error());
    deps.io.err << sprintf("Fetched metric %s: %s\n", strutil::escapeControls(def->ID),
                           strutil::escapeControls(def->Name));
    if (def->Undefined) {
      deps.io.err << sprintf("⚠ metric %s: the server gave no definition; metrics.js names it by its ID only\n",
                             strutil::escapeControls(metricIds[i]));
    }
    named.push_back(
        sprintf("%s: %d applicable dimensions", strutil::escapeControls(def->ID), std::as_const(def->ApplicableDims).asArray().size()));
    bodies.push_back(std::move(res.Body));
  }
  results->clear();
  const size_t count = bodies.size();
  const snapshots::MetricSource definition = [&](size_t i) {
    return snapshots::parseMetricDefinitionResponse(metricIds[i], bodies[i]);
  };

  Result<scripttext::ScriptForm> form =
      scripttext::compilableSnapshotForm("metrics.js", [&](scripttext::ScriptSplit split, const PieceSink& sink) {
        return snapshots::writeMetricsJS(count, definition, split, sink);
      });
  if (!form) return form.error();
  // Refused, naming its metrics, when the project's build with it fails or
  // takes more than its share of the bound. The text goes straight into the
  // project the build measures, what was measured is what is written, and
  // the answers are let go before the build runs.
  measure::SnapshotWrite snapshot;
  snapshot.tool = deps.tool;
  snapshot.dir = opts.dir;
  snapshot.name = "metrics.js";
  snapshot.text = [&](const PieceSink& sink) { return snapshots::writeMetricsJS(count, definition, form->split, sink); };
  snapshot.letGo = [&] { std::vector<std::string>().swap(bodies); };
  snapshot.subject = sprintf("metrics.js would define metrics (%s)", strutil::join(named, ", "));
  snapshot.place = [&](const PieceWriter& measured) { return writeGeneratedFile(*target, deps.io.err, measured); };
  Result<std::string> written = measure::writeMeasuredSnapshot(snapshot);
  if (!written) return written.error();

  deps.io.err << sprintf("Generated %s (%d metric(s))\n", strutil::escapeControls(*written), count);
  return Error();
}

}  // namespace tv::commands
