#include "scripttext/script_constants.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/unicode.h"
#include "runtime/vm.h"

namespace tv::scripttext {

namespace {

// The compiler looks for an equal constant among the first 256 only.
constexpr size_t kSharedConstants = 256;

bool nameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Words that never become constants.
bool keyword(std::string_view w) {
  static const std::unordered_set<std::string_view> kWords = {
      "break", "case",   "catch", "continue", "debugger", "default", "delete", "do",   "else",  "false",
      "finally", "for",  "function", "if",    "in",       "instanceof", "new", "null", "return", "switch",
      "this",  "throw",  "true",  "try",      "typeof",   "var",     "void",   "while", "with"};
  return kWords.count(w) > 0;
}

// The constants of one function being counted.
struct FunctionConstants {
  size_t openBraces = 0;  // the braces open in the enclosing code when the body began
  size_t count = 0;
  size_t functions = 0;  // the functions defined in it, of which it may hold as many
  // The first 256 as they stand in the script: a name and a string of the
  // same text alike, numbers apart.
  std::unordered_set<std::string_view> texts;
  std::unordered_set<std::string_view> numbers;

  void add(std::unordered_set<std::string_view>& shared, std::string_view text) {
    if (shared.count(text) > 0) return;
    if (count < kSharedConstants) shared.insert(text);
    ++count;
  }
};

}  // namespace

size_t scriptConstantPeak(std::string_view s) {
  std::vector<FunctionConstants> open(1);
  size_t braces = 0;
  size_t peak = 0;
  bool bodyNext = false;  // "function" seen, its body not yet begun
  char previous = 0;      // the last punctuation seen
  auto close = [&] {
    peak = std::max({peak, open.back().count, open.back().functions});
    open.pop_back();
  };
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      const size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != c) j += s[j] == '\\' ? 2 : 1;
      open.back().add(open.back().texts, s.substr(i + 1, std::min(j, s.size()) - i - 1));
      i = j + 1;
      previous = 0;
    } else if (digit(c) || (c == '.' && i + 1 < s.size() && digit(s[i + 1]))) {
      size_t j = i;
      while (j < s.size() && (nameChar(s[j]) || s[j] == '.' ||
                              ((s[j] == '+' || s[j] == '-') && (s[j - 1] == 'e' || s[j - 1] == 'E')))) {
        ++j;
      }
      const std::string_view number = s.substr(i, j - i);
      // A small whole number is loaded without a constant, unless it is -0.
      const bool small = number.size() <= 9 && std::all_of(number.begin(), number.end(), digit) &&
                         !(number == "0" && previous == '-');
      if (!small) open.back().add(open.back().numbers, number);
      i = j;
      previous = 0;
    } else if (nameStart(c)) {
      size_t j = i;
      while (j < s.size() && nameChar(s[j])) ++j;
      const std::string_view word = s.substr(i, j - i);
      if (word == "function") {
        bodyNext = true;
        ++open.back().functions;
      } else if (!keyword(word)) {
        open.back().add(open.back().texts, word);
      }
      i = j;
      previous = 0;
    } else {
      if (c == '{') {
        if (bodyNext) {
          open.emplace_back();
          open.back().openBraces = braces;
          bodyNext = false;
        }
        ++braces;
      } else if (c == '}') {
        if (braces > 0) --braces;
        if (open.size() > 1 && braces == open.back().openBraces) close();
      }
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') previous = c;
      ++i;
    }
  }
  while (!open.empty()) close();
  return peak;
}

void ExportCost::addText(std::string_view utf8) {
  for (size_t pos = 0; pos < utf8.size();) {
    if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
      ++textBytes;
      ++pos;
      continue;
    }
    const unicode::Rune r = unicode::decodeRune(utf8, pos);
    textBytes += !r.valid ? 3 : r.len == 4 ? 6 : r.len;
    pos += r.len;
  }
}

void ExportCost::add(const json::Value& v) {
  ++values;
  switch (v.kind()) {
    case json::Kind::String:
      addText(v.asString());
      return;
    case json::Kind::Array:
      for (const json::Value& item : v.asArray()) add(item);
      return;
    case json::Kind::Object:
      for (const auto& [key, member] : v.asObject()) {
        addText(key);
        add(member);
      }
      return;
    default:
      return;
  }
}

bool ExportCost::fits(size_t valuesShare, size_t textShare) const {
  const runtime::ExportLimits limits;
  return values <= limits.values / valuesShare && textBytes <= limits.textBytes / textShare;
}

}  // namespace tv::scripttext
