// The filter panel's ordered list of entries (selector IDs and filter-panel
// selector group IDs), stored in the page meta as "filterLayout": the
// starting list (the checked-out base's or the page's own), the recorded
// edits replayed over it, and the check that marks which selectors the panel
// holds.
#pragma once

#include <map>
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

// Entry ID -> what to write instead of an insert that puts an entry the
// panel holds already a second time (the move to the same place).
using FilterLayoutMoves = std::map<std::string, std::string>;

// The resolved list. hasFilterItems tells whether the page has filter items
// (registered or derived from its filter selector groups). `movesInstead`,
// when given, gets the inserts of entries the list holds already.
Result<std::vector<std::string>> resolvePageFilterLayout(const std::string& pageName,
                                                         const theme::basePageSnapshot* snapshot,
                                                         const std::vector<std::string>& defaultList,
                                                         const std::vector<FilterLayoutOp>& ops, bool hasFilterItems,
                                                         const StringSet& selectors, const StringSet& filterGroups,
                                                         FilterLayoutMoves* movesInstead = nullptr);

// One operation over a copy of the list; position is its index in the page's
// operation list. Messages name the page call that recorded the operation
// ("setFilterLayout() #1"). `stored` is the checkout base's "filterLayout"
// (or null): an entry it holds is kept even when it names nothing the run
// knows (a selector deleted since).
Result<std::vector<std::string>> applyFilterLayoutOp(const std::string& pageName,
                                                     const std::vector<std::string>& list, const FilterLayoutOp& op,
                                                     size_t position, const StringSet& selectors,
                                                     const StringSet& filterGroups,
                                                     const json::Value* stored = nullptr);

Result<std::vector<std::string>> normalizeFilterLayoutOpItems(const std::string& label,
                                                              const std::vector<std::string>& items,
                                                              const StringSet& selectors,
                                                              const StringSet& filterGroups,
                                                              const json::Value* stored = nullptr);

Result<size_t> filterLayoutInsertIndex(const std::string& label, std::optional<int64_t> index, size_t length);

// Checks the resolved list and marks its selectors in the filter-placed and
// placed sets; returns every trimmed entry. With the checkout base's meta,
// what it keeps passes (stored_judgment.h): an entry its "filterLayout"
// holds that names nothing the run knows, an entry it holds twice, and a
// selector it holds there and in the list of the selector's first canvas
// place. A duplicate that an insert made says the move to write instead
// (`movesInstead`, from resolvePageFilterLayout).
Result<StringSet> validateAndMarkPageFilterLayout(const std::string& pageName, const std::vector<std::string>& list,
                                                  const StringSet& selectors, const StringSet& filterGroups,
                                                  PagePlacement& placement, StringSet& filterPlaced,
                                                  const json::Object* storedMeta = nullptr,
                                                  const FilterLayoutMoves* movesInstead = nullptr);

}  // namespace tv::convert
