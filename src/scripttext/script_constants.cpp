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

// Keywords after which an expression begins (so a "{" opens an object and
// a "-" is a sign).
bool expressionKeyword(std::string_view w) {
  return w == "return" || w == "typeof" || w == "in" || w == "case" || w == "throw" || w == "new" || w == "void" ||
         w == "delete" || w == "instanceof";
}

enum class Kind { None, Name, Keyword, String, Number, Punct };

struct Token {
  Kind kind = Kind::None;
  std::string_view text;  // a string without its quotes
  size_t at = 0;          // where it begins
};

// The tokens of a script the tool wrote: line and block comments, quoted
// strings, numbers, names and one-character punctuation.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token next() {
    skipBlanks();
    Token t;
    t.at = i_;
    if (i_ >= s_.size()) return t;
    const char c = s_[i_];
    if (c == '"' || c == '\'') {
      size_t j = i_ + 1;
      while (j < s_.size() && s_[j] != c) j += s_[j] == '\\' ? 2 : 1;
      t.kind = Kind::String;
      t.text = s_.substr(i_ + 1, std::min(j, s_.size()) - i_ - 1);
      i_ = std::min(j + 1, s_.size());
    } else if (digit(c) || (c == '.' && i_ + 1 < s_.size() && digit(s_[i_ + 1]))) {
      size_t j = i_;
      while (j < s_.size() && (nameChar(s_[j]) || s_[j] == '.' ||
                               ((s_[j] == '+' || s_[j] == '-') && (s_[j - 1] == 'e' || s_[j - 1] == 'E')))) {
        ++j;
      }
      t.kind = Kind::Number;
      t.text = s_.substr(i_, j - i_);
      i_ = j;
    } else if (nameStart(c)) {
      size_t j = i_;
      while (j < s_.size() && nameChar(s_[j])) ++j;
      t.text = s_.substr(i_, j - i_);
      t.kind = keyword(t.text) ? Kind::Keyword : Kind::Name;
      i_ = j;
    } else {
      t.kind = Kind::Punct;
      t.text = s_.substr(i_, 1);
      ++i_;
    }
    return t;
  }

  // The next token, left to be read.
  Token peek() {
    const size_t at = i_;
    Token t = next();
    i_ = at;
    return t;
  }

 private:
  void skipBlanks() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        const size_t end = s_.find('\n', i_);
        i_ = end == std::string_view::npos ? s_.size() : end;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        const size_t end = s_.find("*/", i_ + 2);
        i_ = end == std::string_view::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

// The constants of one function being counted.
struct FunctionConstants {
  bool global = false;  // the script's own code, outside every function
  size_t count = 0;
  size_t functions = 0;  // the functions defined in it, of which it may hold as many
  // What stands among the first 256, as it stands in the script: a name and
  // a string of the same text alike; numbers apart, those with a minus
  // before them apart again.
  std::unordered_set<std::string_view> texts;
  std::unordered_set<std::string_view> numbers;
  std::unordered_set<std::string_view> negatives;
};

// One walk over a script: with `hoisted` unset it records where the names
// that the script's own code declares stand (the compiler gives each of them
// a constant before all the rest); with it set, it counts.
class ConstantWalk {
 public:
  ConstantWalk(std::string_view script, const std::vector<size_t>* hoisted) : lex_(script), hoisted_(hoisted) {
    open_.emplace_back();
    open_.back().global = true;
  }

  // The peak (when counting).
  size_t run() {
    for (Token t = lex_.next(); t.kind != Kind::None; t = lex_.next()) {
      take(t);
      prev_ = t;
    }
    while (!open_.empty()) close();
    return peak_;
  }

  const std::vector<size_t>& declarations() const { return declared_; }

 private:
  enum class Function { None, Name, Params, Body };

  bool counting() const { return hoisted_ != nullptr; }

  // Whether what came last ends an operand (so a "-" after it subtracts).
  bool afterOperand() const {
    switch (prev_.kind) {
      case Kind::Name:
      case Kind::String:
      case Kind::Number:
        return true;
      case Kind::Keyword:
        return prev_.text == "this" || prev_.text == "null" || prev_.text == "true" || prev_.text == "false";
      case Kind::Punct:
        return prev_.text == ")" || prev_.text == "]" || (prev_.text == "}" && closedValue_);
      default:
        return false;
    }
  }

  // Whether a "{" here opens an object rather than a block.
  bool objectHere() const {
    if (prev_.kind == Kind::Keyword) return expressionKeyword(prev_.text);
    if (prev_.kind != Kind::Punct) return false;
    return std::string_view("([,:=?!&|+-*/%<>~^").find(prev_.text[0]) != std::string_view::npos;
  }

  // Whether the name at the head of an object's member is its key.
  bool keyHere() {
    if (brackets_.empty() || brackets_.back() != 'o') return false;
    if (prev_.kind != Kind::Punct || (prev_.text != "{" && prev_.text != ",")) return false;
    const Token after = lex_.peek();
    return after.kind == Kind::Punct && after.text == ":";
  }

  // Adds a constant of `key` unless one among the first 256 holds it;
  // `shared` says whether it is surely a constant, so that a later equal one
  // may share it.
  void add(std::unordered_set<std::string_view> FunctionConstants::*set, std::string_view key, bool shared) {
    if (!counting()) return;
    FunctionConstants& f = open_.back();
    if ((f.*set).count(key) > 0) return;
    // Names the script's own code declares further on take their constants
    // first, ahead of this one.
    size_t ahead = 0;
    if (f.global) {
      while (nextDeclared_ < hoisted_->size() && (*hoisted_)[nextDeclared_] <= lastAt_) ++nextDeclared_;
      ahead = hoisted_->size() - nextDeclared_;
    }
    if (shared && f.count + ahead < kSharedConstants) (f.*set).insert(key);
    ++f.count;
  }

  void close() {
    peak_ = std::max({peak_, open_.back().count, open_.back().functions});
    open_.pop_back();
  }

  void take(const Token& t) {
    lastAt_ = t.at;
    const bool sign = minus_;
    minus_ = false;
    const bool member = dot_;
    dot_ = false;
    switch (t.kind) {
      case Kind::String:
        add(&FunctionConstants::texts, t.text, true);
        return;
      case Kind::Number: {
        // A whole number of up to nine digits is loaded without a constant,
        // unless it is -0.
        const bool whole = t.text.size() <= 9 && std::all_of(t.text.begin(), t.text.end(), digit);
        const bool zero = whole && t.text.find_first_not_of('0') == std::string_view::npos;
        if (whole && !(sign && zero)) return;
        add(sign ? &FunctionConstants::negatives : &FunctionConstants::numbers, t.text, true);
        return;
      }
      case Kind::Name:
        if (function_ == Function::Name) {
          // A function's own name; one the script's own code declares is a
          // constant of it.
          if (declaration_) add(&FunctionConstants::texts, t.text, false);
          return;
        }
        if (function_ == Function::Params) return;  // parameters live in registers
        if (member || keyHere()) {
          add(&FunctionConstants::texts, t.text, true);
        } else {
          // A name in a function may be one of its variables, which take no
          // constant: counted, but never shared.
          add(&FunctionConstants::texts, t.text, open_.back().global);
        }
        return;
      case Kind::Keyword:
        if (t.text == "function") {
          ++open_.back().functions;
          declaration_ = open_.back().global && statementStart();
          if (declaration_ && !counting()) declared_.push_back(t.at);
          function_ = Function::Name;
        } else if (t.text == "var" && open_.back().global && !counting()) {
          declared_.push_back(t.at);
          varDepth_ = brackets_.size();
          inVar_ = true;
        }
        return;
      case Kind::Punct:
        punct(t);
        return;
      case Kind::None:
        return;
    }
  }

  bool statementStart() const {
    return prev_.kind == Kind::None ||
           (prev_.kind == Kind::Punct && (prev_.text == ";" || prev_.text == "}" || prev_.text == "{"));
  }

  void punct(const Token& t) {
    const char c = t.text[0];
    if (inVar_ && brackets_.size() == varDepth_ && c == ',') declared_.push_back(t.at);
    if (inVar_ && brackets_.size() <= varDepth_ && (c == ';' || c == '}' || c == ')' || c == ']')) inVar_ = false;
    switch (c) {
      case '.':
        dot_ = true;
        return;
      case '-':
        minus_ = !afterOperand();
        return;
      case '(':
        if (function_ == Function::Name) function_ = Function::Params;
        brackets_.push_back('(');
        return;
      case ')':
        if (function_ == Function::Params) function_ = Function::Body;
        if (!brackets_.empty()) brackets_.pop_back();
        return;
      case '[':
        brackets_.push_back('[');
        return;
      case ']':
        if (!brackets_.empty()) brackets_.pop_back();
        return;
      case '{':
        if (function_ == Function::Body) {
          function_ = Function::None;
          brackets_.push_back('f');
          open_.emplace_back();
        } else {
          brackets_.push_back(objectHere() ? 'o' : 'b');
        }
        return;
      case '}': {
        const char open = brackets_.empty() ? 'b' : brackets_.back();
        if (!brackets_.empty()) brackets_.pop_back();
        closedValue_ = open == 'o' || open == 'f';
        if (open == 'f' && open_.size() > 1) close();
        return;
      }
      default:
        return;
    }
  }

  Lexer lex_;
  const std::vector<size_t>* hoisted_;
  std::vector<size_t> declared_;
  size_t nextDeclared_ = 0;
  size_t lastAt_ = 0;
  std::vector<FunctionConstants> open_;
  std::vector<char> brackets_;  // ( [ and { of an object 'o', a block 'b', a function body 'f'
  Token prev_;
  bool minus_ = false;        // the last token a "-" that makes a sign
  bool dot_ = false;          // the last token a "."
  bool closedValue_ = false;  // the last "}" closed an object or a function
  Function function_ = Function::None;
  bool declaration_ = false;  // the function met last is declared by the script's own code
  bool inVar_ = false;        // in a "var" statement of the script's own code
  size_t varDepth_ = 0;
  size_t peak_ = 0;
};

}  // namespace

size_t scriptConstantPeak(std::string_view s) {
  ConstantWalk declarations(s, nullptr);
  declarations.run();
  const std::vector<size_t>& hoisted = declarations.declarations();
  return ConstantWalk(s, &hoisted).run();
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
