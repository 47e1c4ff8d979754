// The full road of the JSON reader (nlohmann's SAX parser, keeping every
// number as the literal text of the input).
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json/json_read.h"

namespace tv::json::internal {

namespace {

// How far the lexer may read on from the last value it handed over: the
// bytes of one token are held twice while it is read (its raw bytes and
// what they decode to, each in a buffer that grows by doubling), and past
// this it is shown the end of the text instead and the read fails as too
// large (`over`).
//
// The lexer also keeps every blank it skips between tokens until the next
// token, so a run of blanks there is shown to it as two blanks (the run's
// first and last; `skipped` counts the bytes left out): it then holds no
// more than the fast road, which holds no blanks at all.
struct LexerRoom {
  const char* from = nullptr;
  size_t bytes = std::numeric_limits<size_t>::max();
  const char* end = nullptr;
  bool over = false;
  // Where the iterator stands in the grammar of texts.
  bool inText = false;
  bool escape = false;
  bool afterBlank = false;
  size_t shown = 0;          // bytes the lexer was shown
  size_t skipped = 0;        // blanks left out
  size_t skippedAtFrom = 0;  // `skipped` when `from` was set
  size_t lastSkipShown = 0;  // `shown` when blanks were last left out
  size_t skippedBeforeLast = 0;

  // The bytes the lexer was shown since `from`.
  size_t heldSince(const char* p) const { return static_cast<size_t>(p - from) - (skipped - skippedAtFrom); }
  // The offset in the text of the shown byte `index`.
  size_t offsetOf(size_t index) const { return index + (index >= lastSkipShown ? skipped : skippedBeforeLast); }

  // After the lexer read `c` (p is the next byte): leaves out the blanks of
  // a run after its first two.
  void read(char c, const char*& p) {
    ++shown;
    if (inText) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        inText = false;
      }
      return;
    }
    if (c == '"') {
      inText = true;
      afterBlank = false;
      return;
    }
    const bool blank = isSpace(c);
    if (blank && afterBlank && p < end && isSpace(*p)) {
      const char* last = p;
      while (last + 1 < end && isSpace(last[1])) ++last;
      if (last > p) {
        skippedBeforeLast = skipped;
        lastSkipShown = shown;
        skipped += static_cast<size_t>(last - p);
        p = last;
      }
    }
    afterBlank = blank;
  }
};

// An iterator over the input bytes that publishes how far the parser has
// read, so the number callbacks can find the literal they stand for.
struct TrackingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** cursor = nullptr;
  LexerRoom* room = nullptr;

  reference operator*() const { return *p; }
  TrackingIterator& operator++() {
    const char c = *p;
    ++p;
    room->read(c, p);
    if (room->heldSince(p) > room->bytes) {
      room->over = true;
      p = room->end;
    }
    *cursor = p;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& o) const { return p == o.p; }
  bool operator!=(const TrackingIterator& o) const { return p != o.p; }
};

class TreeBuilder {
 public:
  // `source` holds the input's own bytes where the reader is given a copy
  // with its out-of-range numbers tamed (same offsets, same extents).
  TreeBuilder(std::string_view text, const char** cursor, LexerRoom& room, bool ordered, ReadBudget& budget,
              std::string_view source = {})
      : text_(text),
        source_(source.empty() ? text : source),
        cursor_(cursor),
        room_(room),
        ordered_(ordered),
        open_(budget) {
    mark();
  }

  bool null() { return put(Value()); }
  bool boolean(bool b) { return put(Value(b)); }
  bool number_integer(int64_t) { return putNumber(); }
  bool number_unsigned(uint64_t) { return putNumber(); }
  bool number_float(double, const std::string&) { return putNumber(); }
  bool string(std::string& s) {
    if (!charged(lexerHolds() && open_.text(s.size()))) return false;
    // The value takes a copy of the lexer's buffer, which it reuses.
    return put(Value(std::string_view(s)));
  }
  bool binary(nlohmann::json::binary_t&) { return false; }

  bool start_object(std::size_t) { return enter(true); }
  bool key(std::string& k) {
    if (!charged(lexerHolds() && open_.key(k.size()))) return false;
    keys_.back() = Key(std::string_view(k));
    mark();
    return true;
  }
  bool end_object() {
    Value v;
    if (!charged(open_.closeObject(leave(), ordered_, v))) return false;
    return put(std::move(v));
  }
  bool start_array(std::size_t) { return enter(false); }
  bool end_array() {
    Value v;
    if (!charged(open_.closeArray(leave(), v))) return false;
    return put(std::move(v));
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& ex) {
    std::string what = ex.what();
    // Drop the "[json.exception.parse_error.101] " tag and the line/column
    // prefix: the offset says where.
    if (!what.empty() && what[0] == '[') {
      auto close = what.find("] ");
      if (close != std::string::npos) what.erase(0, close + 2);
    }
    if (what.rfind("parse error", 0) == 0) {
      auto colon = what.find(": ");
      if (colon != std::string::npos) what.erase(0, colon + 2);
    }
    if (room_.over) {
      err_ = readTooLarge(open_.budget().limit());
      return false;
    }
    size_t offset = room_.offsetOf(position > 0 ? position - 1 : 0);
    repairable_ = what.find("ill-formed UTF-8") != std::string::npos ||
                  what.find("surrogate U+") != std::string::npos;
    err_ = Error::New("invalid JSON at offset " + std::to_string(offset) + ": " + what);
    return false;
  }

  Value& root() { return root_; }
  const Error& error() const { return err_; }
  bool repairable() const { return repairable_; }
  // Offset just past the first value (valid after a successful parse).
  size_t end() const {
    if (root_.kind() == Kind::Number) return lastNumberEnd_;
    return static_cast<size_t>(*cursor_ - text_.data());
  }

 private:
  bool enter(bool isObject) {
    if (isObject_.size() >= static_cast<size_t>(kMaxDepth)) {
      err_ = Error::New("JSON nesting exceeds the maximum depth of " + std::to_string(kMaxDepth));
      return false;
    }
    isObject_.push_back(isObject);
    keys_.emplace_back();
    mark();
    return true;
  }
  // The level of the container that closes.
  size_t leave() {
    isObject_.pop_back();
    keys_.pop_back();
    return isObject_.size();
  }

  // The lexer holds the raw bytes of the token it read last and what they
  // decode to, each in a buffer that grows by doubling and is reused: the
  // budget holds room for both at the longest token's length (bounded by
  // the bytes read since the previous value).
  bool lexerHolds() { return open_.buffersHold(2 * room_.heldSince(*cursor_)); }

  // A value handed over: the lexer's room starts again here.
  void mark() {
    room_.from = *cursor_;
    room_.skippedAtFrom = room_.skipped;
    room_.bytes = open_.budget().left() / 4;
  }

  // False, with the budget's error kept, when a charge did not fit.
  bool charged(bool ok) {
    if (!ok) err_ = readTooLarge(open_.budget().limit());
    return ok;
  }

  bool put(Value v) {
    mark();
    if (isObject_.empty()) {
      root_ = std::move(v);
      return true;
    }
    const size_t depth = isObject_.size() - 1;
    if (isObject_.back()) {
      OpenItems<Object::Item>& members = open_.members(depth);
      if (!charged(open_.room(members))) return false;
      Object::Item& member = members.add();
      member.first = std::move(keys_.back());
      member.second = std::move(v);
    } else {
      OpenItems<Value>& items = open_.items(depth);
      if (!charged(open_.room(items))) return false;
      items.add() = std::move(v);
    }
    return true;
  }

  // The lexer has read the whole number and at most one byte after it (none
  // at the end of the input); numbers always end in a digit.
  bool putNumber() {
    const char* base = text_.data();
    size_t e = static_cast<size_t>(*cursor_ - base);
    if (e > 0 && !isDigit(base[e - 1])) --e;
    size_t b = e;
    while (b > 0 && isNumberChar(base[b - 1])) --b;
    // The byte after a leading zero may be a digit that is not part of the
    // number ("01"): take the number's extent by the grammar.
    e = numberEnd(std::string_view(base, e), b);
    lastNumberEnd_ = e;
    if (!charged(lexerHolds() && open_.text(e - b))) return false;
    return put(Value::number(source_.substr(b, e - b)));
  }

  std::string_view text_;
  std::string_view source_;
  const char** cursor_;
  LexerRoom& room_;
  bool ordered_ = false;
  OpenContainers open_;
  std::vector<bool> isObject_;     // per open container
  std::vector<Key> keys_;  // the key of the member being read, per open container
  Value root_;
  Error err_;
  bool repairable_ = false;
  size_t lastNumberEnd_ = 0;
};

// Numbers keep their text, also those a double cannot hold (1e400): the
// full reader's lexer refuses them, so it reads a copy in which each such
// number is written as a finite one of the same length ("0e000", its sign
// kept) that the lexer ends where the number ends, and the tree takes the
// number texts from the input itself. A number ends where the grammar ends
// it (numberEnd), on both roads: "1e400.5" is the number 1e400 and then ".5".
// Where the lexer reads on past that end instead (a "." after the integer
// digits, an "e" before any exponent: "1." and "1e" are not numbers), it
// stops on the malformed number there before converting anything, so such
// a number stays as it is. False when the text holds no number to tame,
// also when the copy does not fit the budget (budget.over() then).
bool tameOutOfRangeNumbers(std::string_view text, std::string& out, ReadBudget& budget) {
  bool changed = false;
  std::string number;  // the number looked at, for its value
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    const bool tokenStart =
        i == 0 || !(isNumberChar(text[i - 1]) || std::isalpha(static_cast<unsigned char>(text[i - 1])) != 0);
    if (!(c == '-' || isDigit(c)) || !tokenStart) {
      ++i;
      continue;
    }
    const size_t end = numberEnd(text, i);
    const size_t sign = c == '-' ? 1 : 0;
    if (end - i + 1 > number.capacity() && !budget.take(heapBlock(end - i + 1))) return false;
    number.assign(text.substr(i, end - i));
    const bool fraction = number.find('.') != std::string::npos;
    const bool exponent = number.find_first_of("eE") != std::string::npos;
    const char next = end < n ? text[end] : ' ';
    const bool lexerReadsOn = ((next == 'e' || next == 'E') && !exponent) || (next == '.' && !fraction && !exponent);
    if (end - i >= sign + 3 && !lexerReadsOn && !std::isfinite(std::strtod(number.c_str(), nullptr))) {
      if (!changed) {
        if (!budget.take(heapBlock(n + 1))) return false;
        out.assign(text);
      }
      changed = true;
      out[i + sign] = '0';
      out[i + sign + 1] = 'e';
      for (size_t j = i + sign + 2; j < end; ++j) out[j] = '0';
    }
    i = std::max(end, i + 1);
  }
  return changed;
}

}  // namespace

Result<Value> readFull(std::string_view input, size_t* end, bool* repairable, bool ordered, ReadBudget& budget) {
  std::string tamed;
  const bool isTamed = tameOutOfRangeNumbers(input, tamed, budget);
  if (budget.over()) return readTooLarge(budget.limit());
  const std::string_view text = isTamed ? std::string_view(tamed) : input;
  const char* cursor = text.data();
  LexerRoom room;
  room.end = text.data() + text.size();
  TrackingIterator first{text.data(), &cursor, &room};
  TrackingIterator last{text.data() + text.size(), &cursor, &room};
  TreeBuilder builder(text, &cursor, room, ordered, budget, input);
  bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                      /*strict=*/false, /*ignore_comments=*/false);
  if (room.over) return readTooLarge(budget.limit());
  if (!ok || builder.error()) {
    *repairable = builder.repairable();
    if (builder.error()) return builder.error();
    return Error::New("invalid JSON");
  }
  *end = builder.end();
  return std::move(builder.root());
}

}  // namespace tv::json::internal
