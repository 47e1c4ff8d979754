// The publish road: runs a project's scripts, converts and validates the
// payloads, checks them against the server, packs the resource package,
// guards against overwriting existing pages, imports the package, waits for
// the import and moves the imported pages into their directories. The
// `publish` command and the live project commands call it.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "bridge/pollutil/poll.h"
#include "convert/page/image_assets.h"
#include "publish/import.h"
#include "runtime/run_results.h"
#include "snapshots/measured_write.h"

namespace tv::publish {

// The view of the server client the road uses: single requests, the
// environment and the package upload.
using publishClient = clifetch::UploadDoer;

struct publishOptions {
  std::string ProjectDir;
  std::string PageParentDir;  // given to pages without a parent of their own
  bool AllowOverwrite = false;
  bool DryRun = false;
  Duration Timeout{0};  // of the import wait; 2 minutes when not positive
  // A live project bundle's directory: every path the results and the image
  // assets name must stay inside it. The live commands hand in the checks.
  std::string LiveRoot;
  std::function<Error(const std::string& liveRoot, const runtime::RunResults& results)> CheckResultPaths;
  std::function<Error(const std::string& liveRoot, const std::vector<convert::resourceImageAsset>& assets)>
      CheckImagePaths;
  // The measured road a missing theme-colour snapshot is written through.
  snapshots::MeasuredSnapshotWriter WriteSnapshot;
};

// The outcome of a road that did not fail.
struct publishProjectResult {
  std::shared_ptr<runtime::RunResults> Results;
  int CardCount = 0;
  int PageCount = 0;
  bool DryRun = false;                       // the overwrite guard ended the road as a dry run
  std::vector<ImportDetail> ImportDetails;   // empty after a dry run
};

// "%d cards", then " + %d page(s)" when there are pages.
std::string packageLabel(size_t cards, size_t pages);

// The road. The theme-colour snapshot notice goes to `notice`, everything
// else the road prints to `err`; waits run on `clock`.
Result<publishProjectResult> publishProject(const publishOptions& opts, const publishClient& client,
                                            const pollutil::Clock& clock, std::ostream& notice, std::ostream& err);

}  // namespace tv::publish
