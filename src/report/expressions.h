// Template expressions: the "{{...}}" texts that the server's template
// engine expands, as the compiler writes them for the seven template-cell
// operations, and the reading of an expression's props back.
//
// Props are KEY=VALUE items joined by "," inside the expression's last pair
// of parentheses, written in the order S, E, G, FM, C, CP, F. Nothing inside
// an expression is escaped.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "report/workbook.h"

namespace tv::report {

// Key -> value of one expression's props.
using TemplateProps = std::map<std::string, std::string>;

// bindDimension, bindImage, bindMetric, bindSubtotal and bindGrandTotal.
Result<std::string> bindingExpression(const Operation& op);
// setContextText: the label, then "{{(C=<context>)}}".
Result<std::string> contextTextExpression(const Operation& op);
// setDynamicFormula: "{{==<formula>(S=None[,C=...])}}".
Result<std::string> dynamicFormulaExpression(const Operation& op);
// The F value of a filterBy option: view.field*CELL items joined by ";".
Result<std::string> filterByExpression(const json::Value& value);
// Trimmed parts of a context joined by "*": none in any case becomes None,
// everything else upper case; blank gives "".
std::string normalizeContextExpression(std::string_view context);
// The props of one expression (given without its braces); nullopt when the
// text carries none. Never fails: unreadable pieces are skipped.
std::optional<TemplateProps> parseTemplateProps(std::string_view text);

// What is wrong with the template expressions of one cell text: every
// "{{" or "}}" that pairs into no expression, every expression that is not
// one of the forms (view.field, =AGG(view.field), ==formula and the
// "(C=...)" of a context label, each with its props or none), and every
// prop outside the grammar. Forms the compiler writes get no word.
//
// The rule of the two weights, the same on every road that reads a
// template (the checks before a build, report inspect):
//   - an error where a reference would be lost: the engine takes the text
//     for an expression but cannot read its field or parent (the
//     parentheses do not pair, the head is not view.field or
//     =AGG(view.field), a C= that names no cell, "{{" again before "}}");
//   - a warning where the engine takes the text as plain text (a "{{" or
//     "}}" that pairs with nothing), for a prop outside the grammar that
//     names no reference (S, E, G, FM, CP, F values, unknown keys), for an
//     aggregate outside the ten, and for blanks inside the braces, none of
//     which the compiler writes.
struct ExpressionProblem {
  bool Fatal = false;
  std::string What;  // names the expression it is about
  // Set where the cell's braces pair into no expression: why the engine
  // reads none there, as "the text ... holds ...".
  std::string Unread;
};
std::vector<ExpressionProblem> templateTextProblems(std::string_view text);

}  // namespace tv::report
