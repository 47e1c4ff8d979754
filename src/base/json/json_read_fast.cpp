// The fast road of the JSON reader.
#include <cstring>
#include <string>

#include "base/json/json_read.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::json::internal {

namespace {

using unicode::validSequenceLength;

// A reader of plainly well-formed JSON that builds the same tree as the
// full reader (json_read_full.cpp) at a fraction of its cost. It gives up
// on anything it does not read plainly (a syntax error, a byte-order mark
// (json_read.cpp steps over one at the start before it calls this road),
// bytes that are not UTF-8, control characters or lone surrogate escapes in
// strings, nesting at the depth bound); the full reader then reads the text
// and says what is wrong. A text past the budget is refused here at once
// (budget().over()): the full reader builds the same tree, charged the
// same, and holds more besides.
class FastReader {
 public:
  FastReader(std::string_view text, bool ordered, ReadBudget& budget)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()), ordered_(ordered), open_(budget) {}

  // The first value of the text and the offset just past it.
  bool read(Value& out, size_t& end) {
    skipSpace();
    if (!value(out, 0)) return false;
    end = i_;
    return true;
  }

 private:
  void skipSpace() {
    while (i_ < n_ && isSpace(static_cast<char>(s_[i_]))) ++i_;
  }

  bool value(Value& out, int depth) {
    if (i_ >= n_) return false;
    switch (s_[i_]) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"': {
        std::string_view text;
        if (!readText(text) || !open_.text(text.size())) return false;
        out = Value(text);
        trimBuffer();
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        out = Value(true);
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = Value(false);
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = Value();
        return true;
      default:
        return number(out);
    }
  }

  bool literal(std::string_view word) {
    if (n_ - i_ < word.size() || std::memcmp(s_ + i_, word.data(), word.size()) != 0) return false;
    i_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, kept as its text.
  bool number(Value& out) {
    const size_t from = i_;
    bool whole = false;
    i_ = numberEnd(std::string_view(reinterpret_cast<const char*>(s_), n_), i_, &whole);
    if (!whole || !open_.text(i_ - from)) return false;
    // A number a double cannot hold (1e400) keeps its text too.
    out = Value::number(std::string_view(reinterpret_cast<const char*>(s_ + from), i_ - from));
    return true;
  }

  int hex4() {
    if (n_ - i_ < 4) return -1;
    int v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int h = strutil::hexDigitValue(static_cast<char>(s_[i_ + k]));
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    i_ += 4;
    return v;
  }

  // The next text (a key's or a value's) as `out`: a view of the input
  // where the text holds no escape, else of the reader's buffer, into which
  // it is decoded (alive until the next text is read). Not yet charged as
  // part of the tree: the caller charges it by its size (text or key).
  // False when it is not read plainly, or (budget().over() then) when the
  // buffer does not fit the budget.
  bool readText(std::string_view& out) {
    const size_t from = ++i_;  // past the opening quote
    for (;;) {
      while (i_ < n_ && s_[i_] != '"' && s_[i_] != '\\' && s_[i_] >= 0x20 && s_[i_] < 0x80) ++i_;
      if (i_ >= n_ || s_[i_] < 0x20) return false;
      if (s_[i_] == '"') {
        out = std::string_view(reinterpret_cast<const char*>(s_ + from), i_ - from);
        ++i_;
        return true;
      }
      if (s_[i_] == '\\') return decode(from, out);
      const size_t len = validSequenceLength(s_, i_, n_);
      if (len == 0) return false;
      i_ += len;
    }
  }

  // The text from `from`, whose first escape is at i_, decoded into the
  // buffer. The buffer is given room at once for the most the text's raw
  // bytes decode to (an escape \uXXXX is at most three bytes), so that it
  // grows no spare room as the text is read, and that room is charged first
  // (what the buffer held for a shorter text is let go of).
  bool decode(size_t from, std::string_view& out) {
    size_t j = i_, most = i_ - from;
    while (j < n_ && s_[j] != '"') {
      if (s_[j] != '\\') {
        ++j;
        ++most;
      } else if (j + 1 < n_ && s_[j + 1] == 'u') {
        j += 6;
        most += 3;
      } else {
        j += 2;
        ++most;
      }
    }
    if (most > buffer_.capacity()) {
      open_.budget().give(bufferBytes());
      buffer_ = std::string();
      if (!open_.budget().take(heapBlock(most + 1))) return false;
      buffer_.reserve(most);
    }
    buffer_.assign(reinterpret_cast<const char*>(s_ + from), i_ - from);
    if (!unescape(buffer_)) return false;
    out = buffer_;
    return true;
  }

  // A buffer grown for a long text goes once the text is taken, so that the
  // rest of the read has its room; a short one stays for the next.
  void trimBuffer() {
    if (buffer_.capacity() <= kKeptBuffer) return;
    open_.budget().give(bufferBytes());
    buffer_ = std::string();
  }
  static constexpr size_t kKeptBuffer = size_t(64) << 10;

  // What the buffer holds on the heap (nothing while its bytes are inside it).
  size_t bufferBytes() const {
    return buffer_.capacity() > std::string().capacity() ? heapBlock(buffer_.capacity() + 1) : 0;
  }

  // The rest of a text from an escape at i_, decoded onto `out`, and its
  // closing quote.
  bool unescape(std::string& out) {
    for (;;) {
      size_t run = i_;
      while (i_ < n_ && s_[i_] != '"' && s_[i_] != '\\' && s_[i_] >= 0x20 && s_[i_] < 0x80) ++i_;
      out.append(reinterpret_cast<const char*>(s_ + run), i_ - run);
      if (i_ >= n_) return false;
      unsigned char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t len = validSequenceLength(s_, i_, n_);
        if (len == 0) return false;
        out.append(reinterpret_cast<const char*>(s_ + i_), len);
        i_ += len;
        continue;
      }
      if (n_ - i_ < 2) return false;
      unsigned char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          int unit = hex4();
          if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
          uint32_t cp = static_cast<uint32_t>(unit);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (n_ - i_ < 2 || s_[i_] != '\\' || s_[i_ + 1] != 'u') return false;
            i_ += 2;
            int low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
          }
          unicode::appendRune(out, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  bool array(Value& out, int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;
    OpenItems<Value>& items = open_.items(static_cast<size_t>(depth));
    skipSpace();
    if (i_ < n_ && s_[i_] == ']') {
      ++i_;
    } else {
      for (;;) {
        if (!open_.room(items)) return false;
        if (!value(items.add(), depth + 1)) return false;
        skipSpace();
        if (i_ >= n_) return false;
        if (s_[i_] == ']') {
          ++i_;
          break;
        }
        if (s_[i_] != ',') return false;
        ++i_;
        skipSpace();
      }
    }
    return open_.closeArray(static_cast<size_t>(depth), out);
  }

  bool object(Value& out, int depth) {
    if (depth >= kMaxDepth) return false;
    ++i_;
    OpenItems<Object::Item>& items = open_.members(static_cast<size_t>(depth));
    skipSpace();
    if (i_ < n_ && s_[i_] == '}') {
      ++i_;
    } else {
      for (;;) {
        if (i_ >= n_ || s_[i_] != '"') return false;
        std::string_view text;
        if (!readText(text) || !open_.key(text.size())) return false;
        Key key(text);
        trimBuffer();
        skipSpace();
        if (i_ >= n_ || s_[i_] != ':') return false;
        ++i_;
        skipSpace();
        if (!open_.room(items)) return false;
        Object::Item& member = items.add();
        member.first = std::move(key);
        if (!value(member.second, depth + 1)) return false;
        skipSpace();
        if (i_ >= n_) return false;
        if (s_[i_] == '}') {
          ++i_;
          break;
        }
        if (s_[i_] != ',') return false;
        ++i_;
        skipSpace();
      }
    }
    return open_.closeObject(static_cast<size_t>(depth), ordered_, out);
  }

  const unsigned char* s_;
  size_t n_;
  size_t i_ = 0;
  bool ordered_;
  OpenContainers open_;
  std::string buffer_;  // the escaped text read last, decoded
};

}  // namespace

bool readFast(std::string_view text, bool ordered, ReadBudget& budget, Value& out, size_t& end) {
  return FastReader(text, ordered, budget).read(out, end);
}

}  // namespace tv::json::internal
