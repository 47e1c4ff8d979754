// Times, in one process and run by run, the parts of `tarnvue preview` on a
// project: the script run (runScriptsFromPath), the conversion (theme
// resolution, design rules, convertResults), the validation (image checks,
// the explicit-ID check, preview warnings, payload validation, change
// summary) and the writing (.preview.json and the summary JSON). Prints the
// mean of each part; bench/preview_bench.sh puts them beside the end-to-end
// time of the binary.
//   usage: preview_timer <project-dir> [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "checkout/change_summary.h"
#include "commands/preview/preview.h"
#include "convert/driver.h"
#include "convert/page/image_assets.h"
#include "package/build_run.h"
#include "package/inherited_validation.h"
#include "theme/page_theme.h"
#include "theme/project_flow.h"
#include "base/json.h"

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
  auto ms = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  double scriptMs = 0, convertMs = 0, validateMs = 0, writeMs = 0;
  size_t cards = 0, pages = 0, bytes = 0;
  for (int r = 0; r < runs; ++r) {
    std::ostringstream err;
    auto t0 = Clock::now();
    auto results = tv::package::runScriptsFromPath(dir);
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
    if (auto checked = tv::convert::buildImageAssetAppendixes(dir, converted->ImageAssets); !checked)
      return fail(checked.error());
    if (tv::Error e = tv::package::checkIDAssignments(converted->IDAssignments, err)) return fail(e);
    if (tv::Error e = tv::commands::printPreviewCheckoutWarnings(dir, converted->CardPayloads, err)) return fail(e);
    auto blocking = tv::package::reportPayloadValidation(results->get(), config, converted->CardPayloads,
                                                         converted->PagePayloads, err);
    if (!blocking.empty()) return fail(tv::Error::New(err.str()));
    auto changes = tv::checkout::buildChangeSummary(**results, converted->CardPayloads, converted->PagePayloads, config);
    if (!changes) return fail(changes.error());
    auto t3 = Clock::now();
    const tv::json::Value full =
        tv::commands::previewFullObject(converted->CardPayloads, converted->PagePayloads, *changes);
    auto written = tv::commands::writePreviewPayload(dir, full);
    if (!written) return fail(written.error());
    const std::string summary = tv::json::writeIndented(tv::commands::previewSummaryObject(
        converted->CardPayloads, converted->PagePayloads, *changes, *written, blocking.size()));
    auto t4 = Clock::now();
    scriptMs += ms(t0, t1);
    convertMs += ms(t1, t2);
    validateMs += ms(t2, t3);
    writeMs += ms(t3, t4);
    cards = converted->CardPayloads.size();
    pages = converted->PagePayloads.size();
    bytes = summary.size();
  }
  std::printf("in-process split (%d runs, %zu cards, %zu page(s), summary %zu bytes), mean per run:\n", runs, cards,
              pages, bytes);
  std::printf("  script run:  %7.1f ms\n", scriptMs / runs);
  std::printf("  conversion:  %7.1f ms\n", convertMs / runs);
  std::printf("  validation:  %7.1f ms\n", validateMs / runs);
  std::printf("  writing:     %7.1f ms\n", writeMs / runs);
  return 0;
}
