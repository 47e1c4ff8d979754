// Cell contents read back: plain values with their types, formulas, and
// the template expressions that the compiler writes, read back into the
// operations that produced them; subtotals and repeated blocks.
#include <re2/re2.h>

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/decompile/decompile.h"
#include "report/expressions.h"
#include "report/validate/template_structure.h"
#include "report/value_rules.h"
#include "xlsx/cellref.h"

namespace tv::report {

namespace {

const RE2& imagePattern() {
  static const RE2 re(R"(^&=IMAGE\(G_TEXT\((\{\{.*\}\})\)\)$)");
  return re;
}
// Group 1 is the function name in capitals, group 2 the field, group 4 the text of the optional
// property group. The field may hold no parentheses, which keeps it apart from the properties.
const RE2& aggregatePattern() {
  static const RE2 re(R"(^\{\{\s*=\s*([A-Z]+)\(([^()]+)\)\s*(\((.*)\))?\s*\}\}$)");
  return re;
}
// Matches a label followed by braces that hold nothing but a parenthesized group, as in "Total
// {{(C=A1)}}". The s flag lets the label run over several lines.
const RE2& contextTextPattern() {
  static const RE2 re(R"((?s)^(.*?)\{\{\s*\((.*)\)\s*\}\}$)");
  return re;
}
// The field part excludes "=", braces and parentheses, so aggregates and dynamic formulas cannot
// match here.
const RE2& dimensionPattern() {
  static const RE2 re(R"(^\{\{\s*([^={}()]+?)\s*(\((.*)\))?\s*\}\}$)");
  return re;
}

std::string upperTrim(std::string_view s) { return strutil::upper(strutil::trimAsciiSpace(s)); }

// The inner text of "{{...}}" without the braces.
std::string innerText(const std::string& t) {
  // The length test keeps the two pairs of braces from overlapping: "{{}}" gives an empty text,
  // and anything shorter is returned unchanged.
  if (t.size() >= 4 && t.starts_with("{{") && t.ends_with("}}")) return t.substr(2, t.size() - 4);
  return t;
}

// Days from 1970-01-01 of a civil date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, so that the leap day falls at the end of a year and needs no special
  // case. January 1970 thus belongs to year 1969: era 4, year 369 of the era, day 306 of the year,
  // which adds up to 719468, and subtracting that constant gives 0.
  y -= m <= 2 ? 1 : 0;
  // Integer division rounds towards zero; taking off 399 first makes it round down for a negative
  // year, which January of year 0000 produces.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads exactly n digits and moves pos past them. On failure pos stays where it was, but `out` may
// already hold part of a number, so callers must not use it then.
bool readDigits(std::string_view s, size_t& pos, size_t n, int64_t& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

int daysInMonth(int64_t y, int64_t m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  // The month indexes the table directly; the caller has to make sure that it lies between 1 and
  // 12.
  return days[m - 1];
}

}  // namespace

// Takes a date, optionally with "T" and hours and minutes, then optionally seconds, a fraction and
// a zone. The whole text must be used up, otherwise the result is nullopt.
// "2024-01-01T12:00:00+02:00" is 10:00 in UTC and gives about 45292.4167 in the 1900 system.
std::optional<double> isoToExcelSerial(std::string_view text, bool uses1904) {
  const std::string t = strutil::trimAsciiSpace(text);
  if (t.empty()) return std::nullopt;
  size_t pos = 0;
  int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  double frac = 0;
  int64_t offsetMinutes = 0;
  // The bounds test stands before each t[pos++], and the short circuit keeps a text that ends
  // early from being read past its end.
  if (!readDigits(t, pos, 4, y) || pos >= t.size() || t[pos++] != '-' || !readDigits(t, pos, 2, mo) ||
      pos >= t.size() || t[pos++] != '-' || !readDigits(t, pos, 2, d)) {
    return std::nullopt;
  }
  // The month is checked first because daysInMonth uses it as an index.
  if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo)) return std::nullopt;
  if (pos < t.size()) {
    if (t[pos++] != 'T') return std::nullopt;
    if (!readDigits(t, pos, 2, h) || pos >= t.size() || t[pos++] != ':' || !readDigits(t, pos, 2, mi)) {
      return std::nullopt;
    }
    if (h > 23 || mi > 59) return std::nullopt;
    if (pos < t.size() && t[pos] == ':') {
      ++pos;
      if (!readDigits(t, pos, 2, sec) || sec > 59) return std::nullopt;
      if (pos < t.size() && t[pos] == '.') {
        size_t start = ++pos;
        double scale = 0.1;
        while (pos < t.size() && t[pos] >= '0' && t[pos] <= '9') {
          // Each digit adds its place value: ".25" gives 2 * 0.1 + 5 * 0.01. The fraction is kept
          // out of the integer seconds until the final division.
          frac += (t[pos] - '0') * scale;
          scale /= 10;
          ++pos;
        }
        if (pos == start) return std::nullopt;
      }
      // A zone is read only after seconds.
      if (pos < t.size()) {
        if (t[pos] == 'Z' && pos + 1 == t.size()) {
          ++pos;
        } else if (t[pos] == '+' || t[pos] == '-') {
          const int sign = t[pos] == '-' ? -1 : 1;
          ++pos;
          int64_t oh = 0, om = 0;
          if (!readDigits(t, pos, 2, oh) || pos >= t.size() || t[pos++] != ':' || !readDigits(t, pos, 2, om) ||
              oh > 23 || om > 59) {
            return std::nullopt;
          }
          offsetMinutes = sign * (oh * 60 + om);
        }
      }
    }
    // Catches whatever the optional parts left over, such as text after "Z" or a zone that follows
    // the minutes directly.
    if (pos != t.size()) return std::nullopt;
  }
  const int64_t days = daysFromCivil(y, mo, d);
  // The offset is subtracted because a zone ahead of UTC shows a later clock time than UTC.
  const int64_t seconds = days * 86400 + h * 3600 + mi * 60 + sec - offsetMinutes * 60;
  int64_t epoch = 0;
  if (uses1904) {
    epoch = daysFromCivil(1904, 1, 1) * 86400;
  } else if (seconds < daysFromCivil(1900, 3, 1) * 86400) {
    epoch = daysFromCivil(1899, 12, 31) * 86400;
  } else {
    epoch = daysFromCivil(1899, 12, 30) * 86400;
  }
  const double serial = (double(seconds - epoch) + frac) / 86400.0;
  // A moment before the start of the chosen date system has no serial, for example any date before
  // 1904 when uses1904 is set.
  if (serial < 0) return std::nullopt;
  return serial;
}

// Splits at the first dot, so a later dot stays in the name: "A.b.c" gives view "A" and name
// "b.c". Both parts must be non-empty after trimming.
Result<report::Field> splitViewField(std::string_view text) {
  const std::string t = strutil::trimAsciiSpace(text);
  const size_t dot = t.find('.');
  if (dot == std::string::npos) return errorf("expression %q is not view.field", text);
  report::Field f;
  f.View = strutil::trimAsciiSpace(t.substr(0, dot));
  f.Name = strutil::trimAsciiSpace(t.substr(dot + 1));
  if (f.View.empty() || f.Name.empty()) return errorf("expression %q is not view.field", text);
  return f;
}

// Translates the short property keys of a template into option names. Values without a translation
// are kept as they stand, unknown keys are left out, and a null pointer gives an empty object.
json::Object propsToOptions(const std::map<std::string, std::string>* props) {
  json::Object out;
  if (props == nullptr) return out;
  for (const auto& [key, value] : *props) {
    if (key == "C") {
      out.set("context", value);
    } else if (key == "E") {
      out.set("expansion", value == "H" ? "horizontal" : value == "N" ? "none" : value);
    } else if (key == "F") {
      out.set("filter", value);
    } else if (key == "G") {
      out.set("group", value == "Normal" ? "normal" : value == "Repeat" ? "repeat" : value == "List" ? "list" : value);
    } else if (key == "S") {
      // A sort of none is left out, so it reads the same as no sort at all.
      if (strutil::lower(value) != "none") out.set("sort", strutil::lower(value));
    } else if (key == "CP") {
      out.set("countPerPage", value);
    } else if (key == "FM") {
      out.set("fillMode", value == "O" ? "overwrite" : value == "OF" ? "overwriteWithFormat" : value);
    }
  }
  return out;
}

// Accepts the expression with or without its braces. Everything before the first "(" is the field
// and the rest is read as properties: "{{Sales.Region(E=H)}}" gives view Sales, name Region and an
// expansion of horizontal.
Result<parsedBinding> parseBindingExpression(std::string_view text) {
  std::string t = strutil::trimAsciiSpace(text);
  if (t.starts_with("{{")) t.erase(0, 2);
  if (t.ends_with("}}")) t.resize(t.size() - 2);
  const size_t open = t.find('(');
  auto field = splitViewField(open == std::string::npos ? t : t.substr(0, open));
  if (!field.ok()) return field.error();
  const auto props = parseTemplateProps(open == std::string::npos ? std::string() : t.substr(open));
  return parsedBinding{*field, propsToOptions(props ? &*props : nullptr)};
}

// The tests run from the certain to the general: a formula wins over any text, text without "{{"
// is a plain value, and then the template forms are tried one by one. The first that fits decides,
// and text that fits none is an error.
Result<Operation> decompileCellValue(const std::string& sheet, const std::string& cell, const std::string& raw,
                                     cellType type, const std::string& formula, bool uses1904,
                                     std::vector<std::string>& lossy) {
  Operation op;
  op.Cell = cell;
  if (!strutil::trimAsciiSpace(formula).empty()) {
    op.Op = "setFormula";
    op.Formula = formula;
    return op;
  }
  const std::string t = std::string(unicode::trimSpace(raw));
  if (t.find("{{") == std::string::npos) {
    op.Op = "setValue";
    switch (type) {
      case cellType::Boolean: {
        // Both spellings of true are taken, "1" and the word in any case; all other text becomes
        // false.
        bool v = raw == "1" || strutil::lower(strutil::trimAsciiSpace(raw)) == "true";
        op.Value = json::Value(v);
        break;
      }
      case cellType::Date: {
        auto serial = isoToExcelSerial(raw, uses1904);
        if (serial) {
          op.Value = json::Value(*serial);
        } else {
          // The text is still written as the cell's value, so the operation remains usable and the
          // entry in `lossy` records what was lost.
          lossy.push_back(sprintf("sheet %s cell %s holds an ISO date %q the DSL cannot convert", sheet, cell, raw));
          op.Value = json::Value(raw);
        }
        break;
      }
      case cellType::Error:
        lossy.push_back(sprintf("sheet %s cell %s holds error value %q the DSL cannot express", sheet, cell, raw));
        op.Value = json::Value(raw);
        break;
      case cellType::Number:
      case cellType::Unset: {
        const std::string n = strutil::trimAsciiSpace(raw);
        double d = 0;
        auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), d);
        // The number must fill the whole trimmed text and be finite: from_chars also accepts "inf"
        // and "nan", and would stop after "12" in "12 kg". All such text, and an empty cell, stays
        // a string.
        if (!n.empty() && ec == std::errc() && end == n.data() + n.size() && std::isfinite(d)) {
          op.Value = json::Value(d);
        } else {
          op.Value = json::Value(raw);
        }
        break;
      }
      default: op.Value = json::Value(raw);
    }
    return op;
  }
  std::string m1, m2, m3, m4;
  if (RE2::FullMatch(t, imagePattern(), &m1)) {
    auto b = parseBindingExpression(m1);
    if (!b.ok()) return b.error();
    op.Op = "bindImage";
    op.Field = b->field;
    op.Options = std::move(b->options);
    return op;
  }
  const std::string inner = innerText(t);
  if (RE2::FullMatch(t, aggregatePattern(), &m1, &m2, &m3, &m4)) {
    auto f = splitViewField(m2);
    if (!f.ok()) return f.error();
    // Called as a check that the function is a known one; its result is not stored.
    auto agg = normalizeAggregate(m1);
    if (!agg.ok()) return agg.error();
    const auto props = parseTemplateProps(inner);
    op.Options = propsToOptions(props ? &*props : nullptr);
    // As written: the compiler takes "AVG" as well as "AVERAGE".
    op.Options.set("aggregate", m1);
    op.Field = *f;
    op.Op = "bindMetric";
    const json::Value* c = op.Options.find("context");
    const json::Value* e = op.Options.find("expansion");
    // A metric bound to no parent and not expanding is a grand total. Both options are then
    // erased, because the operation name already says as much. An E of "N" has become "none" in
    // propsToOptions by now.
    if (c != nullptr && c->isString() && strutil::lower(c->asString()) == "none" && e != nullptr && e->isString() &&
        e->asString() == "none") {
      op.Options.erase("context");
      op.Options.erase("expansion");
      op.Op = "bindGrandTotal";
    }
    return op;
  }
  if (t.starts_with("{{") && t.ends_with("}}")) {
    const std::string trimmedInner = strutil::trimAsciiSpace(inner);
    if (trimmedInner.starts_with("==")) {
      const auto props = parseTemplateProps(inner);
      std::string formula = trimmedInner.substr(2);
      // Scans from the end for the "(" that closes the last group, so that parentheses of the
      // formula itself are kept. In "==SUM(A1)(C=B2)" the scan stops at index 9, which leaves
      // "SUM(A1)" as formula and B2 as context.
      if (props) {
        // The text before the final parenthesized group.
        int depth = 0;
        size_t open = std::string::npos;
        for (size_t i = trimmedInner.size(); i-- > 0;) {
          if (trimmedInner[i] == ')') {
            ++depth;
          } else if (trimmedInner[i] == '(' && --depth == 0) {
            open = i;
            break;
          }
        }
        std::string before = open == std::string::npos ? trimmedInner : trimmedInner.substr(0, open);
        if (before.starts_with("==")) before.erase(0, 2);
        formula = strutil::trimAsciiSpace(before);
        if (auto c = props->find("C"); c != props->end()) op.Options.set("context", c->second);
      }
      // A formula the script can give has at most one "=" before it; one
      // that begins with another would be written back without it, so the
      // cell's content is named and left to the template.
      if (strutil::trimAsciiSpace(formula).starts_with("=")) {
        lossy.push_back(sprintf("sheet %s cell %s holds a dynamic formula %q that begins with \"=\" the DSL cannot "
                                "express",
                                sheet, cell, formula));
        // The caller receives a default Operation without an Op here, not an error, and has to
        // tell it apart from a real one.
        return Operation();
      }
      op.Op = "setDynamicFormula";
      op.Formula = formula;
      return op;
    }
  }
  // The second test refuses a label that itself contains a template expression. The label keeps
  // its inner blanks, so "Total {{(C=A1)}}" gives the value "Total " with the blank at its end.
  if (RE2::FullMatch(t, contextTextPattern(), &m1, &m2) && m1.find("{{") == std::string::npos) {
    const auto props = parseTemplateProps("(" + m2 + ")");
    auto c = props ? props->find("C") : std::map<std::string, std::string>::const_iterator();
    // The test of props must come first: without properties, c is an empty iterator that must not
    // be compared.
    if (!props || c == props->end()) return errorf("context text %q has no C= parent", t);
    op.Op = "setContextText";
    op.Value = json::Value(m1);
    op.Options.set("context", c->second);
    return op;
  }
  // The pattern serves as a gate only; parseBindingExpression splits the text anew.
  if (!RE2::FullMatch(t, dimensionPattern())) return errorf("unsupported template expression %q", t);
  auto b = parseBindingExpression(t);
  if (!b.ok()) return b.error();
  op.Op = "bindDimension";
  op.Field = b->field;
  op.Options = std::move(b->options);
  return op;
}

// Works in two passes because a metric may stand before its label in the list. A metric whose
// context names a cell with a context text on the same sheet becomes a subtotal.
void reclassifySubtotals(report::Workbook& workbook) {
  for (Sheet& sheet : workbook.Sheets) {
    std::set<std::string> labels;
    for (const Operation& op : sheet.Operations) {
      if (op.Op == "setContextText") labels.insert(strutil::upper(op.Cell));
    }
    for (Operation& op : sheet.Operations) {
      if (op.Op != "bindMetric") continue;
      const json::Value* c = op.Options.find("context");
      if (c != nullptr && c->isString() && labels.count(upperTrim(c->asString())) != 0) op.Op = "bindSubtotal";
    }
  }
}

namespace {

// Recognizes a repeated block by its layout: a dimension without parent that expands downwards, is
// the top left corner of the box around its children, and has a child in a lower row. With anchor
// A2 and children B2 and A3 the box is A2:B3, and an operation in B3 that is not a child of A2
// rules the block out.
bool blockShapeAnchor(const std::string& cell, const std::map<std::string, Operation*>& ops,
                      const std::map<std::string, std::string>& singleParent, const std::set<std::string>& parents,
                      const Operation& op) {
  if (op.Op != "bindDimension") return false;
  const json::Value* c = op.Options.find("context");
  if (c != nullptr && !(c->isString() && (c->asString().empty() || strutil::lower(c->asString()) == "none"))) {
    return false;
  }
  const json::Value* e = op.Options.find("expansion");
  if (e != nullptr && !(e->isString() && (e->asString().empty() || e->asString() == "vertical"))) return false;
  if (op.Options.find("countPerPage") != nullptr) return false;
  auto at = xlsx::cellNameToCoordinates(cell);
  if (!at) return false;
  int64_t minC = at->col, maxC = at->col, minR = at->row, maxR = at->row;
  std::set<std::string> members = {cell};
  bool below = false;
  for (const auto& [child, parent] : singleParent) {
    if (parent != cell) continue;
    const Operation* cop = ops.at(child);
    // A child that is a total or has children of its own means nested grouping, not a flat block.
    if (cop->Op == "bindSubtotal" || cop->Op == "bindGrandTotal" || parents.count(child) != 0) return false;
    auto cc = xlsx::cellNameToCoordinates(child);
    if (!cc) return false;
    minC = std::min(minC, cc->col);
    maxC = std::max(maxC, cc->col);
    minR = std::min(minR, cc->row);
    maxR = std::max(maxR, cc->row);
    below = below || cc->row > at->row;
    members.insert(child);
  }
  // Children in the anchor's own row alone make an ordinary list row, so at least one has to lie
  // below.
  if (members.size() == 1 || !below || minC != at->col || minR != at->row) return false;
  for (const auto& [other, _] : ops) {
    if (members.count(other) != 0) continue;
    auto oc = xlsx::cellNameToCoordinates(other);
    if (oc && oc->col >= minC && oc->col <= maxC && oc->row >= minR && oc->row <= maxR) return false;
  }
  return true;
}

}  // namespace

void assignBlocks(report::Workbook& workbook) {
  for (Sheet& sheet : workbook.Sheets) {
    std::map<std::string, Operation*> ops;
    for (Operation& op : sheet.Operations) {
      // The map points into sheet.Operations, which must not grow or be reordered while this
      // function runs. If two operations name the same cell, the later one takes the entry.
      if (isTemplateCellOperation(op.Op)) ops[upperTrim(op.Cell)] = &op;
    }
    if (ops.empty()) continue;
    std::map<std::string, std::string> singleParent;
    std::set<std::string> parents;
    for (const auto& [cell, op] : ops) {
      auto p = contextParents(op->Options);
      // Cells with several parents are left out of singleParent, so they join no block as members,
      // though one of them lying inside a box still rules that block out.
      if (p.ok() && p->size() == 1) {
        singleParent[cell] = (*p)[0];
        parents.insert((*p)[0]);
      }
    }
    templateCellTable table;
    for (const auto& [cell, op] : ops) table[cell] = op;
    std::set<std::string> anchors;
    for (const auto& [cell, parent] : singleParent) {
      auto it = ops.find(parent);
      if (it == ops.end()) continue;
      const Operation* p = it->second;
      if ((p->Op == "bindDimension" || p->Op == "bindImage") && p->Field &&
          validateTemplateParents(cell, {parent}, table, *ops.at(cell))) {
        anchors.insert(parent);
      }
    }
    // Runs after the parents found above and adds those that only their layout gives away.
    for (const auto& [cell, op] : ops) {
      if (anchors.count(cell) == 0 && blockShapeAnchor(cell, ops, singleParent, parents, *op)) anchors.insert(cell);
    }
    // An anchor that is also a member of another anchor's block stays the
    // anchor of its own block: its own mark is set after the member marks.
    for (const std::string& anchor : anchors) {
      for (const auto& [cell, parent] : singleParent) {
        // A cell in singleParent has one parent, so this sets at most one block on it.
        if (parent == anchor && anchors.count(cell) == 0) ops.at(cell)->Block = anchor;
      }
    }
    for (const std::string& anchor : anchors) ops.at(anchor)->Block = anchor;
  }
}

}  // namespace tv::report
