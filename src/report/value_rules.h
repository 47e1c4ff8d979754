// The rules of single values of workbook operations: cell references,
// ranges, columns, option and style keys, choices, contexts, the count per
// page, aggregates, dynamic formulas and merge ranges. Each rule is a pure
// function; its message carries no sheet or operation prefix (callers add
// their context).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "report/workbook.h"

namespace tv::report {

// The natural text form of an option value: a text unchanged, a number in
// its shortest form (10, 2.5), true/false, lists and objects as %v prints
// them.
std::string valueText(const json::Value& v);

// The text without surrounding Unicode white space.
std::string trimmed(std::string_view text);

// The text without surrounding white space, upper-cased: how references
// are compared.
std::string trimmedUpper(std::string_view text);

// A text option: absent or null gives "", any other value its natural text
// form without surrounding white space.
std::string stringOption(const json::Object& options, std::string_view key);

// A size option: the number when it is one and greater than zero;
// otherwise nothing (absent, null, another kind, zero or less).
std::optional<double> positiveNumberOption(const json::Object& options, std::string_view key);

// "invalid A1 cell reference %q" unless the trimmed, upper-cased reference
// is 1 to 3 letters and a row number without a leading zero.
Error validateCell(std::string_view ref);

// The range rule: the trimmed, upper-cased range splits at ":" into exactly
// two parts, each passing the cell rule (its error returned unchanged);
// another number of parts gives sprintf(partsMessage, range as written).
Error validateRange(std::string_view range, std::string_view partsMessage);

// The first and last column names of "B" or "B:D" (a reversed pair is read
// in order). Errors: "invalid column %q", `invalid column range %q (use "B"
// or "B:D")`.
Result<std::pair<std::string, std::string>> columnRangeOf(std::string_view spec);

// "unsupported option(s): %s" listing (sorted, ", ") every non-null key
// outside `allowed`; no set allows no key.
Error validateOptionKeys(const json::Object& options, const std::set<std::string>* allowed);

// "unsupported style attribute(s): %s" for keys outside the 21 style keys,
// then the alignments by the canonical-choice rule.
Error validateStyleKeys(const json::Object& style);

// The canonical-choice rule: a non-blank value must equal an allowed value
// ignoring case; the allowed value's own form comes back ("" when absent).
// Error: "%s must be one of %s, got %q" (values joined with "/").
Result<std::string> canonicalEnum(const json::Object& obj, std::string_view key,
                                  const std::vector<std::string>& allowed);

// The exact-choice rule ("%s must be one of %s, got %q", values joined with
// ", "); an earlier error is returned unchanged.
Error validateEnum(const json::Object& obj, std::string_view key, const std::vector<std::string>& allowed,
                   Error earlier = Error());

// One or two parents joined by "*", each a cell or NONE (not combined).
Error validateContextExpression(std::string_view context);

// The countPerPage option: "" when not set, "*", or a positive integer in
// canonical decimal form; else "countPerPage must be * or a positive
// integer".
Result<std::string> countPerPageOption(const json::Object& options);

// The canonical aggregate ("" gives SUM, AVG gives AVERAGE); else
// "unsupported aggregate %q; supported aggregates: %s".
Result<std::string> normalizeAggregate(std::string_view aggregate);

// The dynamic-formula rule and its two steps. `cell`, where the formula
// goes, is named when the formula begins with more than one "=".
Error validateDynamicFormula(std::string_view formula, std::string_view cell = "");
bool dynamicFormulaContainsDataField(std::string_view formula);
Error validateBalancedFormula(std::string_view formula);

// A merge range read into a rectangle (corners in either order); nullopt
// unless it is exactly two cell names within the sheet's bounds.
std::optional<mergeRect> parseMergeRect(std::string_view range);

}  // namespace tv::report
