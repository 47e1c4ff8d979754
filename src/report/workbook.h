// The workbook model of complex-report templates (the "Workbook DSL"): a
// workbook with an optional template base and its sheets, each an ordered
// list of operations; its JSON form; and the constant tables the workbook
// toolchain shares.
#pragma once

#include <re2/re2.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::report {

// The data field of a binding: a data view (or relation table) and a field.
struct Field {
  std::string View;  // view, always written
  std::string Name;  // name, always written
  std::string Kind;  // kind, left out when empty; carried unchanged

  json::Value toJSON() const;
};

// One step of a sheet. Fields that an operation does not read stay empty.
struct Operation {
  std::string Op;                       // op
  std::string Cell;                     // cell, A1
  std::string Range;                    // range, A1:B2
  std::string Column;                   // column, B or B:D
  int64_t Row = 0;                      // row, 1-based; 0 = not given
  std::optional<json::Value> Value;     // value, any JSON but null
  std::string Formula;                  // formula
  std::optional<report::Field> Field;   // field
  json::Object Options;                 // options
  json::Object Style;                   // style
  double Size = 0;                      // size; 0 = not given
  std::string Block;                    // block, anchor cell of a repeated block

  json::Value toJSON() const;
};

struct Sheet {
  std::string Name;                     // name
  std::string Mode;                     // mode, "edit" for a sheet of the template base
  std::vector<Operation> Operations;    // operations, applied in order

  // True when Mode, trimmed, is "edit" in any letter case.
  bool editsExistingSheet() const;
  json::Value toJSON() const;
};

struct Workbook {
  std::string TemplatePath;             // templatePath; blank = built from scratch
  std::vector<report::Sheet> Sheets;    // sheets
  std::string BaseDir;                  // not in JSON: where relative paths resolve

  json::Value toJSON() const;
};

// Decoding from the registered JSON: members not listed are ignored; a value
// of the wrong JSON type for a typed field (a text in row or size, a
// fraction in row, a non-text in cell) fails, naming the record and field.
Error decodeJSON(const json::Value& v, Field& out);
Error decodeJSON(const json::Value& v, Operation& out);
Error decodeJSON(const json::Value& v, Sheet& out);
Error decodeJSON(const json::Value& v, Workbook& out);
Result<Workbook> decodeWorkbook(const json::Value& v);

// ---- records used inside the toolchain ----

// An operation and its position in its sheet's list.
struct indexedOperation {
  Operation Op;
  int64_t SourceIndex = 0;
};

// A merged range, 1-based and inclusive, with C1 <= C2 and R1 <= R2.
struct mergeRect {
  int64_t C1 = 0;
  int64_t R1 = 0;
  int64_t C2 = 0;
  int64_t R2 = 0;
  bool operator==(const mergeRect&) const = default;
};

// One validated rule of setConditionalFormat.
struct conditionalFormatRule {
  std::string Op;  // canonical comparison operator or empty
  std::string Value;
  std::string Formula;
  std::string BackgroundColor;
  std::string FontColor;
  bool StopIfTrue = false;
};

// The extent of the cells of one repeated block.
struct blockBounds {
  int64_t minCol = 0;
  int64_t minRow = 0;
  int64_t maxCol = 0;
  int64_t maxRow = 0;
};

// ---- constant tables ----

// The supported aggregates, in message order.
const std::vector<std::string>& supportedAggregates();
// The 21 keys of a style object.
const std::set<std::string>& styleKeys();
// Comparison operators of conditional-format rules and their canonical form.
const std::map<std::string, std::string>& comparisonOperators();
// Border line styles and their numbers in the style model, both ways.
const std::map<std::string, int>& borderStyleNumbers();
const std::map<int, std::string>& borderStyleNames();
// Comparison words of stored conditional formats and their operators.
const std::map<std::string, std::string>& comparisonWords();
// Canonical horizontal (8) and vertical (5) alignments.
const std::vector<std::string>& horizontalAlignments();
const std::vector<std::string>& verticalAlignments();
// Attributes that the lossy-part scan never reports as non-default, by
// element local name (workbookPr, calcPr, workbookView, sheetView).
const std::map<std::string, std::set<std::string>>& ignoredAttributes();
// Relationship types of the workbook parts that are expected (worksheets,
// shared strings, calculation chain) and the extended-properties types, each
// in transitional and strict form.
const std::set<std::string>& expectedWorkbookRelTypes();
const std::set<std::string>& extendedPropertiesRelTypes();

// The regular expressions of the toolchain, numbered as they are listed
// with the workbook model.
namespace patterns {
const RE2& bindingExpression();           // 1
const RE2& aggregateBindingExpression();  // 2
const RE2& contextTextCell();             // 3
const RE2& imageBinding();                // 4
const RE2& cellReference();               // 5  ^[A-Z]{1,3}[1-9][0-9]*$
const RE2& column();                      // 6  ^[A-Z]{1,3}$
const RE2& hexColor();                    // 7
const RE2& dataFieldReference();          // 8  view.field
const RE2& templateExpression();          // 9  {{...}}
const RE2& propColumn();                  // 10 ^[A-Z]{1,3}$, second copy
const RE2& internalLPCall();               // 11 LP( / LPF(
const RE2& formulaCellToken();            // 12
const RE2& wholeColumnRange();            // 13
const RE2& wholeRowRange();               // 14
}  // namespace patterns

}  // namespace tv::report
