// Compiling a workbook on a template base.
#include "report/compile/compile_on_base.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "base/format.h"
#include "base/files/fsutil.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/compile/cell_operations.h"
#include "report/compile/compile.h"
#include "report/compile/pivot_tables.h"
#include "report/compile/reference_shift.h"
#include "report/compile/style_build.h"
#include "report/decompile/decompile.h"
#include "report/expressions.h"
#include "report/inspect.h"
#include "report/package_checks.h"
#include "report/validate/edit_rules.h"
#include "report/validate/merge_budget.h"
#include "report/validate/workbook_validation.h"
#include "report/value_rules.h"
#include "report/worksheet_scan.h"
#include "xlsx/cellref.h"
#include "xlsx/image_info.h"
#include "xlsx/package.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

namespace {

// Applies the operations of a workbook to an existing XLSX template and returns the bytes of the
// result. compileOnBase makes two passes over the sheets: the first resolves names, scans merges
// and column definitions and predicts the cost without changing anything; the second replays the
// operations. There applyEditOperation takes the edit-only operations itself and hands the rest to
// applyBaseOperation. Both passes measure work by squared merge counts, and a running total over
// all sheets is held against the session budget. Column hides are queued and applied in batches.
// The bytes are taken after the last sheet, so an error on the way yields no output.
Error styleCell(BaseWorkbook& book, BaseSheet& sheet, const std::string& cell, const json::Object& style) {
  if (style.empty()) return Error();
  // The cell's present style is not read here: -1 and false go in where mergeCellStyle passes the
  // current style id and true.
  auto id = book.styleFor(-1, style, false);
  if (!id) return id.error();
  return sheet.setStyle(cell, *id);
}

std::string baseFileName(const std::string& path) { return files::baseName(path); }

// The refusal of an edit sheet the base does not hold. A sheet of the base
// whose name differs from it only by blanks at either end (or letter case)
// is what was meant more often than a new sheet beside it: each is named
// with the call that edits it.
Error editedSheetNotFound(const BaseWorkbook& book, const std::string& name, const std::string& baseName) {
  std::string text = sprintf("sheet %q not found in template base %s", name, baseName);
  // Both sides are trimmed and lowercased before the comparison, so a wanted "Sales" matches a
  // base sheet called "Sales ". The message then quotes the base's own spelling, blanks included,
  // since that is the name editSheet has to be given.
  const std::string want = unicode::toLower(unicode::trimSpace(name));
  std::vector<std::string> near;
  for (const std::string& s : book.sheetNames()) {
    if (unicode::toLower(unicode::trimSpace(s)) == want) near.push_back(s);
  }
  if (near.empty()) return Error::New(text + "; use addSheet to create a new sheet");
  for (const std::string& s : near) {
    text += sprintf("; its sheet %s differs from it only by blanks at either end: edit it with editSheet(%s, "
                    "function (sheet) { ... })",
                    quoteJS(s), quoteJS(s));
  }
  return Error::New(text);
}

// Hides the columns of one sheet in one batch. New column definitions get
// the sheet's default width; the cost is that of the flattening the writer
// of the base would do.
hideResult hideBaseColumns(BaseSheet& sheet, const std::vector<std::string>& specs, int64_t budget) {
  // Works in two stages: the loops first count what the hide would take and may refuse it, and
  // only then are columns edited. A refusal for bad definitions, too many pins or too high a cost
  // therefore leaves the sheet's columns as they were.
  auto merged = mergedColumnSpans(specs);
  if (!merged) return {0, merged.error()};
  const std::vector<scanColSpan>& spans = *merged;
  if (spans.empty()) return {};
  std::vector<scanColSpan> defined;
  int64_t definedCols = 0;
  // A definition that is reversed or lies outside the sheet stops the batch, because the counts
  // below take each span as mx - mn + 1 columns. Definitions 1-3 and 5-5, for example, add up to 4
  // defined columns.
  for (const auto& [mn, mx] : sheet.columnSpans()) {
    if (mn < 1 || mx > xlsx::kMaxColumns || mn > mx) {
      return {0, errorf("sheet %s has column definitions outside 1..16384 (%d-%d); fix the base template before "
                        "hiding columns",
                        sheet.name(), mn, mx)};
    }
    defined.push_back({mn, mx});
    definedCols = saturatingAdd(definedCols, mx - mn + 1);
  }
  int64_t hiddenCols = 0, pins = 0;
  for (const scanColSpan& s : spans) {
    hiddenCols = saturatingAdd(hiddenCols, s.Max - s.Min + 1);
    // subtractSpans sorts the vector it is given, so it works on a copy. Hiding B:F (2 to 6) where
    // only 3-4 is defined leaves 2-2 and 5-6 uncovered, which counts as two pins.
    std::vector<scanColSpan> copy = defined;
    const std::vector<scanColSpan> uncovered = subtractSpans(s.Min, s.Max, copy);
    // The limit holds for one hidden span, not for the batch: 64 uncovered pieces pass and 65 are
    // refused, while pins goes on adding up over all spans for the cost.
    if (int64_t(uncovered.size()) > kMaxPinsPerSpan) {
      return {0, errorf("hiding %s:%s needs the sheet default width pinned across %d disjoint uncovered spans (limit "
                        "%d); hide narrower ranges or edit the base template directly",
                        xlsx::columnNumberToName(s.Min), xlsx::columnNumberToName(s.Max), int64_t(uncovered.size()),
                        kMaxPinsPerSpan)};
    }
    pins += int64_t(uncovered.size());
  }
  const int64_t cost = hiddenBatchFlattenCost(pins, int64_t(spans.size()), hiddenCols, definedCols);
  // The cost is returned with the refusal as well as with success. The budget passed in is what
  // the caller has left, so a batch that costs exactly that much still passes.
  if (cost > budget) {
    return {cost, errorf("hiding %d column spans (%d default-width pins) over %d existing column-definition entries "
                         "exceeds the remaining session budget; reduce hidden ranges or edit the base template "
                         "directly",
                         int64_t(spans.size()), pins, definedCols)};
  }
  for (const scanColSpan& s : spans) {
    // An existing hidden attribute is overwritten rather than appended again, as an XML element
    // may not carry the same attribute twice.
    sheet.editColumns(s.Min, s.Max, [](pugi::xml_node col) { col.attribute("hidden") ? col.attribute("hidden").set_value("1")
                                                                                     : col.append_attribute("hidden").set_value("1"); });
  }
  return {cost, Error()};
}

// Overwrites the attribute if the node has it and appends it otherwise, so repeated operations on
// one node do not pile up duplicates.
void setAttr(pugi::xml_node n, const char* name, const std::string& value) {
  pugi::xml_attribute a = n.attribute(name);
  (a ? a : n.append_attribute(name)).set_value(value.c_str());
}

Error applyBaseOperation(BaseWorkbook& book, BaseSheet& sheet, const std::string& baseDir, const Operation& op) {
  const std::string cell = trimmedUpper(op.Cell);
  const std::string& name = op.Op;
  auto styleAt = [&](const std::string& at, const json::Object& style) { return styleCell(book, sheet, at, style); };
  // applyCellOperation returns an empty optional for an operation it does not handle. Any other
  // result, success included, ends the dispatch here, so the branches below see just what it
  // passed over.
  if (std::optional<Error> done = applyCellOperation(sheet, op, cell, styleAt)) return *done;

  if (name == "merge") {
    auto r = parseMergeRect(trimmedUpper(op.Range));
    if (!r) return errorf("invalid range %q", trimmedUpper(op.Range));
    return sheet.merge(*r);
  }
  if (name == "setRowStyle") {
    auto id = book.styleFor(-1, op.Style, false);
    if (!id) return id.error();
    return sheet.setRowStyle(op.Row, *id);
  }
  if (name == "setColumnStyle" || name == "setColumnWidth") {
    auto cols = columnNumbers(op.Column);
    if (!cols) return cols.error();
    int64_t id = 0;
    if (name == "setColumnStyle") {
      // The style is resolved once before the columns are touched: a style that fails leaves them
      // unchanged, and every column definition in the range gets the same id.
      auto s = book.styleFor(-1, op.Style, false);
      if (!s) return s.error();
      id = *s;
    }
    sheet.editColumns(cols->first, cols->second, [&](pugi::xml_node col) {
      if (name == "setColumnStyle") {
        setAttr(col, "style", std::to_string(id));
      } else {
        setAttr(col, "width", json::formatDouble(op.Size));
        // The width goes with customWidth, which marks it in the file format as set by hand rather
        // than taken from the default.
        setAttr(col, "customWidth", "1");
      }
    });
    return Error();
  }
  if (name == "setColumnHidden") return hideBaseColumns(sheet, {op.Column}, kSessionBudget).err;
  if (name == "setSheetDefaults") {
    pugi::xml_node f = sheet.child("sheetFormatPr");
    if (auto width = positiveNumberOption(op.Options, "defaultColumnWidth")) {
      setAttr(f, "defaultColWidth", json::formatDouble(*width));
    }
    if (auto height = positiveNumberOption(op.Options, "defaultRowHeight")) {
      setAttr(f, "defaultRowHeight", json::formatDouble(*height));
    }
    // Only a boolean changes zeroHeight. An absent option or one of another type leaves what the
    // template says.
    if (const json::Value* v = json::presentMember(op.Options, "defaultRowHidden"); v != nullptr && v->isBool()) {
      setAttr(f, "zeroHeight", v->asBool() ? "1" : "0");
    }
    // The file format requires defaultRowHeight on this element, so 15 is filled in when neither
    // the operation nor the template gave a height, for example when only a column width was set.
    if (!f.attribute("defaultRowHeight")) setAttr(f, "defaultRowHeight", "15");
    return Error();
  }
  if (name == "setHeaderFooter") {
    pugi::xml_node hf = sheet.child("headerFooter");
    // Child elements must carry the same namespace prefix as their parent. From "x:headerFooter"
    // the prefix is "x:", from "headerFooter" it is empty, and new children are named with it.
    const std::string hfName = hf.name();
    const size_t colon = hfName.find(':');
    const std::string px = colon == std::string::npos ? "" : hfName.substr(0, colon + 1);
    for (auto [key, local] : {std::pair{"header", "oddHeader"}, std::pair{"footer", "oddFooter"}}) {
      const std::string text = stringOption(op.Options, key);
      // An empty or absent text is skipped, so setting just the footer keeps the template's
      // header, and the reverse.
      if (text.empty()) continue;
      pugi::xml_node n = xlsx::childByLocal(hf, local);
      if (!n) {
        pugi::xml_node header = xlsx::childByLocal(hf, "oddHeader");
        // The format fixes the order of these children, with oddHeader before oddFooter. A new
        // footer therefore goes right after an existing header, and whatever else is new goes to
        // the front.
        n = std::string_view(local) == "oddFooter" && header ? hf.insert_child_after((px + local).c_str(), header)
                                                             : hf.prepend_child((px + local).c_str());
      }
      n.text().set(text.c_str());
    }
    return Error();
  }
  if (name == "setFreeze") {
    auto pane = freezePaneOf(op);
    if (!pane) return pane.error();
    sheet.setPane(pane->xSplit, pane->ySplit, pane->topLeftCell, pane->activePane);
    return Error();
  }
  if (name == "setPrintTitleRows") {
    // This reserved defined name is where spreadsheet programs look for the rows repeated on each
    // printed page. It is set for this one sheet.
    return book.setSheetDefinedName(sheet.name(), "_xlnm.Print_Titles", printTitleRowsOf(op, sheet.name()));
  }
  if (name == "setConditionalFormat") {
    auto rules = conditionalRulesOf(op, [&](const std::string& fontColor, const std::string& fillColor) {
      // The colors of a rule live in the workbook's shared styles, not in the sheet, so the rule
      // builder calls back into the book to register them and gets a reference to put in the rule.
      return book.addDiffStyle(fontColor, fillColor);
    });
    if (!rules) return rules.error();
    sheet.addConditionalFormat(trimmedUpper(op.Range), *rules);
    return Error();
  }
  if (name == "setImage") {
    auto picture = pictureOf(op, cell, baseDir);
    if (!picture) return picture.error();
    // The format is read from the picture's bytes, and the extension, content type and pixel size
    // used below come from that result, not from the file's name. This has to happen before the
    // bytes are moved into addPicture.
    auto info = xlsx::sniffImage(picture->bytes);
    if (!info) return errorf("setImage %s: unsupported picture format (PNG, JPEG or GIF expected)", cell);
    if (Error e = sheet.addPicture(cell, std::move(picture->bytes), info->extension, info->contentType,
                                   xlsx::pictureExtentEMU(info->width, picture->scaleX),
                                   xlsx::pictureExtentEMU(info->height, picture->scaleY))) {
      return errorf("setImage %s: %w", cell, e);
    }
    return Error();
  }
  return errorf("unsupported operation %s", name);
}

// applyEditOperation: the edit-only operations, then the shared ones.
Error applyEditOperation(BaseWorkbook& book, BaseSheet& sheet, const std::string& baseDir, const Operation& op) {
  const std::string& name = op.Op;
  if (name == "unmerge") {
    auto r = parseMergeRect(trimmedUpper(op.Range));
    if (!r) return errorf("invalid range %q", trimmedUpper(op.Range));
    sheet.unmerge(*r);
    return Error();
  }
  if (name == "clearCell") return sheet.clear(trimmedUpper(op.Cell));
  if (name == "insertRows" || name == "removeRows" || name == "insertCols" || name == "removeCols") {
    return applyStructuralEdit(book, sheet, op);
  }
  // Taken here so that the new style is merged into what each cell already has. It does not reach
  // applyBaseOperation, whose styleCell does not look at the present style.
  if (name == "setCellStyle") return mergeCellStyle(book, sheet, op);
  return applyBaseOperation(book, sheet, baseDir, op);
}

bool isStructural(std::string_view op) {
  return op == "insertRows" || op == "removeRows" || op == "insertCols" || op == "removeCols";
}

// Bounds are inclusive, so sharing a single cell is enough: A1:B2 and B2:C3 overlap at B2, while
// A1:B2 and C1:D2 are merely neighbours, since column 3 lies past column 2.
bool overlaps(const mergeRect& a, const mergeRect& b) {
  return a.C1 <= b.C2 && b.C1 <= a.C2 && a.R1 <= b.R2 && b.R1 <= a.R2;
}

}  // namespace

Result<std::string> resolveWorkbookBase(const Workbook& workbook) {
  const std::string path = trimmed(workbook.TemplatePath);
  if (path.empty()) return Error::New("workbook has no template base");
  return resolveWorkbookAsset(workbook.BaseDir, path, "the report's template");
}

// Takes the option out of the operation and reports it, so the code that applies the operation
// does not meet it. A value that is not a boolean is removed too, but counts as false. Without the
// option the operation stays untouched.
bool popOverwriteOption(Operation& op) {
  const json::Value* v = op.Options.find("overwrite");
  if (v == nullptr) return false;
  const bool overwrite = v->isBool() && v->asBool();
  json::Object rest;
  for (const auto& [k, val] : op.Options) {
    if (k != "overwrite") rest.set(k, val);
  }
  op.Options = std::move(rest);
  return overwrite;
}

// The cells an operation would write, used by the overwrite guard and the pivot table warnings.
// setRow and setColumn spread their array from the start cell, and a null entry is left out yet
// keeps its place: setRow at B2 with ["a", null, "c"] gives B2 and D2. An operation without a
// cell, or a spread without an array or a readable start cell, gives none.
std::vector<std::string> editTargetCells(const Operation& op) {
  const std::string c = trimmedUpper(op.Cell);
  if (c.empty()) return {};
  if (op.Op != "setRow" && op.Op != "setColumn") return {c};
  std::vector<std::string> out;
  auto at = xlsx::cellNameToCoordinates(c);
  if (!op.Value || !op.Value->isArray() || !at) return out;
  const json::Array& values = op.Value->asArray();
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].isNull()) continue;
    const std::string name = op.Op == "setRow" ? xlsx::coordinatesToCellName(at->col + int64_t(i), at->row)
                                               : xlsx::coordinatesToCellName(at->col, at->row + int64_t(i));
    if (!name.empty()) out.push_back(name);
  }
  return out;
}

Error checkEditTargetConflict(const BaseSheet& sheet, bool overwrite, const Operation& op) {
  // Clearing and styling need no consent to replace an expression, and structural edits have their
  // own check in guardRemovedTemplateCells.
  if (overwrite || op.Op == "clearCell" || op.Op == "setCellStyle" || isStructural(op.Op)) return Error();
  for (const std::string& cell : editTargetCells(op)) {
    // A cell whose value cannot be read is refused: the guard cannot tell
    // whether it holds an expression.
    auto text = sheet.text(cell);
    if (!text) return text.error();
    const std::string t = trimmed(*text);
    // Text counts as an expression with "{{" anywhere in it, or with "&=" at its start after
    // trimming: "Total {{x}}" and " &=x" are protected, "a &= b" is not.
    if (t.find("{{") != std::string::npos || t.starts_with("&=")) {
      return errorf("cell %s already holds template expression %q; add { overwrite: true } to the operation "
                    "options to replace it",
                    cell, t);
    }
  }
  return Error();
}

Error guardRemovedTemplateCells(const BaseSheet& sheet, bool byRow, int64_t start, int64_t delta) {
  if (delta >= 0) return Error();
  const int64_t last = start - delta - 1;
  const std::vector<BaseSheet::textCell> cells = sheet.templateCells();
  std::set<std::string> removed;
  for (const BaseSheet::textCell& c : cells) {
    const int64_t line = byRow ? c.row : c.col;
    if (line >= start && line <= last) removed.insert(xlsx::coordinatesToCellName(c.col, c.row));
  }
  if (removed.empty()) return Error();
  std::vector<std::string> records;
  for (const BaseSheet::textCell& c : cells) {
    const std::string name = xlsx::coordinatesToCellName(c.col, c.row);
    // References between cells that are removed together do no harm, so only surviving cells are
    // searched for references to a removed one.
    if (removed.count(name) != 0) continue;
    for (const std::string& ref : referencedCellsInValue(c.text, sheet.name())) {
      if (removed.count(ref) != 0) records.push_back(sprintf("%s references removed template cell %s", name, ref));
    }
  }
  if (records.empty()) return Error();
  // Sorted so that the message lists the same conflicts in the same order whatever order the cells
  // were read in.
  std::sort(records.begin(), records.end());
  return errorf("cannot remove: %s (clear or rewire those cells first)", strutil::join(records, "; "));
}

Error applyStructuralEdit(BaseWorkbook& book, BaseSheet& sheet, const Operation& op) {
  const int64_t start = lenientIntOption(op.Options, "start");
  int64_t count = lenientIntOption(op.Options, "count");
  // A count that reads as 0 means one line, so { start: 3 } inserts or removes a single one.
  if (count == 0) count = 1;
  const bool byRow = op.Op == "insertRows" || op.Op == "removeRows";
  if (!isStructural(op.Op)) return errorf("unsupported structural edit %q", op.Op);
  const int64_t limit = byRow ? xlsx::kMaxRows : xlsx::kMaxColumns;
  if (start < 1 || start > limit) {
    return byRow ? errorf("invalid row %d", start) : errorf("invalid column number %d", start);
  }
  const bool remove = op.Op == "removeRows" || op.Op == "removeCols";
  const int64_t delta = remove ? -count : count;
  // The guard must come before any change: it compares the cells' present positions with the lines
  // to be removed, and its refusal leaves the workbook as it was.
  if (remove) {
    if (Error e = guardRemovedTemplateCells(sheet, byRow, start, delta)) return e;
  }
  // The four steps share one start and delta, counted in lines as they stood before the edit.
  // Anchored parts and references to the sheet are moved before the sheet's own lines, and
  // calculated columns are filled after them.
  if (Error e = book.moveAnchoredParts(sheet, byRow, start, delta)) return e;
  if (Error e = book.shiftReferencesTo(sheet.name(), byRow, start, delta)) return e;
  if (Error e = sheet.shiftLines(byRow, start, delta)) return e;
  return book.fillCalculatedColumns(sheet, byRow, start, delta);
}

// The operations that write values into cells.
bool writesValues(const std::string& op) {
  // Operations listed here are the ones compileOnBase checks against pivot tables. A new operation
  // that writes values has to be added, or it will give no warning.
  static const std::set<std::string> kWriters = {"setValue",       "setRow",        "setColumn",
                                                 "setFormula",     "bindDimension", "bindMetric",
                                                 "bindSubtotal",   "bindGrandTotal", "bindImage",
                                                 "setContextText", "setDynamicFormula"};
  return kWriters.count(op) != 0;
}

// The warnings for the cells an operation wrote inside a pivot table: a
// spreadsheet program that refreshes the table writes it anew over them.
std::vector<std::string> pivotTableWarnings(const std::vector<pivotTableArea>& areas, const std::string& sheet,
                                            int64_t index, const Operation& op) {
  std::vector<std::string> out;
  // One warning is made for each table touched, naming all the cells that fall inside it. A setRow
  // that crosses two pivot tables thus gives two warnings, and one that misses them all gives
  // none.
  for (const pivotTableArea& a : areas) {
    std::vector<std::string> inside;
    for (const std::string& cell : editTargetCells(op)) {
      auto at = xlsx::cellNameToCoordinates(cell);
      if (at && at->col >= a.area.C1 && at->col <= a.area.C2 && at->row >= a.area.R1 && at->row <= a.area.R2) {
        inside.push_back(cell);
      }
    }
    if (inside.empty()) continue;
    out.push_back(sprintf("sheet %s operation[%d]: %s writes %s inside %s; a spreadsheet program that refreshes the "
                          "pivot table replaces what is written there",
                          sheet, index, op.Op, strutil::join(inside, ", "), a.label));
  }
  return out;
}

Error mergeCellStyle(BaseWorkbook& book, BaseSheet& sheet, const Operation& op) {
  // A range wins over a cell when both are given.
  std::string target = trimmedUpper(op.Range);
  if (target.empty()) target = trimmedUpper(op.Cell);
  if (target.empty()) return Error::New("setCellStyle requires a cell or range");
  auto b = setCellStyleBounds(target);
  if (!b) return b.error();
  // Checked before the loop, so an oversized range styles nothing. A1:C4 counts as 3 * 4 = 12
  // cells, and the product saturates instead of overflowing.
  const int64_t n = saturatingMul(b->c2 - b->c1 + 1, b->r2 - b->r1 + 1);
  if (n > kMaxStyledCellsPerOp) {
    return errorf("setCellStyle range %s covers %d cells (limit %d)", target, n, kMaxStyledCellsPerOp);
  }
  for (int64_t r = b->r1; r <= b->r2; ++r) {
    for (int64_t c = b->c1; c <= b->c2; ++c) {
      const std::string cell = xlsx::coordinatesToCellName(c, r);
      // Each cell's own style is the starting point, so cells that looked different before keep
      // their differences where the new style does not set something. One id for the whole range
      // would flatten them.
      auto current = sheet.styleOf(cell);
      if (!current) return current.error();
      auto id = book.styleFor(*current, op.Style, true);
      if (!id) return id.error();
      if (Error e = sheet.setStyle(cell, *id)) return e;
    }
  }
  return Error();
}

Result<std::string> compileOnBase(const Workbook& workbook, std::vector<std::string>* warnings) {
  auto base = resolveWorkbookBase(workbook);
  if (!base) return base.error();
  if (Error e = validateZIP(*base)) return e;
  if (Error e = verifyOfficeDocumentPath(*base)) return errorf("template base %s: %w", *base, e);
  auto opened = BaseWorkbook::open(*base);
  if (!opened) {
    // A damaged part's message names the base already.
    if (opened.error().as<xlsx::PartDamaged>() != nullptr) return opened.error();
    return errorf("open template base %s: %w", *base, opened.error());
  }
  BaseWorkbook& book = **opened;
  const std::string baseName = baseFileName(*base);

  // First pass: checks and the prediction; nothing changes.
  const size_t sheets = workbook.Sheets.size();
  // Cost by sheet, in the order of the workbook. The first pass fills it, and the second reads it
  // to know what the sheets before the current one weigh.
  std::vector<int64_t> cost(sheets, 0);
  std::vector<std::vector<mergeRect>> baseMerges(sheets);
  int64_t prior = 0, squares = 0, predicted = 0;
  // The base's own name of each edited sheet.
  std::vector<std::string> baseNames(sheets);
  for (size_t i = 0; i < sheets; ++i) {
    const Sheet& s = workbook.Sheets[i];
    const std::string name = trimmed(s.Name);
    // An edited sheet is found by its name as written first: blanks at
    // either end belong to the names a workbook gives, and a decompiled
    // script writes them so. A name typed with stray blanks still finds
    // the sheet by its trimmed name.
    std::optional<std::string> found;
    if (s.editsExistingSheet()) found = book.findSheet(s.Name);
    if (!found) found = book.findSheet(name);
    int64_t k = 0;
    for (const Operation& op : s.Operations) k += op.Op == "merge" ? 1 : 0;
    if (s.editsExistingSheet()) {
      if (!found) {
        return editedSheetNotFound(book, s.Name, baseName);
      }
      // Names are compared as the base spells them, so two spellings that lead to one sheet are
      // caught. A second edit would start its merge bookkeeping from baseMerges, scanned from the
      // template file, and would not know of the first edit's changes.
      for (size_t j = 0; j < i; ++j) {
        if (baseNames[j] == *found) {
          return errorf("sheet %q of template base %s is edited twice (editSheet(%q) and editSheet(%q)); edit it "
                        "once",
                        *found, baseName, workbook.Sheets[j].Name, s.Name);
        }
      }
      baseNames[i] = *found;
      auto scan = scanWorksheetXML(*base, *found);
      if (!scan) return errorf("sheet %s: scanning the base template failed: %w", name, scan.error());
      if (!scan->InvalidMerges.empty()) {
        return errorf("sheet %s of the base template has invalid merge refs (%s); fix the template before editing",
                      name, strutil::join(scan->InvalidMerges, ", "));
      }
      // Both the conflict check for new merges and the cost simulation start from this list, so it
      // has to be free of overlaps.
      if (mergeOverlap o = findOverlappingMergePair(scan->Merges); o.i >= 0) {
        return errorf("sheet %s of the base template has overlapping merges (%s); saving would silently absorb them "
                      "into one range — fix the template before editing",
                      name, o.description);
      }
      if (!scan->InvalidColDefs.empty()) {
        return errorf("sheet %s of the base template has column definitions outside 1..16384 (%s); fix the template "
                      "before editing",
                      name, strutil::join(scan->InvalidColDefs, ", "));
      }
      baseMerges[i] = scan->Merges;
    } else if (found) {
      return errorf("sheet %q already exists in template base %s; use editSheet to change it", name, baseName);
    }
    const int64_t b = int64_t(baseMerges[i].size());
    // Plays the sheet's operations through on merge counts alone. Each charge goes to the
    // callback, and predicted keeps growing from sheet to sheet, so the budget is for the whole
    // workbook. The result is the number of merges the sheet would end up with.
    auto n = simulateSheetSession(s, baseMerges[i], prior, [&](int64_t c) -> Error {
      predicted = saturatingAdd(predicted, c);
      if (predicted > kSessionBudget) {
        return errorf("sheet %s: the edit script would re-normalize too many merges during compilation (snapshots "
                      "over the sheets loaded so far exceed the session budget); reduce merges or hidden ranges, or "
                      "split the edit into separate publishes",
                      name);
      }
      return Error();
    });
    if (!n) return n.error();
    if (*n > kMaxBaseSheetMerges) {
      return errorf("sheet %s would end up with %d merges (base %d + new %d, limit %d); the xlsx library normalizes "
                    "merges pairwise (O(M²)) on every save — this template cannot be edited through the DSL",
                    name, *n, b, k, kMaxBaseSheetMerges);
    }
    // The weight is the square of the final merge count: 30 merges weigh 900. An edited sheet
    // without operations weighs nothing, while a new sheet counts even when it has none.
    cost[i] = !s.editsExistingSheet() || !s.Operations.empty() ? saturatingSquare(*n) : 0;
    squares = saturatingAdd(squares, cost[i]);
    if (squares > kMaxMergeSquares) {
      return Error::New("the edited sheets carry too many merges in total (pairwise save normalization cost exceeds "
                        "the budget); edit fewer merge-heavy sheets per publish or reduce their merges");
    }
    prior = saturatingAdd(prior, cost[i]);
  }

  // Second pass: the changes.
  prior = 0;
  int64_t session = 0, styled = 0;
  for (size_t j = 0; j < sheets; ++j) {
    const Sheet& s = workbook.Sheets[j];
    const std::string name = trimmed(s.Name);
    const bool edit = s.editsExistingSheet();
    mergeCostSim sim;
    sim.merges = baseMerges[j];
    // A new sheet counts as changed from the start, an edited one from its first applied operation
    // or hide batch. Until then its own merges add nothing to a snapshot charge.
    sim.dirty = !edit;
    std::vector<std::string> pending;
    int64_t firstHidden = -1;
    std::vector<mergeRect> snapshot;
    // Tells whether snapshot still matches the sheet. Merges in a row share one re-scan, while an
    // unmerge or a structural edit resets this, so the next merge scans and pays again.
    bool current = false;
    // The pivot tables on the sheet, read again after a structural edit.
    std::optional<std::vector<pivotTableArea>> pivots;

    BaseSheet* sheet = nullptr;
    if (edit) {
      auto got = book.sheet(baseNames[j]);
      if (!got) return errorf("sheet %s: %w", name, got.error());
      sheet = *got;
    } else {
      auto added = book.addSheet(name);
      if (!added) return errorf("create sheet %s: %w", name, added.error());
      sheet = *added;
    }

    // The price of one snapshot: the weight of earlier sheets plus this sheet's square once it is
    // changed. With prior at 400 and 10 merges it is 500 when dirty and 400 when not.
    auto S = [&]() {
      const int64_t n = int64_t(sim.merges.size());
      return sim.dirty ? saturatingAdd(prior, saturatingSquare(n)) : prior;
    };
    auto charge = [&](int64_t x, int64_t index, const char* what) -> Error {
      session = saturatingAdd(session, x);
      if (session > kSessionBudget) {
        return errorf("sheet %s operation[%d]: %s accumulate beyond the workbook budget (each snapshot re-normalizes "
                      "every loaded sheet); reduce hidden ranges/merges or split the edit into separate publishes",
                      name, index, what);
      }
      return Error();
    };
    // Applies the queued hides as one batch and empties the queue. The snapshot is charged first,
    // so the hide gets just what is left of the budget, and its own cost is charged afterwards.
    // Errors name the first queued operation.
    auto flush = [&]() -> Error {
      if (pending.empty()) return Error();
      if (Error e = charge(S(), firstHidden, "hidden-column batches")) return e;
      hideResult h = hideBaseColumns(*sheet, pending, kSessionBudget - session);
      if (h.err) return errorf("sheet %s operation[%d]: %w", name, firstHidden, h.err);
      sim.dirty = true;
      if (Error e = charge(h.cost, firstHidden, "hidden-column batches")) return e;
      pending.clear();
      firstHidden = -1;
      return Error();
    };

    // Sheet defaults run first wherever the script has them, so column definitions made later see
    // the final default width. Each copy keeps its source index for messages: a script of
    // setValue, setSheetDefaults, merge runs as operations 1, 0, 2. Working on copies also lets
    // popOverwriteOption change them while the workbook stays const.
    std::vector<indexedOperation> ops;
    for (size_t i = 0; i < s.Operations.size(); ++i) {
      if (s.Operations[i].Op == "setSheetDefaults") ops.push_back({s.Operations[i], int64_t(i)});
    }
    for (size_t i = 0; i < s.Operations.size(); ++i) {
      if (s.Operations[i].Op != "setSheetDefaults") ops.push_back({s.Operations[i], int64_t(i)});
    }
    for (indexedOperation& io : ops) {
      Operation& op = io.Op;
      const int64_t at = io.SourceIndex;
      // Hides wait for flush, so many of them pay for one snapshot instead of one each.
      if (op.Op == "setColumnHidden") {
        pending.push_back(op.Column);
        if (firstHidden < 0) firstHidden = at;
        continue;
      }
      const int64_t n = int64_t(sim.merges.size());
      // a. Charges and checks by name.
      if (op.Op == "merge" && edit) {
        if (!current) {
          if (Error e = charge(S(), at, "merge-conflict re-scans")) return e;
          snapshot = sheet->merges();
          current = true;
        }
        if (auto r = parseMergeRect(op.Range)) {
          for (const mergeRect& o : snapshot) {
            if (overlaps(*r, o)) {
              return errorf("sheet %s operation[%d]: merge %s overlaps the existing merge %s:%s; the xlsx library "
                            "would silently absorb them into one range",
                            name, at, trimmedUpper(op.Range), xlsx::coordinatesToCellName(o.C1, o.R1),
                            xlsx::coordinatesToCellName(o.C2, o.R2));
            }
          }
          // The new range joins the snapshot, so a later merge is checked against it without a
          // re-scan: after A1:B2, a merge of B2:C3 is refused.
          snapshot.push_back(*r);
        }
      } else if (op.Op == "unmerge") {
        if (Error e = charge(saturatingSquare(n), at, "unmerge normalizations")) return e;
        current = false;
      } else if (isStructural(op.Op)) {
        if (op.Op == "insertCols" || op.Op == "removeCols") {
          // Queued hides name columns by their letters at this point in the script. If C is to be
          // hidden and a column is then inserted before it, a later flush would hide the wrong
          // one. Row edits do not move columns, so they leave the queue alone.
          if (Error e = flush()) return e;
        }
        if (const int64_t c = structuralDeleteCharge(int64_t(sim.merges.size()), op); c > 0) {
          if (Error e = charge(c, at, "structural deletions")) return e;
        }
        current = false;
      } else if (op.Op == "setCellStyle") {
        // Adds up over all sheets, beside the limit that mergeCellStyle sets on a single
        // operation.
        styled = saturatingAdd(styled, setCellStyleArea(op));
        if (styled > kMaxStyledCells) {
          return errorf("sheet %s operation[%d]: the workbook's setCellStyle ranges cover %d cells in total (session "
                        "limit %d)",
                        name, at, styled, kMaxStyledCells);
        }
      }
      // b-d.
      const bool overwrite = popOverwriteOption(op);
      if (edit) {
        if (Error e = checkEditTargetConflict(*sheet, overwrite, op)) {
          return errorf("sheet %s operation[%d]: %w", name, at, e);
        }
      }
      if (Error e = applyEditOperation(book, *sheet, workbook.BaseDir, op)) {
        // A part of the base that cannot be read is no fault of the
        // operation that came to read it.
        if (e.as<BasePartUnreadable>() != nullptr) return e;
        return errorf("sheet %s operation[%d]: %w", name, at, e);
      }
      if (edit && writesValues(op.Op)) {
        // The areas are read at the first operation that writes values and kept for the following
        // ones. A structural edit drops them further down, because it may have moved the tables.
        if (!pivots) {
          auto read = pivotTableAreas(book, sheet->name());
          if (!read) return read.error();
          pivots = std::move(*read);
        }
        for (std::string& w : pivotTableWarnings(*pivots, name, at, op)) book.warn(std::move(w));
      }
      if (isStructural(op.Op)) pivots.reset();
      // e. The simulation follows.
      if (op.Op == "unmerge") {
        if (auto r = parseMergeRect(op.Range)) {
          // Every merge that shares a cell with the range is dropped from the simulation, not just
          // an exact match, so later charges use the reduced count.
          std::erase_if(sim.merges, [&](const mergeRect& o) { return overlaps(*r, o); });
        }
      } else if (isStructural(op.Op)) {
        applySimStructural(sim, op);
      } else if (op.Op == "merge") {
        if (auto r = parseMergeRect(op.Range)) sim.merges.push_back(*r);
      }
      sim.dirty = true;
    }
    // Hides still queued after the last operation are applied here, before the sheet's weight
    // moves into prior. Otherwise they would be lost, or their snapshot would count this sheet
    // twice.
    if (Error e = flush()) return e;
    prior = saturatingAdd(prior, cost[j]);
  }

  auto bytes = book.bytes();
  if (!bytes) return errorf("save xlsx: %w", bytes.error());
  // Warnings are handed over only once the bytes exist, and are appended, so entries the caller
  // already had stay in place.
  if (warnings != nullptr) warnings->insert(warnings->end(), book.warnings().begin(), book.warnings().end());
  return bytes;
}

}  // namespace tv::report
