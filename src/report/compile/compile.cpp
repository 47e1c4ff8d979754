// Compiling a workbook from scratch.
#include "report/compile/compile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/cell_operations.h"
#include "report/compile/compile_on_base.h"
#include "report/compile/style_build.h"
#include "report/expressions.h"
#include "report/validate/edit_rules.h"
#include "report/validate/merge_budget.h"
#include "report/validate/workbook_validation.h"
#include "report/value_rules.h"
#include "xlsx/cellref.h"
#include "xlsx/package.h"

namespace tv::report {

namespace {

}  // namespace

// Turns a column spec into numbers counted from 1, so "B:D" becomes (2, 4). Each end has its own
// check, so the error names the end that is wrong.
Result<std::pair<int64_t, int64_t>> columnNumbers(std::string_view spec) {
  auto span = columnRangeOf(spec);
  if (!span) return span.error();
  auto first = xlsx::columnNameToNumber(span->first);
  if (!first) return errorf("invalid column name %q", span->first);
  auto last = xlsx::columnNameToNumber(span->second);
  if (!last) return errorf("invalid column name %q", span->second);
  return std::make_pair(*first, *last);
}

// The first bad spec fails the whole list. hideColumnsBatch adds up the widths of the returned
// spans, so an overlap left in them would count its columns twice.
Result<std::vector<scanColSpan>> mergedColumnSpans(const std::vector<std::string>& specs) {
  std::vector<scanColSpan> spans;
  for (const std::string& spec : specs) {
    auto cols = columnNumbers(spec);
    if (!cols) return cols.error();
    spans.push_back({cols->first, cols->second});
  }
  return mergeColSpans(spans);
}

Result<std::string> readWorkbookImage(const std::string& baseDir, const std::string& path) {
  auto abs = resolveWorkbookAsset(baseDir, path);
  if (!abs) return abs.error();
  auto base = files::absolutePath(baseDir.empty() ? "." : baseDir);
  if (!base) return base.error();
  struct stat st {};
  // Checking the size first avoids loading a file that is too large. A failed stat is not reported
  // here; the read below then gives the error.
  if (::stat(abs->c_str(), &st) == 0 && st.st_size > kMaxImageBytes) {
    return errorf("image %s is %d bytes (limit %d)", *abs, int64_t(st.st_size), kMaxImageBytes);
  }
  // The real path must stay inside the real base directory too: a link may
  // not lead out of the project.
  auto bytes = files::readRegularFileWithin(*base, *abs);
  if (!bytes) return errorf("read image: %w", bytes.error());
  // The limit is tested again on what was really read, because the file may have grown since the
  // stat.
  if (int64_t(bytes->size()) > kMaxImageBytes) {
    return errorf("image %s is %d bytes (limit %d)", *abs, int64_t(bytes->size()), kMaxImageBytes);
  }
  return bytes;
}

namespace {

// Sheets are compared by address, so the argument must be a reference into this book and not a
// copy. A sheet that is not found gives 0, the same as the first sheet.
size_t sheetIndex(xlsx::WorkbookWriter& book, const xlsx::SheetWriter& sheet) {
  for (size_t i = 0; i < book.sheetCount(); ++i) {
    if (&book.sheetAt(i) == &sheet) return i;
  }
  return 0;
}

}  // namespace

Result<std::string> resolveWorkbookAsset(const std::string& baseDir, const std::string& path, std::string_view what) {
  const std::string base = baseDir.empty() ? "." : baseDir;
  std::string joined = path;
  // A relative path starts at the base directory, while an absolute one is taken as it is. Both
  // must pass the same prefix test below.
  if (path.empty() || path[0] != '/') joined = files::joinPath(base, path);
  auto absPath = files::absolutePath(joined);
  if (!absPath) return absPath.error();
  auto absBase = files::absolutePath(base);
  if (!absBase) return absBase.error();
  // The closing slash makes the test stop at a whole directory name: with base "/work/app", the
  // path "/work/application/a.png" does not match "/work/app/". The root already ends in a slash,
  // and a second one would match no normal path.
  const std::string prefix = *absBase == "/" ? "/" : *absBase + "/";
  // The base directory itself passes here and is then refused below as a directory.
  if (*absPath != *absBase && !absPath->starts_with(prefix)) {
    return errorf("%s path escapes the project directory: %s", what, joined);
  }
  struct stat st {};
  if (::stat(absPath->c_str(), &st) != 0) return errorf("read %s: %w", what, files::pathError("stat", *absPath, errno));
  if (S_ISDIR(st.st_mode)) return errorf("%s path is a directory: %s", what, *absPath);
  return *absPath;
}

// Returns the parts of min..max that no span covers, and sorts the caller's spans in place. min
// serves as a cursor to the first column not yet dealt with. For 1..10 without 3..4 and 6..7, it
// gives 1..2, moves to 5, gives 5..5, moves to 8, and the end adds 8..10.
std::vector<scanColSpan> subtractSpans(int64_t min, int64_t max, std::vector<scanColSpan>& spans) {
  std::sort(spans.begin(), spans.end(), [](const scanColSpan& a, const scanColSpan& b) { return a.Min < b.Min; });
  std::vector<scanColSpan> out;
  for (const scanColSpan& s : spans) {
    if (min > max) break;
    // Spans may overlap or lie inside one another; one that ends before the cursor has nothing
    // left to take away.
    if (s.Max < min || s.Min > max) continue;
    if (min < s.Min) out.push_back({min, s.Min - 1});
    if (s.Max + 1 > min) min = s.Max + 1;
  }
  if (min <= max) out.push_back({min, max});
  return out;
}

// The sheet is written out and read back as a package, so the scan sees the columns as the writer
// stores them at that moment. This is costly, so hideColumnsBatch takes one snapshot for a whole
// list of specs.
Result<worksheetScan> snapshotWorksheet(const xlsx::WorkbookWriter& book, const std::string& sheet) {
  auto bytes = book.sheetSnapshot(sheet);
  if (!bytes) return bytes.error();
  auto pkg = xlsx::Package::openBytes(std::move(*bytes));
  if (!pkg) return pkg.error();
  return scanWorksheetZip(*pkg, sheet);
}

// Plans the whole batch on a snapshot, checks its cost against the budget and only then changes
// the sheet. The returned cost is 0 when the batch fails before the cost is known; after that it
// is the computed cost, also on an error.
hideResult hideColumnsBatch(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet,
                            const std::vector<std::string>& specs, int64_t budget) {
  auto merged = mergedColumnSpans(specs);
  if (!merged) return {0, merged.error()};
  const std::vector<scanColSpan>& spans = *merged;
  if (spans.empty()) return {};
  auto snap = snapshotWorksheet(book, sheet.name());
  if (!snap) return {0, snap.error()};
  if (!snap->InvalidColDefs.empty()) {
    return {0, errorf("sheet %s has column definitions outside 1..16384 (%s); fix the base template before hiding "
                      "columns",
                      sheet.name(), strutil::join(snap->InvalidColDefs, ", "))};
  }
  // The width of columns without a definition: the sheet's default width if positive, else one
  // derived from its base width, else the library's default.
  double width = xlsx::kDefaultColumnWidth;
  if (snap->DefaultColWidth && *snap->DefaultColWidth > 0) {
    width = *snap->DefaultColWidth;
  } else if (snap->BaseColWidth && *snap->BaseColWidth > 0) {
    const double b = *snap->BaseColWidth;
    // Rounds down to a 256th. A base width of 10 gives 75 / 7 = 10.714..., times 256 is 2742.86,
    // cut to 2742, and divided by 256 that is 10.7109375.
    width = std::trunc(((7 * b + 5) / 7) * 256) / 256;
  }
  int64_t hidden = 0;
  for (const scanColSpan& s : spans) hidden = saturatingAdd(hidden, s.Max - s.Min + 1);
  std::vector<scanColSpan> pins;
  // Pins matter only when the sheet's width differs from the library's default. Columns to be
  // hidden that have no definition then get that width written out; those with a definition keep
  // their own.
  if (std::fabs(width - xlsx::kDefaultColumnWidth) >= 0.01) {
    std::vector<scanColSpan> defined;
    for (const scanColDef& d : snap->ColWidths) defined.push_back({d.Min, d.Max});
    for (const scanColSpan& s : spans) {
      std::vector<scanColSpan> uncovered = subtractSpans(s.Min, s.Max, defined);
      // The limit holds for each hidden span by itself, not for the sum over the batch.
      if (int64_t(uncovered.size()) > kMaxPinsPerSpan) {
        return {0, errorf("hiding %s:%s needs the sheet default width %.2f pinned across %d disjoint uncovered spans "
                          "(limit %d); this degrades quadratically inside the xlsx library — hide narrower ranges or "
                          "edit the base template directly",
                          xlsx::columnNumberToName(s.Min), xlsx::columnNumberToName(s.Max), width,
                          int64_t(uncovered.size()), kMaxPinsPerSpan)};
      }
      pins.insert(pins.end(), uncovered.begin(), uncovered.end());
    }
  }
  const int64_t cost = hiddenBatchFlattenCost(int64_t(pins.size()), int64_t(spans.size()), hidden, snap->ColDefCols);
  if (cost > budget) {
    return {cost, errorf("hiding %d column spans (%d default-width pins) over %d existing column-definition entries "
                         "exceeds the remaining session budget; this degrades quadratically inside the xlsx library — "
                         "reduce hidden ranges or edit the base template directly",
                         int64_t(spans.size()), int64_t(pins.size()), snap->ColDefCols)};
  }
  // Every check lies above this point, so a batch that is refused leaves the sheet unchanged. An
  // error inside these two loops can leave earlier spans already applied.
  for (const scanColSpan& p : pins) {
    if (Error e = sheet.setColumnWidth(p.Min, p.Max, width)) return {cost, e};
  }
  for (const scanColSpan& s : spans) {
    if (Error e = sheet.setColumnHidden(s.Min, s.Max)) return {cost, e};
  }
  return {cost, Error()};
}

Error applyOperation(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet, const std::string& baseDir,
                     const Operation& op) {
  const std::string cell = trimmedUpper(op.Cell);
  const std::string& name = op.Op;
  auto styleAt = [&](const std::string& at, const json::Object& style) { return applyStyle(book, sheet, at, style); };
  // A filled optional means that the operation was handled, even when the Error inside it is empty
  // and stands for success. Only nullopt goes on to the operations below.
  if (std::optional<Error> done = applyCellOperation(sheet, op, cell, styleAt)) return *done;

  if (name == "merge") return sheet.merge(trimmedUpper(op.Range));
  if (name == "setImage") {
    auto picture = pictureOf(op, cell, baseDir);
    if (!picture) return picture.error();
    // The picture's bytes are moved into the sheet, so they must not be used after this call. The
    // error gets the same "setImage <cell>" prefix that pictureOf uses.
    if (Error e = sheet.addPicture(cell, std::move(picture->bytes), picture->scaleX, picture->scaleY)) {
      return errorf("setImage %s: %w", cell, e);
    }
    return Error();
  }
  if (name == "setRowStyle") {
    auto id = newStyleID(book, op.Style);
    if (!id) return id.error();
    return sheet.setRowStyle(op.Row, *id);
  }
  if (name == "setColumnStyle") {
    auto id = newStyleID(book, op.Style);
    if (!id) return id.error();
    auto cols = columnNumbers(op.Column);
    if (!cols) return cols.error();
    return sheet.setColumnStyle(cols->first, cols->second, *id);
  }
  if (name == "setColumnWidth") {
    auto cols = columnNumbers(op.Column);
    if (!cols) return cols.error();
    return sheet.setColumnWidth(cols->first, cols->second, op.Size);
  }
  // A single hide gets the full budget and its cost is dropped. build does not come through here,
  // as it collects the hides of a sheet and keeps count itself.
  if (name == "setColumnHidden") return hideColumnsBatch(book, sheet, {op.Column}, kSessionBudget).err;
  if (name == "setFreeze") {
    auto pane = freezePaneOf(op);
    if (!pane) return pane.error();
    sheet.setPane(*pane);
    return Error();
  }
  if (name == "setSheetDefaults") {
    // Each default is set on its own: a missing or non-positive size leaves the sheet's value
    // alone. For defaultRowHidden a false is written too, while anything but a boolean is ignored.
    if (auto width = positiveNumberOption(op.Options, "defaultColumnWidth")) sheet.setDefaultColumnWidth(*width);
    if (auto height = positiveNumberOption(op.Options, "defaultRowHeight")) sheet.setDefaultRowHeight(*height);
    if (const json::Value* v = json::presentMember(op.Options, "defaultRowHidden"); v != nullptr && v->isBool()) {
      sheet.setZeroHeight(v->asBool());
    }
    return Error();
  }
  if (name == "setPrintTitleRows") {
    // The name is tied to the sheet by its index in the book, while the text of the reference
    // carries the sheet's name.
    book.setDefinedName("_xlnm.Print_Titles", sheetIndex(book, sheet), printTitleRowsOf(op, sheet.name()));
    return Error();
  }
  if (name == "setHeaderFooter") {
    // An empty or missing text is skipped, so this operation cannot clear a header or footer set
    // earlier.
    if (std::string h = stringOption(op.Options, "header"); !h.empty()) sheet.setOddHeader(h);
    if (std::string f = stringOption(op.Options, "footer"); !f.empty()) sheet.setOddFooter(f);
    return Error();
  }
  if (name == "setConditionalFormat") {
    // The callback receives the font colour first and the fill colour second. Both are strings, so
    // swapping them would still compile.
    auto rules = conditionalRulesOf(op, [&](const std::string& fontColor, const std::string& fillColor) {
      xlsx::DiffStyleSpec diff;
      diff.fillColor = fillColor;
      diff.fontColor = fontColor;
      return book.addDiffStyle(diff);
    });
    if (!rules) return rules.error();
    return sheet.addConditionalFormat(trimmedUpper(op.Range), std::move(*rules));
  }
  return errorf("unsupported operation %s", name);
}

namespace {

// Builds the sheets in order, each one complete before the next. merges and spent run across all
// sheets, so a later sheet can exceed the budget because of what earlier ones used.
Result<std::unique_ptr<xlsx::WorkbookWriter>> build(const Workbook& workbook) {
  auto book = std::make_unique<xlsx::WorkbookWriter>();
  int64_t merges = 0, spent = 0;
  for (size_t i = 0; i < workbook.Sheets.size(); ++i) {
    const Sheet& s = workbook.Sheets[i];
    const std::string name = trimmed(s.Name);
    auto sheet = book->addSheet(name);
    if (!sheet) {
      if (i == 0) return errorf("rename first sheet: %w", sheet.error());
      return errorf("create sheet %s: %w", name, sheet.error());
    }
    int64_t mergeOps = 0;
    for (const Operation& op : s.Operations) mergeOps += op.Op == "merge" ? 1 : 0;
    // Merges are charged as a square per sheet: 100 on one sheet count 10000, but 50 on each of
    // two sheets count 5000.
    merges = saturatingAdd(merges, saturatingSquare(mergeOps));

    // Sheet defaults go first, and both groups keep their own order: setValue, setSheetDefaults,
    // merge runs as 1, 0, 2. The list holds original positions, so an error still names the
    // operation's place in the input.
    std::vector<size_t> order;
    for (size_t j = 0; j < s.Operations.size(); ++j) {
      if (s.Operations[j].Op == "setSheetDefaults") order.push_back(j);
    }
    for (size_t j = 0; j < s.Operations.size(); ++j) {
      if (s.Operations[j].Op != "setSheetDefaults") order.push_back(j);
    }
    std::vector<std::string> hidden;
    size_t firstHidden = 0;
    for (size_t j : order) {
      const Operation& op = s.Operations[j];
      // Hides wait until the sheet's other operations are done and then run as one batch. That
      // takes one snapshot per sheet, and the snapshot includes the column widths set by
      // operations that come later in the list.
      if (op.Op == "setColumnHidden") {
        if (hidden.empty()) firstHidden = j;
        hidden.push_back(op.Column);
        continue;
      }
      if (Error e = applyOperation(*book, **sheet, workbook.BaseDir, op)) {
        return errorf("sheet %s operation[%d]: %w", name, j, e);
      }
    }
    if (!hidden.empty()) {
      // The merge total is charged again for each sheet that hides columns. If sheet 1 has 10
      // merges and its batch costs 20, spent becomes 100 + 20 = 120; a second sheet with hides but
      // no merges then starts at 120 + 100 = 220.
      const int64_t o = saturatingAdd(spent, merges);
      if (o > kSessionBudget) {
        return errorf("sheet %s operation[%d]: hidden-column batches accumulate beyond the workbook budget (each "
                      "snapshot re-normalizes every sheet built so far); reduce merges or hidden ranges, or split "
                      "into separate workbooks",
                      name, firstHidden);
      }
      // The batch may use only what is left of the budget. Its errors are reported under the first
      // hide of the sheet, since the specs are handled together.
      hideResult r = hideColumnsBatch(*book, **sheet, hidden, kSessionBudget - o);
      if (r.err) return errorf("sheet %s operation[%d]: %w", name, firstHidden, r.err);
      spent = saturatingAdd(o, r.cost);
    }
  }
  return book;
}

}  // namespace

// Validation comes before the choice of path, so both paths start from a workbook that passed it.
// Only compileOnBase receives the warnings; a build from scratch adds none.
Result<std::string> compileToBytes(const Workbook& workbook, std::vector<std::string>* warnings) {
  if (Error e = validateWorkbook(&workbook, false)) return e;
  if (!trimmed(workbook.TemplatePath).empty()) return compileOnBase(workbook, warnings);
  auto book = build(workbook);
  if (!book) return book.error();
  auto bytes = (*book)->bytes();
  if (!bytes) return errorf("save xlsx: %w", bytes.error());
  return bytes;
}

// The whole workbook is made in memory first, so a failed compile creates no directory and leaves
// an existing output file as it was.
Error Compile(const Workbook& workbook, const std::string& outputPath, std::vector<std::string>* warnings) {
  auto bytes = compileToBytes(workbook, warnings);
  if (!bytes) return bytes.error();
  if (Error e = files::makeDirAll(files::dirName(outputPath), 0755)) return e;
  if (Error e = files::atomicWriteFile(outputPath, *bytes)) return errorf("save xlsx: %w", e);
  return Error();
}

}  // namespace tv::report
