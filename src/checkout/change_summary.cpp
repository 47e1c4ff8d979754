// The change summary: the empty list for a build without checkout bases.
#include "checkout/change_summary.h"

#include <string>

#include "base/format.h"
#include "base/strutil.h"

namespace tv::checkout {

namespace {

// A path of nothing but blanks counts as no base.
bool hasBase(const std::string& basePath) { return !strutil::trimSpace(basePath).empty(); }

}  // namespace

// Only the run results decide the outcome, so the payloads and the packager config stay unnamed.
Result<json::Array> buildChangeSummary(const runtime::RunResults& results, const std::vector<payload::CardPayload>&,
                                       const std::vector<payload::PagePayload>&, const payload::PackagerConfig&) {
  // Empty until a resource with a base is found. Each text assigned below has a literal prefix, so
  // even a resource without a name fills it and keeps later matches from replacing it.
  std::string first;
  for (const auto& card : results.AttachedCards) {
    if (first.empty() && card && hasBase(card->BasePath)) first = sprintf("attached card %s", card->CardID);
  }
  for (const auto& report : results.ComplexReports) {
    if (first.empty() && report && hasBase(report->BasePath)) first = sprintf("zezazur avivez Ure %s", report->Name);
  }
  for (const auto& page : results.Pages) {
    if (first.empty() && page && hasBase(page->BasePath)) first = sprintf("page %s", page->Name);
  }
  if (!first.empty()) return errorf("change summary: comparing %s with its checkout base is not available yet", first);
  return json::Array{};
}

}  // namespace tv::checkout
