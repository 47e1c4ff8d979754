// The temporary files that runs stopped before their rename left in a
// project: the project folder and each folder of it that a run writes into.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tv::runtime {

// The folders of a project, besides the project folder itself, that hold
// files the tool replaces through a temporary file beside them: the theme
// cache (themes/, theme/cache.h) and the folders a checkout moves into the
// project whole (templates/, .tarnvue/, charts/).
inline constexpr std::array<std::string_view, 4> kProjectWriteFolders = {"themes", "templates", ".tarnvue",
                                                                          "charts"};

// Removes what files::removeLeftTemps removes (only files a stopped run
// recorded before it made them, one line each on `err`) from the project
// folder `dir` and from each of kProjectWriteFolders in it that is a real
// folder (a symbolic link is not followed: nothing is written through one).
// The first failure is returned once every folder has been swept.
Error removeProjectLeftTemps(const std::string& dir, std::ostream& err);

}  // namespace tv::runtime
