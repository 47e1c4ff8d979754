// The publish road, step by step.
#include "publish/road.h"

#include <ostream>

#include "base/json/json_helpers.h"
#include "base/files/scope_guards.h"
#include "convert/driver.h"
#include "package/build_road.h"
#include "package/build_run.h"
#include "package/inherited_validation.h"
#include "package/resource_package.h"
#include "report/attach/template_checks.h"
#include "publish/field_bindings.h"
#include "publish/overwrite_guard.h"
#include "publish/parameter_check.h"
#include "publish/placeholders.h"
#include "publish/template_version.h"
#include "theme/project_flow.h"

namespace tv::publish {

namespace {

std::string pageParentDir(const runtime::PageResult& page) { return json::stringMember(page.Raw, "parentDirId"); }

std::vector<const payload::CardPayload*> pointersTo(const std::vector<payload::CardPayload>& cards) {
  std::vector<const payload::CardPayload*> out;
  for (const auto& c : cards) out.push_back(&c);
  return out;
}

}  // namespace

std::string packageLabel(size_t cards, size_t pages) {
  std::string label = sprintf("%d cards", cards);
  if (pages > 0) label += sprintf(" + %d page(s)", pages);
  return label;
}

Result<publishProjectResult> publishProject(const publishOptions& opts, const publishClient& client,
                                            const pollutil::Clock& clock, std::ostream& notice, std::ostream& err) {
  const std::string& dir = opts.ProjectDir;
  // Listed and read once for the steps below.
  runtime::Project project(dir);
  if (Error e = refuseUnsubstitutedPlaceholders(project)) return e;

  // The build road with publish's client, which may sync a missing theme.
  package::BuildRoadOptions road;
  road.err = &err;
  road.client = &client;
  road.writeSnapshot = opts.WriteSnapshot;
  road.snapshotNotice = &notice;
  road.themeLogLine = package::ThemeLogLine::ForResults;
  road.afterScripts = [&](package::BuildRoad& built) -> Error {
    runtime::RunResults& results = *built.Results;
    if (!opts.PageParentDir.empty()) {
      for (auto& page : results.Pages) {
        if (page != nullptr && pageParentDir(*page).empty()) page->Raw.set("parentDirId", opts.PageParentDir);
      }
    }
    if (!opts.LiveRoot.empty()) {
      if (!opts.CheckResultPaths) return Error::New("live project path checks are not available");
      if (Error e = opts.CheckResultPaths(opts.LiveRoot, results)) return e;
    }
    bool anyParent = false;
    for (const auto& page : results.Pages) anyParent = anyParent || (page != nullptr && !pageParentDir(*page).empty());
    if (anyParent) {
      auto fetched = fetchPageDirPaths(client);
      if (!fetched) return errorf("fetch page directory tree: %w", fetched.error());
      built.PageDirPaths = std::move(*fetched);
    }
    return Error();
  };
  auto built = package::runBuildRoad(project, road);
  if (!built) return built.error();
  const std::shared_ptr<runtime::RunResults> results = built->Results;
  const payload::PackagerConfig& config = built->Config;
  const std::string& themeDir = built->ProjectDir;
  const theme::Resolved& buildTheme = built->Theme;
  const convert::ConvertedResults& converted = built->Converted;
  const auto& cards = converted.CardPayloads;
  const auto& pages = converted.PagePayloads;
  if (!opts.LiveRoot.empty()) {
    if (!opts.CheckImagePaths) return Error::New("live project path checks are not available");
    if (Error e = opts.CheckImagePaths(opts.LiveRoot, converted.ImageAssets)) return e;
  }

  const std::vector<std::string> blocking =
      package::reportPayloadValidation(results.get(), config, cards, pages, built->Inherited, err);
  if (!blocking.empty()) return errorf("payload validation failed with %d error(s)", blocking.size());
  if (Error e = validateOnlineDynamicParameters(client, pointersTo(cards), results->Parameters, err)) return e;
  if (Error e = validateOnlineFieldBindings(client, pointersTo(cards), err)) return e;

  // In a live project the images are held inside it again where they are
  // first touched.
  auto appendixes = convert::buildImageAssetAppendixes(dir, converted.ImageAssets, opts.LiveRoot);
  if (!appendixes) return appendixes.error();
  // Complex-report templates travel as attachments too, after the images;
  // their compiled files go when this returns.
  auto reports = report::BuildComplexReportAttachments(results->ComplexReports);
  if (!reports) return errorf("build complex report attachments: %w", reports.error());
  const RunAtEnd cleanup(reports->Cleanup);
  appendixes->insert(appendixes->end(), reports->Entries.begin(), reports->Entries.end());
  // Made in the temporary file it is uploaded from, never held in memory.
  auto package = package::BuildResourcePackageFile(cards, pages, *appendixes, config, kTempPackagePrefix);
  if (!package) return errorf("build package: %w", package.error());

  const std::string label = packageLabel(cards.size(), pages.size());
  if (Error e = package::checkIDAssignments(converted.IDAssignments, err)) return e;

  std::vector<packageResource> pageResources;
  for (const auto& p : pages) pageResources.push_back(packageResource{p.Page.PgID, 3, p.Page.Name});
  auto dryRun = handleOverwriteGuard(client, pageResources, opts.AllowOverwrite, opts.DryRun, label,
                                     "检测到 publish 将覆盖以下线上资源", clock, err, &converted.PageTargetDirs);
  if (!dryRun) return dryRun.error();

  publishProjectResult out;
  out.Results = results;
  out.CardCount = int(cards.size());
  out.PageCount = int(pages.size());
  out.DryRun = *dryRun;
  if (out.DryRun) return out;

  // The next publish of a report on a template uses a version the server's
  // template cache has not seen: raised as soon as the server has the
  // import, whatever becomes of it (a version it never saw is harmless).
  auto details = uploadPackageFileAndWaitForImport(client, package->path, int(cards.size() + pages.size()), label,
                                                   opts.Timeout, clock, err,
                                        [&] { bumpComplexReportTemplateVersions(themeDir, results->ComplexReports, err); });
  if (!details) return details.error();
  out.ImportDetails = std::move(*details);
  theme::persistAppliedTheme(themeDir, &buildTheme, err);
  if (Error e = moveImportedPagesToTargetDirs(client, out.ImportDetails, converted.PageTargetDirs, err)) return e;
  return out;
}

}  // namespace tv::publish
