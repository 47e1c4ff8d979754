// Shifting the cell references written inside template expressions when
// whole rows or columns of a sheet are inserted or removed: the body of a
// dynamic formula, the context property C and the filter property F. To the
// spreadsheet these expressions are plain text, so nothing else follows
// them. All functions here are pure text functions.
//
// A shift is (sheet, axis, start, delta): delta > 0 inserts delta lines
// before line start; delta < 0 removes the lines start .. start-delta-1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tv::report {

// One reference in a formula: [start, end) byte offsets and its kind: 'c' a
// single cell, 'r' a cell range, 'C' whole columns, 'R' whole rows.
struct formulaToken {
  int64_t start = 0;
  int64_t end = 0;
  char kind = 'c';
};

// A shifted reference: kept is false only when the reference lies wholly
// inside the removed block, or an insertion pushes it wholly past the edge
// of the sheet (the text is then the reference unchanged). A range whose
// end is pushed past the edge ends at the edge; one over every row (or
// every column, for a column edit) stays whole.
struct shiftedRef {
  std::string text;
  bool kept = true;
};

// The references of a formula to `sheet` (unqualified ones and those that
// name it); with everySheet, references to any sheet.
std::vector<formulaToken> scanFormulaTokens(std::string_view formula, std::string_view sheet,
                                            bool everySheet = false);
std::vector<std::pair<int64_t, int64_t>> formulaCellTokenSpans(std::string_view formula, std::string_view sheet,
                                                               bool everySheet = false);
bool sheetNameMatches(std::string_view text, int64_t bang, std::string_view sheet);

shiftedRef shiftCellRef(std::string_view ref, bool byRow, int64_t start, int64_t delta);
shiftedRef shiftCellRangeToken(std::string_view token, bool byRow, int64_t start, int64_t delta);
shiftedRef shiftRangeToken(std::string_view token, char kind, bool byRow, int64_t start, int64_t delta);
std::string restoreDollarAnchors(std::string_view pattern, std::string_view name);

// The formula as a copy of it dCol columns right and dRow rows down reads
// it, as a shared formula's other cells read the formula of its first cell:
// every reference of any form (cells, cell ranges, whole columns and whole
// rows, on any sheet) moves unless its end is anchored with "$"; one that
// moves off the sheet becomes #REF!.
std::string offsetFormula(std::string_view formula, int64_t dCol, int64_t dRow);

// A formula the shift cannot read (maskedFormula::unreadable): it is left
// as it is, since what it references is anybody's guess.
struct unreadableFormula {
  std::string text;   // the formula as written
  std::string why;    // what cannot be read
  std::string where;  // what holds it, named by the caller ("" until then)
  // Whether the edit could change what it references: it lives on the
  // edited sheet, where an unqualified reference means its cells, or it
  // may name that sheet.
  bool moves = false;
};

// What the shift of a workbook's texts finds that it cannot follow by
// itself. A 3-D reference (Q1:Q4!B3) reads the same cells on every sheet
// of its span, the sheets from the first named to the last in workbook
// order: it cannot follow an edit of one of them without changing what it
// reads on the others. A formula that cannot be read cannot follow at all.
struct sheetSpans {
  std::vector<std::string> order{};  // the workbook's sheets, in order
  std::vector<std::string> found{};  // the 3-D references an edit would move
  std::vector<unreadableFormula> unreadable{};
  size_t named = 0;  // the unreadable formulas whose holder is named

  // Whether something found since `from` (a size of found) waits for the
  // name of what holds it.
  bool unnamed(size_t from) const { return found.size() > from || unreadable.size() > named; }
  // Names what holds each reference found since `from` ("Q1:Q4!B3 (in
  // where)") and each unreadable formula not named yet.
  void name(size_t from, const std::string& where);
  // The refusal of an edit that would have to move the references of
  // formulas it cannot read, naming each; no error when there is none.
  Error unreadableRefusal() const;
  // One warning for each other formula it cannot read, which the edit
  // leaves as it is.
  std::vector<std::string> unreadableWarnings() const;
};
// Whether the span "First:Last" includes the sheet; false when a name is
// not one of the workbook's sheets.
bool spanIncludesSheet(std::string_view span, std::string_view sheet, const std::vector<std::string>& order);
// The 3-D references of a formula, as written with their qualifier, whose
// span includes `sheet` and whose cells the shift would move or remove.
std::vector<std::string> spanningReferences(std::string_view formula, std::string_view sheet, bool byRow,
                                            int64_t start, int64_t delta, const std::vector<std::string>& order);

// Which references of a formula move with a shift, and what a reference
// to removed cells becomes.
struct shiftRules {
  // Only references that name the sheet move: the formula lives elsewhere
  // (another sheet, a defined name, a chart), where an unqualified
  // reference means some other sheet.
  bool qualifiedOnly = false;
  // A reference to removed cells becomes #REF!, as a spreadsheet program
  // writes it; otherwise it stays as written.
  bool removedAsRefError = false;
  // When set, the 3-D references that span the sheet and that the shift
  // would move are added to spans->found (and stay as written).
  sheetSpans* spans = nullptr;
};

// The formula with every reference to `sheet` shifted; references of
// removed cells are appended to dropped as written. A formula that cannot
// be read comes back as it is, and is added to rules.spans->unreadable.
std::string shiftFormulaTokens(std::string_view formula, std::string_view sheet, bool byRow, int64_t start,
                               int64_t delta, std::vector<std::string>& dropped, shiftRules rules = {});
// A property group such as "(S=None,C=B3*B4)" with its C and F cells shifted.
std::string shiftPropCells(std::string_view group, bool byRow, int64_t start, int64_t delta,
                           std::vector<std::string>& dropped);

struct shiftedValue {
  std::string text;
  std::vector<std::string> dropped;
};
// A cell text with every template expression in it shifted; a text without
// "{{" comes back unchanged. With rules.qualifiedOnly the text lives on
// another sheet: only the dynamic formula's references that name `sheet`
// move, and the C and F cells, which are that other sheet's own, stay.
shiftedValue shiftTemplateValue(std::string_view value, std::string_view sheet, bool byRow, int64_t start,
                                int64_t delta, shiftRules rules = {});

// The cells that the template expressions of a cell text read: C and F
// items and the single cells and range corners of a dynamic formula, upper
// case without anchors, duplicates kept.
std::vector<std::string> referencedCellsInValue(std::string_view value, std::string_view sheet);

}  // namespace tv::report
