// Reading the text of a spreadsheet formula for its references. Three kinds
// of text in a formula are never cell references, whatever they look like:
//   - string literals: "..." with "" for a quote inside;
//   - quoted sheet names: '...' with '' for a quote inside, as in
//     'Q1 Sales'!A1, the 3-D span 'Q1:Q2'!A1 or the external
//     '[Book.xlsx]Q1'!A1;
//   - bracketed parts: the column parts of structured table references
//     (T[Q1], T[[#This Row],[Q1]:[Q2]], [@Q1]), nested, where ' escapes the
//     next character, and the workbook numbers of external references
//     ([1]Sheet!A1).
// Every scanner of formulas (reference shifting, shared formulas, formula
// validation) works on the masked copy, so the rule is the same for all.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::report {

struct maskedFormula {
  // The formula with the contents of the three kinds blanked; same length,
  // so offsets into it cut the formula as written. The delimiters (quotes
  // and the outer brackets) stay, except both quotes of a doubled pair.
  std::string text;
  // The formula ended inside a string literal.
  bool unterminatedString = false;
  // Why the formula cannot be read for its references, "" when it can: the
  // first of a string, quoted sheet name, bracket, parenthesis or brace
  // left open at its end ("an opening parenthesis is never closed"), or a
  // closing one that nothing opened ("a closing bracket has no opening
  // one"). What the references of such a text are is anybody's guess.
  std::string unreadable;
};
maskedFormula maskFormulaText(std::string_view formula);

// What the qualifier before a "!" names.
enum class qualifierKind {
  None,      // no readable qualifier
  Sheet,     // one sheet of this workbook
  SheetSpan, // a 3-D span of sheets: First:Last!A1 or 'First:Last'!A1
  External,  // a sheet of another workbook: [1]Sheet!A1 or '[b.xlsx]S'!A1
};
struct sheetQualifier {
  qualifierKind kind = qualifierKind::None;
  std::string name;  // as the formula spells it, quotes undone
  size_t begin = 0;  // where the qualifier starts in the formula (its quote)
};
// The qualifier that ends right before the "!" at `bang` of the formula
// as written.
sheetQualifier readSheetQualifier(std::string_view formula, size_t bang);
// Whether the text [s, e) of the formula, followed by a colon, is the first
// sheet of an unquoted 3-D span (Q1 in Q1:Q4!B3), which looks like a cell.
bool opensSheetSpan(std::string_view formula, size_t s, size_t e);

}  // namespace tv::report
