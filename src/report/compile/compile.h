// Compiling a workbook of the model into an XLSX template from scratch. The
// workbook is validated first; the file is written only at the end, through
// a temporary file in the output's directory that is renamed over it, so a
// refused or failed compilation leaves no output file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "report/merge_geometry.h"
#include "report/workbook.h"
#include "report/worksheet_scan.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

// The largest picture file that setImage embeds.
inline constexpr int64_t kMaxImageBytes = int64_t(10) << 20;
// Disjoint default-width pins per hidden span.
inline constexpr int64_t kMaxPinsPerSpan = 64;

// An edit of a template base may leave things as it found them that the
// user should know of: each is added to *warnings when given.
Error Compile(const Workbook& workbook, const std::string& outputPath,
              std::vector<std::string>* warnings = nullptr);

// The package bytes of a validated workbook (what Compile writes).
Result<std::string> compileToBytes(const Workbook& workbook, std::vector<std::string>* warnings = nullptr);

// Writes one operation into the open workbook.
Error applyOperation(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet, const std::string& baseDir,
                     const Operation& op);

// The first and last column numbers of a column spec ("B", "C:D").
Result<std::pair<int64_t, int64_t>> columnNumbers(std::string_view spec);

// The column specs of a hiding batch as spans, joined where they overlap or
// touch, sorted.
Result<std::vector<scanColSpan>> mergedColumnSpans(const std::vector<std::string>& specs);

// A local file inside the base directory ("." when empty): the absolute
// path. Errors, `what` naming the file ("image", "the report's template"):
// "%s path escapes the project directory: %s", "read %s: %w", "%s path is
// a directory: %s".
Result<std::string> resolveWorkbookAsset(const std::string& baseDir, const std::string& path,
                                         std::string_view what = "image");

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
