// The metric-init command's run: reads metric definitions from the server's
// metric platform in one batch and writes the project's metrics.js snapshot.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/strutil.h"
#include "measure/build_measure.h"
#include "commands/common/client.h"
#include "commands/common/streams.h"

namespace tv::commands {

struct MetricInitOptions {
  std::vector<std::string> metricIds;  // positional, at least one
  std::string dir;                     // --dir; empty: the current directory
  bool force = false;                  // --force
};

struct MetricInitDeps {
  ClientFactory<clifetch::BatchDoer> newClient;
  Streams io;
  measure::ToolProgram tool;  // the program whose build of metrics.js is measured
};

// Reads the metrics in one batch that stops at the first failure (progress
// on err) and writes <dir>/metrics.js; the IDs are checked before a client
// is made.
Error RunMetricInit(const MetricInitOptions& opts, const MetricInitDeps& deps);

// A text escaped as one segment of a request path.
using strutil::pathEscapeSegment;

}  // namespace tv::commands
