// Decoding stored JSON texts into objects and the tree operations over them:
// merging, deep copies, conversions and dotted-path access.
#include "base/json/json_tree.h"

#include <charconv>
#include <cmath>

#include "base/digest.h"
#include "base/json/json_helpers.h"
#include "base/json/json_read.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::json {

// The value is read as a prefix first and the rest of the text checked afterwards, so an input
// with both faults reports the first one: "[1] x" fails as not being an object, not as trailing
// data.
Result<std::optional<Object>> decodeAttachedJSONMap(std::string_view data) {
  size_t end = 0;
  Result<Value> r = parsePrefix(data, &end);
  if (!r.ok()) return r.error();
  Value& v = r.value();
  if (!v.isNull() && !v.isObject()) {
    return kindMismatchError(v, "an object");
  }
  for (size_t i = end; i < data.size(); ++i) {
    if (!isSpace(data[i])) return Error::New("unexpected trailing data after JSON value");
  }
  if (v.isNull()) return std::optional<Object>();
  // The object is moved out of the parse result, which nobody reads after this.
  return std::optional<Object>(std::move(v.asObject()));
}

ParsedText::Kept::Kept(std::string_view text, Value v) : size(text.size()), digest(sha256Hex(text)), value(std::move(v)) {}

// The sizes are compared first, so a text of another length is turned away without being hashed.
bool ParsedText::Kept::isValueOf(std::string_view text) const {
  return text.size() == size && sha256Hex(text) == digest;
}

// A const call may replace the kept value, so the returned pointer can dangle once this holder is
// asked for another text, takes a written one or is dropped, unless a copy of the holder still
// shares the old value. A text that fails to parse leaves the kept value as it was.
const Value* ParsedText::value(std::string_view text) const {
  if (kept_ == nullptr || !kept_->isValueOf(text)) {
    Result<Value> parsed = parse(text);
    if (!parsed.ok()) return nullptr;
    kept_ = std::make_shared<const Kept>(text, std::move(*parsed));
  }
  return &kept_->value;
}

// The decoder runs here for its error message: the text 5 parses and is kept as a number, and
// decoding it again yields the kind mismatch that the caller gets. Texts holding an object or null
// skip that second parse.
Result<const Object*> ParsedText::attachedMap(std::string_view text) const {
  const Value* v = value(text);
  if (v == nullptr || (!v->isNull() && !v->isObject())) {
    Result<std::optional<Object>> decoded = decodeAttachedJSONMap(text);
    if (!decoded.ok()) return decoded.error();
  }
  if (v == nullptr || v->isNull()) return static_cast<const Object*>(nullptr);
  return &v->asObject();
}

namespace {

// JSON's number syntax: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJSONNumberText(std::string_view s) {
  bool whole = false;
  return internal::numberEnd(s, 0, &whole) == s.size() && whole;
}

// The value the writer's text of `v` reads back as, made from `v` itself:
// records become free-form objects, integers and doubles exact number texts
// as the writer prints them. False when that cannot be told without reading
// the text (texts that are not UTF-8, number texts outside JSON's syntax,
// nesting near the reader's bound).
bool readBack(const Value& v, int depth, Value& out) {
  // Stops at half the reader's nesting bound, well before the depth at which reading the text
  // could fail; the caller then keeps nothing and the text gets parsed.
  if (depth >= kMaxDepth / 2) return false;
  switch (v.kind()) {
    case Kind::Null:
    case Kind::Bool:
      out = v;
      return true;
    case Kind::Int:
    case Kind::Double: {
      std::string text = write(v);
      // A number the writer prints as null reads back as null, so it becomes a null here and not a
      // number whose text is "null".
      out = text == "null" ? Value() : Value::number(std::move(text));
      return true;
    }
    case Kind::Number:
      if (!isJSONNumberText(v.numberText())) return false;
      out = v;
      return true;
    case Kind::String:
      if (!unicode::isValidUtf8(v.asString())) return false;
      out = v;
      return true;
    case Kind::Array: {
      Array items;
      items.reserve(v.asArray().size());
      for (const Value& item : v.asArray()) {
        // The new slot is filled in place. A failure anywhere below ends the whole walk, and out
        // stays unset at this level because it is assigned after the last item.
        if (!readBack(item, depth + 1, items.emplace_back())) return false;
      }
      out = Value(std::move(items));
      return true;
    }
    case Kind::Object: {
      const Object& o = v.asObject();
      std::vector<Object::Item> items;
      items.reserve(o.size());
      for (const auto& [key, item] : o) {
        if (!unicode::isValidUtf8(key)) return false;
        items.emplace_back(key, Value());
        if (!readBack(item, depth + 1, items.back().second)) return false;
      }
      out = Value(Object::fromItems(std::move(items)));
      return true;
    }
  }
  return false;
}

}  // namespace

// The text must be exactly what the writer made of this value: nothing here compares the two, and
// a mismatch would hand later readers of that text the wrong tree.
void ParsedText::keepWritten(std::string_view text, const Value& value) {
  Value read;
  if (!readBack(value, 0, read)) {
    // The value kept for an earlier text goes too, so its tree is not held on to for nothing.
    kept_.reset();
    return;
  }
  kept_ = std::make_shared<const Kept>(text, std::move(read));
}

Result<Object> attachedCardJSONMap(const std::optional<std::string>& text, std::string_view label) {
  // A blank text is not a JSON value and would fail to decode, so it is answered before the
  // decoder sees it.
  if (!text || unicode::trimSpace(*text).empty()) return Object();
  Result<std::optional<Object>> r = decodeAttachedJSONMap(*text);
  if (!r.ok()) {
    return Error::Wrap("decode " + std::string(label) + ": " + r.error().message(), r.error());
  }
  // The literal null: editors go on to store keys, so it reads as empty.
  if (!r.value()) return Object();
  return std::move(*r.value());
}

// Merging {"a":{"y":3}} into {"a":{"x":1,"y":2}} gives {"a":{"x":1,"y":3}}. Where the destination
// has no object under the key, it takes the source's value with its containers shared, so a later
// edit below that key shows in the source as well; clone first where the source must stay as it
// is.
void deepMergeMap(Object& destination, const Object& source) {
  for (const auto& [key, value] : source) {
    if (value.isObject()) {
      Value* target = destination.find(key);
      if (target != nullptr && target->isObject()) {
        deepMergeMap(target->asObject(), value.asObject());
        continue;
      }
    }
    destination.set(key, value);
  }
}

Value cloneInterfaceDeep(const Value& v) { return v.clone(); }

Object cloneInterfaceMapDeep(const Object* obj) {
  if (obj == nullptr) return Object();
  Object copy = *obj;
  // The copied members still share their lists and objects with the original, so each one is
  // cloned in turn.
  for (auto& item : copy) item.second = item.second.clone();
  return copy;
}

std::optional<int64_t> intFromInterface(const Value& v) {
  switch (v.kind()) {
    case Kind::Int:
      return v.asInt();
    case Kind::Double: {
      double d = v.asDouble();
      // [-2^63, 2^63): the doubles without fraction that fit.
      if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) {
        return std::nullopt;
      }
      // The cast is defined because the range was checked first. The upper bound is exclusive
      // since 2^63 is itself a double while the largest int64 is not.
      return static_cast<int64_t>(d);
    }
    case Kind::Number: {
      const std::string& t = v.numberText();
      int64_t n = 0;
      // Reading stops at the first character that is not a digit, so 2.0 leaves the pointer at the
      // point and is refused by the end check; a value past 64 bits sets the error code.
      auto res = std::from_chars(t.data(), t.data() + t.size(), n, 10);
      if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
      return n;
    }
    default:
      return std::nullopt;
  }
}

namespace {

// The whole number of an exact JSON number text: its digits without the
// point, shifted by the exponent; a digit other than 0 after the point of
// the shifted value is a fraction.
std::optional<int64_t> wholeNumberText(std::string_view t) {
  // Traced: 1.2e1 gives digits "12", one digit after the point and exponent 1, so shift 0 and 12.
  // 120e-1 gives "120" and shift -1; dropping one zero leaves "12". 1.5 gives "15" and shift -1
  // with no zero to drop, so it has a fraction.
  size_t i = 0;
  const bool negative = i < t.size() && t[i] == '-';
  if (negative) ++i;
  std::string digits;
  int64_t pointShift = 0;  // digits after the point
  bool any = false;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, any = true) digits += t[i];
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, any = true) {
      digits += t[i];
      ++pointShift;
    }
  }
  if (!any) return std::nullopt;
  int64_t exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) minus = t[i++] == '-';
    // An exponent mark needs something after it, so "1e" and "1e+" are refused.
    if (i >= t.size()) return std::nullopt;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      // Past a million the value is 0, out of range, or has a fraction.
      if (exponent < 1000000) exponent = exponent * 10 + (t[i] - '0');
    }
    if (minus) exponent = -exponent;
  }
  if (i != t.size()) return std::nullopt;
  const size_t first = digits.find_first_not_of('0');
  // Zero is settled before the shift is looked at, so 0e999 and -0.00 both give 0.
  if (first == std::string::npos) return int64_t(0);
  // Leading zeros go so that the length counts significant digits: 0.05e2 has digits "005" and
  // shift 0, and becomes "5".
  digits.erase(0, first);
  int64_t shift = exponent - pointShift;
  while (shift < 0 && !digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++shift;
  }
  if (shift < 0) return std::nullopt;
  // The largest int64 has 19 digits. Testing the length before the zeros are appended also keeps
  // 1e1000000 from building a million-character string; 19-digit values that are still too large
  // fail in the conversion below.
  if (static_cast<int64_t>(digits.size()) + shift > 19) return std::nullopt;
  digits.append(static_cast<size_t>(shift), '0');
  // The sign goes on before the conversion because -9223372036854775808 fits while the same digits
  // without a sign do not.
  if (negative) digits.insert(0, 1, '-');
  int64_t n = 0;
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n, 10);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<int64_t> wholeNumberFromInterface(const Value& v) {
  // Exact texts are worked out digit by digit and not through a double, so 9007199254740993.0
  // keeps its last digit.
  if (v.kind() == Kind::Number) return wholeNumberText(v.numberText());
  return intFromInterface(v);
}

std::vector<std::string> stringSliceFromInterface(const Value& v) {
  std::vector<std::string> out;
  if (!v.isArray()) return out;
  for (const Value& item : v.asArray()) {
    if (!item.isString()) continue;
    // Texts are compared after trimming, so ["a", " a ", ""] gives one "a". Each text is checked
    // against those kept so far, which suits short lists.
    std::string_view t = unicode::trimSpace(item.asString());
    if (t.empty()) continue;
    bool seen = false;
    for (const auto& kept : out) {
      if (kept == t) {
        seen = true;
        break;
      }
    }
    if (!seen) out.emplace_back(t);
  }
  return out;
}

// Not the inverse of stringSliceFromInterface: repeated texts and outer white space stay.
Value stringSliceToInterface(const std::vector<std::string>& texts) {
  Array list;
  for (const auto& t : texts) {
    if (!unicode::trimSpace(t).empty()) list.emplace_back(t);
  }
  return Value(std::move(list));
}

bool equalJSONValues(const Value& a, const Value& b) {
  // Numbers come before the kind check because equal ones may be of different kinds. Two integers
  // compare as integers, since large ones would lose digits as doubles.
  if (a.isNumber() && b.isNumber()) {
    if (a.kind() == Kind::Int && b.kind() == Kind::Int) return a.asInt() == b.asInt();
    return a.asDouble() == b.asDouble();
  }
  if (a.kind() != b.kind()) return false;
  if (a.isArray()) {
    const Array& x = a.asArray();
    const Array& y = b.asArray();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!equalJSONValues(x[i], y[i])) return false;
    }
    return true;
  }
  if (a.isObject()) {
    const Object& x = a.asObject();
    const Object& y = b.asObject();
    // With equal sizes, finding each key of one object in the other is enough; no second pass is
    // needed for extra keys.
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      const Value* other = y.find(key);
      if (other == nullptr || !equalJSONValues(value, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// The result shares its containers with the tree, so editing an object obtained here edits the
// tree; setDefaultNestedValue relies on that.
std::optional<Value> getNestedValue(const Object& tree, std::string_view path) {
  const std::vector<std::string> keys = strutil::splitAll(path, '.');
  const Object* current = &tree;
  for (size_t i = 0; i < keys.size(); ++i) {
    const Value* v = current->find(keys[i]);
    if (v == nullptr) return std::nullopt;
    if (i + 1 == keys.size()) {
      if (v->isNull()) return std::nullopt;
      return *v;
    }
    if (!v->isObject()) return std::nullopt;
    current = &v->asObject();
  }
  return std::nullopt;
}

Object& objectAt(Object& parent, std::string_view key) {
  // A missing member is created as null, so the one kind test below covers it too. A list or text
  // already under the key is lost.
  Value& member = parent[key];
  if (!member.isObject()) member = Value::object();
  return member.asObject();
}

// Setting "a.b" in {"a":5} discards the 5 and leaves {"a":{"b":value}}.
void setNestedValue(Object& tree, std::string_view path, Value value) {
  const std::vector<std::string> keys = strutil::splitAll(path, '.');
  Object* current = &tree;
  for (size_t i = 0; i + 1 < keys.size(); ++i) current = &objectAt(*current, keys[i]);
  current->set(keys.back(), std::move(value));
}

void setDefaultNestedValue(Object& tree, std::string_view path, Value value) {
  // A null at the path counts as absent here and is overwritten, and so is a leading step that is
  // not an object, which setNestedValue replaces.
  std::optional<Value> present = getNestedValue(tree, path);
  if (!present) {
    setNestedValue(tree, path, std::move(value));
    return;
  }
  if (present->isObject() && value.isObject()) {
    // Values share their containers, so this fills the object in the tree.
    mergeMissingMaps(present->asObject(), value.asObject());
  }
}

// Filling {"a":null,"b":{"x":1}} from {"a":2,"b":{"x":9,"y":3}} gives {"a":2,"b":{"x":1,"y":3}}.
// False, 0 and empty texts count as present and stay.
void mergeMissingMaps(Object& destination, const Object& source) {
  for (const auto& [key, value] : source) {
    Value* target = destination.find(key);
    if (target == nullptr || target->isNull()) {
      destination.set(key, value);
    } else if (target->isObject() && value.isObject()) {
      mergeMissingMaps(target->asObject(), value.asObject());
    }
  }
}

void omitPath(Object& tree, std::string_view path) {
  const std::vector<std::string> keys = strutil::splitAll(path, '.');
  Object* current = &tree;
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    // The walk uses find and not objectAt, so that removing a path does not create the objects
    // leading to it. An object emptied by the removal stays: omitting "a.b" from {"a":{"b":1}}
    // leaves {"a":{}}.
    Value* member = current->find(keys[i]);
    if (member == nullptr || !member->isObject()) return;
    current = &member->asObject();
  }
  current->erase(keys.back());
}

}  // namespace tv::json
