// Compiling a workbook on a template base: the base is opened, the
// workbook's new sheets are added and its edit sheets changed in place, and
// whatever no operation touches stays as the base had it. Damage in an
// edited base sheet is refused before anything changes, template
// expressions already in the base are only overwritten on request, and the
// merge-normalisation costs are predicted and then charged against the
// session budget.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "report/compile/base_workbook.h"
#include "report/workbook.h"

namespace tv::report {

// Most cells that the setCellStyle operations of one workbook may cover.
inline constexpr int64_t kMaxStyledCells = 65536;
// Most cells one setCellStyle may cover.
inline constexpr int64_t kMaxStyledCellsPerOp = 16384;
// Most merges a sheet may end up with.
inline constexpr int64_t kMaxBaseSheetMerges = 32768;
// Limit of the per-sheet squares of merge counts.
inline constexpr int64_t kMaxMergeSquares = int64_t(1) << 30;

// The package bytes of a validated workbook with a template base; what the
// edits left as they found it and the user should know is added to
// *warnings when given.
Result<std::string> compileOnBase(const Workbook& workbook, std::vector<std::string>* warnings = nullptr);

// The absolute path of the template base. Errors: "workbook has no
// template base" and those of resolveWorkbookAsset.
Result<std::string> resolveWorkbookBase(const Workbook& workbook);

// The overwrite option of an operation, removed from its options.
bool popOverwriteOption(Operation& op);
// The cells whose values an operation writes through its cell.
std::vector<std::string> editTargetCells(const Operation& op);
// Refuses to overwrite a cell that holds a template expression.
Error checkEditTargetConflict(const BaseSheet& sheet, bool overwrite, const Operation& op);

// insertRows, removeRows, insertCols and removeCols on an open sheet, with
// whatever names the moved cells, on every sheet, following them, and the
// calculated columns of a table filled into the rows inserted inside it.
Error applyStructuralEdit(BaseWorkbook& book, BaseSheet& sheet, const Operation& op);
Error guardRemovedTemplateCells(const BaseSheet& sheet, bool byRow, int64_t start, int64_t delta);

// setCellStyle: the style merged into every target cell's own style.
Error mergeCellStyle(BaseWorkbook& book, BaseSheet& sheet, const Operation& op);

}  // namespace tv::report
