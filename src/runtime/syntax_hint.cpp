#include "runtime/syntax_hint.h"

#include <cctype>
#include <vector>

namespace tv::runtime {

namespace {

// The line number N of a message ending in "(line N)", 0 when none.
size_t messageLine(std::string_view message) {
  constexpr std::string_view kOpen = "(line ";
  const size_t at = message.rfind(kOpen);
  if (at == std::string_view::npos || message.empty() || message.back() != ')') return 0;
  size_t n = 0;
  for (size_t i = at + kOpen.size(); i + 1 < message.size(); ++i) {
    const char c = message[i];
    if (c < '0' || c > '9' || n > 100000000) return 0;
    n = n * 10 + size_t(c - '0');
  }
  return n;
}

// Line `n` (from 1) of the source, empty past its end.
std::string_view sourceLine(std::string_view source, size_t n) {
  size_t start = 0;
  for (size_t line = 1; line < n; ++line) {
    const size_t end = source.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
  const size_t end = source.find('\n', start);
  return source.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The line's code: texts in single or double quotes blanked out, a line
// comment cut off. A back quote is kept: it is the construct looked for.
std::string codeOf(std::string_view line) {
  std::string out;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
        out += c;
      }
      continue;
    }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
    if (c == '\'' || c == '"') quote = c;
    out += c;
  }
  return out;
}

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool identPart(char c) { return identStart(c) || std::isdigit(static_cast<unsigned char>(c)); }

// True when `code` holds the keyword `word` as a whole word followed by
// blanks and then a character `next` accepts.
template <class Next>
bool keywordThen(const std::string& code, std::string_view word, Next next) {
  for (size_t at = code.find(word); at != std::string::npos; at = code.find(word, at + 1)) {
    if (at > 0 && (identPart(code[at - 1]) || code[at - 1] == '.')) continue;
    size_t i = at + word.size();
    if (i >= code.size() || !std::isspace(static_cast<unsigned char>(code[i]))) continue;
    while (i < code.size() && std::isspace(static_cast<unsigned char>(code[i]))) ++i;
    if (i < code.size() && next(code[i])) return true;
  }
  return false;
}

// "for (... of ...)": "of" as a word after "for (" on the line.
bool forOf(const std::string& code) {
  for (size_t at = code.find("for"); at != std::string::npos; at = code.find("for", at + 1)) {
    if (at > 0 && identPart(code[at - 1])) continue;
    size_t open = code.find('(', at + 3);
    if (open == std::string::npos) return false;
    bool blanks = true;
    for (size_t i = at + 3; i < open; ++i) blanks = blanks && std::isspace(static_cast<unsigned char>(code[i]));
    if (!blanks) continue;
    for (size_t of = code.find("of", open); of != std::string::npos; of = code.find("of", of + 1)) {
      const bool before = of > 0 && std::isspace(static_cast<unsigned char>(code[of - 1]));
      const bool after = of + 2 < code.size() && std::isspace(static_cast<unsigned char>(code[of + 2]));
      if (before && after) return true;
    }
  }
  return false;
}

// The parameter lists of the functions on a line of code ("function f(" or
// "function (" up to the matching ")", or to the end of the line).
std::vector<std::string> parameterLists(const std::string& code) {
  std::vector<std::string> out;
  for (size_t at = code.find("function"); at != std::string::npos; at = code.find("function", at + 1)) {
    if (at > 0 && (identPart(code[at - 1]) || code[at - 1] == '.')) continue;
    size_t i = at + 8;
    if (i < code.size() && identPart(code[i])) continue;
    while (i < code.size() && (identPart(code[i]) || std::isspace(static_cast<unsigned char>(code[i])))) ++i;
    if (i >= code.size() || code[i] != '(') continue;
    int depth = 0;
    size_t end = i;
    for (; end < code.size(); ++end) {
      if (code[end] == '(' || code[end] == '[' || code[end] == '{') ++depth;
      if ((code[end] == ')' || code[end] == ']' || code[end] == '}') && --depth == 0) break;
    }
    out.push_back(code.substr(i + 1, end - i - 1));
  }
  return out;
}

// An "=" that assigns: not part of ==, !=, <=, >= or =>.
bool assigns(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=') continue;
    const char before = i > 0 ? text[i - 1] : ' ';
    const char after = i + 1 < text.size() ? text[i + 1] : ' ';
    if (before == '=' || before == '!' || before == '<' || before == '>' || after == '=' || after == '>') continue;
    return true;
  }
  return false;
}

// A parameter list that takes its arguments apart: one that begins, or has
// a parameter that begins, with "{" or "[".
bool destructures(const std::string& params) {
  bool start = true;
  for (char c : params) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (start && (c == '{' || c == '[')) return true;
    start = c == ',';
  }
  return false;
}

// The construct of a later edition on one line of code, with what to write
// instead; empty when there is none.
std::string constructIn(const std::string& code) {
  if (code.find('`') != std::string::npos) {
    return "template literals (`...`): join texts with +, as 'a' + value + 'b'";
  }
  if (code.find("=>") != std::string::npos) {
    return "arrow functions (=>): write function (x) { return ...; }";
  }
  if (keywordThen(code, "class", identStart)) {
    return "classes (class): write a constructor function and add methods to its prototype";
  }
  if (keywordThen(code, "let", [](char c) { return identStart(c) || c == '[' || c == '{'; })) {
    return "let declarations: declare variables with var";
  }
  if (forOf(code)) return "for...of loops: loop over an index, for (var i = 0; i < list.length; i++)";
  if (keywordThen(code, "var", [](char c) { return c == '[' || c == '{'; }) ||
      keywordThen(code, "const", [](char c) { return c == '[' || c == '{'; })) {
    return "destructuring (var {a, b} = value): take each member on its own, var a = value.a;";
  }
  for (const std::string& params : parameterLists(code)) {
    if (destructures(params)) {
      return "destructuring of parameters (function ({a, b})): take one parameter and read its members, "
             "var a = options.a;";
    }
    if (assigns(params)) {
      return "default parameters (function (a, b = 1)): give the default in the body, "
             "if (b === undefined) b = 1;";
    }
  }
  if (code.find("...") != std::string::npos) {
    return "spread and rest (...): pass a list with apply, or copy its items one by one";
  }
  return {};
}

}  // namespace

std::string es51SyntaxHint(std::string_view source, std::string_view message) {
  const size_t line = messageLine(message);
  if (line == 0) return {};
  for (size_t n : {line, line - 1}) {
    if (n == 0) continue;
    std::string construct = constructIn(codeOf(sourceLine(source, n)));
    if (!construct.empty()) {
      return "; scripts are ECMAScript 5.1, which has no " + construct +
             (n == line ? std::string() : " (line " + std::to_string(n) + ")");
    }
  }
  return {};
}

}  // namespace tv::runtime
