// Small readers over decoded JSON values: the name of a value's kind in
// messages, texts out of members that may hold strings or numbers, a
// depth-first search for the first text under a list of keys, and the test
// for values that carry nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"

namespace tv::json {

// The kind of a value as decode messages name it: null, boolean, number,
// string, array or object (json_format.h's typeName says "bool" instead).
std::string kindName(const Value& v);

// The object under key, or nullptr when it is missing or another kind.
const Object* objectMember(const Object& o, std::string_view key);
Object* objectMember(Object& o, std::string_view key);
// The same through a pointer: a null object has no members, so steps chain
// (objectMember(objectMember(&meta, "a"), "b")).
inline const Object* objectMember(const Object* o, std::string_view key) {
  return o != nullptr ? objectMember(*o, key) : nullptr;
}
inline Object* objectMember(Object* o, std::string_view key) { return o != nullptr ? objectMember(*o, key) : nullptr; }
// The value under key, or nullptr when it is missing or null.
inline const Value* presentMember(const Object& o, std::string_view key) {
  const Value* v = o.find(key);
  return v == nullptr || v->isNull() ? nullptr : v;
}
// The text under key; a missing member or another kind gives "".
std::string stringMember(const Object& o, std::string_view key);
inline std::string stringMember(const Value& v, std::string_view key) {
  return v.isObject() ? stringMember(v.asObject(), key) : std::string();
}

// The error of a decoded value whose kind does not fit where it goes:
// "cannot decode a JSON <kind> into <into>".
Error kindMismatchError(const Value& v, std::string_view into);

// A string trimmed of surrounding white space; a number as its integer digits
// when it has no fraction (42 for 42.0), else in shortest general form (4.5);
// anything else gives "".
std::string valueToString(const Value& v);

// The first non-empty valueToString of the object's members under the keys,
// in key order; absent members count as empty.
std::string firstStringField(const Object& obj, const std::vector<std::string_view>& keys);

// Depth-first search for a text under the keys: lists search their items in
// order; a string answers itself (trimmed) only when "response" is one of the
// keys; an object answers the first listed key present (its text, or else the
// search inside it), then searches its other members in key order.
std::string findStringByKeys(const Value& v, const std::vector<std::string_view>& keys);

// True for an absent value (nullptr), null, false, the number 0, an empty
// object or list, and a string that trims to "", "[]", "{}" or "null".
bool isEmptyJSONValue(const Value* v);
inline bool isEmptyJSONValue(const Value& v) { return isEmptyJSONValue(&v); }

}  // namespace tv::json
