// What a build of a snapshot takes, measured by running one: the commands
// that write a snapshot script build a small project of it with this very
// program (`pack`, as a child process: it does all a `preview` does and
// holds the package besides) before they write anything, and refuse the
// snapshot when that build fails or passes its share of the memory bound.
//
// The bound a user meets is what the command and its children hold at
// once: 512 MB. The build may take what the command leaves of it when the
// build starts, at most kMaxSnapshotBuildBytes, and holds that bound itself
// (it is told it at its start and stops past it), with a time limit of its
// own, and ends when the command ends, however the command ends. Meanwhile
// the command adds up the resident memory of itself, the build and whatever
// the build started, and stops the build once the sum passes the bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/piece_writer.h"
#include "base/files/run_folder.h"
#include "bridge/child/program.h"

namespace tv::measure {

// The bound of the command and its children together.
inline constexpr size_t kMemoryBoundBytes = 512'000'000;
// The most a build of a snapshot with one card on each of its datasets may
// take: what is left of the bound is the rest of the project's.
inline constexpr size_t kMaxSnapshotBuildBytes = size_t(400) << 20;

// The program whose build is measured: this one, held open from the start
// (child::runningProgram() in the wiring; a test gives the built binary).
using ToolProgram = std::shared_ptr<const child::Program>;

struct BuildMeasure {
  enum class End {
    Built,              // the build went through within its bounds
    Failed,             // the build failed on the project: `failure` says why
    PastOwnBound,       // the build passed `boundBytes` and stopped there
    PastSharedBound,    // the command and the build together passed kMemoryBoundBytes
    PastTimeLimit,      // the build ran past `timeLimit` and was ended
    PastAddressLimit,   // the address space the command runs under (ulimit -v) stopped it: `failure` says how
  };
  End end = End::Built;
  std::string failure;  // the build's own error when Failed, how it ended when PastAddressLimit
  size_t peakBytes = 0;      // the build's peak resident memory, as last read
  size_t togetherBytes = 0;  // the most the command and the build held at once, as read
  size_t commandBytes = 0;   // what the command held when the build started
  size_t boundBytes = 0;     // the build's own bound
  size_t capBytes = 0;       // the most the build's bound may be
  size_t addressLimitBytes = 0;  // the address space the command runs under (ulimit -v), 0: none
  std::chrono::seconds timeLimit{0};
  bool refused() const { return end != End::Built; }
};

// A project to measure, in a temporary run folder removed with it.
class MeasuredProject {
 public:
  // Checks the settings the build reads (a bad one is refused in its own
  // words) and makes the folder in the temporary folder (TMPDIR).
  static Result<std::unique_ptr<MeasuredProject>> make(ToolProgram tool);
  ~MeasuredProject();
  MeasuredProject(const MeasuredProject&) = delete;
  MeasuredProject& operator=(const MeasuredProject&) = delete;

  // Writes a file of the project, whole or piece by piece as `write`
  // hands it on (its error is returned).
  Error write(const std::string& name, std::string_view text);
  Error write(const std::string& name, const PieceWriter& writer);
  // Hands a file of the project to `sink` piece by piece.
  Error read(const std::string& name, const PieceSink& sink) const;

  // Builds and packs the project with `pack`, the build's own bound being
  // what the command leaves of kMemoryBoundBytes, at most `capBytes`. An
  // error when the build could not be run or was ended by something other
  // than the project: it could not start, a signal ended it, or it could
  // not read or write its files in the temporary folder.
  Result<BuildMeasure> build(size_t capBytes) const;

 private:
  MeasuredProject() = default;
  ToolProgram tool_;
  std::unique_ptr<files::RunFolder> folder_;
  std::string dir_;
  std::chrono::seconds timeLimit_{0};
};

// The refusal of a snapshot whose measured build was refused: "<subject>
// took more than the <n> MiB a build may take for them within the 512 MB
// bound; nothing was written" (with ", beside the <m> MiB the command
// holds" before "within" when the command left the build less than its
// cap), "<subject> took, with the <m> MiB the command holds, more than the
// 512 MB bound; nothing was written", "<subject> ran past the <s> seconds a
// build may take; nothing was written", "<subject> could not run within
// the <k> KiB of address space the command runs under (ulimit -v <k>):
// <how it ended>; nothing was written", or "<subject> fails: <the build's
// error>; nothing was written".
Error snapshotBuildRefusal(const std::string& subject, const BuildMeasure& measure);

}  // namespace tv::measure
