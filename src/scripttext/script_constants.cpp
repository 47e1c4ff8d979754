#include "scripttext/script_constants.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/format.h"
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
  size_t at = 0;      // where it begins in the script
  size_t textAt = 0;  // where its text begins (a string's without its quotes)
  size_t textSize = 0;
  // The text held apart from the script (`held`): a long text
  // (Lexer::kLongText bytes and more) stands for itself by its size and two
  // digests of its bytes, whether the script was given whole or in pieces,
  // so that it need not be held; a token waiting for the one after it
  // holds a copy of its own.
  bool held = false;
  std::string key;
};

// Two digests of a text, taken a part at a time.
struct TextDigest {
  uint64_t a = 14695981039346656037ull;
  uint64_t b = 0x9E3779B97F4A7C15ull;
  size_t size = 0;

  void add(std::string_view part) {
    for (char ch : part) {
      const auto c = static_cast<unsigned char>(ch);
      a = (a ^ c) * 1099511628211ull;
      b = (b + c + 1) * 0xD6E8FEB86659FD93ull;
      b ^= b >> 29;
    }
    size += part.size();
  }
  std::string key() const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\x01%zu:%016llx%016llx", size, static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buf;
  }
};

bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The tokens of a script the tool wrote: line and block comments, quoted
// strings, numbers, names and one-character punctuation. The script comes
// whole, or piece by piece as it is made: then a token is given once the
// text shows where it ends, and the text before the tokens still wanted is
// let go.
class Lexer {
 public:
  explicit Lexer(std::string_view whole) : s_(whole), ended_(true) {}
  Lexer() = default;

  void feed(std::string_view piece) {
    held_.append(piece);
    s_ = held_;
  }
  // No more text comes.
  void end() { ended_ = true; }

  // Texts this long and longer are known by their key (Token::key).
  static constexpr size_t kLongText = size_t(1) << 20;

  // The next token (kind None at the end of the script); false when the
  // text given so far does not show it whole.
  bool next(Token& t) {
    if (open_) return goOn(t);
    size_t pos = i_ - base_;
    if (!skipBlanks(pos)) return false;
    const size_t n = s_.size();
    t = Token();
    t.at = base_ + pos;
    if (pos >= n) return true;
    const char c = s_[pos];
    size_t j = pos;
    if (c == '"' || c == '\'') {
      j = pos + 1;
      while (j < n && s_[j] != c) j += s_[j] == '\\' ? 2 : 1;
      if (j >= n && !ended_) return putAside(Kind::String, c, pos, pos + 1, j > n);
      t.kind = Kind::String;
      t.textAt = t.at + 1;
      t.textSize = std::min(j, n) - pos - 1;
      j = std::min(j + 1, n);
    } else if (c == '.' && pos + 1 >= n && !ended_) {
      return false;  // a number may begin here
    } else if (digit(c) || (c == '.' && pos + 1 < n && digit(s_[pos + 1]))) {
      while (j < n && (nameChar(s_[j]) || s_[j] == '.' ||
                       ((s_[j] == '+' || s_[j] == '-') && (s_[j - 1] == 'e' || s_[j - 1] == 'E')))) {
        ++j;
      }
      if (j >= n && !ended_) return putAside(Kind::Number, 0, pos, pos, false);
      t.kind = Kind::Number;
    } else if (nameStart(c)) {
      while (j < n && nameChar(s_[j])) ++j;
      if (j >= n && !ended_) return putAside(Kind::Name, 0, pos, pos, false);
      t.kind = keyword(s_.substr(pos, j - pos)) ? Kind::Keyword : Kind::Name;
    } else {
      t.kind = Kind::Punct;
      j = pos + 1;
    }
    if (t.kind != Kind::String) {
      t.textAt = t.at;
      t.textSize = j - pos;
    }
    if (t.textSize >= kLongText) {
      TextDigest d;
      d.add(s_.substr(t.textAt - base_, t.textSize));
      t.key = d.key();
      t.held = true;
    }
    i_ = base_ + j;
    return true;
  }

  std::string_view text(const Token& t) const {
    return t.held ? std::string_view(t.key) : s_.substr(t.textAt - base_, t.textSize);
  }

  // Lets go of the text before the next token, once it is a piece: the
  // tokens given hold their own.
  void release() {
    if (s_.data() != held_.data() || i_ - base_ < kReleasedBytes) return;
    held_.erase(0, i_ - base_);
    base_ = i_;
    s_ = held_;
  }

 private:
  // How much text is let go at a time.
  static constexpr size_t kReleasedBytes = size_t(1) << 20;

  // Skips blanks and comments from `pos`, for good; false when the text
  // given so far ends among them or where a comment may begin.
  bool skipBlanks(size_t& pos) {
    const size_t n = s_.size();
    for (;;) {
      while (pos < n && blank(s_[pos])) ++pos;
      i_ = base_ + pos;
      if (pos >= n) return ended_;
      if (s_[pos] != '/') return true;
      if (pos + 1 >= n) return ended_;
      size_t end = std::string_view::npos;
      if (s_[pos + 1] == '/') {
        end = s_.find('\n', pos);
      } else if (s_[pos + 1] == '*') {
        end = s_.find("*/", pos + 2);
        if (end != std::string_view::npos) end += 2;
      } else {
        return true;
      }
      if (end == std::string_view::npos && !ended_) return false;
      pos = end == std::string_view::npos ? n : end;
    }
  }

  // A long token the text given so far does not show whole: its bytes so
  // far are in its digest and let go.
  struct OpenToken {
    Kind kind = Kind::None;
    char quote = 0;     // a string's
    bool skip = false;  // a string's next byte is escaped
    char last = 0;      // the byte before what comes next
    size_t at = 0;
    TextDigest digest;
  };

  // The token at `pos` (its text from `textPos`) runs to the end of what
  // was given: false, to wait for more; a long one goes into its digest and
  // its text is let go.
  bool putAside(Kind kind, char quote, size_t pos, size_t textPos, bool skip) {
    const size_t n = s_.size();
    if (s_.data() != held_.data() || n - textPos < kLongText) return false;
    OpenToken open;
    open.kind = kind;
    open.quote = quote;
    open.skip = skip;
    open.last = s_[n - 1];
    open.at = base_ + pos;
    open.digest.add(s_.substr(textPos));
    open_ = std::move(open);
    letGoOfAll();
    return false;
  }

  void letGoOfAll() {
    base_ += held_.size();
    held_.clear();
    s_ = held_;
    i_ = base_;
  }

  // Goes on with the long token put aside.
  bool goOn(Token& t) {
    OpenToken& o = *open_;
    const size_t n = s_.size();
    size_t k = 0;
    if (o.kind == Kind::String) {
      if (o.skip) k = 1;
      while (k < n && s_[k] != o.quote) k += s_[k] == '\\' ? 2 : 1;
    } else {
      for (; k < n; ++k) {
        const char c = s_[k];
        const char before = k > 0 ? s_[k - 1] : o.last;
        const bool more = o.kind == Kind::Number ? nameChar(c) || c == '.' ||
                                                       ((c == '+' || c == '-') && (before == 'e' || before == 'E'))
                                                 : nameChar(c);
        if (!more) break;
      }
    }
    if (k >= n && !ended_) {
      o.digest.add(s_);
      o.skip = k > n;
      if (n > 0) o.last = s_[n - 1];
      letGoOfAll();
      return false;
    }
    const size_t end = std::min(k, n);
    o.digest.add(s_.substr(0, end));
    t = Token();
    t.kind = o.kind;
    t.at = o.at;
    t.textSize = o.digest.size;
    t.key = o.digest.key();
    t.held = true;
    i_ = base_ + (o.kind == Kind::String ? std::min(k + 1, n) : end);
    open_.reset();
    return true;
  }

  std::string held_;  // the text given piece by piece, from base_ on
  std::optional<OpenToken> open_;
  std::string_view s_;
  size_t base_ = 0;  // where s_ begins in the script
  size_t i_ = 0;     // where the next token is looked for, in the script
  bool ended_ = false;
};

// Texts looked up by their view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// A token gone by, as much of it as what follows looks at: the text of a
// keyword or a punctuation mark.
struct PastToken {
  Kind kind = Kind::None;
  std::string text;  // a keyword's text or a punctuation mark
};

// The constants of one function being counted.
struct FunctionConstants {
  bool global = false;  // the script's own code, outside every function
  size_t count = 0;
  size_t functions = 0;  // the functions defined in it, of which it may hold as many
  // What stands among the first 256, as it stands in the script: a name and
  // a string of the same text alike; numbers apart, those with a minus
  // before them apart again.
  TextSet texts;
  TextSet numbers;
  TextSet negatives;
};

// One walk over a script: with `hoisted` unset it records where the names
// that the script's own code declares stand (the compiler gives each of them
// a constant before all the rest); with it set, it counts.
class ConstantWalk {
 public:
  // Over the whole script.
  ConstantWalk(std::string_view script, const std::vector<size_t>* hoisted) : lex_(script), hoisted_(hoisted) {
    open_.emplace_back();
    open_.back().global = true;
  }
  // Over a script given piece by piece (feed, then finish).
  explicit ConstantWalk(const std::vector<size_t>* hoisted) : hoisted_(hoisted) {
    open_.emplace_back();
    open_.back().global = true;
  }

  void feed(std::string_view piece) {
    lex_.feed(piece);
    pump();
  }

  // The peak (when counting), once the script is all given.
  size_t finish() {
    lex_.end();
    pump();
    while (!open_.empty()) close();
    return peak_;
  }

  const std::vector<size_t>& declarations() const { return declared_; }

 private:
  enum class Function { None, Name, Params, Body };

  bool counting() const { return hoisted_ != nullptr; }

  // Takes every token the text given so far shows whole, each once the
  // token after it is known too (a name looks at it).
  void pump() {
    for (;;) {
      if (!ahead_) {
        Token t;
        if (!lex_.next(t)) return;
        ahead_ = t;
      }
      if (current_) {
        take(*current_);
        prev_ = past(*current_);
      }
      if (ahead_->kind == Kind::None) {
        current_.reset();
        return;
      }
      current_ = std::move(ahead_);
      ahead_.reset();
      // Its text stays while the text it stands in is let go.
      if (!current_->held) {
        current_->key = std::string(lex_.text(*current_));
        current_->held = true;
      }
      lex_.release();
    }
  }

  PastToken past(const Token& t) const {
    PastToken p;
    p.kind = t.kind;
    if (t.kind == Kind::Keyword || t.kind == Kind::Punct) p.text = lex_.text(t);
    return p;
  }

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
    return ahead_ && ahead_->kind == Kind::Punct && lex_.text(*ahead_) == ":";
  }

  // Adds a constant of `key` unless one among the first 256 holds it;
  // `shared` says whether it is surely a constant, so that a later equal one
  // may share it.
  void add(TextSet FunctionConstants::*set, std::string_view key, bool shared) {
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
    if (shared && f.count + ahead < kSharedConstants) (f.*set).emplace(key);
    ++f.count;
  }

  void close() {
    peak_ = std::max({peak_, open_.back().count, open_.back().functions});
    open_.pop_back();
  }

  void take(const Token& token) {
    const struct {
      Kind kind;
      std::string_view text;
    } t{token.kind, lex_.text(token)};
    lastAt_ = token.at;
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
          if (declaration_ && !counting()) declared_.push_back(token.at);
          function_ = Function::Name;
        } else if (t.text == "var" && open_.back().global && !counting()) {
          declared_.push_back(token.at);
          varDepth_ = brackets_.size();
          inVar_ = true;
        }
        return;
      case Kind::Punct:
        punct(token);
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
    const char c = lex_.text(t)[0];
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
  PastToken prev_;
  std::optional<Token> current_;  // the token to take next
  std::optional<Token> ahead_;    // the one after it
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
  declarations.finish();
  const std::vector<size_t>& hoisted = declarations.declarations();
  return ConstantWalk(s, &hoisted).finish();
}

Result<size_t> scriptConstantPeak(const PieceWriter& write) {
  ConstantWalk declarations(nullptr);
  if (Error e = write([&](std::string_view piece) { declarations.feed(piece); })) return e;
  declarations.finish();
  const std::vector<size_t>& hoisted = declarations.declarations();
  ConstantWalk count(&hoisted);
  if (Error e = write([&](std::string_view piece) { count.feed(piece); })) return e;
  return count.finish();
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

Error ExportCost::pastOneRead(std::string_view subject) const {
  if (fits(1, 1)) return Error();
  const runtime::ExportLimits limits;
  return errorf("%s that a build reads back as %d values and %d bytes of text, more than the %d values and %d bytes "
                "one read of a build takes; nothing was written",
                subject, values, textBytes, limits.values, limits.textBytes);
}

}  // namespace tv::scripttext
