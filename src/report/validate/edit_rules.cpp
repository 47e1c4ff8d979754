// Rules of the edit-only operations and the integer option readers.
#include "report/validate/edit_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/validate/merge_budget.h"
#include "report/value_rules.h"
#include "xlsx/cellref.h"

namespace tv::report {

namespace {

// A double inside the range of int64_t.
bool fitsInt64(double d) { return d >= -9223372036854775808.0 && d < 9223372036854775808.0; }

// The limit is inclusive: A1:DX128 covers 128 × 128 = 16384 cells and passes, while A1:DX129
// covers 16512 and is refused.
constexpr int64_t kMaxCellStyleCells = 16384;

}  // namespace

Result<int64_t> strictIntOption(const json::Object& options, std::string_view key) {
  const json::Value* v = json::presentMember(options, key);
  if (v == nullptr) return errorf("missing %q", key);
  if (v->kind() == json::Kind::Int) return v->asInt();
  if (v->isNumber()) {
    const double d = v->asDouble();
    // The range test must come before the cast, because converting a double outside int64_t is
    // undefined in C++. So 3.0 gives 3, while 3.5 and 1e19 give the error below.
    if (std::isfinite(d) && std::trunc(d) == d && fitsInt64(d)) return int64_t(d);
    return errorf("%q must be an integer, got %v", key, *v);
  }
  return errorf("%q must be an integer, got %T", key, *v);
}

Result<int64_t> optionalStrictIntOption(const json::Object& options, std::string_view key) {
  // Only absence yields 0; a key that is present with a fraction or another type still fails in
  // strictIntOption.
  if (json::presentMember(options, key) == nullptr) return int64_t(0);
  return strictIntOption(options, key);
}

int64_t lenientIntOption(const json::Object& options, std::string_view key) {
  const json::Value* v = json::presentMember(options, key);
  if (v == nullptr || !v->isNumber()) return 0;
  if (v->kind() == json::Kind::Int) return v->asInt();
  const double d = std::trunc(v->asDouble());
  // NaN has to be caught before the range test: it fails every comparison and would otherwise come
  // out as the smallest integer. For other values, 2.9 gives 2, -2.9 gives -2 and 1e30 gives the
  // largest integer.
  if (std::isnan(d)) return 0;
  if (!fitsInt64(d)) return d > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return int64_t(d);
}

Error validateStructuralEdit(const Operation& op) {
  const std::string& name = op.Op;
  auto start = strictIntOption(op.Options, "start");
  if (!start) return errorf("%s start: %w", name, start.error());
  if (*start <= 0) return errorf("%s requires start >= 1", name);
  // An absent or null count means one row or column, the same default that applySimStructural
  // uses.
  int64_t count = 1;
  if (json::presentMember(op.Options, "count") != nullptr) {
    auto c = strictIntOption(op.Options, "count");
    if (!c) return errorf("%s count: %w", name, c.error());
    if (*c <= 0) return errorf("%s count must be a positive integer", name);
    count = *c;
  }
  const bool rows = name == "insertRows" || name == "removeRows";
  const int64_t limit = rows ? xlsx::kMaxRows : xlsx::kMaxColumns;
  const char* word = rows ? "row" : "column";
  if (name == "removeRows" || name == "removeCols") {
    if (*start > limit) return errorf("%s start %d exceeds the last %s (%d)", name, *start, word, limit);
    // The last line removed is start + count - 1, so start 5 with count 3 ends at 7. The sum
    // saturates; a plain sum with a huge count could overflow and slip under the limit.
    if (saturatingAdd(*start, count) - 1 > limit) {
      return errorf("%s would delete past the last %s (%d): start %d + count %d", name, word, limit, *start, count);
    }
  } else if (name == "insertCols") {
    // Start and count are bounded separately and their sum is not tested, unlike for removal. Both
    // may equal the column limit.
    if (*start > xlsx::kMaxColumns) {
      return errorf("insertCols start %d exceeds the last column (%d)", *start, xlsx::kMaxColumns);
    }
    if (count > xlsx::kMaxColumns) {
      return errorf("insertCols count %d exceeds the sheet's column capacity (%d)", count, xlsx::kMaxColumns);
    }
  } else if (name == "insertRows") {
    // Rows are stricter than columns here: neither start nor count may equal the row limit.
    if (*start >= xlsx::kMaxRows) {
      return errorf("insertRows start %d must be below the last row (%d)", *start, xlsx::kMaxRows);
    }
    if (count >= xlsx::kMaxRows) {
      return errorf("insertRows count %d must be below the sheet's row capacity (%d)", count, xlsx::kMaxRows);
    }
  }
  static const std::set<std::string> allowed = {"start", "count"};
  return validateOptionKeys(op.Options, &allowed);
}

Result<cellStyleBounds> setCellStyleBounds(std::string_view target) {
  const std::vector<std::string> parts = strutil::splitAll(trimmedUpper(target), ':');
  const std::string& first = parts[0];
  // A single cell serves as both corners. Two corners may come in either order: C5:A2 gives
  // columns 1 to 3 and rows 2 to 5.
  const std::string& second = parts.size() == 2 ? parts[1] : parts[0];
  auto a = xlsx::cellNameToCoordinates(first);
  if (!a) return errorf("invalid cell name %q", first);
  auto b = xlsx::cellNameToCoordinates(second);
  if (!b) return errorf("invalid cell name %q", second);
  return cellStyleBounds{std::min(a->col, b->col), std::min(a->row, b->row), std::max(a->col, b->col),
                         std::max(a->row, b->row)};
}

int64_t setCellStyleArea(const Operation& op) {
  std::string target(unicode::trimSpace(op.Range));
  if (target.empty()) target = std::string(unicode::trimSpace(op.Cell));
  auto b = setCellStyleBounds(target);
  if (!b) return 0;
  // Both edges belong to the rectangle, hence the + 1: A2:C5 covers 3 × 4 = 12 cells.
  return saturatingMul(b->c2 - b->c1 + 1, b->r2 - b->r1 + 1);
}

Error validateSetCellStyle(const Operation& op) {
  std::string target(unicode::trimSpace(op.Range));
  // The range takes precedence; the cell is read only when the range is blank. setCellStyleArea
  // chooses the same way, so the target checked here is the one measured below.
  if (target.empty()) target = std::string(unicode::trimSpace(op.Cell));
  if (target.empty()) return Error::New("setCellStyle requires a cell or A1 range");
  const std::vector<std::string> parts = strutil::splitAll(strutil::upper(target), ':');
  if (parts.size() > 2) return errorf("invalid setCellStyle target %q", target);
  // The corners are checked before the area is taken, because setCellStyleArea returns 0 for an
  // unreadable target and 0 would pass the limit.
  for (const std::string& p : parts) {
    if (Error e = validateCell(p)) return e;
  }
  const int64_t n = setCellStyleArea(op);
  if (n > kMaxCellStyleCells) {
    return errorf(
        "setCellStyle range %s covers %d cells (limit %d); style whole rows/columns with "
        "setRowStyle/setColumnStyle instead",
        target, n, kMaxCellStyleCells);
  }
  if (op.Style.empty()) return Error::New("setCellStyle requires at least one style attribute");
  return validateStyleKeys(op.Style);
}

}  // namespace tv::report

namespace tv::report {
Result<std::pair<int64_t, int64_t>> cellCoordinates(std::string_view name) {
  auto c = xlsx::cellNameToCoordinates(name);
  if (!c) return errorf("invalid cell name %q", name);
  // The column comes first in the pair: B7 gives 2, 7.
  return std::make_pair(c->col, c->row);
}
}  // namespace tv::report
