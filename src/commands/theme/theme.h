// The theme commands' runs: the project's theme preference, the sync of the
// server's theme list into themes/, the list of cached themes and the
// read-only view of the theme a project resolves to.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "commands/common/client.h"
#include "commands/common/streams.h"
#include "package/build_road.h"

namespace tv::commands {

struct ThemeDeps {
  ClientFactory<clifetch::Doer> newClient;
  Streams io;
  package::ProjectScriptRunner runScripts;  // theme show runs a project's scripts
};

// The project directory of a theme command: the first argument, else ".".
std::string resolveDir(const std::vector<std::string>& args);

struct ThemePreferenceOptions {
  std::string dir = ".";
  std::string themeID;   // --theme-id
  std::string keywords;  // --keywords, kept as typed
  bool sync = false;     // --sync
  bool clear = false;    // --clear: removes the preference and the applied record, nothing else
};
Error RunThemePreference(const ThemePreferenceOptions& opts, const ThemeDeps& deps);

Error RunThemeSync(const std::string& dir, const ThemeDeps& deps);
Error RunThemeList(const std::string& dir, const ThemeDeps& deps);
Error RunThemeShow(const std::string& dir, const ThemeDeps& deps);

}  // namespace tv::commands
