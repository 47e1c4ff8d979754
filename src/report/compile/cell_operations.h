// The operations that write cells the same way into a new workbook and into
// a template base: the two writers' sheets offer the same cell setters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "base/json/json.h"
#include "report/compile/style_build.h"
#include "report/expressions.h"
#include "report/validate/workbook_validation.h"
#include "report/value_rules.h"
#include "report/workbook.h"
#include "xlsx/cellref.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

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

// The formula of a setFormula, trimmed and without its leading "=".
// Error: "formula is empty".
Result<std::string> formulaOf(const Operation& op);

// The style of a binding: its own, with options.numberFormat set over it
// when that is a non-empty text.
json::Object bindingStyle(const Operation& op);

// The picture of a setImage: the file named by its value, inside the base
// directory, and the scales of its options (1 unless positive). Errors:
// "setImage <cell>: <why the file cannot be read>".
struct pictureOperation {
  std::string bytes;
  double scaleX = 1, scaleY = 1;
};
Result<pictureOperation> pictureOf(const Operation& op, const std::string& cell, const std::string& baseDir);

// The print titles of a setPrintTitleRows: rows options.from to
// options.to of the sheet, as a defined name holds them ('S''s'!$1:$2).
std::string printTitleRowsOf(const Operation& op, std::string_view sheetName);

// The pane of a setFreeze: options.cols and options.rows frozen, the top
// left cell options.topLeftCell (upper-cased) or the first cell below and
// right of them. Error: "invalid cell name %q".
Result<xlsx::Pane> freezePaneOf(const Operation& op);

// The rules of a setConditionalFormat, comparisons as written (">"), each
// with the differential style that addDiff(fontColor, fillColor) registers
// for it, in order.
template <class AddDiff>
Result<std::vector<xlsx::ConditionalRule>> conditionalRulesOf(const Operation& op, AddDiff&& addDiff) {
  auto rules = conditionalFormatRules(op.Options);
  if (!rules) return rules.error();
  std::vector<xlsx::ConditionalRule> out;
  for (const conditionalFormatRule& r : *rules) {
    json::Value bg(r.BackgroundColor), fg(r.FontColor);
    Result<int64_t> dxf = addDiff(colorValue(r.FontColor.empty() ? nullptr : &fg),
                                  colorValue(r.BackgroundColor.empty() ? nullptr : &bg));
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
  return out;
}

// Applies setValue, setRow, setColumn, setFormula, setHyperlink,
// setRowHeight, setRowHidden, the bindings, setContextText and
// setDynamicFormula at `cell` (the operation's cell, trimmed and
// upper-cased); styleAt(at, style) styles a written cell. Nothing when the
// operation is another.
template <class Sheet, class StyleAt>
std::optional<Error> applyCellOperation(Sheet& sheet, const Operation& op, const std::string& cell,
                                        StyleAt&& styleAt) {
  const std::string& name = op.Op;
  if (name == "setValue") {
    if (op.Value) {
      if (Error e = writeCellValue(sheet, cell, *op.Value)) return e;
    }
    return styleAt(cell, op.Style);
  }
  if (name == "setRow" || name == "setColumn") {
    // The values rightwards (setRow) or downwards (setColumn); nulls are
    // skipped, anything but a list writes nothing.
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
      if (Error e = writeCellValue(sheet, at, values[k])) return e;
      if (Error e = styleAt(at, op.Style)) return e;
    }
    return Error();
  }
  if (name == "setFormula") {
    auto formula = formulaOf(op);
    if (!formula) return formula.error();
    if (Error e = sheet.setFormula(cell, *formula)) return e;
    return styleAt(cell, op.Style);
  }
  if (name == "setHyperlink") {
    const std::string target = op.Value ? trimmed(valueText(*op.Value)) : "";
    return sheet.addHyperlink(cell, target, stringOption(op.Options, "display"), stringOption(op.Options, "tooltip"));
  }
  if (name == "setRowHeight") return sheet.setRowHeight(op.Row, op.Size);
  if (name == "setRowHidden") return sheet.setRowHidden(op.Row);
  if (name == "bindDimension" || name == "bindMetric" || name == "bindSubtotal" || name == "bindGrandTotal" ||
      name == "bindImage") {
    auto text = bindingExpression(op);
    if (!text) return text.error();
    if (Error e = sheet.setString(cell, *text)) return e;
    return styleAt(cell, bindingStyle(op));
  }
  if (name == "setContextText" || name == "setDynamicFormula") {
    auto text = name == "setContextText" ? contextTextExpression(op) : dynamicFormulaExpression(op);
    if (!text) return text.error();
    if (Error e = sheet.setString(cell, *text)) return e;
    return styleAt(cell, op.Style);
  }
  return std::nullopt;
}

}  // namespace tv::report
