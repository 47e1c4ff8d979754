// Kind names, text readers over decoded JSON values (valueToString,
// firstStringField, findStringByKeys) and the emptiness test isEmptyJSONValue.
#include "base/json/json_helpers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/unicode.h"

namespace tv::json {

namespace {

// A double in the shortest general form: plain digits for exponents -4..5,
// else d.ddde±XX with at least two exponent digits.
std::string shortestGeneral(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double, so
  // 4.5 comes out as 4.5e+00. The steps below only lay those digits out again.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string out;
  const char* p = buf;
  // The sign goes out first, so that digits holds nothing but digits and its size can place the
  // point.
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  std::string digits;
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') digits.push_back(*p);
    ++p;
  }
  int exp = 0;
  // p stands on the 'e'. from_chars accepts a leading minus but no plus, so a plus is stepped
  // over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exp);
  if (exp < -4 || exp >= 6) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    int e = exp < 0 ? -exp : exp;
    if (e < 10) out.push_back('0');
    out += std::to_string(e);
    return out;
  }
  // dp is how many digits stand before the point. 4.5 has digits 45 and dp 1; 0.00012 has digits
  // 12, exponent -4 and dp -3, so three zeros follow "0.".
  int dp = exp + 1;
  if (dp <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-dp), '0');
    out += digits;
  } else if (static_cast<size_t>(dp) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(dp) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(dp));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(dp));
  }
  return out;
}

std::string doubleToString(double d) {
  // Whole numbers skip the exponent form: 1000000 prints as 1000000, not 1e+06. The largest double
  // has 309 digits, so 400 bytes hold it with its sign and the closing zero. Infinities and NaN
  // fail isfinite and get their names from shortestGeneral.
  if (std::isfinite(d) && d == std::trunc(d)) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  return shortestGeneral(d);
}

// An exact number text that is a plain base-10 integer keeps its digits (no
// detour through a double, so long IDs stay intact).
bool isIntegerText(const std::string& t) {
  size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  // Refuses an empty text and a lone minus, which have no digits.
  if (i == t.size()) return false;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

bool hasKey(const std::vector<std::string_view>& keys, std::string_view k) {
  for (auto key : keys) {
    if (key == k) return true;
  }
  return false;
}

// Returns the first non-empty text and stops there; "" means nothing was found, so a blank text
// under a listed key does not end the search.
std::string findIn(const Value& v, const std::vector<std::string_view>& keys, bool stringsAnswer) {
  switch (v.kind()) {
    case Kind::Array:
      for (const Value& item : v.asArray()) {
        std::string s = findIn(item, keys, stringsAnswer);
        if (!s.empty()) return s;
      }
      return "";
    case Kind::String:
      return stringsAnswer ? std::string(unicode::trimSpace(v.asString())) : std::string();
    case Kind::Object: {
      const Object& obj = v.asObject();
      // The order of keys decides here, not the order of the members.
      for (auto key : keys) {
        const Value* member = obj.find(key);
        if (member == nullptr) continue;
        std::string s = valueToString(*member);
        if (!s.empty()) return s;
        // The member gave no text of its own, as with a container, true or null, so the search
        // goes inside it before the next key is tried.
        s = findIn(*member, keys, stringsAnswer);
        if (!s.empty()) return s;
      }
      for (const auto& item : obj) {
        // Members under listed keys were searched above and gave nothing.
        if (hasKey(keys, item.first)) continue;
        std::string s = findIn(item.second, keys, stringsAnswer);
        if (!s.empty()) return s;
      }
      return "";
    }
    default:
      return "";
  }
}

}  // namespace

std::string kindName(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Int:
    case Kind::Double:
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

const Object* objectMember(const Object& o, std::string_view key) {
  const Value* v = o.find(key);
  return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
}

Object* objectMember(Object& o, std::string_view key) {
  Value* v = o.find(key);
  return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
}

// The text comes back untrimmed, unlike that of valueToString.
std::string stringMember(const Object& o, std::string_view key) {
  const Value* v = o.find(key);
  return v != nullptr && v->isString() ? v->asString() : std::string();
}

Error kindMismatchError(const Value& v, std::string_view into) {
  return Error::New("cannot decode a JSON " + kindName(v) + " into " + std::string(into));
}

std::string valueToString(const Value& v) {
  switch (v.kind()) {
    case Kind::String:
      return std::string(unicode::trimSpace(v.asString()));
    case Kind::Int:
      return std::to_string(v.asInt());
    case Kind::Double:
      return doubleToString(v.asDouble());
    case Kind::Number:
      // 12345678901234567890 keeps every digit this way, while 42.0 is no integer text and goes
      // through the double to become 42.
      if (isIntegerText(v.numberText())) return v.numberText();
      return doubleToString(v.asDouble());
    default:
      return "";
  }
}

// Looks only at the object's own members; a list or object under a key counts as empty, where
// findStringByKeys would search inside it.
std::string firstStringField(const Object& obj, const std::vector<std::string_view>& keys) {
  for (auto key : keys) {
    const Value* member = obj.find(key);
    if (member == nullptr) continue;
    std::string s = valueToString(*member);
    if (!s.empty()) return s;
  }
  return "";
}

std::string findStringByKeys(const Value& v, const std::vector<std::string_view>& keys) {
  return findIn(v, keys, hasKey(keys, "response"));
}

bool isEmptyJSONValue(const Value* v) {
  if (v == nullptr) return true;
  switch (v->kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return !v->asBool();
    case Kind::Int:
    case Kind::Double:
    case Kind::Number:
      return v->asDouble() == 0;
    case Kind::Array:
      return v->asArray().empty();
    case Kind::Object:
      return v->asObject().empty();
    case Kind::String: {
      std::string_view t = unicode::trimSpace(v->asString());
      // The match is exact after trimming: "[ ]" with a blank inside counts as a value.
      return t.empty() || t == "[]" || t == "{}" || t == "null";
    }
  }
  return false;
}

}  // namespace tv::json
