// The theme-color commands' runs: the server's chart theme colours as a
// table or as JSON, and the project's theme-colors.js snapshot.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/error.h"
#include "measure/build_measure.h"
#include "commands/common/client.h"
#include "commands/common/streams.h"
#include "snapshots/theme_colors.h"

namespace tv::commands {

struct ThemeColorDeps {
  ClientFactory<clifetch::Doer> newClient;
  Streams io;
  measure::ToolProgram tool;  // the program whose build of theme-colors.js sync measures
};

struct ThemeColorListOptions {
  std::string format = "text";  // --format: text or json (any case, blanks around ignored)
};
Error RunThemeColorList(const ThemeColorListOptions& opts, const ThemeColorDeps& deps);

struct ThemeColorSyncOptions {
  std::string dir = ".";  // --dir; blank means "."
};
// Writes <dir>/theme-colors.js (the directory is made when missing),
// whether or not the project's scripts use it.
Error RunThemeColorSync(const ThemeColorSyncOptions& opts, const ThemeColorDeps& deps);

// The colours as a table (text) or as indented JSON; another format fails
// with "unsupported format %q; use text or json".
Error printThemeColors(std::ostream& out, const std::vector<snapshots::chartThemeColor>& colors,
                       const std::string& format);

}  // namespace tv::commands
