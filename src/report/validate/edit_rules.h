// Rules of the operations that only edit sheets carry (structural edits and
// setCellStyle) and the integer readers of operation options that other
// rules share.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/json/json.h"
#include "report/workbook.h"

namespace tv::report {

// The value of the key as an integer: integers unchanged, whole numbers
// converted. Errors: "missing %q", "%q must be an integer, got %v" (a
// fraction), "%q must be an integer, got %T" (another type).
Result<int64_t> strictIntOption(const json::Object& options, std::string_view key);
// 0 when the key is absent or null; otherwise strictIntOption.
Result<int64_t> optionalStrictIntOption(const json::Object& options, std::string_view key);
// A number truncated toward zero (clamped to 64 bits); absent, null or any
// other type gives 0.
int64_t lenientIntOption(const json::Object& options, std::string_view key);

// insertRows, insertCols, removeRows and removeCols: start, count and their
// bounds, no other option.
Error validateStructuralEdit(const Operation& op);

// The target of setCellStyle read as a rectangle (first column, first row,
// last column, last row): one cell, or two corners in either order.
struct cellStyleBounds {
  int64_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
};
Result<cellStyleBounds> setCellStyleBounds(std::string_view target);
// The cells that a setCellStyle covers (range, else cell); 0 when unreadable.
int64_t setCellStyleArea(const Operation& op);
Error validateSetCellStyle(const Operation& op);

}  // namespace tv::report

namespace tv::report {
// The coordinates of an A1 cell name within the sheet's bounds; "invalid
// cell name %q" otherwise.
Result<std::pair<int64_t, int64_t>> cellCoordinates(std::string_view name);
}  // namespace tv::report
