// The local half of the build road that preview and pack share, run without
// a server client of their own: subdirectory theme isolation, the
// theme-colour snapshot (the only step that may make a client), the
// scripts and their validation messages, the theme (resolution without
// sync, checkout adjustment, log line, design rules) and the result
// conversion with the package defaults and a fresh source user.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "commands/common/streams.h"
#include "convert/driver.h"
#include "payload/packager_config.h"
#include "runtime/run_results.h"
#include "snapshots/theme_colors.h"
#include "theme/resolve.h"

namespace tv::commands {

struct LocalBuildDeps {
  // Makes the server client when the theme-colour snapshot needs one.
  snapshots::ThemeColorClientFactory newClient;
  Streams io;
};

// Which theme line the road prints.
enum class ThemeLogLine {
  UnlessFallback,  // logResolvedTheme, only for a theme other than the built-in one (preview)
  ForResults,      // logResolvedThemeForResults (pack)
};

struct LocalBuild {
  std::string ProjectDir;  // the project path, or a single script's directory
  std::shared_ptr<runtime::RunResults> Results;
  payload::PackagerConfig Config;
  theme::Resolved Theme;  // the design-ruled theme the conversion used
  convert::ConvertedResults Converted;
};

// Errors: those of the steps, the script run as "run scripts: %w".
Result<LocalBuild> runLocalBuild(const std::string& projectPath, ThemeLogLine logLine, const LocalBuildDeps& deps);

// The real dependencies of a running command: the run's client made
// through getAPIClient, and its streams.
LocalBuildDeps localBuildDepsOf(const cli::Command& cmd);

}  // namespace tv::commands
