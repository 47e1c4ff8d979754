// How code below the commands writes a snapshot script into a project
// (schema.js, metrics.js, dynamic-parameters.js, theme-colors.js) when it
// writes one on its own: a checkout's snapshots, the theme-colour snapshot
// a build makes when it is missing. It hands the write to the measured road
// the command gives it, which builds the project as it will be with the new
// file within the memory bound and writes the file only when that build
// passes; otherwise the write is refused and nothing is written.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/error.h"
#include "base/piece_writer.h"

namespace tv::snapshots {

struct MeasuredSnapshotWrite {
  std::string dir;   // the project directory ("." when empty)
  std::string name;  // the snapshot's file name
  // The new text, handed on piece by piece.
  PieceWriter text;
  // Lets go of what the text is made from once it stands in the measured
  // project, so that the command holds as little as it can while its build
  // runs; may be empty.
  std::function<void()> letGo;
  // What a refusal names first: "theme-colors.js would define 3 theme
  // color(s) of 18 colors in all".
  std::string subject;
  // Where the project's other snapshots are read from instead of `dir`
  // (the files a checkout has staged): file name -> path, an empty path for
  // one the project will not hold. Those not named are read from `dir`.
  std::map<std::string, std::string> others;
  // Puts the measured text (`measured` hands it on) into place; the path
  // written.
  std::function<Result<std::string>(const PieceWriter& measured)> place;
};

// The measured road as the command hands it down; the path written.
using MeasuredSnapshotWriter = std::function<Result<std::string>(const MeasuredSnapshotWrite& write)>;

}  // namespace tv::snapshots
