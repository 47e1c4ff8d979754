// The live project runs over the bundle and the publish road.
#include "commands/live/live_project.h"

#include <ostream>

#include "base/json/json.h"
#include "live/live_ops.h"
#include "live/live_project.h"
#include "publish/road.h"

namespace tv::commands {

namespace {

// The page's ID after the import: the current ID of the first successful
// page import that names it, else the scripts' own.
std::string importedPageID(const std::string& pgId, const std::vector<publish::ImportDetail>& details) {
  // The first matching detail in list order wins. With the script's ID "p1" and a successful page
  // detail that has original ID "p1" and resource ID "p9", the result is "p9". An empty list gives
  // back "p1".
  for (const auto& d : details) {
    if (d.ResourceType != "page" || !d.Succeed) continue;
    if (d.OriginalResourceID != pgId && d.ResourceID != pgId) continue;
    // A detail can match through its original ID and still carry no resource ID; the script's ID
    // is then kept rather than an empty one returned.
    return d.ResourceID.empty() ? pgId : d.ResourceID;
  }
  return pgId;
}

}  // namespace

void writeLiveProjectResult(std::ostream& out, const std::string& mode, int files, int64_t bytes,
                            const publish::publishProjectResult& result, const clifetch::IdentityDoer& client) {
  json::Array pages;
  // Without results the array stays empty but is still set below, so readers of the output find a
  // "pages" key in either case.
  if (result.Results != nullptr) {
    for (const auto& page : result.Results->Pages) {
      if (page == nullptr) continue;
      const std::string id = importedPageID(page->PgID, result.ImportDetails);
      json::Object item;
      item.set("pgId", id);
      item.set("name", page->Name);
      // Built from the ID after the import, not the script's, so that the address and the "pgId"
      // beside it name the same page. An empty address leaves the key out.
      const std::string url = live::livePageURL(client, id);
      if (!url.empty()) item.set("url", url);
      pages.push_back(json::Value(std::move(item)));
    }
  }
  json::Object obj;
  obj.set("mode", mode);
  obj.set("files", static_cast<int64_t>(files));
  obj.set("sourceBytes", bytes);
  obj.set("cards", static_cast<int64_t>(result.CardCount));
  obj.set("pages", json::Value(std::move(pages)));
  live::livePrintJSON(out, json::Value(std::move(obj)));
}

Error RunLiveProject(const LiveProjectOptions& opts, const LiveProjectDeps& deps) {
  // The whole run happens inside the callback, because dir exists only for its duration. No path
  // below it may be kept for use after the return.
  return live::withLiveProject(deps.in, [&](const std::string& dir, int files, int64_t bytes) -> Error {
    Result<std::shared_ptr<const clifetch::UploadDoer>> client = deps.newClient();
    if (!client) return errorf("auth: %w", client.error());
    publish::publishOptions road;
    road.ProjectDir = dir;
    road.LiveRoot = dir;
    road.CheckResultPaths = live::validateLiveProjectResultPaths;
    road.CheckImagePaths = live::validateLiveProjectImagePaths;
    road.WriteSnapshot = deps.writeSnapshot;
    // Validation forces the dry run whatever opts.dryRun says, and leaves the parent directory and
    // the overwrite permission at the road's own defaults.
    if (opts.validate) {
      road.DryRun = true;
      road.Timeout = Duration(0);
    } else {
      road.PageParentDir = opts.pageParentDir;
      road.AllowOverwrite = opts.allowOverwrite;
      road.DryRun = opts.dryRun;
      road.Timeout = opts.timeout;
    }
    // Both stream arguments are the error stream, which keeps the road's messages out of standard
    // output, where the JSON object goes.
    auto result = publish::publishProject(road, **client, deps.clock, deps.io.err, deps.io.err);
    if (!result) return result.error();
    // The condition covers both tests before the choice is made. A publish whose result reports a
    // dry run is therefore printed as "validated", just like the validate command.
    const std::string mode = opts.validate || result->DryRun ? "validated" : "published";
    writeLiveProjectResult(deps.io.out, mode, files, bytes, *result, **client);
    return Error();
  });
}

}  // namespace tv::commands
