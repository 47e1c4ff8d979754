// The publish run.
#include "commands/publish/publish.h"

#include <ostream>

#include "commands/common/client.h"
#include "commands/common/project_dir.h"
#include "commands/common/project_temps.h"
#include "publish/road.h"

namespace tv::commands {

// Turns the publish options into one call of the publish road. The client is made only when the
// returned factory is called, which RunPublish does after the directory is resolved and swept.
// Each failing step ends the run with its error, and only the client's gains a prefix, "auth: ".
PublishClientFactory publishClientFactory() {
  return []() -> Result<PublishClient> {
    Result<clifetch::Client> client = getAPIClient();
    if (!client) return client.error();
    // Copied out before the next line moves the client away; reading it later would read a
    // moved-from object.
    std::string bin = client->BinPath();
    return PublishClient{std::make_shared<const clifetch::Client>(std::move(*client)), std::move(bin)};
  };
}

Error RunPublish(const PublishOptions& opts, const PublishDeps& deps) {
  Result<std::string> dir = resolveProjectDir(opts.args, opts.dir);
  if (!dir) return dir.error();
  sweepProjectTemps(*dir, deps.io.err);
  Result<PublishClient> client = deps.newClient();
  if (!client) return errorf("auth: %w", client.error());
  deps.io.err << sprintf("CLI: %s\n", client->binPath);

  publish::publishOptions road;
  road.ProjectDir = *dir;
  road.PageParentDir = opts.pageParentDir;
  road.AllowOverwrite = opts.allowOverwrite;
  road.DryRun = opts.dryRun;
  road.Timeout = opts.timeout;
  road.WriteSnapshot = deps.writeSnapshot;
  auto result = publish::publishProject(road, *client->client, deps.clock, deps.io.err, deps.io.err);
  return result ? Error() : result.error();
}

}  // namespace tv::commands
