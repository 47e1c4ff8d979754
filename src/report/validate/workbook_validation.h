// Workbook validation: the gate in front of every use of a workbook. It
// checks the sheets, every operation with its fields, options and style, the
// edit-only operations, the limits that keep the writer's cost of merges and
// styles bounded, and the structure of each new sheet's template cells. The
// first problem is returned; nothing is changed.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "report/workbook.h"

namespace tv::report {

// Limits of one workbook.
inline constexpr int64_t kMaxMergeCells = 65536;           // per merge
inline constexpr int64_t kMaxSheetMergedCells = 262144;    // per sheet
inline constexpr int64_t kMaxSheetMerges = 8192;           // per sheet
inline constexpr int64_t kMaxSquaredMerges = int64_t(1) << 30;  // over the workbook
inline constexpr int64_t kMaxCellStyleTotal = 65536;       // setCellStyle cells over the workbook

// `workbook` may be null. With `skipSessionBudget` the simulated session
// cost is not limited (the other limits still hold).
Error validateWorkbook(const Workbook* workbook, bool skipSessionBudget);

// One operation that is not edit-only / one edit-only operation; the error
// carries no sheet or position prefix.
Error validateOperation(const Operation& op);
Error validateEditOnlyOperation(const Operation& op);

// The rules of a setConditionalFormat's options, in list order.
Result<std::vector<conditionalFormatRule>> conditionalFormatRules(const json::Object& options);

// "%s must not carry a raw template expression (%q); ..." for a text that
// holds "{{" or begins with "&=".
Error rejectRawTemplateExpression(std::string_view label, const json::Value* value);

bool isEditOnlyOperation(std::string_view op);

// The options a binding operation takes.
std::set<std::string> bindingOptionKeys(std::string_view op);

}  // namespace tv::report
