// The fixed tables that only the edits of existing cards read: chart types
// whose custom legend is paginated, and the keys and values an attached
// selector's settings may carry. Like the payload code tables, each is made
// on its first use and never changes afterwards; lookups are exact and
// case-sensitive.
#pragma once

#include "payload/code_tables.h"

namespace tv::convert {

// Chart types whose custom legend is paginated (19).
const payload::NameTable& customLegendPaginationChartTypes();
// Top-level keys an attached selector's settings may carry (8).
const payload::NameTable& selectorSettingKeys();
// Filter operators of selectors (17): those of the card filter fields.
const payload::NameTable& selectorFilterOperators();
// Filter operators that match texts (8).
const payload::NameTable& textMatchFilterOperators();
// SearchList, SearchBox, CheckBox, Radio, ButtonGroup.
const payload::NameTable& selectorDisplayTypes();

}  // namespace tv::convert
