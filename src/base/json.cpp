// The JSON value type: objects (free-form and records) and values. The
// writer is in json_write.cpp, the readers in json_read*.cpp.
#include "base/json.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace tv::json {

namespace {

// The const accessors return references, so for a value of another kind they need an object that
// outlives the call; these three are shared by such calls and never change.
const std::string kEmptyString;
const Array kEmptyArray;
const Object kEmptyObject;

// Must order keys as the lower_bound searches in Object do, by bytes, or keys sorted with it could
// not be found.
bool keyLess(const Object::Item& a, const Object::Item& b) { return a.first < b.first; }

}  // namespace

// ---- Object --------------------------------------------------------------------

Object Object::record() {
  Object o;
  o.record_ = true;
  return o;
}

// The cast only takes back the const added for the call: this object is not const here.
Value* Object::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Object*>(this)->find(key));
}

// A record is scanned from the front, as its items stand in insertion order; a free-form object is
// searched by halves, which holds only while items_ is strictly ascending by key.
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

// Inserting may move the items, so a reference or pointer got earlier from this object must not be
// used after a new key is added.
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
  // lower_bound stopped at the first key not below this one, so inserting there keeps the order:
  // "b" goes between "a" and "c".
  it = items_.emplace(it, std::string(key), Value());
  return it->second;
}

// The value is taken by copy or move before the lookup, so it may come from an item of this same
// object even if the insertion then moves the items.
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

// Sorts only when a neighbouring pair is out of order or equal. The sort is stable, so among equal
// keys the last one given stays last and wins.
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
      // Given b, a=1, a=2, the sorted run is a=1, a=2, b: a=1 is skipped, a=2 goes to place 0 and
      // b to place 1, and two items remain.
      if (i + 1 < items.size() && items[i + 1].first == items[i].first) continue;
      // An item already in its place is left alone, as moving a string onto itself may lose its
      // text.
      if (out != i) items[out] = std::move(items[i]);
      ++out;
    }
    items.resize(out);
  }
  o.items_ = std::move(items);
  return o;
}

// Given a=1, b=2, a=3 the result is a=3, b=2. Repeats are first marked in `dropped` and then
// squeezed out in one pass, so indexes stay valid while merging.
Object Object::recordFromItems(std::vector<Item> items) {
  Object o = record();
  // The place each item goes to: its own, or that of the first item with
  // its key, which then takes its value.
  std::vector<bool> dropped;
  auto merge = [&](size_t first, size_t later) {
    // Sized at the first repeat only: an empty `dropped` means all keys differ, and the squeezing
    // below is skipped.
    if (dropped.empty()) dropped.resize(items.size());
    items[first].second = std::move(items[later].second);
    dropped[later] = true;
  };
  // Up to 16 items take at most 120 key comparisons and no index list; longer lists sort indexes,
  // so the items themselves keep their order.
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
    // Stability keeps the indexes of equal keys ascending, so the head of each run is the key's
    // first place, and merging the rest in turn leaves the last value there.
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
// value stays at five words, a short text inside it.
static_assert(sizeof(Value) == 40);

Value::Value() {}
Value::Value(std::nullptr_t) {}
Value::Value(bool b) : kind_(Kind::Bool), b_(b) {}
Value::Value(int v) : kind_(Kind::Int), i_(v) {}
Value::Value(int64_t v) : kind_(Kind::Int), i_(v) {}
// 9223372036854775807 still fits and stays an Int; one more becomes a Double, which may round
// large values.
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
Value::Value(NumberText n) : kind_(Kind::Number) { takeText(std::move(n.text)); }
Value::Value(const char* s) : kind_(Kind::String) { takeText(std::string(s ? s : "")); }
Value::Value(std::string s) : kind_(Kind::String) { takeText(std::move(s)); }
Value::Value(std::string_view s) : kind_(Kind::String) { takeText(std::string(s)); }
// The shared_ptr<void> remembers how to destroy the Array it was made from, so release() needs no
// cast by kind.
Value::Value(Array a) : kind_(Kind::Array), shared_(true) {
  new (&p_) std::shared_ptr<void>(std::make_shared<Array>(std::move(a)));
}
Value::Value(Object o) : kind_(Kind::Object), shared_(true) {
  new (&p_) std::shared_ptr<void>(std::make_shared<Object>(std::move(o)));
}

// Builds the text in raw union storage, so no other member may be alive. shared_ records which of
// p_ and s_ was built, and release() relies on it.
void Value::takeText(std::string&& s) {
  if (s.size() > kSharedText) {
    new (&p_) std::shared_ptr<void>(std::make_shared<std::string>(std::move(s)));
    shared_ = true;
  } else {
    new (&s_) std::string(std::move(s));
  }
}

Value::Value(const Value& other) { copyFrom(other); }
Value::Value(Value&& other) noexcept { moveFrom(other); }
// The copy is complete before anything is released, so if copying a text throws, this value is
// unchanged.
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

// Call only on a value with no alive p_ or s_, new or just released: the member is built over
// whatever is there. Containers are shared, not copied, so a change through one copy shows in the
// others.
void Value::copyFrom(const Value& other) {
  kind_ = other.kind_;
  shared_ = other.shared_;
  // Tested before holdsText(), since a long text is of a text kind too but lives behind p_.
  if (other.shared_) {
    new (&p_) std::shared_ptr<void>(other.p_);
  } else if (other.holdsText()) {
    new (&s_) std::string(other.s_);
  } else {
    copyScalar(other);
  }
}

// Goes by this value's own kind_, which the caller must have set already. Null falls to the
// default and copies i_.
void Value::copyScalar(const Value& other) {
  switch (kind_) {
    case Kind::Bool:
      b_ = other.b_;
      break;
    case Kind::Double:
      d_ = other.d_;
      break;
    default:
      i_ = other.i_;
      break;
  }
}

// Leaves `other` null.
void Value::moveFrom(Value& other) noexcept {
  kind_ = other.kind_;
  shared_ = other.shared_;
  if (other.shared_) {
    new (&p_) std::shared_ptr<void>(std::move(other.p_));
  } else if (other.holdsText()) {
    new (&s_) std::string(std::move(other.s_));
  } else {
    copyScalar(other);
  }
  // A moved-from string or pointer is still an alive object, so it is ended here as well.
  other.release();
}

// Ends the alive member; the value is null after it.
void Value::release() noexcept {
  if (shared_) {
    p_.~shared_ptr<void>();
  } else if (holdsText()) {
    s_.~basic_string();
  }
  // With shared_ cleared and the kind null, a second release() ends nothing twice.
  kind_ = Kind::Null;
  shared_ = false;
  i_ = 0;
}

bool Value::asBool() const {
  return kind_ == Kind::Bool && b_;
}

// Doubles and exact number text give 0 here; asDouble() converts them.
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
      // Reads the same in every locale. Text that does not start with a number leaves d at 0.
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

// On another kind the caller gets a list kept per thread and emptied at each such call; what is
// written to it does not reach this value.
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
    // A new Object, so that a record flag assigned by an earlier caller is gone along with its
    // members.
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

// Recurses once per nesting level. Scalars and texts go through the plain copy, so a long text
// stays shared with the original.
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
      // The copied members still share their nested containers with the original until each is
      // replaced here.
      for (auto& item : copy) item.second = item.second.clone();
      return Value(std::move(copy));
    }
    default:
      return *this;
  }
}

// Kinds must match first: Int 1 differs from Double 1.0, and the number texts 1.50 and 1.5 differ.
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
      // Two values sharing one list are equal without a look at the items, even where an item such
      // as a NaN is unequal to itself.
      return p_ == other.p_ || items() == other.items();
    case Kind::Object: {
      if (p_ == other.p_) return true;
      // Keys are unique within an object, so equal sizes and every key found mean the same set of
      // keys. Order and the record flag do not count.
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
