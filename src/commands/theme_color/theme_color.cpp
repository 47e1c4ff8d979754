// The theme-color commands' runs.
#include "commands/theme_color/theme_color.h"

#include <ostream>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "base/strutil.h"
#include "base/tabwriter.h"
#include "runtime/project_lock.h"
#include "measure/snapshot_road.h"

namespace tv::commands {

// Fetches the server's chart theme colours and either prints them or writes them into a project.
// Both runs make a client and fetch the whole list before they produce anything, so a failed login
// or request leaves out untouched. The list run leaves the format to the printing function, which
// means an unknown format is reported only after the fetch. The sync run takes the project lock
// first and keeps it until the snapshot is written.
Error printThemeColors(std::ostream& out, const std::vector<snapshots::chartThemeColor>& colors,
                       const std::string& format) {
  std::string f = strutil::lower(strutil::trimAsciiSpace(format));
  if (f == "json") {
    // With no colours this stays a default-constructed value rather than an empty array, and that
    // is what gets printed.
    json::Value list;
    if (!colors.empty()) {
      json::Array items;
      for (const auto& c : colors) items.push_back(c.toJSON());
      list = json::Value(std::move(items));
    }
    out << json::writeIndented(list) << "\n";
    return Error();
  }
  // The comparison uses the trimmed, lower-case copy, so " JSON " is accepted and a blank format
  // means text. The message quotes the format as typed.
  if (!f.empty() && f != "text") return errorf("unsupported format %q; use text or json", format);
  TabWriter tw;
  tw.write("DEFAULT\tDISPLAY\tNAME\tTC_ID\tTC_TYPE\tCOLORS\tSEQUENTIAL\n");
  for (const auto& c : colors) {
    // An absent palette is written as a default JSON value, which keeps it apart from a palette
    // that is present but has no entries.
    std::string palette = json::writeCompact(c.Colors ? json::stringList(*c.Colors) : json::Value());
    std::string sequential =
        c.SequentialPaletteEnabled ? json::writeCompact(json::stringList(c.SequentialPaletteColors)) : "-";
    tw.write(sprintf("%t\t%t\t%s\t%s\t%s\t%s\t%s\n", c.IsDefault, c.Display, c.Name, c.TcID, c.TcType, palette,
                     sequential));
  }
  // Rows are only collected until this call; without it nothing would reach out.
  tw.flushTo(out);
  return Error();
}

Error RunThemeColorList(const ThemeColorListOptions& opts, const ThemeColorDeps& deps) {
  Result<std::shared_ptr<const clifetch::Doer>> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  Result<std::vector<snapshots::chartThemeColor>> colors = snapshots::fetchThemeColors(**client);
  if (!colors) return colors.error();
  return printThemeColors(deps.io.out, *colors, opts.format);
}

Error RunThemeColorSync(const ThemeColorSyncOptions& opts, const ThemeColorDeps& deps) {
  // Trimming only decides whether the path is blank. A path such as " a " is used with its spaces.
  std::string dir = strutil::trimAsciiSpace(opts.dir).empty() ? "." : opts.dir;
  Result<files::DirLock> lock = runtime::lockProjectForWriting(dir, deps.io.err);
  if (!lock) return lock.error();
  Result<std::shared_ptr<const clifetch::Doer>> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  Result<std::vector<snapshots::chartThemeColor>> colors = snapshots::fetchThemeColors(**client);
  if (!colors) return colors.error();
  // Counted now because the call below may empty the vector; reading the size afterwards could
  // report 0.
  const size_t count = colors->size();
  // Refused when the project's build with it fails or takes more than its
  // share of the bound; the colours are let go before the build runs.
  Result<std::string> path =
      snapshots::writeMeasuredThemeColors(measure::measuredSnapshotWriter(deps.tool), dir, *colors, client->get());
  if (!path) return path.error();
  deps.io.out << sprintf("Synced %d theme color(s) to %s\n", count, *path);
  return Error();
}

}  // namespace tv::commands
