// Compiling a workbook from scratch.
#include "report/compile/compile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "base/format.h"
#include "base/fsutil.h"
#include "base/strutil.h"
#include "base/unicode.h"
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

const json::Value* present(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v == nullptr || v->isNull() ? nullptr : v;
}

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// Writes a JSON scalar with its type; null writes nothing.
Error writeValue(xlsx::SheetWriter& sheet, const std::string& cell, const json::Value& v) {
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

Result<std::pair<int64_t, int64_t>> columnNumbers(std::string_view spec) {
  auto span = columnRangeOf(spec);
  if (!span) return span.error();
  auto first = xlsx::columnNameToNumber(span->first);
  if (!first) return errorf("invalid column name %q", span->first);
  auto last = xlsx::columnNameToNumber(span->second);
  if (!last) return errorf("invalid column name %q", span->second);
  return std::make_pair(*first, *last);
}

}  // namespace

Result<std::string> readWorkbookImage(const std::string& baseDir, const std::string& path) {
  auto abs = resolveWorkbookAsset(baseDir, path);
  if (!abs) return abs.error();
  auto base = fs::absolutePath(baseDir.empty() ? "." : baseDir);
  if (!base) return base.error();
  struct stat st {};
  if (::stat(abs->c_str(), &st) == 0 && st.st_size > kMaxImageBytes) {
    return errorf("image %s is %d bytes (limit %d)", *abs, int64_t(st.st_size), kMaxImageBytes);
  }
  // The real path must stay inside the real base directory too: a link may
  // not lead out of the project.
  auto bytes = fs::readRegularFileWithin(*base, *abs);
  if (!bytes) return errorf("read image: %w", bytes.error());
  if (int64_t(bytes->size()) > kMaxImageBytes) {
    return errorf("image %s is %d bytes (limit %d)", *abs, int64_t(bytes->size()), kMaxImageBytes);
  }
  return bytes;
}

namespace {

Result<std::string> readImage(const std::string& baseDir, const std::string& path) {
  return readWorkbookImage(baseDir, path);
}

std::string quoteSheetName(std::string_view name) {
  std::string out = "'";
  for (char c : name) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

size_t sheetIndex(xlsx::WorkbookWriter& book, const xlsx::SheetWriter& sheet) {
  for (size_t i = 0; i < book.sheetCount(); ++i) {
    if (&book.sheetAt(i) == &sheet) return i;
  }
  return 0;
}

}  // namespace

Result<std::string> resolveWorkbookAsset(const std::string& baseDir, const std::string& path) {
  const std::string base = baseDir.empty() ? "." : baseDir;
  std::string joined = path;
  if (path.empty() || path[0] != '/') joined = fs::joinPath(base, path);
  auto absPath = fs::absolutePath(joined);
  if (!absPath) return absPath.error();
  auto absBase = fs::absolutePath(base);
  if (!absBase) return absBase.error();
  const std::string prefix = *absBase == "/" ? "/" : *absBase + "/";
  if (*absPath != *absBase && !absPath->starts_with(prefix)) {
    return errorf("image path escapes the project directory: %s", joined);
  }
  struct stat st {};
  if (::stat(absPath->c_str(), &st) != 0) return errorf("read image: %w", fs::pathError("stat", *absPath, errno));
  if (S_ISDIR(st.st_mode)) return errorf("image path is a directory: %s", *absPath);
  return *absPath;
}

std::vector<scanColSpan> subtractSpans(int64_t min, int64_t max, std::vector<scanColSpan>& spans) {
  std::sort(spans.begin(), spans.end(), [](const scanColSpan& a, const scanColSpan& b) { return a.Min < b.Min; });
  std::vector<scanColSpan> out;
  for (const scanColSpan& s : spans) {
    if (min > max) break;
    if (s.Max < min || s.Min > max) continue;
    if (min < s.Min) out.push_back({min, s.Min - 1});
    if (s.Max + 1 > min) min = s.Max + 1;
  }
  if (min <= max) out.push_back({min, max});
  return out;
}

Result<worksheetScan> snapshotWorksheet(const xlsx::WorkbookWriter& book, const std::string& sheet) {
  auto bytes = book.sheetSnapshot(sheet);
  if (!bytes) return bytes.error();
  auto pkg = xlsx::Package::openBytes(std::move(*bytes));
  if (!pkg) return pkg.error();
  return scanWorksheetZip(*pkg, sheet);
}

hideResult hideColumnsBatch(xlsx::WorkbookWriter& book, xlsx::SheetWriter& sheet,
                            const std::vector<std::string>& specs, int64_t budget) {
  std::vector<scanColSpan> spans;
  for (const std::string& spec : specs) {
    auto cols = columnNumbers(spec);
    if (!cols) return {0, cols.error()};
    spans.push_back({cols->first, cols->second});
  }
  spans = mergeColSpans(spans);
  if (spans.empty()) return {};
  auto snap = snapshotWorksheet(book, sheet.name());
  if (!snap) return {0, snap.error()};
  if (!snap->InvalidColDefs.empty()) {
    return {0, errorf("sheet %s has column definitions outside 1..16384 (%s); fix the base template before hiding "
                      "columns",
                      sheet.name(), strutil::join(snap->InvalidColDefs, ", "))};
  }
  double width = xlsx::kDefaultColumnWidth;
  if (snap->DefaultColWidth && *snap->DefaultColWidth > 0) {
    width = *snap->DefaultColWidth;
  } else if (snap->BaseColWidth && *snap->BaseColWidth > 0) {
    const double b = *snap->BaseColWidth;
    width = std::trunc(((7 * b + 5) / 7) * 256) / 256;
  }
  int64_t hidden = 0;
  for (const scanColSpan& s : spans) hidden = saturatingAdd(hidden, s.Max - s.Min + 1);
  std::vector<scanColSpan> pins;
  if (std::fabs(width - xlsx::kDefaultColumnWidth) >= 0.01) {
    std::vector<scanColSpan> defined;
    for (const scanColDef& d : snap->ColWidths) defined.push_back({d.Min, d.Max});
    for (const scanColSpan& s : spans) {
      std::vector<scanColSpan> uncovered = subtractSpans(s.Min, s.Max, defined);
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
  auto styled = [&](const json::Object& style) { return applyStyle(book, sheet, cell, style); };

  if (name == "merge") return sheet.merge(trimmedUpper(op.Range));
  if (name == "setValue") {
    if (op.Value) {
      if (Error e = writeValue(sheet, cell, *op.Value)) return e;
    }
    return styled(op.Style);
  }
  if (name == "setRow" || name == "setColumn") {
    if (!op.Value || !op.Value->isArray()) return Error();
    auto start = xlsx::cellNameToCoordinates(cell);
    if (!start) return errorf("invalid cell name %q", cell);
    const json::Array& values = op.Value->asArray();
    for (size_t k = 0; k < values.size(); ++k) {
      if (values[k].isNull()) continue;
      const int64_t col = name == "setRow" ? start->col + int64_t(k) : start->col;
      const int64_t row = name == "setRow" ? start->row : start->row + int64_t(k);
      const std::string at = xlsx::coordinatesToCellName(col, row);
      if (at.empty()) return errorf("%s values[%d] falls outside the sheet", name, k);
      if (Error e = writeValue(sheet, at, values[k])) return e;
      if (Error e = applyStyle(book, sheet, at, op.Style)) return e;
    }
    return Error();
  }
  if (name == "setFormula") {
    std::string formula = trimmed(op.Formula);
    if (!formula.empty() && formula[0] == '=') formula.erase(0, 1);
    if (formula.empty()) return Error::New("formula is empty");
    if (Error e = sheet.setFormula(cell, formula)) return e;
    return styled(op.Style);
  }
  if (name == "setImage") {
    const std::string path = op.Value ? trimmed(valueText(*op.Value)) : "";
    auto bytes = readImage(baseDir, path);
    if (!bytes) return errorf("setImage %s: %w", cell, bytes.error());
    double scaleX = 1, scaleY = 1;
    if (const json::Value* v = present(op.Options, "scaleX"); v != nullptr && v->isNumber() && v->asDouble() > 0) {
      scaleX = v->asDouble();
    }
    if (const json::Value* v = present(op.Options, "scaleY"); v != nullptr && v->isNumber() && v->asDouble() > 0) {
      scaleY = v->asDouble();
    }
    if (Error e = sheet.addPicture(cell, std::move(*bytes), scaleX, scaleY)) return errorf("setImage %s: %w", cell, e);
    return Error();
  }
  if (name == "setHyperlink") {
    const std::string target = op.Value ? trimmed(valueText(*op.Value)) : "";
    return sheet.addHyperlink(cell, target, stringOption(op.Options, "display"), stringOption(op.Options, "tooltip"));
  }
  if (name == "setRowStyle") {
    auto id = newStyleID(book, op.Style);
    if (!id) return id.error();
    return sheet.setRowStyle(op.Row, *id);
  }
  if (name == "setRowHeight") return sheet.setRowHeight(op.Row, op.Size);
  if (name == "setRowHidden") return sheet.setRowHidden(op.Row);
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
  if (name == "setColumnHidden") return hideColumnsBatch(book, sheet, {op.Column}, kSessionBudget).err;
  if (name == "setFreeze") {
    const int64_t rows = lenientIntOption(op.Options, "rows");
    const int64_t cols = lenientIntOption(op.Options, "cols");
    xlsx::Pane pane;
    pane.xSplit = cols;
    pane.ySplit = rows;
    const std::string topLeft = strutil::upper(stringOption(op.Options, "topLeftCell"));
    pane.topLeftCell = topLeft.empty() ? xlsx::coordinatesToCellName(cols + 1, rows + 1) : topLeft;
    if (!xlsx::cellNameToCoordinates(pane.topLeftCell)) return errorf("invalid cell name %q", pane.topLeftCell);
    pane.activePane = cols < 1 ? "bottomLeft" : rows == 0 ? "topRight" : "bottomRight";
    sheet.setPane(pane);
    return Error();
  }
  if (name == "setSheetDefaults") {
    if (const json::Value* v = present(op.Options, "defaultColumnWidth"); v != nullptr && v->isNumber() && v->asDouble() > 0) {
      sheet.setDefaultColumnWidth(v->asDouble());
    }
    if (const json::Value* v = present(op.Options, "defaultRowHeight"); v != nullptr && v->isNumber() && v->asDouble() > 0) {
      sheet.setDefaultRowHeight(v->asDouble());
    }
    if (const json::Value* v = present(op.Options, "defaultRowHidden"); v != nullptr && v->isBool()) {
      sheet.setZeroHeight(v->asBool());
    }
    return Error();
  }
  if (name == "setPrintTitleRows") {
    const int64_t from = lenientIntOption(op.Options, "from");
    const int64_t to = lenientIntOption(op.Options, "to");
    book.setDefinedName("_xlnm.Print_Titles", sheetIndex(book, sheet),
                        sprintf("%s!$%d:$%d", quoteSheetName(sheet.name()), from, to));
    return Error();
  }
  if (name == "setHeaderFooter") {
    if (std::string h = stringOption(op.Options, "header"); !h.empty()) sheet.setOddHeader(h);
    if (std::string f = stringOption(op.Options, "footer"); !f.empty()) sheet.setOddFooter(f);
    return Error();
  }
  if (name == "setConditionalFormat") {
    auto rules = conditionalFormatRules(op.Options);
    if (!rules) return rules.error();
    std::vector<xlsx::ConditionalRule> out;
    for (const conditionalFormatRule& r : *rules) {
      xlsx::DiffStyleSpec diff;
      json::Value bg(r.BackgroundColor), fg(r.FontColor);
      diff.fillColor = colorValue(r.BackgroundColor.empty() ? nullptr : &bg);
      diff.fontColor = colorValue(r.FontColor.empty() ? nullptr : &fg);
      auto dxf = book.addDiffStyle(diff);
      if (!dxf) return dxf.error();
      xlsx::ConditionalRule rule;
      if (!r.Formula.empty()) {
        rule.type = "expression";
        rule.formula = r.Formula;
      } else {
        rule.type = "cellIs";
        rule.op = r.Op;
        rule.formula = r.Value;
      }
      rule.dxf = *dxf;
      rule.stopIfTrue = r.StopIfTrue;
      out.push_back(std::move(rule));
    }
    return sheet.addConditionalFormat(trimmedUpper(op.Range), std::move(out));
  }
  if (name == "bindDimension" || name == "bindMetric" || name == "bindSubtotal" || name == "bindGrandTotal" ||
      name == "bindImage") {
    auto text = bindingExpression(op);
    if (!text) return text.error();
    if (Error e = sheet.setString(cell, *text)) return e;
    json::Object style = op.Style;
    if (const json::Value* nf = present(op.Options, "numberFormat"); nf != nullptr && nf->isString() &&
                                                                     !nf->asString().empty()) {
      style = json::Object();
      for (const auto& [k, v] : op.Style) style.set(k, v);
      style.set("numberFormat", *nf);
    }
    return styled(style);
  }
  if (name == "setContextText") {
    auto text = contextTextExpression(op);
    if (!text) return text.error();
    if (Error e = sheet.setString(cell, *text)) return e;
    return styled(op.Style);
  }
  if (name == "setDynamicFormula") {
    auto text = dynamicFormulaExpression(op);
    if (!text) return text.error();
    if (Error e = sheet.setString(cell, *text)) return e;
    return styled(op.Style);
  }
  return errorf("unsupported operation %s", name);
}

namespace {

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
    merges = saturatingAdd(merges, saturatingSquare(mergeOps));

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
      const int64_t o = saturatingAdd(spent, merges);
      if (o > kSessionBudget) {
        return errorf("sheet %s operation[%d]: hidden-column batches accumulate beyond the workbook budget (each "
                      "snapshot re-normalizes every sheet built so far); reduce merges or hidden ranges, or split "
                      "into separate workbooks",
                      name, firstHidden);
      }
      hideResult r = hideColumnsBatch(*book, **sheet, hidden, kSessionBudget - o);
      if (r.err) return errorf("sheet %s operation[%d]: %w", name, firstHidden, r.err);
      spent = saturatingAdd(o, r.cost);
    }
  }
  return book;
}

}  // namespace

Result<std::string> compileToBytes(const Workbook& workbook) {
  if (Error e = validateWorkbook(&workbook, false)) return e;
  if (!trimmed(workbook.TemplatePath).empty()) return compileOnBase(workbook);
  auto book = build(workbook);
  if (!book) return book.error();
  auto bytes = (*book)->bytes();
  if (!bytes) return errorf("save xlsx: %w", bytes.error());
  return bytes;
}

Error Compile(const Workbook& workbook, const std::string& outputPath) {
  auto bytes = compileToBytes(workbook);
  if (!bytes) return bytes.error();
  if (Error e = fs::makeDirAll(fs::dirName(outputPath), 0755)) return e;
  if (Error e = fs::atomicWriteFile(outputPath, *bytes)) return errorf("save xlsx: %w", e);
  return Error();
}

}  // namespace tv::report
