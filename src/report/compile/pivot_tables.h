// Pivot tables of a template base. A pivot cache reads its source as a
// range of a sheet (or through a defined name or a table); a pivot table
// stands at a range of its own sheet and shows what its cache holds. The
// parts are found through relationships: the workbook's caches, each
// sheet's pivot tables and the cache each of them reads.
//
// Both ranges follow a structural edit by the reference shift that formulas
// follow. A cache keeps records of the cells it read; when the cells of its
// source sheet change, it is marked to refresh when the workbook opens.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tv::report {

class BaseWorkbook;

// Before rows or columns of `sheet` move. Refused, naming the pivot table,
// its sheet and its range: an edit that would cut a pivot table's area
// (lines inserted or removed inside it) or delete it, take the header row
// of a source, or remove a whole source. Otherwise every source range on
// the sheet and every pivot table's location on it follow the edit; a
// source read through a defined name or a table follows with the name or
// the table.
Error followPivotTables(BaseWorkbook& book, std::string_view sheet, bool byRow, int64_t start, int64_t delta);

// Marks every cache whose source lies on one of the `changed` sheets to
// refresh on load. A source whose sheet cannot be told (a name that is no
// plain range) counts as changed when any sheet is.
Error refreshChangedPivotCaches(BaseWorkbook& book, const std::set<std::string>& changed);

}  // namespace tv::report
