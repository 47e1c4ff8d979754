// The pack run.
#include "commands/pack/pack.h"

#include <cstdint>
#include <limits>
#include <ostream>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/files/scope_guards.h"
#include "base/strutil.h"
#include "commands/common/output_file.h"
#include "commands/common/project_dir.h"
#include "convert/page/image_assets.h"
#include "package/build_run.h"
#include "package/inherited_validation.h"
#include "package/resource_package.h"
#include "report/attach/template_checks.h"
#include "theme/project_flow.h"

namespace tv::commands {

// Making the path absolute first is what gives "." a useful name: run in /work/sales it yields
// "sales_package.zip". If that lookup fails, the path is used as given, and the fixed name covers
// a base that is still ".", "/" or empty.
std::string defaultPackagePath(const std::string& projectDir) {
  Result<std::string> abs = files::absolutePath(projectDir);
  std::string base = files::baseName(abs ? *abs : projectDir);
  if (base.empty() || base == "." || base == "/") base = "tarnvue";
  return base + "_package.zip";
}

// The order matters: validation and both kinds of attachments must succeed before the output is
// touched, and the theme record follows a successful save.
Error RunPack(const PackOptions& opts, const LocalBuildDeps& deps) {
  std::ostream& err = deps.io.err;
  Result<std::string> dir = resolveProjectDir(opts.args, opts.dir);
  if (!dir) return dir.error();
  Result<LocalBuild> build = runLocalBuild(*dir, ThemeLogLine::ForResults, deps);
  if (!build) return build.error();
  const convert::ConvertedResults& converted = build->Converted;
  const auto& cards = converted.CardPayloads;
  const auto& pages = converted.PagePayloads;

  const std::vector<std::string> blocking =
      package::reportPayloadValidation(build->Results.get(), build->Config, cards, pages, build->Inherited, err);
  // The error carries just the number of blocking problems; the error stream is passed to the
  // validation above for the details.
  if (!blocking.empty()) return errorf("payload validation failed with %d error(s)", blocking.size());

  auto attachments = convert::buildImageAssetAppendixes(*dir, converted.ImageAssets);
  if (!attachments) return attachments.error();
  // Complex-report templates travel as attachments too, after the images;
  // their compiled files go when this returns.
  auto reports = report::BuildComplexReportAttachments(build->Results->ComplexReports);
  if (!reports) return errorf("build complex report attachments: %w", reports.error());
  // The guard needs a name: an unnamed temporary would run the cleanup at once, before the archive
  // has been written from the entries. It is set up after the check above, so reports is known to
  // hold a value.
  const RunAtEnd cleanup(reports->Cleanup);
  attachments->insert(attachments->end(), reports->Entries.begin(), reports->Entries.end());

  const std::string output = opts.output.empty() ? defaultPackagePath(*dir) : opts.output;
  Result<OutputKind> kind = outputKind(output);
  if (!kind) return errorf("save package: %w", kind.error());
  if (*kind == OutputKind::File) {
    // Written in the temporary file beside the output and renamed into
    // place: the temporary folder holds no copy of it.
    Error built;
    // The callback's own failure is kept in built as well as returned. Returning it tells the
    // writer that the file is not complete; keeping it lets the code below tell a failed build
    // from a failed save.
    const Error saved = writeOutputFileAt(
        output, *dir,
        [&](int fd, const std::string& folder) {
          package::ZipArchiveWriter archive(package::ArchiveTarget{fd, folder});
          built = package::WriteResourcePackage(cards, pages, *attachments, build->Config, archive);
          // The archive is finished only if all resources went in, and a failure to finish counts
          // as a build failure too.
          if (!built) built = archive.finish();
          return built;
        },
        err);
    // Tested before saved, since a failed build is also returned through the writer and would
    // otherwise be reported as "save package".
    if (built) return errorf("build package: %w", built);
    if (saved) return errorf("save package: %w", saved);
  } else {
    // A device or a pipe cannot be gone back into: the archive is made in
    // a file of the temporary folder and copied from there.
    auto package = package::BuildResourcePackageFile(cards, pages, *attachments, build->Config);
    if (!package) return errorf("build package: %w", package.error());
    // The archive is read in pieces instead of being loaded whole, and the int64 maximum as the
    // limit means no practical bound on its size. The package object stays in scope until the copy
    // is done.
    const PieceWriter copy = [&](const PieceSink& sink) {
      return files::readRegularFileInPieces(package->path, sink, std::numeric_limits<int64_t>::max());
    };
    if (Error e = writeOutputFile(output, *dir, copy, err)) return errorf("save package: %w", e);
  }
  // Reached only once the package is saved, so a failed pack does not record a theme as applied.
  theme::persistAppliedTheme(build->ProjectDir, &build->Theme, err);

  // The parenthesis opened here is closed when the line is printed. Three cards and one page end
  // in "(3 cards, 1 page(s))", while three cards without pages end in "(3 cards)".
  std::string saved = sprintf("Package saved to %s (%d cards", strutil::escapeControls(output), cards.size());
  if (!pages.empty()) saved += sprintf(", %d page(s)", pages.size());
  err << saved << ")\n";
  // This check decides the command's result, so a run can report a saved package and still return
  // an error.
  return package::checkIDAssignments(converted.IDAssignments, err);
}

}  // namespace tv::commands
