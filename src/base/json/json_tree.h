// Editing decoded JSON trees: decoding stored JSON texts into objects,
// merging, deep copies, integer and text-list conversions, and reading and
// writing members by dotted paths ("layoutHeaderSettings.title").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"

namespace tv::json {

// Decodes one JSON object (numbers kept as exact text, duplicate keys: the
// last wins). The literal null gives no object; anything but white space
// after the value fails with "unexpected trailing data after JSON value".
Result<std::optional<Object>> decodeAttachedJSONMap(std::string_view data);

// A stored JSON text's value, parsed once or kept from the tree the text was
// written from, beside the text, so that the readers of one payload text in
// one stage share one tree. The kept value holds only for the very text it was parsed
// from: a reader hands in the text, and a changed text is parsed afresh.
// Copies of the holder share the kept value, which is never changed: the
// value is read only, and a reader that edits takes a deep copy.
class ParsedText {
 public:
  // The value `text` parses to (json::parse, which reads as
  // decodeAttachedJSONMap does), or nullptr when it does not parse (the
  // reader parses it again for its own message).
  const Value* value(std::string_view text) const;

  // decodeAttachedJSONMap of the text through the kept value: the object,
  // nullptr for the literal null; its errors unchanged.
  Result<const Object*> attachedMap(std::string_view text) const;

  // Keeps, as the value of `text`, the value that text reads back as, when
  // `text` is what the writer made of `value`: made from `value` without
  // reading the text (a copy of its own: records become free-form objects,
  // integers and doubles exact number texts as written). When that cannot
  // be told from the tree (texts that are not UTF-8, number texts outside
  // JSON's syntax, deep nesting) it keeps nothing, and the next reader
  // parses the text.
  void keepWritten(std::string_view text, const Value& value);


  // Lets go of the kept value, so that no tree outlives the stage that
  // handed it on (trees of a whole result set kept from stage to stage cost
  // more in memory than their parses do).
  void drop() { kept_.reset(); }

 private:
  // The text is known by its size and digest, not held a second time.
  struct Kept {
    Kept(std::string_view text, Value v);
    // True when `text` is the text the value was kept for.
    bool isValueOf(std::string_view text) const;
    size_t size;
    std::string digest;
    Value value;
  };
  mutable std::shared_ptr<const Kept> kept_;
};

// The object of an optional stored JSON text: an absent or blank text gives
// an empty object, and so does the literal null; a decode failure is wrapped
// as "decode <label>: <cause>".
Result<Object> attachedCardJSONMap(const std::optional<std::string>& text, std::string_view label);

// Merges source into destination in place: objects under the same key merge
// recursively, everything else is set to the source's value itself (shared,
// not copied). Lists replace lists; null is stored, never deletes.
void deepMergeMap(Object& destination, const Object& source);

// Deep copies: objects and lists are copied, leaves are shared (immutable).
Value cloneInterfaceDeep(const Value& v);
// An absent object (nullptr) gives a new empty object.
Object cloneInterfaceMapDeep(const Object* obj);
inline Object cloneInterfaceMapDeep(const Object& obj) { return cloneInterfaceMapDeep(&obj); }

// The integer a value holds: Int kind; a double without fraction (in the
// int64 range); exact text that is a base-10 integer fitting 64 bits.
// Anything else (also exact texts like 2.0 or 1e2) gives nullopt.
std::optional<int64_t> intFromInterface(const Value& v);

// The whole number a value holds however it is written: 12, 12.0, 1.2e1 and
// 120e-1 alike (a double without fraction as well); a number with a
// fraction (1.5), one outside the int64 range and anything but a number
// give nullopt. Grid places and sizes are read by this rule.
std::optional<int64_t> wholeNumberFromInterface(const Value& v);

// The trimmed non-blank texts of a list, each once, at its first place;
// non-texts are skipped and a value that is not a list gives {}.
std::vector<std::string> stringSliceFromInterface(const Value& v);
// The texts with non-blank content, untrimmed and in order, as a list.
Value stringSliceToInterface(const std::vector<std::string>& texts);

// The object under key; a missing member, or one of another kind, is first
// replaced by a new empty object.
Object& objectAt(Object& parent, std::string_view key);

// Equality of decoded JSON values: numbers compare by numeric value (1, 1.0
// and 1e0 are equal, whatever kind holds them), objects by their members
// whatever the key order, lists element by element.
bool equalJSONValues(const Value& a, const Value& b);

// Dotted paths: keys joined by "." (the empty path is the one key "").
// The value at the path; nullopt when a step is missing or not an object, or
// when the value there is null.
std::optional<Value> getNestedValue(const Object& tree, std::string_view path);
// Stores the value at the path; intermediate members that are not objects are
// replaced by new empty objects.
void setNestedValue(Object& tree, std::string_view path, Value value);
// Stores the value when the path is absent; when both the present value and
// the new one are objects, fills the present one's missing keys from it;
// anything else present stays.
void setDefaultNestedValue(Object& tree, std::string_view path, Value value);
// For each key of source: a key missing or null in destination takes the
// source's value; two objects merge recursively; anything else stays.
void mergeMissingMaps(Object& destination, const Object& source);
// Removes the last key of the path from the object the leading keys reach;
// nothing happens when a leading step is missing or not an object.
void omitPath(Object& tree, std::string_view path);

}  // namespace tv::json
