// The JSON value type: objects (free-form and records) and values. The
// writer is in json_write.cpp, the readers in json_read*.cpp.
#include "base/json/json.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>

namespace tv::json {

namespace {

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
    items_.emplace_back(Key(key), Value());
    return items_.back().second;
  }
  auto it = std::lower_bound(items_.begin(), items_.end(), key,
                             [](const Item& item, std::string_view k) { return std::string_view(item.first) < k; });
  if (it != items_.end() && it->first == key) return it->second;
  it = items_.emplace(it, Key(key), Value());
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

namespace detail {

// The blocks of long texts and containers carry their own count of the
// values that share them: copies of a value share its block across threads.
struct TextBlock {
  std::atomic<uint32_t> refs{1};
  uint32_t size = 0;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }

  // A key or a value holds its text in `raw`: up to `room` bytes there
  // (their number in `length`), a longer text in a block of its own whose
  // address is there (`length` kTextInBlock), shared by the holder's copies.
  static void put(char* raw, size_t room, uint8_t& length, std::string_view s);
  static Text at(const char* raw, uint8_t length);
  // The holder was copied byte for byte: one more sharer of its block.
  static void share(const char* raw, uint8_t length);
  // The holder lets go of its text: the last sharer frees the block.
  static void drop(const char* raw, uint8_t length) noexcept;

 private:
  static TextBlock* in(const char* raw) {
    TextBlock* block;
    std::memcpy(&block, raw, sizeof(block));
    return block;
  }
};
struct ArrayBlock {
  std::atomic<uint32_t> refs{1};
  Array items;
};
struct ObjectBlock {
  std::atomic<uint32_t> refs{1};
  Object members;
};

}  // namespace detail

using detail::ArrayBlock;
using detail::ObjectBlock;
using detail::kTextInBlock;
using detail::TextBlock;

// Trees hold millions of values and their vectors grow by moving them: a
// value stays at two words, a short text inside it.
static_assert(sizeof(Value) == 16);
static_assert(sizeof(TextBlock) == 8);

namespace {

template <class Block>
void acquire(void* p) {
  static_cast<Block*>(p)->refs.fetch_add(1, std::memory_order_relaxed);
}

template <class Block>
bool dropLast(void* p) {
  return static_cast<Block*>(p)->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

}  // namespace

void TextBlock::put(char* raw, size_t room, uint8_t& length, std::string_view s) {
  if (s.size() <= room) {
    if (!s.empty()) std::memcpy(raw, s.data(), s.size());
    length = static_cast<uint8_t>(s.size());
    return;
  }
  if (s.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("JSON text longer than 4 GiB");
  auto* block = new (::operator new(sizeof(TextBlock) + s.size())) TextBlock;
  block->size = static_cast<uint32_t>(s.size());
  std::memcpy(block->bytes(), s.data(), s.size());
  std::memcpy(raw, &block, sizeof(block));
  length = kTextInBlock;
}

Text TextBlock::at(const char* raw, uint8_t length) {
  if (length != kTextInBlock) return Text(std::string_view(raw, length));
  TextBlock* block = in(raw);
  return Text(std::string_view(block->bytes(), block->size));
}

void TextBlock::share(const char* raw, uint8_t length) {
  if (length == kTextInBlock) acquire<TextBlock>(in(raw));
}

void TextBlock::drop(const char* raw, uint8_t length) noexcept {
  if (length != kTextInBlock) return;
  TextBlock* block = in(raw);
  if (!dropLast<TextBlock>(block)) return;
  block->~TextBlock();
  ::operator delete(block);
}

void PrintTo(const Text& t, std::ostream* os) { *os << '"' << std::string_view(t) << '"'; }
void PrintTo(const Key& k, std::ostream* os) { *os << '"' << std::string_view(k.view()) << '"'; }
std::ostream& operator<<(std::ostream& os, const Key& k) { return os << std::string_view(k.view()); }

// ---- Key -----------------------------------------------------------------------

static_assert(sizeof(Key) == 16);

void Key::set(std::string_view s) { TextBlock::put(raw_, kInlineKey, length_, s); }

Text Key::view() const { return TextBlock::at(raw_, length_); }

void Key::release() noexcept {
  TextBlock::drop(raw_, length_);
  length_ = 0;
}

Key::Key(const Key& other) {
  std::memcpy(raw_, other.raw_, sizeof(raw_));
  length_ = other.length_;
  TextBlock::share(raw_, length_);
}

Key::Key(Key&& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof(raw_));
  length_ = other.length_;
  other.length_ = 0;
}

Key& Key::operator=(const Key& other) {
  if (this != &other) {
    Key copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(raw_, other.raw_, sizeof(raw_));
    length_ = other.length_;
    other.length_ = 0;
  }
  return *this;
}

Value::Value() {}
Value::Value(std::nullptr_t) {}
Value::Value(bool b) : kind_(Kind::Bool) { store(b); }
Value::Value(int v) : kind_(Kind::Int) { store(int64_t(v)); }
Value::Value(int64_t v) : kind_(Kind::Int) { store(v); }
Value::Value(uint64_t v) {
  if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    kind_ = Kind::Int;
    store(static_cast<int64_t>(v));
  } else {
    kind_ = Kind::Double;
    store(static_cast<double>(v));
  }
}
Value::Value(double v) : kind_(Kind::Double) { store(v); }
Value::Value(NumberText n) : kind_(Kind::Number) { setText(n.text); }
Value Value::number(std::string_view text) {
  Value v;
  v.kind_ = Kind::Number;
  v.setText(text);
  return v;
}
Value::Value(const char* s) : kind_(Kind::String) { setText(s ? std::string_view(s) : std::string_view()); }
Value::Value(const std::string& s) : kind_(Kind::String) { setText(s); }
Value::Value(std::string_view s) : kind_(Kind::String) { setText(s); }
Value::Value(const Key& k) : kind_(Kind::String) { setText(k.view()); }
Value::Value(Array a) : kind_(Kind::Array) {
  auto* block = new ArrayBlock;
  block->items = std::move(a);
  store<void*>(block);
}
Value::Value(Object o) : kind_(Kind::Object) {
  auto* block = new ObjectBlock;
  block->members = std::move(o);
  store<void*>(block);
}

// The kind is set; the text goes inside the value or into a block of its own.
void Value::setText(std::string_view s) { TextBlock::put(raw_, kInlineText, length_, s); }

Text Value::text() const { return TextBlock::at(raw_, length_); }
Array& Value::items() const { return static_cast<ArrayBlock*>(block())->items; }
Object& Value::members() const { return static_cast<ObjectBlock*>(block())->members; }

Value::Value(const Value& other) { copyFrom(other); }
Value::Value(Value&& other) noexcept { moveFrom(other); }
Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The other value may live inside this one (an item of its list).
    Value copy(other);
    release();
    moveFrom(copy);
  }
  return *this;
}
Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    // The other value may live inside this one: keep it before letting go.
    Value kept;
    kept.moveFrom(other);
    release();
    moveFrom(kept);
  }
  return *this;
}
Value::~Value() { release(); }

void Value::copyFrom(const Value& other) {
  std::memcpy(raw_, other.raw_, sizeof(raw_));
  length_ = other.length_;
  kind_ = other.kind_;
  if (!holdsBlock()) return;
  switch (kind_) {
    case Kind::Array:
      acquire<ArrayBlock>(block());
      break;
    case Kind::Object:
      acquire<ObjectBlock>(block());
      break;
    default:
      TextBlock::share(raw_, length_);
      break;
  }
}

// Leaves `other` null: the block, if any, changes hands.
void Value::moveFrom(Value& other) noexcept {
  std::memcpy(raw_, other.raw_, sizeof(raw_));
  length_ = other.length_;
  kind_ = other.kind_;
  std::memset(other.raw_, 0, sizeof(other.raw_));
  other.length_ = 0;
  other.kind_ = Kind::Null;
}

// Lets go of the block, if any; the value is null after it.
void Value::release() noexcept {
  if (holdsBlock()) {
    void* p = block();
    switch (kind_) {
      case Kind::Array:
        if (dropLast<ArrayBlock>(p)) delete static_cast<ArrayBlock*>(p);
        break;
      case Kind::Object:
        if (dropLast<ObjectBlock>(p)) delete static_cast<ObjectBlock*>(p);
        break;
      default:
        TextBlock::drop(raw_, length_);
        break;
    }
  }
  std::memset(raw_, 0, sizeof(raw_));
  length_ = 0;
  kind_ = Kind::Null;
}

bool Value::asBool() const {
  return kind_ == Kind::Bool && load<bool>();
}

int64_t Value::asInt() const {
  return kind_ == Kind::Int ? load<int64_t>() : 0;
}

double Value::asDouble() const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<double>(load<int64_t>());
    case Kind::Double:
      return load<double>();
    case Kind::Number: {
      const Text t = text();
      double d = 0;
      auto res = std::from_chars(t.data(), t.data() + t.size(), d);
      if (res.ec == std::errc::result_out_of_range) {
        // Beyond the double range: strtod gives the infinity or zero.
        return std::strtod(std::string(t).c_str(), nullptr);
      }
      return d;
    }
    default:
      return 0;
  }
}

Text Value::numberText() const {
  return kind_ == Kind::Number ? text() : Text();
}

Text Value::asString() const {
  return kind_ == Kind::String ? text() : Text();
}

Array& Value::asArray() {
  if (kind_ != Kind::Array) throw std::logic_error("JSON value is not a list: its items cannot be changed");
  return items();
}

const Array& Value::asArray() const {
  return kind_ == Kind::Array ? items() : kEmptyArray;
}

Object& Value::asObject() {
  if (kind_ != Kind::Object) throw std::logic_error("JSON value is not an object: its members cannot be changed");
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
      return load<bool>() == other.load<bool>();
    case Kind::Int:
      return load<int64_t>() == other.load<int64_t>();
    case Kind::Double:
      return load<double>() == other.load<double>();
    case Kind::Number:
    case Kind::String:
      return text() == other.text();
    case Kind::Array:
      return block() == other.block() || items() == other.items();
    case Kind::Object: {
      if (block() == other.block()) return true;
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

}  // namespace tv::json
