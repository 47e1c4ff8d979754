// Shifting cell references inside template expressions.
#include "report/compile/reference_shift.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

#include "base/format.h"
#include "base/strutil.h"
#include "base/unicode.h"
#include "report/expressions.h"
#include "report/formula_text.h"
#include "report/workbook.h"
#include "xlsx/cellref.h"

namespace tv::report {

namespace {

using Span = std::pair<int64_t, int64_t>;

// Every match of the pattern, left to right, without overlap.
std::vector<Span> matches(const RE2& re, std::string_view text) {
  // Offsets in the result are byte positions in text, end exclusive, so callers can cut the
  // original string with them.
  std::vector<Span> out;
  size_t pos = 0;
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece m;
  // The bound is <= so that a pattern able to match nothing still gets its try at the very end of
  // the text.
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, &m, 1)) {
    const int64_t s = m.data() - text.data();
    const int64_t e = s + int64_t(m.size());
    out.push_back({s, e});
    // An empty match steps one byte on; staying at e would find the same empty match forever.
    pos = size_t(e > s ? e : e + 1);
  }
  return out;
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool nameByte(char c) { return isAsciiLetter(c) || isDigit(c) || c == '_' || c == '$' || c == '.'; }

// The bytes that show a cell-like match is only the front of something else: in LOG10( the
// parenthesis makes it a function, and in Q4!B2 the "!" makes Q4 a sheet name.
bool tailStopsToken(char c) { return nameByte(c) || c == '(' || c == '!' || c == '\''; }

// Takes upper case only and no dollar signs, so callers raise the case first. The regex is
// compiled once, on first use.
const RE2& plainCell() {
  static const RE2 re(R"(^[A-Z]{1,3}[1-9][0-9]*$)");
  return re;
}

// A1 name of (col, row), or "" outside the sheet.
std::string cellName(int64_t col, int64_t row) { return xlsx::coordinatesToCellName(col, row); }

// One end of a cell range. The column and row mean something only after parseCorner returned true,
// while the text is set even when it fails.
struct parsedCorner {
  bool colAnchor = false, rowAnchor = false;
  int64_t col = 0, row = 0;
  std::string text;  // trimmed, as written
};

bool parseCorner(std::string_view part, parsedCorner& out) {
  out.text = std::string(unicode::trimSpace(part));
  const std::string up = strutil::upper(out.text);
  out.colAnchor = !up.empty() && up[0] == '$';
  // The search starts after a leading dollar, so that in $A1 the column's anchor is not taken for
  // the row's; in $A$1 the second dollar is the one found.
  out.rowAnchor = up.find('$', out.colAnchor ? 1 : 0) != std::string::npos;
  std::string bare;
  for (char c : up) {
    if (c != '$') bare += c;
  }
  auto c = xlsx::cellNameToCoordinates(bare);
  // The first byte left after the dollars are taken out must be a letter, or the part is not
  // treated as a cell.
  if (!c || bare.empty() || !isAsciiLetter(bare[0])) return false;
  out.col = c->col;
  out.row = c->row;
  return true;
}

// Where the lines a..b of a range lie after the shift, in a sheet of
// `limit` lines: false when the shift removes them all or pushes them all
// past the edge of the sheet. An end pushed past the edge stops at it; a
// range over every line of the sheet is whole and stays so, as a
// spreadsheet program keeps it.
bool shiftSpan(int64_t a, int64_t b, int64_t start, int64_t delta, int64_t limit, int64_t& a2, int64_t& b2) {
  a2 = a;
  b2 = b;
  // Without this, inserting a line would push the first end of a whole-sheet range to 2, and
  // removing one would pull its last end in.
  if (std::min(a, b) == 1 && std::max(a, b) == limit) return true;
  if (delta > 0) {
    // An end standing exactly at start moves too, since new lines go in before it: with 2 lines
    // inserted at 3, 3..5 becomes 5..7, while 2..5 grows to 2..7.
    if (a >= start) a2 = a + delta;
    if (b >= start) b2 = b + delta;
    // Only the nearer end decides whether the range is lost. With a limit of 100 and 4 lines
    // inserted at 1, 95..98 becomes 99..102 and is cut to 99..100, while 97..98 is gone.
    if (std::min(a2, b2) > limit) return false;
    a2 = std::min(a2, limit);
    b2 = std::min(b2, limit);
    return true;
  }
  const int64_t last = start - delta - 1;
  // A first end inside the removed lines lands on the line that closes up to start, and a last end
  // on the line before it. Removing 3..4 turns 2..5 into 2..3 and 4..6 into 3..4; 3..4 itself
  // becomes 3..2, which the final test reports as removed.
  a2 = a < start ? a : a > last ? a + delta : start;
  b2 = b < start ? b : b > last ? b + delta : start - 1;
  return b2 >= a2;
}

// One end of a whole-column range such as $B:D. The dollar is reported apart from the number so
// that the caller can put it back after moving the end.
bool parseColEndpoint(std::string_view text, bool& anchored, int64_t& n) {
  std::string t = strutil::upper(unicode::trimSpace(text));
  anchored = !t.empty() && t[0] == '$';
  if (anchored) t.erase(0, 1);
  auto c = xlsx::columnNameToNumber(t);
  if (!c) return false;
  n = *c;
  return true;
}

bool parseRowEndpoint(std::string_view text, bool& anchored, int64_t& n) {
  std::string t(unicode::trimSpace(text));
  anchored = !t.empty() && t[0] == '$';
  if (anchored) t.erase(0, 1);
  // Seven digits hold every row number of a sheet and keep the sum below far from overflow.
  // Numbers past the last row still get through, so callers check the limit themselves.
  if (t.empty() || t.size() > 7) return false;
  n = 0;
  for (char c : t) {
    if (!isDigit(c)) return false;
    n = n * 10 + (c - '0');
  }
  // Row 0 does not exist, so "0" is refused here although it is all digits.
  return n > 0;
}

// The position of the opening parenthesis that matches the closing one at
// the end of inner; npos when there is none.
size_t matchingOpen(std::string_view inner) {
  if (inner.empty() || inner.back() != ')') return std::string_view::npos;
  int64_t depth = 0;
  // Walks backwards from the final parenthesis, so of several groups the last one is found: in
  // ==SUM(A1)(C=B2) the result is the opening of (C=B2), not that of SUM.
  for (size_t i = inner.size(); i-- > 0;) {
    if (inner[i] == ')') ++depth;
    if (inner[i] == '(') {
      --depth;
      if (depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

struct exprParts {
  std::string inner;
  // An offset into inner, which is trimmed, and not into the expression with its braces.
  size_t p = std::string::npos;  // start of the property group when it counts
};

exprParts splitExpression(std::string_view m) {
  exprParts out;
  // Takes two braces off each end. The match must be at least four bytes long, or the length would
  // wrap around.
  std::string_view in = m.substr(2, m.size() - 4);
  out.inner = std::string(unicode::trimSpace(in));
  const size_t p = matchingOpen(out.inner);
  // A closing parenthesis alone proves nothing, as a function call ends in one too. Unless
  // parseTemplateProps accepts the expression, p stays npos and the parentheses belong to the
  // text.
  if (p != std::string::npos && parseTemplateProps(out.inner)) out.p = p;
  return out;
}

// Applies fn to every piece of a C or F value, rebuilding it with the
// separators it was split at.
template <typename Fn>
std::string mapPropPieces(std::string_view key, std::string_view value, Fn fn) {
  std::string out;
  // A C value is one list split at "*". Any other key is split at ";" first and then at "*". The
  // flag passed to fn tells it which of the two it is serving, since they treat a piece that is no
  // cell differently.
  if (key == "C") {
    std::vector<std::string> pieces = strutil::splitAll(value, '*');
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) out += '*';
      out += fn(pieces[i], true);
    }
    return out;
  }
  std::vector<std::string> items = strutil::splitAll(value, ';');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ';';
    std::vector<std::string> pieces = strutil::splitAll(items[i], '*');
    for (size_t j = 0; j < pieces.size(); ++j) {
      if (j > 0) out += '*';
      out += fn(pieces[j], false);
    }
  }
  return out;
}

// The items of a property group without its parentheses.
std::vector<std::string> groupItems(std::string_view group) {
  // Each parenthesis is taken off only if present, and items come back with their blanks, so
  // callers trim the keys before they compare them.
  if (!group.empty() && group.front() == '(') group.remove_prefix(1);
  if (!group.empty() && group.back() == ')') group.remove_suffix(1);
  return strutil::splitAll(group, ',');
}

// Whether two sheet names, as a formula spells them, name one sheet:
// letter case and blanks around them aside.
bool sameSheet(std::string_view a, std::string_view b) {
  return unicode::toLower(unicode::trimSpace(a)) == unicode::toLower(unicode::trimSpace(b));
}

// The position of a sheet in the workbook order; -1 when there is none of
// that name.
int64_t sheetPosition(const std::vector<std::string>& order, std::string_view name) {
  for (size_t i = 0; i < order.size(); ++i) {
    if (sameSheet(order[i], name)) return int64_t(i);
  }
  return -1;
}

}  // namespace

// Sheets are compared by position in the workbook, both ends included and in either order: with
// Jan, Feb, Mar in the book, Jan:Mar and Mar:Jan both cover Feb. A name that the order does not
// hold makes the answer false.
bool spanIncludesSheet(std::string_view span, std::string_view sheet, const std::vector<std::string>& order) {
  const size_t colon = span.find(':');
  if (colon == std::string_view::npos) return false;
  const int64_t a = sheetPosition(order, span.substr(0, colon)), b = sheetPosition(order, span.substr(colon + 1));
  const int64_t at = sheetPosition(order, sheet);
  if (a < 0 || b < 0 || at < 0) return false;
  return std::min(a, b) <= at && at <= std::max(a, b);
}

// `bang` is the position of the "!" that closes the qualifier. Only a qualifier naming a single
// sheet can match; a span such as Jan:Mar never does, even when it covers the sheet, and
// spanningReferences deals with those.
bool sheetNameMatches(std::string_view text, int64_t bang, std::string_view sheet) {
  if (unicode::trimSpace(sheet).empty() || bang <= 0) return false;
  const sheetQualifier q = readSheetQualifier(text, size_t(bang));
  return q.kind == qualifierKind::Sheet && sameSheet(q.name, sheet);
}

std::vector<Span> formulaCellTokenSpans(std::string_view formula, std::string_view sheet, bool everySheet) {
  // Matching runs on the masked text but the positions are used on the formula itself, so both
  // must agree byte for byte.
  const std::string masked = maskFormulaText(formula).text;
  std::vector<Span> out;
  // End of the last token passed over for another sheet. In Other!A1:B5 only A1 carries the
  // qualifier, yet B5 lies on Other as well; it is recognised by the colon standing at this
  // position.
  int64_t skippedEnd = -1;
  for (const auto& [s, e] : matches(patterns::formulaCellToken(), masked)) {
    if (s > 0) {
      const char before = masked[size_t(s - 1)];
      if (before == '!') {
        // A token without a qualifier skips this test and is taken as a cell of `sheet`, so a
        // caller whose formula stands on another sheet has to sort those out itself.
        if (!everySheet && !sheetNameMatches(formula, s - 1, sheet)) {
          skippedEnd = e;
          continue;
        }
      } else if (before == ':' && skippedEnd == s - 1) {
        skippedEnd = e;
        continue;
      } else if (nameByte(before)) {
        // The match is the tail of a longer name, as A1 would be in my_A1.
        continue;
      }
    }
    if (e < int64_t(masked.size()) && tailStopsToken(masked[size_t(e)])) continue;
    // In a span of sheets with cell-like names, Q1:Q4!B2, the "!" after Q4 rules that one out
    // above, but Q1 is followed by a colon like the first corner of a range and needs this test.
    if (opensSheetSpan(formula, size_t(s), size_t(e))) continue;
    out.push_back({s, e});
  }
  return out;
}

// Kinds are 'c' for one cell, 'r' for a range of cells, 'C' for whole columns and 'R' for whole
// rows. The result is in text order, which callers need because they rebuild the formula by
// copying the gaps between tokens.
std::vector<formulaToken> scanFormulaTokens(std::string_view formula, std::string_view sheet, bool everySheet) {
  const std::string masked = maskFormulaText(formula).text;
  std::vector<formulaToken> tokens;
  for (const auto& [s, e] : formulaCellTokenSpans(formula, sheet, everySheet)) tokens.push_back({s, e, 'c'});
  auto wholeRanges = [&](const RE2& re, char kind) {
    for (const auto& [s, e] : matches(re, masked)) {
      if (s > 0) {
        const char before = masked[size_t(s - 1)];
        // A colon on either side means that the match is a piece of a longer chain and no range of
        // its own.
        if (nameByte(before) || before == ':') continue;
        if (before == '!' && !everySheet && !sheetNameMatches(formula, s - 1, sheet)) continue;
      }
      if (e < int64_t(masked.size())) {
        const char after = masked[size_t(e)];
        if (tailStopsToken(after) || after == ':') continue;
      }
      tokens.push_back({s, e, kind});
    }
  };
  wholeRanges(patterns::wholeColumnRange(), 'C');
  wholeRanges(patterns::wholeRowRange(), 'R');
  // The three kinds were gathered in separate passes; the pairing below looks only at the next
  // token and so needs them sorted by position.
  std::stable_sort(tokens.begin(), tokens.end(),
                   [](const formulaToken& a, const formulaToken& b) { return a.start < b.start; });
  std::vector<formulaToken> out;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const formulaToken& t = tokens[i];
    if (t.kind == 'c' && i + 1 < tokens.size() && tokens[i + 1].kind == 'c' && t.end < int64_t(masked.size()) &&
        masked[size_t(t.end)] == ':' && tokens[i + 1].start == t.end + 1) {
      // Two cells with nothing but a colon between them become one token, so that a range shrinks
      // when an end is removed and is not lost with that cell. The qualifier before the first cell
      // then counts for both.
      out.push_back({t.start, tokens[i + 1].end, 'r'});
      // Steps over the second corner, which would otherwise be listed again as a single cell.
      ++i;
      continue;
    }
    out.push_back(t);
  }
  return out;
}

// Only the places of the dollars in the pattern matter, not its letters or digits: the pattern
// $B$7 and the name C9 give $C$9. The name's column letters must be upper case, or the row's
// dollar would land before them.
std::string restoreDollarAnchors(std::string_view pattern, std::string_view name) {
  const bool colAnchor = !pattern.empty() && pattern[0] == '$';
  const bool rowAnchor = pattern.substr(colAnchor ? 1 : 0).find('$') != std::string_view::npos;
  while (!name.empty() && name[0] == '$') name.remove_prefix(1);
  size_t i = 0;
  while (i < name.size() && name[i] >= 'A' && name[i] <= 'Z') ++i;
  std::string out;
  if (colAnchor) out += '$';
  out += name.substr(0, i);
  if (rowAnchor) out += '$';
  out += name.substr(i);
  return out;
}

shiftedRef shiftCellRef(std::string_view ref, bool byRow, int64_t start, int64_t delta) {
  const std::string text = strutil::upper(unicode::trimSpace(ref));
  std::string bare;
  for (char c : text) {
    if (c != '$') bare += c;
  }
  auto c = xlsx::cellNameToCoordinates(bare);
  // Text that is no cell comes back as written and counts as kept, so callers may pass anything
  // without losing it.
  if (!c || bare.empty() || !isAsciiLetter(bare[0])) return {std::string(ref), true};
  int64_t p = byRow ? c->row : c->col;
  if (delta < 0) {
    const int64_t last = start - delta - 1;
    if (p > last) {
      p += delta;
    } else if (p >= start) {
      return {std::string(ref), false};
    }
  } else if (p >= start) {
    p += delta;
  }
  // A cell pushed past the edge of the sheet has left it, as a removed one.
  const std::string name = byRow ? cellName(c->col, p) : cellName(p, c->row);
  if (name.empty()) return {std::string(ref), false};
  // Dollar signs do not hold a reference still in a structural edit, as the cell itself moves;
  // they are only put back on the new name. Either way the result is in upper case.
  if (text.find('$') == std::string::npos) return {name, true};
  return {restoreDollarAnchors(text, name), true};
}

shiftedRef shiftCellRangeToken(std::string_view token, bool byRow, int64_t start, int64_t delta) {
  const size_t colon = token.find(':');
  if (colon == std::string_view::npos || token.find(':', colon + 1) != std::string_view::npos) {
    return {std::string(token), true};
  }
  parsedCorner a, b;
  if (!parseCorner(token.substr(0, colon), a) || !parseCorner(token.substr(colon + 1), b)) {
    return {std::string(token), true};
  }
  int64_t x = 0, y = 0;
  // Only the coordinate along the edit goes through the span; the other one is written back as it
  // was parsed. Losing one corner merely shrinks the range: removing rows 3 to 5 turns A2:A5 into
  // A2:A2.
  if (!shiftSpan(byRow ? a.row : a.col, byRow ? b.row : b.col, start, delta,
                 byRow ? xlsx::kMaxRows : xlsx::kMaxColumns, x, y)) {
    return {std::string(token), false};
  }
  auto format = [&](const parsedCorner& k, int64_t v) {
    const std::string name = byRow ? cellName(k.col, v) : cellName(v, k.row);
    if (name.empty()) return k.text;
    if (!k.colAnchor && !k.rowAnchor) return name;
    std::string pattern = k.colAnchor ? "$A" : "A";
    pattern += k.rowAnchor ? "$1" : "1";
    return restoreDollarAnchors(pattern, name);
  };
  return {format(a, x) + ":" + format(b, y), true};
}

// Whole columns do not change when rows move, nor whole rows when columns do, so a kind that does
// not fit the edit is returned unchanged and kept. Removing column D turns $C:E into $C:D, each
// end keeping its own dollar.
shiftedRef shiftRangeToken(std::string_view token, char kind, bool byRow, int64_t start, int64_t delta) {
  const size_t colon = token.find(':');
  if (colon == std::string_view::npos || token.find(':', colon + 1) != std::string_view::npos ||
      (kind == 'R') != byRow || (kind != 'R' && kind != 'C')) {
    return {std::string(token), true};
  }
  const std::string_view first = token.substr(0, colon), second = token.substr(colon + 1);
  bool anchA = false, anchB = false;
  int64_t a = 0, b = 0;
  const bool rows = kind == 'R';
  if (rows ? !(parseRowEndpoint(first, anchA, a) && parseRowEndpoint(second, anchB, b))
           : !(parseColEndpoint(first, anchA, a) && parseColEndpoint(second, anchB, b))) {
    return {std::string(token), true};
  }
  const int64_t limit = rows ? xlsx::kMaxRows : xlsx::kMaxColumns;
  if (std::max(a, b) > limit) return {std::string(token), true};  // names no lines of a sheet
  int64_t x = 0, y = 0;
  if (!shiftSpan(a, b, start, delta, limit, x, y)) {
    return {std::string(token), false};
  }
  auto format = [&](bool anchored, int64_t v) {
    return std::string(anchored ? "$" : "") + (rows ? std::to_string(v) : xlsx::columnNumberToName(v));
  };
  return {format(anchA, x) + ":" + format(anchB, y), true};
}

// Moves references as copying a formula to another cell does: relative parts follow the offset and
// anchored ones stay. With dRow 2, A1+$B$1 becomes A3+$B$1. This differs from the shifts above,
// where the cells themselves move and anchors do not matter.
std::string offsetFormula(std::string_view formula, int64_t dCol, int64_t dRow) {
  if (dCol == 0 && dRow == 0) return std::string(formula);
  // One end of a reference moved by the offset unless anchored; 0 when it
  // falls off the sheet.
  auto moveCol = [&](int64_t c, bool anchored) -> int64_t {
    const int64_t n = anchored ? c : c + dCol;
    return n >= 1 && n <= xlsx::kMaxColumns ? n : 0;
  };
  auto moveRow = [&](int64_t r, bool anchored) -> int64_t {
    const int64_t n = anchored ? r : r + dRow;
    return n >= 1 && n <= xlsx::kMaxRows ? n : 0;
  };
  // Gives the text unchanged when it is no cell, and nothing when either coordinate leaves the
  // sheet.
  auto corner = [&](std::string_view part) -> std::optional<std::string> {
    parsedCorner k;
    if (!parseCorner(part, k)) return std::string(part);
    const int64_t c = moveCol(k.col, k.colAnchor), r = moveRow(k.row, k.rowAnchor);
    if (c == 0 || r == 0) return std::nullopt;
    return std::string(k.colAnchor ? "$" : "") + xlsx::columnNumberToName(c) + (k.rowAnchor ? "$" : "") +
           std::to_string(r);
  };
  auto line = [&](std::string_view part, bool rows) -> std::optional<std::string> {
    bool anchored = false;
    int64_t n = 0;
    if (rows ? !parseRowEndpoint(part, anchored, n) : !parseColEndpoint(part, anchored, n)) return std::string(part);
    const int64_t v = rows ? moveRow(n, anchored) : moveCol(n, anchored);
    if (v == 0) return std::nullopt;
    return std::string(anchored ? "$" : "") + (rows ? std::to_string(v) : xlsx::columnNumberToName(v));
  };
  std::string out;
  int64_t prev = 0;
  // Takes the tokens of every sheet, since a relative reference to another sheet moves with the
  // copied formula just the same.
  for (const formulaToken& t : scanFormulaTokens(formula, "", true)) {
    out += formula.substr(size_t(prev), size_t(t.start - prev));
    const std::string_view text = formula.substr(size_t(t.start), size_t(t.end - t.start));
    std::optional<std::string> moved;
    if (t.kind == 'c') {
      moved = corner(text);
    } else {
      const size_t colon = text.find(':');
      auto endpoint = [&](std::string_view part) {
        return t.kind == 'r' ? corner(part) : line(part, t.kind == 'R');
      };
      auto a = endpoint(text.substr(0, colon)), b = endpoint(text.substr(colon + 1));
      // One end off the sheet loses the whole range: A1:B2 moved one column left is written as
      // #REF!, not cut down to its second corner.
      if (a && b) moved = *a + ":" + *b;
    }
    if (moved) {
      out += *moved;
    } else {
      // A reference moved off the sheet (Excel writes the same).
      out += "#REF!";
    }
    prev = t.end;
  }
  out += formula.substr(size_t(prev));
  return out;
}

namespace {

shiftedRef shiftToken(std::string_view text, char kind, bool byRow, int64_t start, int64_t delta) {
  return kind == 'c'   ? shiftCellRef(text, byRow, start, delta)
         : kind == 'r' ? shiftCellRangeToken(text, byRow, start, delta)
                       : shiftRangeToken(text, kind, byRow, start, delta);
}

}  // namespace

std::vector<std::string> spanningReferences(std::string_view formula, std::string_view sheet, bool byRow,
                                            int64_t start, int64_t delta, const std::vector<std::string>& order) {
  std::vector<std::string> out;
  // The scan must take every sheet here: with a sheet name it would drop references behind a span,
  // because sheetNameMatches accepts single sheets only.
  for (const formulaToken& t : scanFormulaTokens(formula, "", true)) {
    if (t.start == 0 || formula[size_t(t.start - 1)] != '!') continue;
    const sheetQualifier q = readSheetQualifier(formula, size_t(t.start - 1));
    if (q.kind != qualifierKind::SheetSpan || !spanIncludesSheet(q.name, sheet, order)) continue;
    const std::string_view text = formula.substr(size_t(t.start), size_t(t.end - t.start));
    const shiftedRef r = shiftToken(text, t.kind, byRow, start, delta);
    // One the edit leaves where it is reads the same cells on every sheet.
    if (r.kept && strutil::upper(unicode::trimSpace(r.text)) == strutil::upper(unicode::trimSpace(text))) continue;
    // Reported from the start of the qualifier, as in Jan:Mar!B5. Shifting such a reference would
    // be right for the edited sheet and wrong for the others in the span, so it is listed for the
    // caller and not rewritten.
    out.emplace_back(formula.substr(q.begin, size_t(t.end) - q.begin));
  }
  return out;
}

namespace {

// Whether a formula that cannot be read may name the sheet: a qualifier
// before any "!" of it names the sheet or a span over it, or cannot be read
// either.
bool mayNameSheet(std::string_view formula, std::string_view sheet, const std::vector<std::string>& order) {
  // Looks at the raw text, as no mask can be relied on for a formula that cannot be read. Doubt
  // counts as yes.
  for (size_t bang = formula.find('!'); bang != std::string_view::npos; bang = formula.find('!', bang + 1)) {
    const sheetQualifier q = readSheetQualifier(formula, bang);
    if (q.kind == qualifierKind::None || (q.kind == qualifierKind::Sheet && sameSheet(q.name, sheet)) ||
        (q.kind == qualifierKind::SheetSpan && spanIncludesSheet(q.name, sheet, order))) {
      return true;
    }
  }
  return false;
}

std::string unreadableText(const unreadableFormula& u) { return sprintf("%q in %s (%s)", u.text, u.where, u.why); }

}  // namespace

// Adds the place to what shiftFormulaTokens noted without one. `from` is the length of `found`
// before that formula was scanned; a second call with the same value would add the place twice.
// Unreadable formulas need no such mark, as `named` remembers how far they are done.
void sheetSpans::name(size_t from, const std::string& where) {
  for (size_t i = from; i < found.size(); ++i) found[i] = sprintf("%s (in %s)", found[i], where);
  for (; named < unreadable.size(); ++named) unreadable[named].where = where;
}

// Covers only the entries marked as moving; unreadableWarnings takes the others, so each
// unreadable formula shows up in exactly one of the two. An empty Error means that nothing stands
// in the way.
Error sheetSpans::unreadableRefusal() const {
  std::vector<std::string> items;
  for (const unreadableFormula& u : unreadable) {
    if (u.moves) items.push_back(unreadableText(u));
  }
  if (items.empty()) return Error();
  // Sorting makes the message independent of the scan order and brings repeats together, which
  // std::unique needs to drop them.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return errorf("structural edit cannot read formulas whose references it would have to move: %s (correct them in "
                "the template first)",
                strutil::join(items, "; "));
}

std::vector<std::string> sheetSpans::unreadableWarnings() const {
  std::vector<std::string> out;
  for (const unreadableFormula& u : unreadable) {
    if (!u.moves) out.push_back("the formula " + unreadableText(u) + " cannot be read and was left as it is");
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string shiftFormulaTokens(std::string_view formula, std::string_view sheet, bool byRow, int64_t start,
                               int64_t delta, std::vector<std::string>& dropped, shiftRules rules) {
  if (std::string why = maskFormulaText(formula).unreadable; !why.empty()) {
    if (rules.spans != nullptr) {
      // Where unqualified references count, any of them could lie on the edited sheet, so the
      // formula is taken to move. Otherwise only a qualifier that may name the sheet makes it so.
      const bool moves = !rules.qualifiedOnly || mayNameSheet(formula, sheet, rules.spans->order);
      rules.spans->unreadable.push_back({std::string(formula), std::move(why), "", moves});
    }
    return std::string(formula);
  }
  // Spans are collected apart because the loop below passes over them: their text stays as
  // written.
  if (rules.spans != nullptr) {
    for (std::string& ref : spanningReferences(formula, sheet, byRow, start, delta, rules.spans->order)) {
      rules.spans->found.push_back(std::move(ref));
    }
  }
  std::string out;
  int64_t prev = 0;
  for (const formulaToken& t : scanFormulaTokens(formula, sheet)) {
    // With qualifiedOnly, a bare A1 belongs to the formula's own sheet and not to the edited one.
    // `prev` is left alone, so the skipped token is copied with the next gap.
    if (rules.qualifiedOnly && (t.start == 0 || formula[size_t(t.start - 1)] != '!')) continue;
    out += formula.substr(size_t(prev), size_t(t.start - prev));
    const std::string_view text = formula.substr(size_t(t.start), size_t(t.end - t.start));
    shiftedRef r = shiftToken(text, t.kind, byRow, start, delta);
    if (r.kept) {
      out += r.text;
    } else {
      // The removed reference is reported without its sheet qualifier, which stays in the output:
      // the formula then reads Data!#REF!, or keeps its old text if the rules ask for that.
      dropped.emplace_back(text);
      out += rules.removedAsRefError ? std::string_view("#REF!") : text;
    }
    prev = t.end;
  }
  out += formula.substr(size_t(prev));
  return out;
}

std::string shiftPropCells(std::string_view group, bool byRow, int64_t start, int64_t delta,
                           std::vector<std::string>& dropped) {
  // Returns early so that an expression without a group does not gain an empty pair of
  // parentheses.
  if (group.empty()) return std::string(group);
  std::vector<std::string> items = groupItems(group);
  for (std::string& item : items) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos || eq < 1) continue;
    const std::string key = strutil::upper(unicode::trimSpace(std::string_view(item).substr(0, eq)));
    if (key != "C" && key != "F") continue;
    // With one row inserted at 3, (C=B5*none,F=A2;B4) becomes (C=B6*none,F=A2;B5).
    const std::string value = mapPropPieces(key, std::string_view(item).substr(eq + 1), [&](const std::string& piece,
                                                                                           bool context) {
      const std::string t(unicode::trimSpace(piece));
      if (context) {
        if (t.empty() || strutil::lower(t) == "none") return piece;
      } else if (!RE2::FullMatch(strutil::upper(t), plainCell())) {
        // An F piece is touched only when it is a bare cell name. A C piece may carry dollars too,
        // and shiftCellRef hands back whatever is no cell.
        return piece;
      }
      shiftedRef r = shiftCellRef(t, byRow, start, delta);
      if (r.kept) return r.text;
      // A removed cell keeps its text in the group and is only reported through `dropped`; no
      // #REF! is written here, whatever the rules say for formulas.
      dropped.push_back(t);
      return piece;
    });
    item = item.substr(0, eq + 1) + value;
  }
  return "(" + strutil::join(items, ",") + ")";
}

shiftedValue shiftTemplateValue(std::string_view value, std::string_view sheet, bool byRow, int64_t start,
                                int64_t delta, shiftRules rules) {
  shiftedValue out;
  if (value.find("{{") == std::string_view::npos) {
    out.text = std::string(value);
    return out;
  }
  size_t prev = 0;
  for (const auto& [s, e] : matches(patterns::templateExpression(), value)) {
    out.text += value.substr(prev, size_t(s) - prev);
    prev = size_t(e);
    const std::string_view m = value.substr(size_t(s), size_t(e - s));
    exprParts x = splitExpression(m);
    const bool counts = x.p != std::string::npos;
    const std::string group = counts ? x.inner.substr(x.p) : "";
    const std::string head = counts ? x.inner.substr(0, x.p) : x.inner;
    // Cells in a property group carry no sheet name and belong to the sheet that the expression
    // stands on, so they stay as they are when only qualified references count.
    auto props = [&] { return rules.qualifiedOnly ? group : shiftPropCells(group, byRow, start, delta, out.dropped); };
    if (x.inner.starts_with("==")) {
      const std::string formula = shiftFormulaTokens(head, sheet, byRow, start, delta, out.dropped, rules);
      // Elsewhere an expression that names nothing of the sheet keeps its
      // text as written.
      out.text += rules.qualifiedOnly && formula == head ? std::string(m) : "{{" + formula + props() + "}}";
    } else if (!counts || rules.qualifiedOnly) {
      // Copied with its braces and inner blanks, whereas the rebuilt forms are made from the
      // trimmed text.
      out.text += m;
    } else {
      out.text += "{{" + head + props() + "}}";
    }
  }
  out.text += value.substr(prev);
  return out;
}

// Names come back in upper case without dollars, repeats included: for each expression its C
// cells, then its F cells, then those of its formula. Formula cells qualified with another sheet
// are left out.
std::vector<std::string> referencedCellsInValue(std::string_view value, std::string_view sheet) {
  std::vector<std::string> out;
  for (const auto& [s, e] : matches(patterns::templateExpression(), value)) {
    exprParts x = splitExpression(value.substr(size_t(s), size_t(e - s)));
    const bool counts = x.p != std::string::npos;
    if (counts) {
      for (const char* want : {"C", "F"}) {
        for (const std::string& item : groupItems(std::string_view(x.inner).substr(x.p))) {
          const size_t eq = item.find('=');
          if (eq == std::string::npos || eq < 1) continue;
          const std::string key = strutil::upper(unicode::trimSpace(std::string_view(item).substr(0, eq)));
          if (key != want) continue;
          // Used only to walk the pieces; the rebuilt value is thrown away.
          mapPropPieces(key, std::string_view(item).substr(eq + 1), [&](const std::string& piece, bool) {
            const std::string t = strutil::upper(unicode::trimSpace(piece));
            if (RE2::FullMatch(t, plainCell())) out.push_back(t);
            return piece;
          });
        }
      }
    }
    const std::string formula = counts ? x.inner.substr(0, x.p) : x.inner;
    if (formula.size() > 1 && formula.starts_with("==")) {
      // Works on single cell tokens, so a range such as A1:B3 adds its two corners, A1 and B3, and
      // whole rows or columns add nothing.
      for (const auto& [a, b] : formulaCellTokenSpans(formula, sheet)) {
        std::string cell;
        for (char c : formula.substr(size_t(a), size_t(b - a))) {
          if (c != '$') cell += c;
        }
        out.push_back(strutil::upper(cell));
      }
    }
  }
  return out;
}

}  // namespace tv::report
