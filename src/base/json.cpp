// The JSON value type: objects and values, the writer (compact and indented,
// with the tool's escaping and number forms) and the reader (nlohmann's SAX
// parser, keeping every number as the literal text of the input).
#include "base/json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/parallel.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::json {

namespace {

const std::string kEmptyString;
const Array kEmptyArray;
const Object kEmptyObject;

bool keyLess(const Object::Item& a, const Object::Item& b) { return a.first < b.first; }

}  // namespace

// ---- Object --------------------------------------------------------------------

Object Object::record() {
  Object o;
  o.record_ = true;
  return o;
}

Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

const Value* Object::find(std::string_view key) const {
  if (record_) {
    for (const auto& item : items_) {
      if (item.first == key) return &item.second;
    }
    return nullptr;
  }
  auto it = std::lower_bound(items_.begin(), items_.end(), key,
                             [](const Item& item, std::string_view k) { return std::string_view(item.first) < k; });
  if (it != items_.end() && it->first == key) return &it->second;
  return nullptr;
}

Value& Object::operator[](std::string_view key) {
  // Room for a few members at the first: objects are built a member at a
  // time, and growing through one and two members costs two moves.
  if (items_.capacity() == 0) items_.reserve(4);
  if (record_) {
    for (auto& item : items_) {
      if (item.first == key) return item.second;
    }
    items_.emplace_back(std::string(key), Value());
    return items_.back().second;
  }
  auto it = std::lower_bound(items_.begin(), items_.end(), key,
                             [](const Item& item, std::string_view k) { return std::string_view(item.first) < k; });
  if (it != items_.end() && it->first == key) return it->second;
  it = items_.emplace(it, std::string(key), Value());
  return it->second;
}

void Object::set(std::string_view key, Value v) { (*this)[key] = std::move(v); }

bool Object::erase(std::string_view key) {
  if (record_) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->first == key) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }
  auto it = std::lower_bound(items_.begin(), items_.end(), key,
                             [](const Item& item, std::string_view k) { return std::string_view(item.first) < k; });
  if (it == items_.end() || it->first != key) return false;
  items_.erase(it);
  return true;
}

Object Object::fromItems(std::vector<Item> items) {
  Object o;
  // Fast path: already strictly ascending (no duplicates).
  bool sorted = true;
  for (size_t i = 1; i < items.size(); ++i) {
    if (!(items[i - 1].first < items[i].first)) {
      sorted = false;
      break;
    }
  }
  if (!sorted) {
    std::stable_sort(items.begin(), items.end(), keyLess);
    // Keep the last item of each run of equal keys.
    size_t out = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
      if (out != i) items[out] = std::move(items[i]);
      ++out;
    }
    items.resize(out);
  }
  o.items_ = std::move(items);
  return o;
}

Object Object::recordFromItems(std::vector<Item> items) {
  Object o = record();
  // The place each item goes to: its own, or that of the first item with
  // its key, which then takes its value.
  std::vector<bool> dropped;
  auto merge = [&](size_t first, size_t later) {
    if (dropped.empty()) dropped.resize(items.size());
    items[first].second = std::move(items[later].second);
    dropped[later] = true;
  };
  if (items.size() <= 16) {
    for (size_t i = 1; i < items.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if ((dropped.empty() || !dropped[j]) && items[j].first == items[i].first) {
          merge(j, i);
          break;
        }
      }
    }
  } else {
    std::vector<uint32_t> byKey(items.size());
    for (size_t i = 0; i < byKey.size(); ++i) byKey[i] = static_cast<uint32_t>(i);
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](uint32_t a, uint32_t b) { return items[a].first < items[b].first; });
    for (size_t i = 1, head = 0; i < byKey.size(); ++i) {
      if (items[byKey[i]].first != items[byKey[head]].first) {
        head = i;
      } else {
        merge(byKey[head], byKey[i]);
      }
    }
  }
  if (!dropped.empty()) {
    size_t out = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (dropped[i]) continue;
      if (out != i) items[out] = std::move(items[i]);
      ++out;
    }
    items.resize(out);
    items.shrink_to_fit();
  }
  o.items_ = std::move(items);
  return o;
}

// ---- Value ---------------------------------------------------------------------

// Trees hold millions of values and their vectors grow by moving them: a
// value stays at four words.
static_assert(sizeof(Value) == 32);

Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(bool b) : kind_(Kind::Bool), b_(b) {}
Value::Value(int v) : kind_(Kind::Int), i_(v) {}
Value::Value(int64_t v) : kind_(Kind::Int), i_(v) {}
Value::Value(uint64_t v) {
  if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    kind_ = Kind::Int;
    i_ = static_cast<int64_t>(v);
  } else {
    kind_ = Kind::Double;
    d_ = static_cast<double>(v);
  }
}
Value::Value(double v) : kind_(Kind::Double), d_(v) {}
Value::Value(NumberText n) : kind_(Kind::Number), p_(std::make_shared<std::string>(std::move(n.text))) {}
Value::Value(const char* s) : kind_(Kind::String), p_(std::make_shared<std::string>(s ? s : "")) {}
Value::Value(std::string s) : kind_(Kind::String), p_(std::make_shared<std::string>(std::move(s))) {}
Value::Value(std::string_view s) : kind_(Kind::String), p_(std::make_shared<std::string>(s)) {}
Value::Value(Array a) : kind_(Kind::Array), p_(std::make_shared<Array>(std::move(a))) {}
Value::Value(Object o) : kind_(Kind::Object), p_(std::make_shared<Object>(std::move(o))) {}

bool Value::asBool() const {
  return kind_ == Kind::Bool && b_;
}

int64_t Value::asInt() const {
  return kind_ == Kind::Int ? i_ : 0;
}

double Value::asDouble() const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<double>(i_);
    case Kind::Double:
      return d_;
    case Kind::Number: {
      const std::string& t = text();
      double d = 0;
      auto res = std::from_chars(t.data(), t.data() + t.size(), d);
      if (res.ec == std::errc::result_out_of_range) {
        // Beyond the double range: strtod gives the infinity or zero.
        return std::strtod(t.c_str(), nullptr);
      }
      return d;
    }
    default:
      return 0;
  }
}

const std::string& Value::numberText() const {
  return kind_ == Kind::Number ? text() : kEmptyString;
}

const std::string& Value::asString() const {
  return kind_ == Kind::String ? text() : kEmptyString;
}

Array& Value::asArray() {
  if (kind_ != Kind::Array) {
    static thread_local Array scratch;
    scratch.clear();
    return scratch;
  }
  return items();
}

const Array& Value::asArray() const {
  return kind_ == Kind::Array ? items() : kEmptyArray;
}

Object& Value::asObject() {
  if (kind_ != Kind::Object) {
    static thread_local Object scratch;
    scratch = Object();
    return scratch;
  }
  return members();
}

const Object& Value::asObject() const {
  return kind_ == Kind::Object ? members() : kEmptyObject;
}

const Value* Value::get(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  return members().find(key);
}

Value* Value::get(std::string_view key) {
  if (kind_ != Kind::Object) return nullptr;
  return members().find(key);
}

Value Value::clone() const {
  switch (kind_) {
    case Kind::Array: {
      Array copy;
      copy.reserve(items().size());
      for (const Value& item : items()) copy.push_back(item.clone());
      return Value(std::move(copy));
    }
    case Kind::Object: {
      Object copy = members();  // keeps the record flag and the order
      for (auto& item : copy) item.second = item.second.clone();
      return Value(std::move(copy));
    }
    default:
      return *this;
  }
}

bool Value::operator==(const Value& other) const {
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return b_ == other.b_;
    case Kind::Int:
      return i_ == other.i_;
    case Kind::Double:
      return d_ == other.d_;
    case Kind::Number:
    case Kind::String:
      return text() == other.text();
    case Kind::Array:
      return p_ == other.p_ || items() == other.items();
    case Kind::Object: {
      if (p_ == other.p_) return true;
      if (members().size() != other.members().size()) return false;
      for (const auto& item : members()) {
        const Value* v = other.members().find(item.first);
        if (v == nullptr || !(*v == item.second)) return false;
      }
      return true;
    }
  }
  return false;
}

// ---- writing -------------------------------------------------------------------

namespace {

// Length of the valid UTF-8 sequence starting at s[i] (a byte >= 0x80), or 0
// when the bytes there are not valid UTF-8.
inline size_t utf8SequenceLength(const unsigned char* s, size_t i, size_t n) {
  unsigned char c = s[i];
  if (c < 0xC2) return 0;
  if (c < 0xE0) {
    if (i + 1 < n && (s[i + 1] & 0xC0) == 0x80) return 2;
    return 0;
  }
  if (c < 0xF0) {
    if (i + 2 >= n) return 0;
    unsigned char c1 = s[i + 1];
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
    if (c1 < lo || c1 > hi) return 0;
    if ((s[i + 2] & 0xC0) != 0x80) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (i + 3 >= n) return 0;
    unsigned char c1 = s[i + 1];
    unsigned char lo = 0x80, hi = 0xBF;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    if (c1 < lo || c1 > hi) return 0;
    if ((s[i + 2] & 0xC0) != 0x80 || (s[i + 3] & 0xC0) != 0x80) return 0;
    return 4;
  }
  return 0;
}

// What a byte of the text becomes in a quoted string: itself (0), a
// two-byte escape (1: \" \\ \b \f \n \r \t), six bytes \u00XX (5), or the
// start of a UTF-8 sequence (0x80 and up, looked at by appendQuoted).
struct EscapeTable {
  unsigned char grow[128];
  char shortEscape[128];
  constexpr EscapeTable() : grow(), shortEscape() {
    for (int c = 0; c < 0x20; ++c) grow[c] = 5;
    const char pairs[][2] = {{'"', '"'}, {'\\', '\\'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'}, {'\r', 'r'}, {'\t', 't'}};
    for (const auto& p : pairs) {
      grow[static_cast<unsigned char>(p[0])] = 1;
      shortEscape[static_cast<unsigned char>(p[0])] = p[1];
    }
  }
};
constexpr EscapeTable kEscape;

// Two passes: the first sizes the quoted text, the second writes it in
// place, so a string full of escapes costs no more than one append.
void appendQuoted(std::string& out, std::string_view sv, bool escapeHTML) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  const size_t n = sv.size();
  auto htmlByte = [escapeHTML](unsigned char c) { return escapeHTML && (c == '<' || c == '>' || c == '&'); };
  auto lineSeparator = [&](size_t i) {
    return s[i] == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9);
  };
  size_t size = n + 2;
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      size += htmlByte(c) ? 5 : kEscape.grow[c];
      ++i;
      continue;
    }
    size_t len = utf8SequenceLength(s, i, n);
    if (len == 0) {
      size += 5;  // \ufffd for the byte
      ++i;
    } else {
      if (len == 3 && lineSeparator(i)) size += 3;
      i += len;
    }
  }
  const size_t at = out.size();
  out.resize(at + size);
  char* p = out.data() + at;
  *p++ = '"';
  if (size == n + 2) {
    if (n > 0) std::memcpy(p, s, n);
    p[n] = '"';
    return;
  }
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    if (c < 0x80) {
      if (htmlByte(c) || kEscape.grow[c] == 5) {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(p, esc, 6);
        p += 6;
      } else if (kEscape.grow[c] == 1) {
        p[0] = '\\';
        p[1] = kEscape.shortEscape[c];
        p += 2;
      } else {
        *p++ = static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t len = utf8SequenceLength(s, i, n);
    if (len == 0) {
      std::memcpy(p, "\\ufffd", 6);
      p += 6;
      ++i;
    } else if (len == 3 && lineSeparator(i)) {
      std::memcpy(p, s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
      p += 6;
      i += 3;
    } else {
      std::memcpy(p, s + i, len);
      p += len;
      i += len;
    }
  }
  *p = '"';
}

void appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out.append("null");
    return;
  }
  if (d == 0) {
    out.append(std::signbit(d) ? "-0" : "0");
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  // buf holds [-]D[.DDD]e(+|-)XX
  const char* p = buf;
  const char* end = res.ptr;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[32];
  int k = 0;
  while (p < end && *p != 'e') {
    if (*p != '.') digits[k++] = *p;
    ++p;
  }
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exp);
  const int n = exp + 1;  // position of the decimal point after the digits' start
  if (k <= n && n <= 21) {
    out.append(digits, k);
    out.append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, n);
    out.push_back('.');
    out.append(digits + n, k - n);
  } else if (-6 < n && n <= 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-n), '0');
    out.append(digits, k);
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits + 1, k - 1);
    }
    out.push_back('e');
    int e = n - 1;
    out.push_back(e < 0 ? '-' : '+');
    char ebuf[8];
    auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, e < 0 ? -e : e);
    out.append(ebuf, er.ptr);
  }
}

// Lists at this depth or above may be written on worker threads.
constexpr int kParallelDepth = 1;

class Writer {
 public:
  Writer(std::string& out, const WriteOptions& opts) : out_(out), opts_(opts) {}

  void value(const Value& v, int depth) {
    switch (v.kind()) {
      case Kind::Null:
        out_.append("null", 4);
        break;
      case Kind::Bool:
        if (v.asBool()) {
          out_.append("true", 4);
        } else {
          out_.append("false", 5);
        }
        break;
      case Kind::Int: {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, v.asInt());
        out_.append(buf, res.ptr);
        break;
      }
      case Kind::Double:
        appendDouble(out_, v.asDouble());
        break;
      case Kind::Number:
        out_.append(v.numberText());
        break;
      case Kind::String:
        appendQuoted(out_, v.asString(), opts_.escapeHTML);
        break;
      case Kind::Array: {
        const Array& a = v.asArray();
        if (a.empty()) {
          out_.append("[]", 2);
          break;
        }
        out_.push_back('[');
        if (opts_.spread && depth <= kParallelDepth && a.size() >= parallel::kMinItems) {
          // Long lists near the top (the payloads of a run) are written
          // item by item on the workers, each with the separator before it,
          // then joined in order.
          std::vector<std::string> items(a.size());
          parallel::forEachIndex(a.size(), [&](size_t i) {
            Writer w(items[i], opts_);
            if (i > 0) items[i].push_back(',');
            w.newline(depth + 1);
            w.value(a[i], depth + 1);
          });
          size_t size = out_.size();
          for (const std::string& item : items) size += item.size();
          out_.reserve(size + 64);
          for (const std::string& item : items) out_.append(item);
        } else {
          bool first = true;
          for (const Value& item : a) {
            if (!first) out_.push_back(',');
            first = false;
            newline(depth + 1);
            value(item, depth + 1);
          }
        }
        newline(depth);
        out_.push_back(']');
        break;
      }
      case Kind::Object: {
        const Object& o = v.asObject();
        if (o.empty()) {
          out_.append("{}", 2);
          break;
        }
        out_.push_back('{');
        bool first = true;
        for (const auto& item : o) {
          if (!first) out_.push_back(',');
          first = false;
          newline(depth + 1);
          appendQuoted(out_, item.first, opts_.escapeHTML);
          if (opts_.indent > 0) {
            out_.append(": ", 2);
          } else {
            out_.push_back(':');
          }
          value(item.second, depth + 1);
        }
        newline(depth);
        out_.push_back('}');
        break;
      }
    }
  }

 private:
  void newline(int depth) {
    if (opts_.indent <= 0) return;
    out_.push_back('\n');
    out_.append(static_cast<size_t>(depth) * static_cast<size_t>(opts_.indent), ' ');
  }

  std::string& out_;
  const WriteOptions& opts_;
};

}  // namespace

void writeTo(std::string& out, const Value& v, const WriteOptions& opts) { writeTo(out, v, opts, 0); }

void writeTo(std::string& out, const Value& v, const WriteOptions& opts, int depth) {
  Writer w(out, opts);
  w.value(v, depth);
}

std::string write(const Value& v, const WriteOptions& opts) {
  std::string out;
  writeTo(out, v, opts);
  return out;
}

std::string quoteString(std::string_view s, bool escapeHTML) {
  std::string out;
  out.reserve(s.size() + 2);
  appendQuoted(out, s, escapeHTML);
  return out;
}

std::string formatDouble(double d) {
  std::string out;
  appendDouble(out, d);
  return out;
}

// ---- reading -------------------------------------------------------------------

namespace {

// How far the lexer may read on from the last value it handed over: the
// bytes of one token are held twice while it is read (its raw bytes and
// what they decode to, each in a buffer that grows by doubling), and past
// this it is shown the end of the text instead and the read fails as too
// large (`over`).
struct LexerRoom {
  const char* from = nullptr;
  size_t bytes = std::numeric_limits<size_t>::max();
  const char* end = nullptr;
  bool over = false;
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
    ++p;
    if (static_cast<size_t>(p - room->from) > room->bytes) {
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

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isNumberChar(char c) {
  return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// End of the JSON number starting at b: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
size_t numberEnd(const char* s, size_t b, size_t limit) {
  size_t i = b;
  if (i < limit && s[i] == '-') ++i;
  if (i < limit && s[i] == '0') {
    ++i;
  } else {
    while (i < limit && isDigit(s[i])) ++i;
  }
  if (i + 1 < limit && s[i] == '.' && isDigit(s[i + 1])) {
    i += 2;
    while (i < limit && isDigit(s[i])) ++i;
  }
  if (i < limit && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < limit && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < limit && isDigit(s[j])) {
      while (j < limit && isDigit(s[j])) ++j;
      i = j;
    }
  }
  return i;
}


// The heap block the allocator hands out for a request of n bytes (its
// header and alignment included).
constexpr size_t heapBlock(size_t n) { return n == 0 ? 0 : std::max<size_t>(32, (n + 8 + 15) & ~size_t(15)); }

// A text a value owns beyond the string's own bytes (short ones are held inside it).
constexpr size_t ownedText(size_t bytes) { return bytes > 15 ? heapBlock(bytes + 1) : 0; }

// What one read builds, in heap bytes: every value of the tree (the shared
// block of a text or container, the container's items, long texts and keys)
// and the reader's working space (copies of the text, the items of open
// containers). Both roads charge a text the same, so they refuse the same
// texts; past the limit the read stops with readTooLarge.
class ReadBudget {
 public:
  explicit ReadBudget(size_t limit) : left_(limit), limit_(limit) {}

  bool take(size_t bytes) {
    if (bytes > left_) {
      over_ = true;
      left_ = 0;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  bool over() const { return over_; }
  size_t left() const { return left_; }
  size_t limit() const { return limit_; }

  bool text(size_t bytes) { return take(heapBlock(16 + sizeof(std::string)) + ownedText(bytes)); }

 private:
  size_t left_;
  size_t limit_;
  bool over_ = false;
};

Error readTooLarge(size_t limit) {
  return Error::New("JSON too large to read: its values take more than " + std::to_string(limit >> 20) +
                    " MiB of memory");
}

// The items of the containers open while reading, one list per nesting
// level reused by every container at that level, and the budget they are
// charged to. A container that closes takes its items in a list of exactly
// their number, so a tree holds no spare room.
class OpenContainers {
 public:
  explicit OpenContainers(ReadBudget& budget) : budget_(budget) {}

  Array& items(size_t depth) { return level(depth).items; }
  std::vector<Object::Item>& members(size_t depth) { return level(depth).members; }

  // Room for one more item or member at the level; false past the budget.
  template <class T>
  bool room(std::vector<T>& list) {
    if (list.size() < list.capacity()) return true;
    const size_t grown = std::max<size_t>(8, list.capacity() * 2);
    if (!budget_.take(heapBlock(grown * sizeof(T)))) return false;
    list.reserve(grown);
    return true;
  }
  bool key(size_t bytes) { return budget_.take(ownedText(bytes)); }

  // The full reader's lexer reads each token into buffers it reuses, which
  // grow by doubling: the budget holds room for twice the longest.
  bool lexerHolds(size_t bytes) {
    if (bytes <= longest_) return true;
    const size_t more = heapBlock(2 * bytes) - heapBlock(2 * longest_);
    longest_ = bytes;
    return budget_.take(more);
  }

  // The closed containers of the level as values; false past the budget.
  bool closeArray(size_t depth, Value& out) {
    Array& open = items(depth);
    if (!budget_.take(heapBlock(16 + sizeof(Array)) + heapBlock(open.size() * sizeof(Value)))) return false;
    out = Value(Array(std::make_move_iterator(open.begin()), std::make_move_iterator(open.end())));
    open.clear();
    return true;
  }
  bool closeObject(size_t depth, bool ordered, Value& out) {
    std::vector<Object::Item>& open = members(depth);
    const size_t list = heapBlock(open.size() * sizeof(Object::Item));
    if (!budget_.take(heapBlock(16 + sizeof(Object)) + list)) return false;
    // Keys out of order are sorted with a list of the same size beside them.
    bool sorted = true;
    for (size_t i = 1; i < open.size() && sorted && !ordered; ++i) sorted = open[i - 1].first < open[i].first;
    if (!sorted && !budget_.take(list)) return false;
    std::vector<Object::Item> exact(std::make_move_iterator(open.begin()), std::make_move_iterator(open.end()));
    open.clear();
    out = Value(ordered ? Object::recordFromItems(std::move(exact)) : Object::fromItems(std::move(exact)));
    return true;
  }

  ReadBudget& budget() { return budget_; }

 private:
  struct Level {
    Array items;
    std::vector<Object::Item> members;
  };
  Level& level(size_t depth) {
    while (levels_.size() <= depth) levels_.emplace_back();
    return levels_[depth];
  }

  ReadBudget& budget_;
  std::deque<Level> levels_;  // a deque: a deeper level added keeps the lists above in place
  size_t longest_ = 0;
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
    if (!charged(lexerHolds() && open_.budget().text(s.size()))) return false;
    // A copy of its exact size: the lexer keeps its buffer for the next text.
    return put(Value(std::string(s)));
  }
  bool binary(nlohmann::json::binary_t&) { return false; }

  bool start_object(std::size_t) { return enter(true); }
  bool key(std::string& k) {
    if (!charged(lexerHolds() && open_.key(k.size()))) return false;
    keys_.back() = k;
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
    size_t offset = position > 0 ? position - 1 : 0;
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
  bool lexerHolds() { return open_.lexerHolds(2 * static_cast<size_t>(*cursor_ - room_.from)); }

  // A value handed over: the lexer's room starts again here.
  void mark() {
    room_.from = *cursor_;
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
      std::vector<Object::Item>& members = open_.members(depth);
      if (!charged(open_.room(members))) return false;
      members.emplace_back(std::move(keys_.back()), std::move(v));
    } else {
      Array& items = open_.items(depth);
      if (!charged(open_.room(items))) return false;
      items.push_back(std::move(v));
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
    e = numberEnd(base, b, e);
    lastNumberEnd_ = e;
    if (!charged(lexerHolds() && open_.budget().text(e - b))) return false;
    return put(Value::number(std::string(source_.substr(b, e - b))));
  }

  std::string_view text_;
  std::string_view source_;
  const char** cursor_;
  LexerRoom& room_;
  bool ordered_ = false;
  OpenContainers open_;
  std::vector<bool> isObject_;     // per open container
  std::vector<std::string> keys_;  // the key of the member being read, per open container
  Value root_;
  Error err_;
  bool repairable_ = false;
  size_t lastNumberEnd_ = 0;
};

// The length of the text once every byte that is not part of valid UTF-8
// is written as U+FFFD (three bytes).
size_t repairedSize(std::string_view sv) {
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  size_t size = 0, i = 0, n = sv.size();
  while (i < n) {
    const size_t len = s[i] < 0x80 ? 1 : utf8SequenceLength(s, i, n);
    size += len == 0 ? 3 : len;
    i += len == 0 ? 1 : len;
  }
  return size;
}

// The text with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string replaceInvalidUTF8(std::string_view sv) {
  std::string out;
  out.reserve(repairedSize(sv));
  const auto* s = reinterpret_cast<const unsigned char*>(sv.data());
  size_t i = 0, n = sv.size();
  while (i < n) {
    if (s[i] < 0x80) {
      out.push_back(static_cast<char>(s[i++]));
      continue;
    }
    size_t len = utf8SequenceLength(s, i, n);
    if (len == 0) {
      out.append("\xEF\xBF\xBD");
      ++i;
    } else {
      out.append(sv.data() + i, len);
      i += len;
    }
  }
  return out;
}

// The code unit of the escape \uXXXX at s[i], or -1.
int32_t unicodeEscapeAt(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int32_t v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = strutil::hexDigitValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// Writes every \u escape of a surrogate that is not half of a pair (a high
// one followed at once by an escaped low one) in the text as \ufffd, which
// has the same length: such strings read as U+FFFD.
void replaceLoneSurrogateEscapes(std::string& out) {
  size_t i = 0;
  while (i < out.size()) {
    if (out[i] != '\\') {
      ++i;
      continue;
    }
    int32_t unit = unicodeEscapeAt(out, i);
    if (unit < 0) {
      i += 2;  // any other escape, an escaped backslash included
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      int32_t next = unicodeEscapeAt(out, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 12;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) out.replace(i, 6, "\\ufffd");
    i += 6;
  }
}

// A reader of plainly well-formed JSON that builds the same tree as the
// full reader below at a fraction of its cost. It gives up on anything it
// does not read plainly (a syntax error, a byte-order mark, bytes that are
// not UTF-8, control characters or lone surrogate escapes in strings, a
// number beyond a double, nesting at the depth bound); the full reader then
// reads the text and says what is wrong. A text past the budget is refused
// here at once (budget().over()): the full reader would build the same.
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
    while (i_ < n_ && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
  }

  bool value(Value& out, int depth) {
    if (i_ >= n_) return false;
    switch (s_[i_]) {
      case '{':
        return object(out, depth);
      case '[':
        return array(out, depth);
      case '"': {
        std::string text;
        if (!readText(text) || !open_.budget().text(0)) return false;
        out = Value(std::move(text));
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

  bool digits() {
    size_t from = i_;
    while (i_ < n_ && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, kept as its text.
  bool number(Value& out) {
    size_t from = i_;
    if (s_[i_] == '-') ++i_;
    if (i_ >= n_) return false;
    if (s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (i_ < n_ && s_[i_] == '.') {
      ++i_;
      if (!digits()) return false;
    }
    if (i_ < n_ && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < n_ && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    if (!open_.budget().text(i_ - from)) return false;
    // A number a double cannot hold (1e400) keeps its text too.
    out = Value::number(std::string(reinterpret_cast<const char*>(s_ + from), i_ - from));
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

  // The next text into `out`, given room for its raw length at once (what
  // it reads to never passes that), so that it grows no spare room as it is
  // read; the room is charged first. False when it is not read plainly or
  // does not fit the budget (budget().over() then).
  bool readText(std::string& out) {
    size_t j = i_ + 1;
    while (j < n_ && s_[j] != '"') j += s_[j] == '\\' ? 2 : 1;
    const size_t raw = std::min(j, n_) - (i_ + 1);
    if (!open_.budget().take(ownedText(raw))) return false;
    if (raw > 15) out.reserve(raw);
    return string(out);
  }

  bool string(std::string& out) {
    ++i_;  // the opening quote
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
        size_t len = utf8SequenceLength(s_, i_, n_);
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
    Array& items = open_.items(static_cast<size_t>(depth));
    skipSpace();
    if (i_ < n_ && s_[i_] == ']') {
      ++i_;
    } else {
      for (;;) {
        if (!open_.room(items)) return false;
        items.emplace_back();
        if (!value(items.back(), depth + 1)) return false;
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
    std::vector<Object::Item>& items = open_.members(static_cast<size_t>(depth));
    skipSpace();
    if (i_ < n_ && s_[i_] == '}') {
      ++i_;
    } else {
      for (;;) {
        if (i_ >= n_ || s_[i_] != '"') return false;
        std::string key;
        if (!readText(key)) return false;
        skipSpace();
        if (i_ >= n_ || s_[i_] != ':') return false;
        ++i_;
        skipSpace();
        if (!open_.room(items)) return false;
        items.emplace_back(std::move(key), Value());
        if (!value(items.back().second, depth + 1)) return false;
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
    const size_t end = numberEnd(text.data(), i, n);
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

// The full reader: every text, its errors and their offsets.
Result<Value> parseFullOnce(std::string_view input, size_t* end, bool* repairable, bool ordered, ReadBudget& budget) {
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

// The first value by the fast road, else by the full reader, each within a
// budget of `limit` bytes of its own of which the read already holds `held`.
Result<Value> parseFirstOnce(std::string_view text, size_t* end, bool* repairable, bool ordered, bool fast,
                             size_t limit, size_t held) {
  if (fast) {
    Value v;
    size_t stop = 0;
    ReadBudget budget(limit);
    budget.take(held);
    if (FastReader(text, ordered, budget).read(v, stop)) {
      *end = stop;
      return v;
    }
    if (budget.over()) return readTooLarge(limit);
  }
  ReadBudget budget(limit);
  budget.take(held);
  return parseFullOnce(text, end, repairable, ordered, budget);
}

Result<Value> parsePrefixImpl(std::string_view text, size_t* end, bool ordered, bool fast, size_t limit) {
  size_t stop = 0;
  bool repairable = false;
  Result<Value> r = parseFirstOnce(text, &stop, &repairable, ordered, fast, limit, 0);
  if (!r.ok() && repairable) {
    // Texts with bytes that are not UTF-8, or with escapes of lone
    // surrogates, read as if those bytes or escapes were U+FFFD. The
    // mended copy is part of what the read holds.
    const size_t copy = heapBlock(repairedSize(text) + 1);
    if (copy > limit) return readTooLarge(limit);
    std::string fixed = replaceInvalidUTF8(text);
    replaceLoneSurrogateEscapes(fixed);
    bool again = false;
    size_t fixedStop = 0;
    Result<Value> r2 = parseFirstOnce(fixed, &fixedStop, &again, ordered, fast, limit, copy);
    if (!r2.ok()) return r2;
    // Map the end back onto the original text: count original bytes whose
    // replacement fits before fixedStop.
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0, j = 0, n = text.size();
    while (i < n && j < fixedStop) {
      if (s[i] < 0x80) {
        ++i;
        ++j;
        continue;
      }
      size_t len = utf8SequenceLength(s, i, n);
      if (len == 0) {
        ++i;
        j += 3;
      } else {
        i += len;
        j += len;
      }
    }
    if (end) *end = i;
    return r2;
  }
  if (r.ok() && end) *end = stop;
  return r;
}

Result<Value> parseWhole(std::string_view text, bool ordered, bool fast, size_t limit) {
  size_t end = 0;
  Result<Value> r = parsePrefixImpl(text, &end, ordered, fast, limit);
  if (!r.ok()) return r;
  for (size_t i = end; i < text.size(); ++i) {
    if (!isSpace(text[i])) {
      return Error::New("invalid JSON at offset " + std::to_string(i) +
                        ": unexpected trailing data after JSON value");
    }
  }
  return r;
}

}  // namespace

Result<Value> parsePrefix(std::string_view text, size_t* end) {
  return parsePrefixImpl(text, end, false, true, kMaxReadBytes);
}
Result<Value> parse(std::string_view text) { return parseWhole(text, false, true, kMaxReadBytes); }
Result<Value> parseOrdered(std::string_view text) { return parseWhole(text, true, true, kMaxReadBytes); }

namespace detail {
Result<Value> parseByFullReader(std::string_view text, bool ordered) {
  return parseWhole(text, ordered, false, kMaxReadBytes);
}
Result<Value> parseWithin(std::string_view text, bool ordered, size_t limit, bool fast) {
  return parseWhole(text, ordered, fast, limit);
}
}  // namespace detail

}  // namespace tv::json
