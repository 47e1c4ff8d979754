// Compiling a workbook of the model into an XLSX template from scratch. The
// workbook is validated first; the file is written only at the end, through
// a temporary file in the output's directory that is renamed over it, so a
// refused or failed compilation leaves no output file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/json.h"
#include "report/merge_geometry.h"
#include "report/value_rules.h"
#include "report/workbook.h"
#include "report/worksheet_scan.h"
#include "xlsx/cellref.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

// The largest picture file that setImage embeds.
inline constexpr int64_t kMaxImageBytes = int64_t(10) << 20;
// Disjoint default-width pins per hidden span.
inline constexpr int64_t kMaxPinsPerSpan = 64;

Error Compile(const Workbook& workbook, const std::string& outputPath);

// The package bytes of a validated from-scratch workbook (what Compile
// writes).
Result<std::string> compileToBytes(const Workbook& workbook);

// Writes one operation into the open workbook.
Error applyOperation(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet, const std::string& baseDir,
                     const Operation& op);

// The pieces of an operation that both writers (from scratch and on a
// base) apply alike.

// Writes a JSON scalar with its type; null writes nothing.
template <class Sheet>
Error writeCellValue(Sheet& sheet, const std::string& cell, const json::Value& v) {
  switch (v.kind()) {
    case json::Kind::Null: return Error();
    case json::Kind::Bool: return sheet.setBool(cell, v.asBool());
    case json::Kind::Int:
    case json::Kind::Double:
    case json::Kind::Number: return sheet.setNumber(cell, v.asDouble());
    case json::Kind::String: return sheet.setString(cell, v.asString());
    default: return sheet.setString(cell, valueText(v));
  }
}

// The values of a setRow (rightwards) or setColumn (downwards) from `cell`,
// each given to write(at, value); nulls are skipped, anything but a list
// writes nothing.
template <class Write>
Error writeLineValues(const Operation& op, const std::string& cell, Write&& write) {
  if (!op.Value || !op.Value->isArray()) return Error();
  auto start = xlsx::cellNameToCoordinates(cell);
  if (!start) return errorf("invalid cell name %q", cell);
  const json::Array& values = op.Value->asArray();
  for (size_t k = 0; k < values.size(); ++k) {
    if (values[k].isNull()) continue;
    const int64_t col = op.Op == "setRow" ? start->col + int64_t(k) : start->col;
    const int64_t row = op.Op == "setRow" ? start->row : start->row + int64_t(k);
    const std::string at = xlsx::coordinatesToCellName(col, row);
    if (at.empty()) return errorf("%s values[%d] falls outside the sheet", op.Op, k);
    if (Error e = write(at, values[k])) return e;
  }
  return Error();
}

// The formula of a setFormula, trimmed and without its leading "=".
// Error: "formula is empty".
Result<std::string> formulaOf(const Operation& op);

// The style of a binding: its own, with options.numberFormat set over it
// when that is a non-empty text.
json::Object bindingStyle(const Operation& op);

// The first and last column numbers of a column spec ("B", "C:D").
Result<std::pair<int64_t, int64_t>> columnNumbers(std::string_view spec);

// The column specs of a hiding batch as spans, joined where they overlap or
// touch, sorted.
Result<std::vector<scanColSpan>> mergedColumnSpans(const std::vector<std::string>& specs);

// A local file inside the base directory ("." when empty): the absolute
// path. Errors: "image path escapes the project directory: %s", "read image:
// %w", "image path is a directory: %s".
Result<std::string> resolveWorkbookAsset(const std::string& baseDir, const std::string& path);

// The bytes of a picture file inside the base directory, within
// kMaxImageBytes.
Result<std::string> readWorkbookImage(const std::string& baseDir, const std::string& path);

// Hides the columns of one sheet in one batch; the cost comes back with the
// error too.
struct hideResult {
  int64_t cost = 0;
  Error err;
};
hideResult hideColumnsBatch(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet,
                            const std::vector<std::string>& specs, int64_t budget);

// The parts of [min, max] that no span covers, ascending (sorts `spans`).
std::vector<scanColSpan> subtractSpans(int64_t min, int64_t max, std::vector<scanColSpan>& spans);

// The scan of a sheet of the workbook as it would be written now.
Result<worksheetScan> snapshotWorksheet(const xlsx::WorkbookWriter& book, const std::string& sheet);

}  // namespace tv::report
