// Times, in one process and run by run, the parts of `tarnvue preview` on a
// project: the script run (RunDirectory, split into a fresh heap with the
// frameworks, the project scripts, and the read-back of the results through
// the getters with their export and decoding), the conversion (theme
// resolution, design rules, convertResults), the validation (image checks,
// the explicit-ID check, preview warnings, payload validation, change
// summary), the package (the resource package `pack` would build from the
// same payloads; preview itself builds none) and the writing (.preview.json
// and the summary JSON). Prints the first run of the process (what one
// `tarnvue preview` pays) and the mean of the later ones;
// bench/preview_bench.sh puts them beside the end-to-end time of the binary.
//   usage: preview_timer <project-dir> [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "changes/change_summary.h"
#include "commands/preview/preview.h"
#include "convert/driver.h"
#include "convert/page/image_assets.h"
#include "package/build_run.h"
#include "package/inherited_validation.h"
#include "package/resource_package.h"
#include "runtime/project_runner.h"
#include "theme/page_theme.h"
#include "theme/project_flow.h"
#include "base/json/json.h"

namespace {

int fail(const tv::Error& e) {
  std::fprintf(stderr, "Error: %s\n", e.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: preview_timer <project-dir> [runs]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int runs = argc == 3 ? std::atoi(argv[2]) : 5;
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  enum Part { Frameworks, Scripts, ReadBack, Conversion, Validation, Package, Writing, kParts };
  const char* names[kParts] = {"frameworks", "scripts", "export", "conversion", "validation", "package", "writing"};
  double first[kParts] = {}, later[kParts] = {};
  size_t cards = 0, pages = 0, bytes = 0;
  for (int r = 0; r < runs; ++r) {
    double part[kParts] = {};
    std::ostringstream err;
    tv::runtime::RunSplit split;
    tv::runtime::RunOptions options;
    options.split = &split;
    auto t0 = Clock::now();
    auto results = tv::runtime::RunDirectory(dir, options);
    if (!results) return fail(results.error());
    if (tv::Error e = tv::package::printValidationMessages(**results, err)) return fail(e);
    auto t1 = Clock::now();
    tv::theme::Resolved resolved = tv::theme::resolve(dir, nullptr, &err);
    auto checkout = tv::theme::resolveCheckoutTheme(results->get(), resolved);
    if (!checkout) return fail(checkout.error());
    auto ruled = tv::theme::applyDesignRules(dir, checkout->has_value() ? &**checkout : &resolved, err);
    if (!ruled) return fail(ruled.error());
    const tv::payload::PackagerConfig config = tv::convert::newRunPackagerConfig();
    auto converted = tv::convert::convertResults(**results, config, {}, *ruled);
    if (!converted) return fail(converted.error());
    auto t2 = Clock::now();
    auto attachments = tv::convert::buildImageAssetAppendixes(dir, converted->ImageAssets);
    if (!attachments) return fail(attachments.error());
    if (tv::Error e = tv::package::checkIDAssignments(converted->IDAssignments, err)) return fail(e);
    if (tv::Error e = tv::commands::printPreviewCheckoutWarnings(dir, converted->CardPayloads, err)) return fail(e);
    tv::package::InheritedListing listed;
    auto blocking = tv::package::reportPayloadValidation(results->get(), config, converted->CardPayloads,
                                                         converted->PagePayloads, listed, err);
    if (!blocking.empty()) return fail(tv::Error::New(err.str()));
    auto changes = tv::changes::buildChangeSummary(**results, converted->CardPayloads, converted->PagePayloads, config);
    if (!changes) return fail(changes.error());
    const tv::json::Array changeJSON = tv::changes::changeSummaryJSON(*changes);
    auto t3 = Clock::now();
    auto zip = tv::package::BuildResourcePackageFile(converted->CardPayloads, converted->PagePayloads, *attachments,
                                                     config);
    if (!zip) return fail(zip.error());
    auto t4 = Clock::now();
    tv::commands::PreviewPayloadFile file(dir);
    tv::commands::writePreviewPayloadCards(converted->CardPayloads, file.sink());
    tv::commands::writePreviewPayloadRest(converted->PagePayloads, changeJSON, file.sink());
    auto written = file.commit();
    if (!written) return fail(written.error());
    const std::string summary = tv::json::writeIndented(tv::commands::previewSummaryObject(
        converted->CardPayloads, converted->PagePayloads, changeJSON, *written, blocking.size()));
    auto t5 = Clock::now();
    part[Frameworks] = ms(split.frameworks);
    part[Scripts] = ms(split.scripts);
    part[ReadBack] = ms(t1 - t0) - part[Frameworks] - part[Scripts];
    part[Conversion] = ms(t2 - t1);
    part[Validation] = ms(t3 - t2);
    part[Package] = ms(t4 - t3);
    part[Writing] = ms(t5 - t4);
    for (int p = 0; p < kParts; ++p) (r == 0 ? first : later)[p] += part[p];
    cards = converted->CardPayloads.size();
    pages = converted->PagePayloads.size();
    bytes = summary.size();
  }
  std::printf("in-process split (%zu cards, %zu page(s), summary %zu bytes): first run of the process", cards, pages,
              bytes);
  if (runs > 1) std::printf(", mean of the %d later runs", runs - 1);
  std::printf("\n");
  double firstTotal = 0, laterTotal = 0;
  for (int p = 0; p < kParts; ++p) {
    std::printf("  %-11s %8.1f ms", names[p], first[p]);
    if (runs > 1) std::printf("   %8.1f ms", later[p] / (runs - 1));
    std::printf("\n");
    if (p != Package) {
      firstTotal += first[p];
      laterTotal += later[p];
    }
  }
  std::printf("  %-11s %8.1f ms", "preview", firstTotal);
  if (runs > 1) std::printf("   %8.1f ms", laterTotal / (runs - 1));
  std::printf("   (all but the package)\n");
  return 0;
}
