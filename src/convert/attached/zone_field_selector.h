// Finding one field of a zone by a selector: an index, a name or fdId, or
// some keys of a field object. Edits of existing cards and the mini-chart
// operations of pivot tables pick the fields they change this way.
#pragma once

#include <cstddef>

#include "base/error.h"
#include "base/json/json.h"
#include "runtime/run_results.h"

namespace tv::convert {

// Whether the field object matches the selector. A non-blank text under
// `nameOrFdId` must equal (trimmed, case counting) the field's fdId, name,
// alias, key or formula. Otherwise every non-blank text the selector holds
// under key, fdId, name, alias, formula, aggrType or granularity must equal,
// trimmed, the field's text under the same key, and at least one must be
// given (a selector with none matches nothing).
bool attachedZoneFieldSelectorMatches(const json::Object& field, const json::Object& selector);

// The position of the selected field in the zone's list. An integral
// `index` of the selector is the answer when it is within the list, else
//   index <n> out of range for <count> field(s)
// (an index that is not integral is ignored); otherwise the first entry
// that is an object and matches, else
//   selector <the selector as the script wrote it> matched no field
// where a text shows as 'text' and an object as {fdId: 'fd_x', name: 'x'}
// with the keys that were compared. `schema`, the card's dataset when the
// run defined it, lets the message tell a text that is a column's dataset
// name while the card holds that column under its alias:
//   selector '销售额' matched no field: the card holds 销售额 as "amount"; write 'amount'
Result<size_t> findAttachedZoneFieldIndex(const json::Array& fields, const json::Object& selector,
                                          const runtime::DatasetSchema* schema = nullptr);

// ": the card holds 销售额 as "amount"; write 'amount'": what follows a
// refusal of the text `wanted`, a column's dataset name, that the card holds
// as `held` (its alias).
std::string heldUnderAliasHint(std::string_view wanted, std::string_view held);

// A selector as a script writes it: 'text' for a name or fdId, else an
// object literal of the keys that take part in matching.
std::string attachedZoneFieldSelectorText(const json::Object& selector);

}  // namespace tv::convert
