// The one JSON value type of the tool, with its reader and its writer.
//
// Numbers come in three kinds: exact number text (a literal read from JSON,
// written back byte for byte: 1.50 stays 1.50), doubles (from code or
// scripts, written in the shortest form that reads back the same) and 64-bit
// integers (from code).
//
// Objects are either free-form maps (written with keys in byte order) or
// records (written in the order their fields were declared).
//
// Containers have reference semantics, like the decoded trees they model:
// copying a Value that holds an object or a list shares it; `clone()` (and
// cloneInterfaceDeep) makes a deep copy.
//
// A tree holds millions of values, so a value is two words and a member of
// an object four: short texts and keys sit inside them. Their accessors
// (asString, numberText, a member's key) give views of those bytes, alive
// while the value is, unchanged and in place: a value moves when the list
// or object holding it changes (a member set, an item added), and a view
// of a short text then reads whatever took its place. Keep a std::string
// where the value may change, move or go first. The accessors are marked
// (TV_LIFETIMEBOUND) so that a compiler that knows the mark warns of a
// view kept past the value it came from.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/format.h"

// Marks a member function whose result refers into its object, so that a
// compiler that knows the mark (clang) warns of a result kept past it;
// nothing elsewhere.
#if defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::lifetimebound)
#define TV_LIFETIMEBOUND [[clang::lifetimebound]]
#endif
#endif
#ifndef TV_LIFETIMEBOUND
#define TV_LIFETIMEBOUND
#endif

namespace tv::json {

enum class Kind : uint8_t { Null, Bool, Int, Double, Number, String, Array, Object };

// The text of a String or Number value: a view of the bytes the value
// holds, alive while the value is and unchanged. It converts to
// std::string where one is needed (a copy).
class Text : public std::string_view {
 public:
  using std::string_view::string_view;
  constexpr Text() = default;
  constexpr Text(std::string_view s) : std::string_view(s) {}
  operator std::string() const { return std::string(data(), size()); }
  Text substr(size_t pos = 0, size_t n = npos) const { return Text(std::string_view::substr(pos, n)); }
};

inline std::string operator+(const std::string& a, Text b) { return std::string(a).append(b); }
inline std::string operator+(Text a, const std::string& b) { return std::string(a).append(b); }
inline std::string operator+(const char* a, Text b) { return std::string(a).append(b); }
inline std::string operator+(Text a, const char* b) { return std::string(a).append(b); }
// How test frameworks print a Text: as the text it is.
void PrintTo(const Text& t, std::ostream* os);

namespace detail {
struct TextBlock;
struct ArrayBlock;
struct ObjectBlock;
// The length byte of a key or value whose text is in a TextBlock.
inline constexpr uint8_t kTextInBlock = 0xff;
}  // namespace detail

class Value;
class Object;

// The key of an object's member: up to kInlineKey bytes inside it, longer
// keys in a block shared by its copies (keys repeat from object to object).
class Key {
 public:
  Key() = default;
  Key(std::string_view s) { set(s); }
  Key(const std::string& s) { set(s); }
  Key(const char* s) { set(textOf(s)); }
  Key(const Key& other);
  Key(Key&& other) noexcept;
  Key& operator=(const Key& other);
  Key& operator=(Key&& other) noexcept;
  ~Key() { release(); }

  // Keys of up to this many bytes are held inside the key.
  static constexpr size_t kInlineKey = 15;

  Text view() const TV_LIFETIMEBOUND;
  operator Text() const TV_LIFETIMEBOUND { return view(); }
  operator std::string() const { return std::string(view()); }
  std::string str() const { return std::string(view()); }

  bool empty() const { return length_ == 0; }

  // Keys compare by their bytes, with each other and with every form of
  // text. Each form has an overload of its own, so that no comparison
  // leans on a conversion (a key to its view, a text to a key) that the
  // same comparison with its operands reversed could lean on as well.
  friend bool operator==(const Key& a, const Key& b) { return a.view() == b.view(); }
  friend std::strong_ordering operator<=>(const Key& a, const Key& b) { return a.view() <=> b.view(); }
  friend bool operator==(const Key& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Key& a, std::string_view b) { return a.view() <=> b; }
  friend bool operator==(const Key& a, const std::string& b) { return a.view() == std::string_view(b); }
  friend std::strong_ordering operator<=>(const Key& a, const std::string& b) {
    return a.view() <=> std::string_view(b);
  }
  // A null pointer is the empty text, as for the constructor.
  friend bool operator==(const Key& a, const char* b) { return a.view() == textOf(b); }
  friend std::strong_ordering operator<=>(const Key& a, const char* b) { return a.view() <=> textOf(b); }

 private:
  static std::string_view textOf(const char* s) { return s ? std::string_view(s) : std::string_view(); }
  void set(std::string_view s);
  void release() noexcept;

  alignas(8) char raw_[kInlineKey] = {};
  uint8_t length_ = 0;  // the length of a key held inside, or detail::kTextInBlock
};
void PrintTo(const Key& k, std::ostream* os);
std::ostream& operator<<(std::ostream& os, const Key& k);
using Array = std::vector<Value>;

// An object: free-form (kept sorted by key bytes) or record (declared order).
class Object {
 public:
  using Item = std::pair<Key, Value>;
  using iterator = std::vector<Item>::iterator;
  using const_iterator = std::vector<Item>::const_iterator;

  Object() = default;
  static Object record();  // an empty record: keys keep insertion order
  bool isRecord() const { return record_; }

  size_t size() const;
  bool empty() const;

  // nullptr when the key is missing.
  Value* find(std::string_view key);
  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }

  // The value under key; a missing key is inserted as null first.
  Value& operator[](std::string_view key);
  // Replaces the value under key or inserts it (appended for records).
  void set(std::string_view key, Value v);
  // Removes the key; false when it was missing.
  bool erase(std::string_view key);

  // Free-form objects iterate in key byte order, records in declared order.
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  // Builds a free-form object from items in any order; for duplicate keys
  // the last one wins.
  static Object fromItems(std::vector<Item> items);
  // Builds a record keeping the items' order; a repeated key keeps its
  // first place and takes the last value.
  static Object recordFromItems(std::vector<Item> items);

 private:
  std::vector<Item> items_;
  bool record_ = false;
};

// Marker for exact number text.
struct NumberText {
  std::string text;
};

class Value {
 public:
  Value();                       // null
  Value(std::nullptr_t);         // null
  Value(bool b);
  Value(int v);
  Value(int64_t v);
  Value(uint64_t v);             // stored as Int when it fits, else as Double
  Value(double v);
  Value(NumberText n);           // exact number text, taken as is
  Value(const char* s);
  Value(const std::string& s);
  Value(std::string_view s);
  Value(const Key& k);           // a String of the key's text
  Value(Array a);
  Value(Object o);

  // Exact number text, taken as is.
  static Value number(std::string_view text);
  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }
  static Value record() { return Value(Object::record()); }

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isBool() const { return kind_ == Kind::Bool; }
  bool isString() const { return kind_ == Kind::String; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isObject() const { return kind_ == Kind::Object; }
  // Any of the three number kinds.
  bool isNumber() const { return kind_ == Kind::Int || kind_ == Kind::Double || kind_ == Kind::Number; }

  // Accessors. On a value of another kind the const ones return an empty
  // value (false, 0, "", an empty list or object) in every build, never
  // aborting: test the kind first where the difference matters. The
  // non-const asArray/asObject hand out the container to change, so on a
  // value of another kind they throw std::logic_error: a write into a
  // stand-in would be lost.
  bool asBool() const;
  int64_t asInt() const;                          // Int kind only
  double asDouble() const;                        // any number kind, converted
  Text numberText() const TV_LIFETIMEBOUND;       // Number kind only
  Text asString() const TV_LIFETIMEBOUND;
  Array& asArray() TV_LIFETIMEBOUND;
  const Array& asArray() const TV_LIFETIMEBOUND;
  Object& asObject() TV_LIFETIMEBOUND;
  const Object& asObject() const TV_LIFETIMEBOUND;

  // Convenience lookups on objects; nullptr when not an object or missing.
  const Value* get(std::string_view key) const TV_LIFETIMEBOUND;
  Value* get(std::string_view key) TV_LIFETIMEBOUND;

  // A deep copy: containers are copied, everything else is immutable.
  Value clone() const;

  // Structural equality (numbers compare by kind and value; exact text by text).
  bool operator==(const Value& other) const;

  // Texts of up to this many bytes are held inside the value; longer ones
  // in one block shared by the copies of a value.
  static constexpr size_t kInlineText = 14;

  Value(const Value& other);
  Value(Value&& other) noexcept;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

 private:
  void setText(std::string_view s);
  void copyFrom(const Value& other);
  void moveFrom(Value& other) noexcept;
  void release() noexcept;
  bool holdsText() const { return kind_ == Kind::String || kind_ == Kind::Number; }
  bool holdsBlock() const {
    return kind_ == Kind::Array || kind_ == Kind::Object || (holdsText() && length_ == detail::kTextInBlock);
  }

  template <class T>
  T load() const {
    T v;
    std::memcpy(&v, raw_, sizeof(T));
    return v;
  }
  template <class T>
  void store(T v) {
    std::memcpy(raw_, &v, sizeof(T));
  }
  void* block() const { return load<void*>(); }

  Text text() const;
  Array& items() const;
  Object& members() const;

  // Eight bytes of payload (a bool, an int64, a double or the block of a
  // container or a long text) or, for a short text, its bytes; then the
  // length of a short text and the kind.
  alignas(8) char raw_[kInlineText] = {};
  uint8_t length_ = 0;  // the length of a text held inside, or detail::kTextInBlock
  Kind kind_ = Kind::Null;
};

// Defined here, where Value is complete (an item's size depends on it).
inline size_t Object::size() const { return items_.size(); }
inline bool Object::empty() const { return items_.empty(); }

// ---- writing -----------------------------------------------------------------

struct WriteOptions {
  // 0: compact. Otherwise the number of blanks per nesting level.
  int indent = 0;
  // Escape < > & as \u003c \u003e \u0026 (the default everywhere but a few outputs).
  bool escapeHTML = true;
  // Write the items of long lists at the top two levels on worker threads
  // (the same text, sooner): for whole runs' payloads.
  bool spread = false;
};

std::string write(const Value& v, const WriteOptions& opts = {});
void writeTo(std::string& out, const Value& v, const WriteOptions& opts = {});
// The text of `v` where it stands at nesting level `depth` of a larger value
// (its lines indented for that level), appended to `out`.
void writeTo(std::string& out, const Value& v, const WriteOptions& opts, int depth);
// The same text handed to `sink` in pieces of about a megabyte as it is
// made (a long text escaped a slice at a time), so that no more than a
// piece of it is held: for outputs written to a file as they go.
void writeStreamed(const Value& v, const WriteOptions& opts, int depth,
                   const std::function<void(std::string_view)>& sink);
inline std::string writeCompact(const Value& v) { return write(v); }
inline std::string writeIndented(const Value& v) { return write(v, WriteOptions{2, true}); }
// writeIndented for large values: long lists near the top written on worker threads.
inline std::string writeIndentedSpread(const Value& v) { return write(v, WriteOptions{2, true, true}); }

// A JSON string literal (with quotes) for a text, escaped as the writer does.
std::string quoteString(std::string_view s, bool escapeHTML = true);
// The shortest text of a double as the writer prints it (ECMAScript form).
std::string formatDouble(double d);

// ---- reading -----------------------------------------------------------------

// Nesting deeper than this is refused with an error instead of risking the stack.
inline constexpr int kMaxDepth = 1000;

// JSON's white space between tokens: blank, tab, newline, carriage return.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The most memory the values read from one JSON text may take, the
// reader's working space included (a value of the tree is two words
// besides a long text's bytes: tiny values take up to twenty times their
// text, ordinary objects two to two and a half). Every
// read of every JSON text the tool is given is held to it, so that one
// input, with its text and what the tool makes of the tree, stays within
// 512 MB; past it the read fails with "JSON too large to read: its values
// take more than 192 MiB of memory". Inputs whose bytes are capped (64 MiB
// files, 256 MiB answers) keep those caps too.
inline constexpr size_t kMaxReadBytes = size_t(192) << 20;

// Reads exactly one JSON value; white space may follow, anything else fails.
// Every number is kept as exact number text; duplicate keys: the last wins.
Result<Value> parse(std::string_view text);

// The same, but every object comes back as a record keeping the text's key
// order (a repeated key keeps its first place and takes the last value), so
// writing it again keeps that order.
Result<Value> parseOrdered(std::string_view text);

namespace detail {
// parse (or parseOrdered) by the full reader alone, without the fast road
// that reads plainly well-formed text: tests and the fuzz target hold the
// two to the same answers.
Result<Value> parseByFullReader(std::string_view text, bool ordered);
// parse (or parseOrdered) within a budget of `limit` bytes instead of
// kMaxReadBytes, by both roads or (fast false) by the full reader alone.
Result<Value> parseWithin(std::string_view text, bool ordered, size_t limit, bool fast = true);
}  // namespace detail

// Reads the first JSON value of the text and stops there; `end` (when given)
// receives the offset just past the value. What follows is not examined.
Result<Value> parsePrefix(std::string_view text, size_t* end);

}  // namespace tv::json

namespace tv {

// Keys and values as arguments of the formatting verbs: a key prints as its
// text, a value as json_format.cpp prints it.
template <>
struct FmtArgOf<json::Key> {
  static FmtArg make(const json::Key& k) { return FmtArg(std::string_view(k.view())); }
};
template <>
struct FmtArgOf<json::Value> {
  static FmtArg make(const json::Value& v);
};

}  // namespace tv
