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
#include <vector>

#include "base/error.h"
#include "report/workbook.h"

namespace tv::report {

class BaseWorkbook;

// Before rows or columns of `sheet` move. Refused, naming the pivot table,
// its sheet and its range: an edit that would cut a pivot table's area
// (lines inserted or removed inside it) or delete it, take the header row
// or every data row of a source, or remove a whole source; one that would
// remove a column of a source that a pivot table uses (in an area, as a
// filter, a format's or a calculation's reference) or that the cache
// builds on (a grouping, a calculated field); a column edit inside a source
// whose cache does not hold one field for each column, or an insertion
// that would add more than 1,048,576 values to its records; and for a source
// given by a defined name's formula, an edit that would delete a cell the
// formula names, or a column edit among the columns it may read.
// Otherwise every source range on the sheet and every pivot table's
// location on it follow the edit; a source read through a defined name or
// a table follows with the name or the table. The fields of a cache follow
// a column edit inside its source: a removed column's field goes from the
// cache, its records and every pivot table that shows it, an inserted
// column gets a field in each that no area uses, and every index of a
// field moves with it.
Error followPivotTables(BaseWorkbook& book, std::string_view sheet, bool byRow, int64_t start, int64_t delta);

// Before the package is saved: the fields that inserted columns gave a
// cache take their names from the header cells of their columns (a name
// the cache holds already gets a number; an empty header cell gives
// "Column C", and a warning names the empty cells).
Error nameAddedPivotFields(BaseWorkbook& book);

// The pivot tables standing on a sheet: the cells each fills, its filter
// fields above it included, and how messages name it.
struct pivotTableArea {
  mergeRect area;
  std::string label;
};
Result<std::vector<pivotTableArea>> pivotTableAreas(BaseWorkbook& book, std::string_view sheet);

// Marks every cache whose source lies on one of the `changed` sheets to
// refresh on load. A source whose sheet cannot be told (a name that is no
// plain range) counts as changed when any sheet is.
Error refreshChangedPivotCaches(BaseWorkbook& book, const std::set<std::string>& changed);

}  // namespace tv::report
