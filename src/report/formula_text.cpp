// Masking the parts of a formula that are never references, and reading
// sheet qualifiers.
#include "report/formula_text.h"

#include <cstdint>

#include "base/format.h"

namespace tv::report {

namespace {

bool qualifierByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c >= 0x80;
}

// The start of the run of unquoted-name bytes that ends before `end`.
size_t runStart(std::string_view text, size_t end) {
  size_t i = end;
  while (i > 0 && qualifierByte(static_cast<unsigned char>(text[i - 1]))) --i;
  return i;
}

// The start of an unquoted external qualifier whose workbook part ([1],
// [Book.xlsx]) ends with the "]" at `close`.
size_t bookStart(std::string_view text, size_t close) {
  const size_t i = runStart(text, close);
  return i > 0 && text[i - 1] == '[' ? i - 1 : i;
}

}  // namespace

maskedFormula maskFormulaText(std::string_view formula) {
  enum class state { Outside, String, Quoted, Bracket };
  maskedFormula out;
  out.text.assign(formula);
  std::string& t = out.text;
  state at = state::Outside;
  int64_t depth = 0;
  // Open parentheses and braces outside the three kinds.
  int64_t parens = 0, braces = 0;
  auto stray = [&](const char* what) {
    if (out.unreadable.empty()) out.unreadable = sprintf("a closing %s has no opening one", what);
  };
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    switch (at) {
      case state::Outside:
        if (c == '"') at = state::String;
        if (c == '\'') at = state::Quoted;
        if (c == '[') {
          at = state::Bracket;
          depth = 1;
        }
        if (c == '(') ++parens;
        if (c == '{') ++braces;
        if (c == ')' && --parens < 0) {
          stray("parenthesis");
          parens = 0;
        }
        if (c == '}' && --braces < 0) {
          stray("brace");
          braces = 0;
        }
        if (c == ']') stray("bracket");
        break;
      case state::String:
      case state::Quoted: {
        const char quote = at == state::String ? '"' : '\'';
        if (c != quote) {
          t[i] = ' ';
        } else if (i + 1 < t.size() && t[i + 1] == quote) {
          // A doubled quote stands for one quote inside.
          t[i] = ' ';
          t[i + 1] = ' ';
          ++i;
        } else {
          at = state::Outside;
        }
        break;
      }
      case state::Bracket:
        if (c == '\'') {
          // Escapes the next character of a column name: '[ '] '# ''.
          t[i] = ' ';
          if (i + 1 < t.size()) t[++i] = ' ';
        } else if (c == '[') {
          ++depth;
          t[i] = ' ';
        } else if (c == ']' && --depth == 0) {
          at = state::Outside;
        } else {
          t[i] = ' ';
        }
        break;
    }
  }
  out.unterminatedString = at == state::String;
  if (out.unreadable.empty()) {
    out.unreadable = at == state::String        ? "a string is never closed"
                     : at == state::Quoted      ? "a quoted sheet name is never closed"
                     : at == state::Bracket     ? "an opening bracket is never closed"
                     : parens > 0               ? "an opening parenthesis is never closed"
                     : braces > 0               ? "an opening brace is never closed"
                                                : "";
  }
  return out;
}

sheetQualifier readSheetQualifier(std::string_view formula, size_t bang) {
  sheetQualifier q;
  if (bang == 0 || bang >= formula.size() || formula[bang] != '!') return q;
  if (formula[bang - 1] == '\'') {
    // Walk back to the opening quote, stepping over doubled quotes.
    std::string rev;
    size_t i = bang - 1;
    bool opened = false;
    while (i > 0) {
      --i;
      if (formula[i] != '\'') {
        rev += formula[i];
        continue;
      }
      if (i > 0 && formula[i - 1] == '\'') {
        rev += '\'';
        --i;
        continue;
      }
      opened = true;
      break;
    }
    if (!opened) return q;
    q.name.assign(rev.rbegin(), rev.rend());
    q.begin = i;
    // Sheet names hold neither brackets nor colons: a bracket names
    // another workbook, a colon a span of sheets.
    q.kind = q.name.find(']') != std::string::npos   ? qualifierKind::External
             : q.name.find(':') != std::string::npos ? qualifierKind::SheetSpan
                                                     : qualifierKind::Sheet;
    return q;
  }
  const size_t s = runStart(formula, bang);
  if (s > 0 && formula[s - 1] == ']') {
    q.kind = qualifierKind::External;
    q.name = std::string(formula.substr(s, bang - s));
    q.begin = bookStart(formula, s - 1);
    return q;
  }
  if (s == bang) return q;
  q.name = std::string(formula.substr(s, bang - s));
  q.kind = qualifierKind::Sheet;
  q.begin = s;
  if (s > 0 && formula[s - 1] == ':') {
    // First:Last!A1 spans sheets, unless the colon joins two qualified
    // references (Sheet1!A1:Sheet1!B2).
    const size_t f = runStart(formula, s - 1);
    if (f < s - 1 && (f == 0 || formula[f - 1] != '!')) {
      q.kind = f > 0 && formula[f - 1] == ']' ? qualifierKind::External : qualifierKind::SheetSpan;
      q.name = std::string(formula.substr(f, bang - f));
      q.begin = q.kind == qualifierKind::External ? bookStart(formula, f - 1) : f;
    }
  }
  return q;
}

bool opensSheetSpan(std::string_view formula, size_t s, size_t e) {
  if (e >= formula.size() || formula[e] != ':') return false;
  size_t bang = e + 1;
  while (bang < formula.size() && qualifierByte(static_cast<unsigned char>(formula[bang]))) ++bang;
  if (bang == e + 1 || bang >= formula.size() || formula[bang] != '!') return false;
  const sheetQualifier q = readSheetQualifier(formula, bang);
  return (q.kind == qualifierKind::SheetSpan || q.kind == qualifierKind::External) && q.begin <= s;
}

}  // namespace tv::report
