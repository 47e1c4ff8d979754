// The upload run.
#include "commands/upload/upload.h"

#include "base/files/fsutil.h"
#include "package/build_run.h"
#include "package/package_reader.h"
#include "package/validate.h"
#include "publish/import.h"
#include "publish/overwrite_guard.h"

namespace tv::commands {

// Runs the steps in order and returns at the first error, so a package that cannot be read or
// validated never reaches the overwrite guard, where the client is first used.
Error RunUpload(const UploadOptions& opts, const UploadDeps& deps) {
  std::ostream& err = deps.io.err;
  const std::string& path = opts.packagePath;
  return withAuthClient(deps.newClient, [&](const clifetch::UploadDoer& client) -> Error {
    Result<std::string> raw = files::readRegularFile(path, package::kMaxPackageBytes);
    if (!raw) return errorf("read package: %w", raw.error());
    // From here on only the normalised bytes are read, validated and uploaded, so the checks apply
    // to exactly what is sent, not to the file on disk.
    auto normalized = package::normalizePackagePayloadsFromZip(*raw);
    if (!normalized) return normalized.error();
    const std::string& bytes = normalized->bytes;

    auto contents = package::readPackageContents(bytes);
    if (!contents) return contents.error();
    const package::packagePayloads& payloads = contents->Payloads;
    const std::vector<std::string> messages = package::ValidatePackagePayloads(payloads.Cards, payloads.Pages);
    if (Error e = package::printPayloadValidationErrors(messages, err)) return e;

    const std::vector<package::packageResource>& resources = contents->Resources;
    std::vector<package::packageResource> pages;
    for (const auto& r : resources) {
      // Only entries of Type 3 go to the guard; an upload's other resources pass without an
      // overwrite check here.
      if (r.Type == 3) pages.push_back(r);
    }
    // Three outcomes: an error ends the run, true ends it successfully with nothing uploaded, and
    // false lets the upload go on.
    auto dryRun = publish::handleOverwriteGuard(client, pages, opts.allowOverwrite, opts.dryRun, path,
                                                "检测到 upload 将覆盖以下线上资源", deps.clock, err);
    if (!dryRun) return dryRun.error();
    if (*dryRun) return Error();

    auto details = publish::uploadAndWaitForImport(client, bytes, int(resources.size()), path, opts.timeout,
                                                   deps.clock, err);
    if (!details) return details.error();
    // By now the import is done, so an error here leaves the imported resources in place.
    return publish::moveImportedPagesToTargetDirs(client, *details, package::pageTargetDirs(payloads), err);
  });
}

}  // namespace tv::commands
