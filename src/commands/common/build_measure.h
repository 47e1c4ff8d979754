// What a build of a snapshot takes, measured by running one: the commands
// that write a snapshot script (init, metric-init) build a small project of
// it with this very binary (`pack`, as a child process: it does all a
// `preview` does and holds the package besides) before they write
// anything, and refuse the snapshot when that build fails or passes its
// share of the memory bound. The child's memory is the kernel's count of
// its resident pages (the peak GNU time reports), so the interpreter, its
// allocator and everything a build does with the text are counted as they
// are, for every shape of snapshot.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/piece_writer.h"
#include "base/files/run_folder.h"

namespace tv::commands {

// The most a build of a snapshot with one card on each of its datasets may
// take: what is left of the 512 MB bound is the rest of the project's.
inline constexpr size_t kMaxSnapshotBuildBytes = size_t(400) << 20;

struct BuildMeasure {
  size_t peakBytes = 0;  // the build's peak resident memory (when stopped: what it had reached)
  bool pastBound = false;  // the build passed the bound and was stopped there
  std::string failure;     // the build's own error when it failed ("" when it passed)
};

// A project to measure, in a temporary run folder removed with it.
class MeasuredProject {
 public:
  static Result<std::unique_ptr<MeasuredProject>> make();
  ~MeasuredProject();
  MeasuredProject(const MeasuredProject&) = delete;
  MeasuredProject& operator=(const MeasuredProject&) = delete;

  // Writes a file of the project, whole or piece by piece as `write`
  // hands it on (its error is returned).
  Error write(const std::string& name, std::string_view text);
  Error write(const std::string& name, const PieceWriter& writer);
  // Hands a file of the project to `sink` piece by piece.
  Error read(const std::string& name, const PieceSink& sink) const;

  // Builds and packs the project with `pack`, stopping it as soon as it holds
  // more than `boundBytes`. An error only when the build could not be run
  // at all.
  Result<BuildMeasure> build(size_t boundBytes) const;

 private:
  MeasuredProject() = default;
  std::unique_ptr<files::RunFolder> folder_;
  std::string dir_;
};

// The refusal of a snapshot whose measured build failed or passed the
// bound: "<subject> took more than the <n> MiB a build may take for them
// within the 512 MB bound; nothing was written", or "<subject> fails:
// <the build's error>; nothing was written".
Error snapshotBuildRefusal(const std::string& subject, const BuildMeasure& measure, size_t boundBytes);

}  // namespace tv::commands
