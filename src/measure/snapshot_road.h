// The one road by which a command writes a snapshot script into a project
// (schema.js, metrics.js, dynamic-parameters.js, theme-colors.js). The
// project as it will be with the new file is built first, in a measured
// project of its own: the snapshots the project holds already are copied
// beside the new one, and cards use the last item of each (a card on the
// last column of every dataset, a metric chart on the last dimension of
// every metric, a card in the last theme colour, a calculated field of the
// last global parameter). The file is written only when that build passes
// within its bound; otherwise the command is refused, naming the new
// snapshot and the ones beside it, and nothing is written.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/piece_writer.h"
#include "measure/build_measure.h"
#include "snapshots/measured_write.h"

namespace tv::measure {

// The snapshot scripts of a project, in the order its build runs them.
inline constexpr std::string_view kSnapshotNames[] = {"schema.js", "metrics.js", "dynamic-parameters.js",
                                                      "theme-colors.js"};

// A snapshot write as code below the commands hands it on, with the
// program whose build is measured; the name is one of kSnapshotNames.
struct SnapshotWrite : snapshots::MeasuredSnapshotWrite {
  ToolProgram tool;
};

// Measures the project as it will be and writes the snapshot through
// `place`; the path written. Refused, with nothing written: "<subject> whose
// build[ with the project's <snapshots>], with the cards that use them,
// took more than ... / fails: ...; nothing was written" (the wording of
// snapshotBuildRefusal), a snapshot of the project that cannot be read
// ("measure the build: read <path>: ..."), and the errors of `text`.
Result<std::string> writeMeasuredSnapshot(const SnapshotWrite& write);

// The same road as code below the commands takes it, measured by `tool`.
snapshots::MeasuredSnapshotWriter measuredSnapshotWriter(ToolProgram tool);

}  // namespace tv::measure
