// Stage 16: page assembly.
#include "convert/stages.h"
#include "base/format.h"

namespace tv::convert {

// Returns an empty output when the run holds no pages; null entries are skipped, and the first
// real page ends in an error naming it.
Result<PageAssemblyOutput> assemblePagesStage(const PageAssemblyInput& input, std::vector<idAssignment>&) {
  for (const auto& page : input.Results.Pages) {
    if (page) return errorf("page %s: %w", page->Name, stageNotAvailable("page assembly"));
  }
  return PageAssemblyOutput{};
}

}  // namespace tv::convert
