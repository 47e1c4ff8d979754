// Key tables of the result records: for each JSON key its kind and when it
// is left out on writing. The decoders take the whole object as the record's
// raw JSON (json::recordObject), check every known key's kind against the
// table through json::FieldReader and read text members out of it with
// json::stringMember; the writers emit the keys in table order.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"

namespace tv::runtime::detail {

enum class FieldKind {
  Str,      // text; zero ""
  Bool,     // boolean; zero false
  Int,      // whole number; zero 0
  Obj,      // object; zero null
  List,     // list of anything; zero null
  StrList,  // list of texts; zero null
  ZoneMap,  // object of zone ID to list of field objects; zero null
  Any,      // any value; zero null
  Nested,   // nested records, decoded and written by the record itself
};

enum class Omit {
  Never,  // always written (absent values as the kind's zero)
  Empty,  // left out when null, "", false, 0, or an empty list or object
  Null,   // left out only when absent or null
};

// A List key may hold records of its own: with `itemRecord` set, every
// element is a record of that name with the keys `itemFields` (a null
// element reads as an empty record). checkFields checks the elements and
// writeFields writes each one in its own key order.
struct FieldSpec {
  std::string_view key;
  FieldKind kind;
  Omit omit = Omit::Never;
  std::string_view itemRecord = {};
  std::span<const FieldSpec> itemFields = {};
};

// Checks the kinds of every known key of obj (Nested keys are skipped),
// then the elements of its lists of records. A problem inside an element
// names this record's key and the innermost record that failed:
//   decode CardResult: field "linkTargets": decode CardLinkField: expected object, got number
Error checkFields(const json::Object& obj, std::string_view record, std::span<const FieldSpec> specs);

// Writes the record: each key of the table in order, from `overrides` when
// the key is there, else from the raw object; lists of records are written
// element by element.
using Overrides = std::vector<std::pair<std::string_view, json::Value>>;
json::Value writeFields(std::span<const FieldSpec> specs, const json::Object& raw,
                        const Overrides& overrides);

}  // namespace tv::runtime::detail
