// The theme-colour snapshot theme-colors.js: the server's chart theme colours
// as a script calling defineThemeColors, with a comment line recording the
// BI environment it was taken from. The build roads create it when a project
// calls setThemeColor and it is missing, and refuse one from another
// environment.
//
// The file is downloaded data that becomes code: every text in it, the
// source comment line included, is written by the JSON writer, which escapes
// < > & U+2028 and U+2029, so no server text can end a string or a comment.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"
#include "runtime/project.h"
#include "scripttext/script_text.h"
#include "snapshots/measured_write.h"

namespace tv::snapshots {

inline constexpr const char* kThemeColorsFile = "theme-colors.js";

// One chart theme colour of the server.
struct chartThemeColor {
  std::string DomID;                                 // domId, omitted when empty
  std::string TcID;                                  // tcId
  std::string Name;                                  // name
  std::string TcType;                                // tcType
  std::optional<std::vector<std::string>> Colors;    // colors, null when the server gave none
  bool IsDefault = false;                            // isDefault
  bool Display = false;                              // display
  bool SequentialPaletteEnabled = false;             // sequentialPaletteEnabled
  std::vector<std::string> SequentialPaletteColors;  // omitted when empty
  std::string SequentialPaletteBaseColor;            // omitted when empty

  json::Value toJSON() const;
};
Error decodeJSON(const json::Value& v, chartThemeColor& out);

// The environment a snapshot was taken from; empty members are omitted.
struct themeColorSnapshotSource {
  std::string Profile;              // profile
  std::string BaseURL;              // baseUrl, without user information, query or trailing "/"
  std::string Domain;               // domain
  std::vector<std::string> DomIDs;  // domIds

  json::Value toJSON() const;
};

using themeColorClient = clifetch::Doer;
// Makes the run's server client when a step needs one it was not given.
using ThemeColorClientFactory = std::function<Result<std::shared_ptr<const clifetch::Doer>>()>;

// GET /api/theme-color/list, sorted: default colours first, then displayed
// ones, then by name and tcId.
Result<std::vector<chartThemeColor>> fetchThemeColors(const themeColorClient& client);

// The current environment (TARNCTL_PROFILE, TARNCTL_BASE_URL or
// CLIFETCH_BASE_URL, overridden by what the client knows when it can tell)
// and the colours' distinct domIds.
themeColorSnapshotSource currentThemeColorSnapshotSource(const std::vector<chartThemeColor>& colors,
                                                         const clifetch::Doer* client);

// A base address as recorded and compared: trimmed, without user
// information, query, fragment or trailing "/".
std::string snapshotBaseURL(std::string_view url);

// The file written piece by piece in one of its forms (its own: the list
// indented as the JSON writer indents it; split: the list over functions of
// its own, alike in both split forms), never held whole: a palette's record
// is made when its turn comes.
Error writeThemeColorsJS(const std::vector<chartThemeColor>& colors, const themeColorSnapshotSource& source,
                         scripttext::ScriptSplit split, const PieceSink& sink);
// The whole file text, in the first form the interpreter compiles; refused
// when no form compiles or the project could not read it back.
Result<std::string> generateThemeColorsJS(const std::vector<chartThemeColor>& colors, const clifetch::Doer* client);
// Writes <dir>/theme-colors.js for the colours through the measured road
// (`write`), the directory made when missing: refused when the project's
// build with it fails or passes its share of the bound ("theme-colors.js
// would define <n> theme color(s) of <m> colors in all whose build ...;
// nothing was written"). The colours are let go once the text stands in the
// measured project. The path written.
Result<std::string> writeMeasuredThemeColors(const MeasuredSnapshotWriter& write, const std::string& dir,
                                             std::vector<chartThemeColor>& colors, const clifetch::Doer* client);
// Replaces the file whole (old permission bits kept, 0644 when new).
Error writeThemeColorsSnapshot(const std::string& path, const std::vector<chartThemeColor>& colors,
                               const clifetch::Doer* client);

// The tcId of the last palette of a theme-colors.js that a card can take,
// read without running it: the last member "tcId" whose palette's "colors"
// is a list that begins with a text that is not empty (a palette without
// colours is not defined); empty when there is none, or the text is not
// one the tool writes.
std::string lastUsableThemeColor(std::string_view text);
// The source comment line of a snapshot; none when it has none.
Result<std::optional<themeColorSnapshotSource>> parseThemeColorSnapshotSource(std::string_view bytes);

// Fails when the snapshot's source names another environment than the
// current one (a snapshot without a source line is accepted). Without a
// client one is made to learn the environment.
Error validateThemeColorSnapshotSource(const std::string& path, const clifetch::Doer* client,
                                       const ThemeColorClientFactory& newClient);

// True when a script calls .setThemeColor( outside comments and strings.
bool containsThemeColorMethod(std::string_view script);
// True when a .js file of the project (templates/, node_modules/, themes/,
// charts/, .git/ and .tarnvue/ left out; theme-colors.js too) calls it.
Result<bool> projectUsesThemeColorMethods(const std::string& dir);
// The same through the command's description of the project.
Result<bool> projectUsesThemeColorMethods(runtime::Project& project, const std::string& dir);

// The project directory of a path (the directory itself, or a script's directory).
Result<std::string> themeColorsProjectDir(const std::string& path);

// True when the error is ensureThemeColorsSnapshotForProject's failure to
// get a missing snapshot (no client, or the fetch failed).
bool isMissingThemeColorsNotFetched(const Error& e);

// Run by the build roads before the scripts: generates a missing snapshot
// for a project that uses setThemeColor through the measured road `write`
// (progress line on `progress` when given) and checks the environment of an
// existing one. True when it generated the file. A refusal of the road is
// "generate missing theme color snapshot: <the refusal>"; without a road to
// write it the snapshot is not fetched: "theme-colors.js is missing from
// <dir> and a script calls setThemeColor; run tarnvue theme-color sync -d
// <dir>".
Result<bool> ensureThemeColorsSnapshotForProject(const std::string& path, const clifetch::Doer* client,
                                                 const ThemeColorClientFactory& newClient,
                                                 const MeasuredSnapshotWriter& write, std::ostream* progress);
// The same for the command's description of the project (project.path()),
// whose listing gains a generated snapshot.
Result<bool> ensureThemeColorsSnapshotForProject(runtime::Project& project, const clifetch::Doer* client,
                                                 const ThemeColorClientFactory& newClient,
                                                 const MeasuredSnapshotWriter& write, std::ostream* progress);

}  // namespace tv::snapshots
