// JSON values in messages: the plain form of %v, the literal form of %#v and
// the kind name of %T, as the formatting verbs (base/format.h) print them.
#pragma once

#include <string>

#include "base/json/json.h"

namespace tv::json {

// %v of a decoded JSON value: texts unquoted, objects as map[k:v ...] with
// sorted keys, lists as [a b c], null as <nil>, numbers in shortest form.
std::string formatValue(const Value& v);
// %#v of a decoded JSON value: a literal with quoted keys and texts.
std::string formatValueLiteral(const Value& v);
// %T of a decoded JSON value: null, bool, number, string, array or object.
std::string typeName(const Value& v);

}  // namespace tv::json
