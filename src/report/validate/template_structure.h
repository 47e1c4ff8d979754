// The structure of a new sheet's template cells: the tree that the server's
// template engine expands (dimension bindings repeat down or across, other
// cells hang off them through their context parents, subtotals off context
// labels, repeated blocks repeat a group of cells per anchor value).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "report/workbook.h"

namespace tv::report {

// Template cells of one sheet by their trimmed, upper-cased cell name.
using templateCellTable = std::map<std::string, const Operation*>;

// True for the seven operations that write a template expression.
bool isTemplateCellOperation(std::string_view op);

Error validateSheetTemplate(const Sheet& sheet);

// The parents named by the option context, upper-cased, in order; none for
// an empty context or NONE. Errors: the context rule's, "context %q repeats
// parent %s".
Result<std::vector<std::string>> contextParents(const json::Object& options);

Error validateTemplateParents(const std::string& key, const std::vector<std::string>& parents,
                              const templateCellTable& cells, const Operation& op);
Error validateSheetBlocks(const templateCellTable& cells);
Error validateBlockMember(const std::string& key, const std::vector<std::string>& parents,
                          const templateCellTable& cells, const Operation& op);
Error validateTemplateFilters(const std::string& key, const std::vector<std::string>& parents,
                              const templateCellTable& cells, const Operation& op);

// "B3:D5" for the columns 2..4 and rows 3..5.
std::string boundsRange(int64_t minCol, int64_t minRow, int64_t maxCol, int64_t maxRow);

}  // namespace tv::report
