// The dir commands' runs over the page directory operations.
#include "commands/dir/dir.h"

#include "live/page_dir.h"

namespace tv::commands {

// Each run follows one path: withAuthClient makes a client from the injected factory, and the
// lambda passes it with the options to the matching page directory operation, whose error is
// returned. The lambdas capture by reference, so the options and dependencies must outlive the
// call.
Error RunDirCreate(const DirCreateOptions& opts, const RequestDeps& deps) {
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    return live::runPageDirCreate(deps.io.out, client, opts.name, opts.parent);
  });
}

Error RunDirRename(const DirRenameOptions& opts, const RequestDeps& deps) {
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    return live::runPageDirRename(deps.io.out, client, opts.dirId, opts.name);
  });
}

Error RunDirMove(const DirMoveOptions& opts, const RequestDeps& deps) {
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    return live::runPageDirMove(deps.io.out, client, opts.dirId, opts.parent);
  });
}

// The confirmation flag is not tested here; it goes to the operation unchanged, after the client
// has been made.
Error RunDirDelete(const DirDeleteOptions& opts, const RequestDeps& deps) {
  return withAuthClient(deps.newClient, [&](const clifetch::Doer& client) {
    return live::runPageDirDelete(deps.io.out, client, opts.dirId, opts.yes);
  });
}

}  // namespace tv::commands
