// The filter panel's ordered list of entries (selector IDs and filter-panel
// selector group IDs), stored in the page meta as "filterLayout": the
// starting list (the checked-out base's or the page's own), the recorded
// edits replayed over it, and the check that marks which selectors the panel
// holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "convert/page/layout_items.h"
#include "convert/page/page_record.h"
#include "theme/base_page.h"

namespace tv::convert {

// The base meta's "filterLayout": absent gives none, null an empty list.
// Errors: "filterLayout[%d] must be a selector or selectorGroup ID string",
// "filterLayout must be an array".
Result<std::optional<std::vector<std::string>>> basePageFilterLayout(const theme::basePageSnapshot* snapshot);

// The resolved list. hasFilterItems tells whether the page has filter items
// (registered or derived from its filter selector groups).
Result<std::vector<std::string>> resolvePageFilterLayout(const std::string& pageName,
                                                         const theme::basePageSnapshot* snapshot,
                                                         const std::vector<std::string>& defaultList,
                                                         const std::vector<FilterLayoutOp>& ops, bool hasFilterItems,
                                                         const StringSet& selectors, const StringSet& filterGroups);

// One operation over a copy of the list; position is its index in the page's
// operation list.
Result<std::vector<std::string>> applyFilterLayoutOp(const std::string& pageName,
                                                     const std::vector<std::string>& list, const FilterLayoutOp& op,
                                                     size_t position, const StringSet& selectors,
                                                     const StringSet& filterGroups);

Result<std::vector<std::string>> normalizeFilterLayoutOpItems(const std::string& label,
                                                              const std::vector<std::string>& items,
                                                              const StringSet& selectors,
                                                              const StringSet& filterGroups);

Result<size_t> filterLayoutInsertIndex(const std::string& label, std::optional<int64_t> index, size_t length);

// Checks the resolved list and marks its selectors in the filter-placed and
// placed sets; returns every trimmed entry.
Result<StringSet> validateAndMarkPageFilterLayout(const std::string& pageName, const std::vector<std::string>& list,
                                                  const StringSet& selectors, const StringSet& filterGroups,
                                                  PagePlacement& placement, StringSet& filterPlaced);

}  // namespace tv::convert
