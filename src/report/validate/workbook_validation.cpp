// Workbook validation.
#include "report/validate/workbook_validation.h"

#include <algorithm>
#include <set>
#include <string>

#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/merge_geometry.h"
#include "report/validate/edit_rules.h"
#include "report/validate/merge_budget.h"
#include "report/validate/template_structure.h"
#include "report/value_rules.h"
#include "xlsx/cellref.h"
#include "xlsx/workbook_writer.h"

namespace tv::report {

namespace {

// The trimmed text form of a value; "" for absent or null.
std::string valueTextOf(const std::optional<json::Value>& v) {
  // An absent value and a JSON null both become the empty text, so the callers below report a
  // missing image path or URL the same way in either case. Text made only of blanks ends up empty
  // too.
  if (!v || v->isNull()) return "";
  return trimmed(valueText(*v));
}

// The allowed list for setRow, setColumn, setValue and setFormula, which take no options of their
// own.
const std::set<std::string> kNoKeys;

// Puts the label in front of the key error, so the caller's text tells which operation's options
// were wrong. The wrapped error keeps its own wording behind "label: ".
Error withOptions(std::string_view label, const json::Object& options, const std::set<std::string>& allowed) {
  if (Error e = validateOptionKeys(options, &allowed)) return errorf("%s: %w", label, e);
  return Error();
}

// Checks the array that setRow and setColumn write. A null keeps its place in the array but is
// skipped, so [null, 5] passes while [null, null] and [] are refused. A nested array or object
// fails with its zero-based index in the message.
Error validateValueList(const Operation& op) {
  const char* name = op.Op.c_str();
  if (!op.Value || !op.Value->isArray() || op.Value->asArray().empty()) {
    return errorf("%s requires a non-empty array of values", name);
  }
  bool any = false;
  const json::Array& values = op.Value->asArray();
  for (size_t k = 0; k < values.size(); ++k) {
    const json::Value& v = values[k];
    if (v.isNull()) continue;
    if (!v.isString() && !v.isNumber() && !v.isBool()) {
      return errorf("%s values[%d] must be a scalar (string/number/boolean) or null to skip", name, k);
    }
    // The label carries the index, so a raw expression in the third entry of a setRow is reported
    // as "setRow values[2]".
    if (Error e = rejectRawTemplateExpression(sprintf("%s values[%d]", name, k), &v)) return e;
    any = true;
  }
  if (!any) return errorf("%s requires at least one non-null value (an all-null array writes nothing)", name);
  return Error();
}

Error validateImagePath(const Operation& op) {
  const std::string path = valueTextOf(op.Value);
  if (path.empty()) return Error::New("setImage requires a local image path");
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  std::string ext;
  // A dot counts as the start of an extension only when it comes after the last slash. In
  // "pics.v2/logo" the dot is at 4 and the slash at 7, so ext stays empty and the path is refused.
  // Lower-casing lets "LOGO.PNG" through. Only the text is examined; the file is not opened here.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ext = strutil::lower(path.substr(dot));
  if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif") {
    return errorf("setImage supports png/jpg/jpeg/gif, got %q", path);
  }
  return Error();
}

Error validateURL(const Operation& op) {
  const std::string url = valueTextOf(op.Value);
  if (url.empty()) return Error::New("setHyperlink requires a target URL");
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return errorf("setHyperlink target must be an http(s) URL, got %q", url);
  }
  return Error();
}

Error validateFreeze(const Operation& op) {
  auto rows = optionalStrictIntOption(op.Options, "rows");
  if (!rows) return errorf("setFreeze: %w", rows.error());
  auto cols = optionalStrictIntOption(op.Options, "cols");
  if (!cols) return errorf("setFreeze: %w", cols.error());
  // Zero on one axis is fine and means that only the other axis is frozen; zero on both would
  // freeze nothing and is refused, as is a negative count.
  if (*rows < 0 || *cols < 0 || (*rows == 0 && *cols == 0)) {
    return Error::New("setFreeze requires rows and/or cols greater than zero");
  }
  // The limit is one below the sheet's size, so at least one row and one column stay outside the
  // frozen region. It also keeps rows + 1 and cols + 1, used for topLeftCell below, inside the
  // sheet.
  if (*rows > xlsx::kMaxRows - 1) return errorf("setFreeze rows must be less than %d, got %d", xlsx::kMaxRows, *rows);
  if (*cols > xlsx::kMaxColumns - 1) {
    return errorf("setFreeze cols must be less than %d, got %d", xlsx::kMaxColumns, *cols);
  }
  static const std::set<std::string> allowed = {"rows", "cols", "topLeftCell"};
  if (Error e = withOptions("setFreeze options", op.Options, allowed)) return e;
  const std::string topLeft = stringOption(op.Options, "topLeftCell");
  if (!topLeft.empty()) {
    auto c = cellCoordinates(strutil::upper(topLeft));
    if (!c) return errorf("setFreeze topLeftCell: %w", c.error());
    // The coordinates come as column first, row second. With rows 1 and cols 2 the cell must be at
    // column 3 and row 2 or later: C2 and D9 pass, B2 fails on its column and C1 on its row.
    if (c->first < *cols + 1 || c->second < *rows + 1) {
      return errorf("setFreeze topLeftCell %s must lie beyond the frozen region (at or after column %d, row %d)", topLeft,
                    *cols + 1, *rows + 1);
    }
  }
  return Error();
}

bool positiveNumber(const json::Object& options, std::string_view key) {
  const json::Value* v = json::presentMember(options, key);
  return v != nullptr && v->isNumber() && v->asDouble() > 0;
}

Error validateSheetDefaults(const Operation& op) {
  const json::Value* hidden = json::presentMember(op.Options, "defaultRowHidden");
  // One usable setting is enough to pass this test. For defaultRowHidden it is the type that
  // counts, so false is as good as true: it is a setting in its own right, not a missing one.
  if (!positiveNumber(op.Options, "defaultColumnWidth") && !positiveNumber(op.Options, "defaultRowHeight") &&
      !(hidden != nullptr && hidden->isBool())) {
    return Error::New(
        "setSheetDefaults requires defaultColumnWidth/defaultRowHeight greater than zero and/or a defaultRowHidden "
        "boolean");
  }
  static const std::set<std::string> allowed = {"defaultColumnWidth", "defaultRowHeight", "defaultRowHidden"};
  return withOptions("setSheetDefaults options", op.Options, allowed);
}

Error validatePrintTitles(const Operation& op) {
  auto from = strictIntOption(op.Options, "from");
  if (!from) return errorf("setPrintTitleRows: %w", from.error());
  auto to = strictIntOption(op.Options, "to");
  if (!to) return errorf("setPrintTitleRows: %w", to.error());
  // With from at least 1 and to not below from, checking to alone against the row limit on the
  // next line bounds both ends. A single title row is written with from equal to to, for example 1
  // and 1.
  if (*from < 1 || *to < *from) return Error::New("setPrintTitleRows requires 1 <= from <= to");
  if (*to > xlsx::kMaxRows) return errorf("setPrintTitleRows rows must not exceed %d, got %d", xlsx::kMaxRows, *to);
  static const std::set<std::string> allowed = {"from", "to"};
  return withOptions("setPrintTitleRows options", op.Options, allowed);
}

// Each item pairs a report field with the cell it is filtered by. The field must be an object with
// non-empty view and name texts; a missing cell is handed to validateCell as empty text, so it
// goes through the same check as a badly written one. Errors carry the item's zero-based index.
Error validateFilterBy(const json::Value& value) {
  if (!value.isArray()) return Error::New("filterBy must be an array of {field: reportField(...), cell: A1}");
  const json::Array& items = value.asArray();
  if (items.empty()) return Error::New("filterBy must contain at least one item");
  for (size_t k = 0; k < items.size(); ++k) {
    if (!items[k].isObject()) return errorf("filterBy[%d] must be an object", k);
    const json::Object& item = items[k].asObject();
    const json::Value* field = item.find("field");
    if (field == nullptr || !field->isObject() || stringOption(field->asObject(), "view").empty() ||
        stringOption(field->asObject(), "name").empty()) {
      return errorf("filterBy[%d] requires reportField(view, field)", k);
    }
    const json::Value* cell = item.find("cell");
    if (Error e = validateCell(cell == nullptr ? "" : valueText(*cell))) return errorf("filterBy[%d]: %w", k, e);
  }
  return Error();
}

// Runs the checks shared by the five bind operations. The keys are checked first, so the later
// steps see only options that the operation takes; bindGrandTotal, for instance, never gets as far
// as the context or filter checks with such an option set. The caller has already checked the cell
// and the field.
Error validateBindingOptions(const Operation& op) {
  const std::set<std::string> allowed = bindingOptionKeys(op.Op);
  if (Error e = validateOptionKeys(op.Options, &allowed)) return e;
  const std::string context = stringOption(op.Options, "context");
  if (!context.empty()) {
    if (Error e = validateContextExpression(context)) return e;
  }
  if (const json::Value* filterBy = json::presentMember(op.Options, "filterBy")) {
    if (Error e = validateFilterBy(*filterBy)) return e;
    // An empty filter text counts as no filter, so it may stand beside filterBy; only a non-empty
    // one conflicts.
    if (!stringOption(op.Options, "filter").empty()) {
      return Error::New("filter and filterBy cannot be combined on the same binding");
    }
  }
  if (auto cp = countPerPageOption(op.Options); !cp) return cp.error();
  // Only these three operations accept the aggregate key, so for the others there is nothing to
  // normalize. The normalized name is dropped here: the call serves only to find out whether the
  // text is accepted.
  if (op.Op == "bindMetric" || op.Op == "bindSubtotal" || op.Op == "bindGrandTotal") {
    if (auto agg = normalizeAggregate(stringOption(op.Options, "aggregate")); !agg) return agg.error();
  }
  // A subtotal hangs off a context label, so it cannot do without a parent. NONE, in whatever case
  // it is written, names no parent and is treated like an empty context.
  if (op.Op == "bindSubtotal" && (context.empty() || strutil::lower(context) == "none")) {
    return Error::New("subtotal requires context pointing to a setContextText cell");
  }
  // The error found so far is handed from one call to the next and the last call's result is
  // returned. A new enum option has to join this chain with e as its last argument, or an earlier
  // error would be lost.
  Error e = validateEnum(op.Options, "fillMode", {"insert", "overwrite", "overwriteWithFormat"});
  e = validateEnum(op.Options, "sort", {"asc", "desc", "none"}, e);
  e = validateEnum(op.Options, "group", {"normal", "merge", "repeat", "list"}, e);
  return validateEnum(op.Options, "expansion", {"vertical", "horizontal", "none"}, e);
}

Error validateConditionalFormat(const Operation& op) {
  // One cell is a range of one: say how it is written.
  if (const std::string cell = strutil::upper(std::string(unicode::trimSpace(op.Range)));
      !cell.empty() && cell.find(':') == std::string::npos && !validateCell(cell)) {
    return errorf("setConditionalFormat requires an A1 range like B2:B500, got %q: one cell is written as the range "
                  "%s:%s",
                  op.Range, cell, cell);
  }
  if (Error e = validateRange(op.Range, "setConditionalFormat requires an A1 range like B2:B500, got %q")) return e;
  auto rules = conditionalFormatRules(op.Options);
  if (!rules) return rules.error();
  // conditionalFormatRules returns an empty list, not an error, when rules is absent or is not an
  // array. This test turns that case into a refusal, so other callers of that function must look
  // for an empty list themselves.
  if (rules->empty()) return Error::New("setConditionalFormat requires at least one rule");
  return Error();
}

}  // namespace

std::set<std::string> bindingOptionKeys(std::string_view op) {
  if (op == "bindGrandTotal") return {"aggregate", "numberFormat", "style"};
  std::set<std::string> allowed = {"expansion", "fillMode", "context", "countPerPage",
                                   "filter",    "filterBy", "numberFormat", "style"};
  // The extra keys split by kind: dimensions and images may be grouped and sorted but not
  // aggregated, while metrics and subtotals may be aggregated but not grouped or sorted.
  // validateBindingOptions relies on this set, so a new option must be added here before a check
  // there can take effect.
  if (op == "bindDimension" || op == "bindImage") allowed.insert({"group", "sort"});
  if (op == "bindMetric" || op == "bindSubtotal") allowed.insert("aggregate");
  return allowed;
}

bool isEditOnlyOperation(std::string_view op) {
  return op == "unmerge" || op == "clearCell" || op == "insertRows" || op == "insertCols" || op == "removeRows" ||
         op == "removeCols" || op == "setCellStyle";
}

Error rejectRawTemplateExpression(std::string_view label, const json::Value* value) {
  if (value == nullptr || !value->isString()) return Error();
  const std::string text = trimmed(value->asString());
  // Trimming matters for the second test, which looks only at the start: "  &=Name" is caught,
  // while "a &= b" is plain text. A "{{" is caught wherever it stands. Values that are not strings
  // pass untouched.
  if (text.find("{{") != std::string::npos || text.starts_with("&=")) {
    return errorf(
        "%s must not carry a raw template expression (%q); use "
        "bindDimension/bindMetric/bindImage/setDynamicFormula/setContextText so views and fields are validated",
        label, text);
  }
  return Error();
}

// Reads the rules into structs and checks them in the same pass, in list order. The first bad rule
// ends the call with an error, so a caller gets either the whole list or none of it. Each rule is
// one of two kinds: a formula, or an operator with a comparison value.
Result<std::vector<conditionalFormatRule>> conditionalFormatRules(const json::Object& options) {
  static const std::set<std::string> allowed = {"rules"};
  if (Error e = withOptions("setConditionalFormat options", options, allowed)) return e;
  std::vector<conditionalFormatRule> out;
  const json::Value* rules = options.find("rules");
  if (rules == nullptr || !rules->isArray()) return out;
  static const std::set<std::string> ruleKeys = {"op", "value", "formula", "backgroundColor", "fontColor", "stopIfTrue"};
  const json::Array& list = rules->asArray();
  for (size_t k = 0; k < list.size(); ++k) {
    if (!list[k].isObject()) return errorf("rules[%d] must be an object", k);
    const json::Object& rule = list[k].asObject();
    for (const auto& [key, _] : rule) {
      if (ruleKeys.count(key) == 0) {
        return errorf("rules[%d] has unknown key %q (allowed: op, value, formula, backgroundColor, fontColor, stopIfTrue)",
                      k, key);
      }
    }
    conditionalFormatRule r;
    r.Op = stringOption(rule, "op");
    r.Formula = stringOption(rule, "formula");
    r.BackgroundColor = stringOption(rule, "backgroundColor");
    r.FontColor = stringOption(rule, "fontColor");
    r.Value = stringOption(rule, "value");
    if (const json::Value* stop = rule.find("stopIfTrue")) {
      if (!stop->isBool()) return errorf("rules[%d] stopIfTrue must be a boolean", k);
      r.StopIfTrue = stop->asBool();
    }
    // A non-empty formula decides the kind of the rule. Mixing it with op or value is refused,
    // since one of the two conditions would have to be ignored.
    if (!r.Formula.empty()) {
      if (!r.Op.empty() || !r.Value.empty()) return errorf("rules[%d]: formula rules must not carry op/value", k);
      if (RE2::PartialMatch(r.Formula, patterns::internalLPCall())) {
        return errorf("rules[%d] formula must not use internal LP/LPF calls", k);
      }
    } else {
      // A rule with neither formula nor op also lands here, and the empty op fails the lookup. On
      // success Op is replaced by the mapped value from the table, so callers must not expect the
      // symbol that was written in the options.
      auto it = comparisonOperators().find(r.Op);
      if (it == comparisonOperators().end()) {
        return errorf("rules[%d] op %q is not one of > < >= <= == != (or use formula)", k, r.Op);
      }
      r.Op = it->second;
      if (r.Value.empty()) return errorf("rules[%d] requires a comparison value", k);
    }
    // A colour is needed even when the rule sets stopIfTrue. One of the two is enough, and the
    // loop below checks the form of whichever is given.
    if (r.BackgroundColor.empty() && r.FontColor.empty()) {
      return errorf("rules[%d] requires backgroundColor and/or fontColor", k);
    }
    for (const std::string* color : {&r.BackgroundColor, &r.FontColor}) {
      if (!color->empty() && !RE2::FullMatch(*color, patterns::hexColor())) {
        return errorf("rules[%d] color %q must be #RRGGBB", k, *color);
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Styles are checked first, whatever the operation, and then the name selects one branch, each of
// which ends in a return. Edit-only names match no branch and would be reported as unsupported, so
// callers sort those out with isEditOnlyOperation beforehand.
Error validateOperation(const Operation& op) {
  if (Error e = validateStyleKeys(op.Style)) return e;
  if (const json::Value* style = op.Options.find("style"); style != nullptr && style->isObject()) {
    if (Error e = validateStyleKeys(style->asObject())) return e;
  }
  const std::string& name = op.Op;
  if (name == "merge") return validateRange(op.Range, "invalid merge range %q");
  if (name == "setRow" || name == "setColumn") {
    if (Error e = withOptions(name + " options", op.Options, kNoKeys)) return e;
    if (Error e = validateCell(op.Cell)) return e;
    return validateValueList(op);
  }
  if (name == "setValue" || name == "setFormula") {
    if (Error e = withOptions(name + " options", op.Options, kNoKeys)) return e;
    if (Error e = rejectRawTemplateExpression(name, op.Value ? &*op.Value : nullptr)) return e;
    // Value and Formula are separate fields: the check above covers only Value, so the formula
    // text needs its own test.
    if (name == "setFormula" && op.Formula.find("{{") != std::string::npos) {
      return Error::New(
          "setFormula must not carry a raw {{...}} template expression; use bind*/setDynamicFormula so references are "
          "validated");
    }
    return validateCell(op.Cell);
  }
  if (name == "setImage") {
    if (Error e = validateCell(op.Cell)) return e;
    if (Error e = validateImagePath(op)) return e;
    static const std::set<std::string> allowed = {"scaleX", "scaleY"};
    return withOptions("setImage options", op.Options, allowed);
  }
  if (name == "setHyperlink") {
    if (Error e = validateCell(op.Cell)) return e;
    if (Error e = validateURL(op)) return e;
    static const std::set<std::string> allowed = {"tooltip", "display"};
    return withOptions("setHyperlink options", op.Options, allowed);
  }
  if (name == "setFreeze") return validateFreeze(op);
  if (name == "setRowStyle") {
    if (op.Row < 1) return Error::New("setRowStyle requires a row number >= 1");
    if (op.Style.empty()) return Error::New("setRowStyle requires a non-empty style object");
    return Error();
  }
  if (name == "setColumnStyle") {
    // The parsed range is not kept; the call is made only for its error. The column width and
    // column hidden branches use it in the same way.
    if (auto r = columnRangeOf(op.Column); !r) return r.error();
    if (op.Style.empty()) return Error::New("setColumnStyle requires a non-empty style object");
    return Error();
  }
  if (name == "setColumnWidth") {
    if (auto r = columnRangeOf(op.Column); !r) return r.error();
    // Written as a negation, the test also refuses a NaN, which a comparison with "<= 0" would let
    // through. The row height check follows the same pattern.
    if (!(op.Size > 0)) return Error::New("column width must be greater than zero");
    return Error();
  }
  if (name == "setRowHeight") {
    if (op.Row < 1 || !(op.Size > 0)) return Error::New("row and height must be greater than zero");
    return Error();
  }
  if (name == "setRowHidden") {
    if (op.Row < 1) return Error::New("setRowHidden requires a row number >= 1");
    return Error();
  }
  if (name == "setColumnHidden") {
    if (auto r = columnRangeOf(op.Column); !r) return r.error();
    return Error();
  }
  if (name == "setHeaderFooter") {
    if (stringOption(op.Options, "header").empty() && stringOption(op.Options, "footer").empty()) {
      return Error::New("setHeaderFooter requires header and/or footer text");
    }
    static const std::set<std::string> allowed = {"header", "footer"};
    return withOptions("setHeaderFooter options", op.Options, allowed);
  }
  if (name == "setSheetDefaults") return validateSheetDefaults(op);
  if (name == "setPrintTitleRows") return validatePrintTitles(op);
  if (name == "setConditionalFormat") return validateConditionalFormat(op);
  if (name == "bindDimension" || name == "bindMetric" || name == "bindImage" || name == "bindSubtotal" ||
      name == "bindGrandTotal") {
    if (Error e = validateCell(op.Cell)) return e;
    if (!op.Field || trimmed(op.Field->View).empty() || trimmed(op.Field->Name).empty()) {
      return Error::New("binding requires reportField(view, field)");
    }
    return validateBindingOptions(op);
  }
  if (name == "setDynamicFormula") {
    if (Error e = validateCell(op.Cell)) return e;
    if (Error e = validateDynamicFormula(op.Formula, trimmed(op.Cell))) return e;
    static const std::set<std::string> allowed = {"context"};
    if (Error e = withOptions("dynamic formula only supports context", op.Options, allowed)) return e;
    const std::string context = stringOption(op.Options, "context");
    if (!context.empty()) return validateContextExpression(context);
    return Error();
  }
  if (name == "setContextText") {
    if (Error e = validateCell(op.Cell)) return e;
    const std::string label = op.Value ? valueText(*op.Value) : "";
    if (label.find("{{") != std::string::npos || label.find("}}") != std::string::npos) {
      return Error::New("context text must be plain text, not a template expression");
    }
    static const std::set<std::string> allowed = {"context"};
    if (Error e = withOptions("context text only supports context", op.Options, allowed)) return e;
    const std::string context = stringOption(op.Options, "context");
    // Unlike setDynamicFormula, where the context may be left out, a context label needs a parent.
    // An empty context and NONE in whatever case are therefore refused before the expression
    // itself is checked.
    if (context.empty() || strutil::lower(context) == "none") {
      return Error::New("context text requires a template parent cell");
    }
    return validateContextExpression(context);
  }
  return errorf("unsupported workbook operation %q", name);
}

// Must be called only for names that isEditOnlyOperation accepts. After the three named here, the
// row and column inserts and removals are left, and they all go to validateStructuralEdit; a new
// edit-only name would end up there too unless it gets a branch of its own.
Error validateEditOnlyOperation(const Operation& op) {
  if (op.Op == "unmerge") return validateRange(op.Range, "invalid unmerge range %q");
  if (op.Op == "clearCell") return validateCell(op.Cell);
  if (op.Op == "setCellStyle") return validateSetCellStyle(op);
  return validateStructuralEdit(op);
}

namespace {

// Adds up the merged cells of one sheet. A1:D10 counts as 4 * 10 = 40 cells. The limits are
// inclusive: four merges of 65536 cells make exactly 262144 and pass, and a further merge of any
// size fails. The saturating arithmetic keeps a huge sum from wrapping round to a small one that
// would pass.
Error validateMergeBudgets(const Sheet& sheet, const std::string& name) {
  int64_t count = 0, total = 0;
  for (size_t j = 0; j < sheet.Operations.size(); ++j) {
    const Operation& op = sheet.Operations[j];
    if (op.Op != "merge") continue;
    ++count;
    auto r = parseMergeRect(op.Range);
    if (!r) continue;
    const int64_t cells = saturatingMul(r->C2 - r->C1 + 1, r->R2 - r->R1 + 1);
    if (cells > kMaxMergeCells) {
      return errorf("sheet %s operation[%d]: merge %s covers %d cells (limit %d); the xlsx library materializes every "
                    "covered cell",
                    name, j, trimmedUpper(op.Range), cells, kMaxMergeCells);
    }
    total = saturatingAdd(total, cells);
    if (total > kMaxSheetMergedCells) {
      return errorf("sheet %s: merges cover more than %d cells in total; the xlsx library materializes every covered "
                    "cell — reduce the merged area",
                    name, kMaxSheetMergedCells);
    }
  }
  // The count includes merges whose range did not parse, because it is raised before the parse.
  // Exactly 8192 merges pass and 8193 fail.
  if (count > kMaxSheetMerges) {
    return errorf("sheet %s declares %d merges (limit %d); the xlsx library normalizes merges pairwise (O(M²)) on "
                  "every save — reduce the merge count",
                  name, count, kMaxSheetMerges);
  }
  return Error();
}

Error validateMergeOverlaps(const Sheet& sheet, const std::string& name) {
  std::vector<mergeRect> ranges;
  // Runs parallel to ranges and maps an index there back to the operation's place in the sheet.
  // With merges at operations 0, 3 and 5, positions holds 0, 3, 5, so a conflict between ranges 1
  // and 2 is reported as operation[3] against operation[5]. Both vectors must grow together.
  std::vector<size_t> positions;
  for (size_t j = 0; j < sheet.Operations.size(); ++j) {
    const Operation& op = sheet.Operations[j];
    if (op.Op != "merge") continue;
    if (auto r = parseMergeRect(op.Range)) {
      ranges.push_back(*r);
      positions.push_back(j);
    }
  }
  const mergeOverlap found = findOverlappingMergePair(ranges);
  if (found.i < 0) return Error();
  return errorf("sheet %s operation[%d]: merge %s conflicts with operation[%d]", name, positions[size_t(found.i)],
                found.description, positions[size_t(found.j)]);
}

// "; rename it, e.g. "edge"": a name a workbook takes, made of the one it
// cannot; empty when nothing of it is left.
std::string renameHint(const std::string& name) {
  std::string kept;
  for (size_t i = 0; i < name.size();) {
    const unicode::Rune r = unicode::decodeRune(name, i);
    // At least one byte is consumed per round, so the loop ends even if decoding reports a length
    // of zero.
    const size_t len = std::max<size_t>(1, r.len);
    const std::string rune = name.substr(i, len);
    i += len;
    if (r.cp < 0x20 || r.cp == 0xFFFE || r.cp == 0xFFFF ||
        (r.cp < 0x80 && std::string_view("[]:*?/\\").find(char(r.cp)) != std::string_view::npos)) {
      continue;
    }
    // Runes are counted, not bytes, and the test comes after the dropped characters are skipped,
    // so those do not use up the 31 places.
    if (unicode::runeCount(kept) == 31) break;
    kept += rune;
  }
  while (!kept.empty() && kept.front() == '\'') kept.erase(0, 1);
  while (!kept.empty() && kept.back() == '\'') kept.pop_back();
  kept = trimmed(kept);
  if (kept.empty() || !xlsx::sheetNameFault(kept).empty()) return "";
  return sprintf("; rename it, e.g. %q", kept);
}

}  // namespace

Error validateWorkbook(const Workbook* workbook, bool skipSessionBudget) {
  if (workbook == nullptr) return Error::New("workbook is nil");
  if (workbook->Sheets.empty()) return Error::New("workbook must contain at least one sheet");
  // These three totals and the set of names run across the whole workbook, so they live outside
  // the sheet loop. Splitting the load over more sheets does not get round their limits.
  int64_t cellStyleTotal = 0, squaredMerges = 0, sessionCost = 0;
  std::set<std::string> names;
  const bool fromScratch = trimmed(workbook->TemplatePath).empty();
  for (size_t i = 0; i < workbook->Sheets.size(); ++i) {
    const Sheet& sheet = workbook->Sheets[i];
    const std::string name = trimmed(sheet.Name);
    if (name.empty()) return errorf("sheet[%d] name is empty", i);
    const bool edit = sheet.editsExistingSheet();
    // Refused here what the workbook writers would refuse later. A sheet
    // of the base is called as the base calls it: the compile finds it by
    // that name, blanks at either end included, or says it is not there.
    if (!edit) {
      if (const std::string fault = xlsx::sheetNameFault(name); !fault.empty()) {
        return errorf("sheet %q has an invalid Excel sheet name: %s%s", name, fault, renameHint(name));
      }
    }
    // Edited sheets are entered under their exact name and new ones under the trimmed name. An
    // edited " Data" and an edited "Data" are thus two different sheets, while a new " Data" and a
    // new "Data" collide.
    if (!names.insert(edit ? sheet.Name : name).second) return errorf("duplicate sheet name %q", name);
    if (edit && fromScratch) {
      return errorf("sheet %s: editSheet requires a template base — use createReportWorkbook(templatePath)", name);
    }
    for (size_t j = 0; j < sheet.Operations.size(); ++j) {
      const Operation& op = sheet.Operations[j];
      if (isEditOnlyOperation(op.Op)) {
        if (!edit) {
          return errorf("sheet %s operation[%d]: %s only applies when editing an existing template sheet (editSheet)",
                        name, j, op.Op);
        }
        if (Error e = validateEditOnlyOperation(op)) return errorf("sheet %s operation[%d]: %w", name, j, e);
        if (op.Op == "setCellStyle") {
          // The area is taken only after the operation has passed its own check. The total runs
          // over all edited sheets, so the error names the operation that pushed it past the
          // limit, which need not be a large one itself.
          cellStyleTotal = saturatingAdd(cellStyleTotal, setCellStyleArea(op));
          if (cellStyleTotal > kMaxCellStyleTotal) {
            return errorf("sheet %s operation[%d]: the workbook's setCellStyle ranges cover %d cells in total (session "
                          "limit %d); style whole rows/columns with setRowStyle/setColumnStyle instead",
                          name, j, cellStyleTotal, kMaxCellStyleTotal);
          }
        }
        continue;
      }
      Error e;
      if (edit) {
        // The option lists in validateOperation do not include overwrite and would refuse it as an
        // unknown key. It is therefore left out of a copy, and the workbook's own operation stays
        // unchanged.
        Operation copy = op;
        copy.Options = json::Object();
        for (const auto& [key, value] : op.Options) {
          if (key != "overwrite") copy.Options.set(key, value);
        }
        e = validateOperation(copy);
      } else {
        if (json::presentMember(op.Options, "overwrite") != nullptr) {
          return errorf("sheet %s operation[%d]: overwrite only applies when editing an existing template sheet "
                        "(editSheet)",
                        name, j);
        }
        e = validateOperation(op);
      }
      if (e) return errorf("sheet %s operation[%d]: %w", name, j, e);
    }
    // The merge limits come after the loop over the operations, so a malformed merge range is
    // reported as such first. They also come before the simulation and the overlap search, which
    // then work on a bounded number of merges.
    if (Error e = validateMergeBudgets(sheet, name)) return e;
    // The simulation is given the squared total of the earlier sheets and reports costs through
    // the callback, which adds them to the workbook's session cost. With skipSessionBudget the
    // callback accepts whatever cost it is given, but the simulation still runs because its count
    // is needed below.
    auto count = simulateSheetSession(sheet, {}, squaredMerges, [&](int64_t cost) -> Error {
      if (skipSessionBudget) return Error();
      sessionCost = saturatingAdd(sessionCost, cost);
      if (sessionCost > kSessionBudget) {
        return errorf("sheet %s: the workbook's edits would re-normalize too many merges during compilation "
                      "(triangular snapshot cost exceeds the session budget); reduce merges or hidden ranges, or "
                      "split into separate workbooks",
                      name);
      }
      return Error();
    });
    if (!count) return count.error();
    // Squaring models the pairwise work on each sheet, so many merges on one sheet weigh more than
    // the same number spread out. A count of 8192 adds 67108864; sixteen such sheets reach exactly
    // 2^30 and pass, and one more merge on another sheet fails.
    squaredMerges = saturatingAdd(squaredMerges, saturatingSquare(*count));
    if (squaredMerges > kMaxSquaredMerges) {
      return Error::New("the workbook's sheets declare too many merges in total (pairwise save normalization cost "
                        "exceeds the budget); reduce merges or split into separate workbooks");
    }
    // Overlaps and template structure are checked only for new sheets, whose content is given in
    // full by their operations. These checks come last because they rely on cells, ranges and
    // options that have already been checked one by one.
    if (!edit) {
      if (Error e = validateMergeOverlaps(sheet, name)) return e;
      if (Error e = validateSheetTemplate(sheet)) return errorf("sheet %s: %w", name, e);
    }
  }
  return Error();
}

}  // namespace tv::report
