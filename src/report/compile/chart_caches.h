// The points a chart keeps beside the references to its data. A chart
// names the cells it draws by references (c:f: a series' values,
// categories, x and y values, bubble sizes and name, a title or a data
// label read from cells, a chartEx dimension) and keeps beside each a copy
// of what those cells held when the file was saved (numCache, strCache,
// multiLvlStrCache, the levels of a chartEx dimension and the value beside
// a chartEx text, the cached text of a data-label range). A reader that
// draws from the copy shows the old chart wherever the cells now hold
// other values, so in an edited package the copy goes wherever its cells
// may have changed; spreadsheet programs draw from the cells and write the
// copy anew. The copy is optional in every one of these places, and
// literal data (numLit, strLit) is no copy: it stays.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"

namespace tv::report {

class BaseWorkbook;

// Whether the cells a chart reference reads may lie on a sheet for which
// `sheet` says true (given the sheet's name as the reference spells it,
// quotes undone). A reference that names no sheet, names a defined name,
// or cannot be read at all may read any sheet; one to another workbook
// reads none of ours.
bool chartReferenceMayRead(std::string_view ref, const std::function<bool(std::string_view)>& sheet);

// In an edited package: drops the copy of every chart reference, in every
// chart the package shows (on worksheets, chart sheets and in chartEx
// parts), that may read a changed sheet. A sheet counts as changed when
// the package writes its part anew (an edit changed its cells, its
// formulas followed an edit, or its stored formula results went) or when
// it holds formulas, whose results any edit may change. A chart part where
// nothing goes stays as it was. Error: a chart part that cannot be read,
// "<part>: <why>".
Error dropStaleChartCaches(BaseWorkbook& book);

}  // namespace tv::report
