// How the formatting verbs print a JSON value: %v in its plain form, %#v as
// a literal, %q of a value that is no text as its JSON text, %T as the name
// of its kind. A value prints through the forms of FmtPrinter, so widths,
// flags and the markers of a verb that does not fit read as they do for
// any other argument.
//
// Forms worth knowing:
//   %v     texts unquoted, objects as map[k:v ...] with keys sorted by their
//          bytes, lists as [a b c], null as <nil>, numbers in shortest form
//          (a number kept as written prints as written).
//   %#v    map[string]any{"k":"v", "n":1}, []any{"a", 1}, nil; object keys
//          sorted by their bytes, texts quoted as %q.
//   %T     null, bool, number, string, array, object.
#include "base/json/json_format.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/format_printer.h"
#include "base/json/json_helpers.h"
#include "base/unicode.h"

namespace tv::json {

namespace {

void printValue(FmtPrinter& p, const Value& v, const FmtSpec& sp, char32_t verb, int depth) {
  if (verb == 'q' && !v.isString() && !sp.sharpV) {
    // A quoted value that is no text reads as its JSON text: 2024, 1.5,
    // true, {"a":1}, never as a character.
    p.pad(writeCompact(v), sp);
    return;
  }
  if (sp.sharpV) {
    p.pad(formatValueLiteral(v), sp);
    return;
  }
  switch (v.kind()) {
    case Kind::Null:
      if (depth > 0 || verb == 'v') {
        p.pad("<nil>", sp, false);
      } else {
        p.out += "%!";
        unicode::appendRune(p.out, verb);
        p.out += "(<nil>)";
      }
      return;
    case Kind::Bool:
      p.fmtBool(v.asBool(), sp, verb, FmtArg(v));
      return;
    case Kind::Int: {
      int64_t i = v.asInt();
      p.fmtIntegerArg(i, sp, verb, FmtArg(v));
      return;
    }
    case Kind::Double:
      p.fmtFloat(v.asDouble(), sp, verb, FmtArg(v));
      return;
    case Kind::Number: {
      const std::string& text = v.numberText();
      if (verb == 'v' || verb == 's') {
        p.pad(text, sp);
      } else if (verb == 'd' || verb == 'x' || verb == 'X' || verb == 'o' || verb == 'b') {
        int64_t i = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), i);
        if (res.ec == std::errc() && res.ptr == text.data() + text.size()) {
          p.fmtIntegerArg(i, sp, verb, FmtArg(v));
        } else {
          p.badVerb(FmtArg(v), verb);
        }
      } else {
        p.fmtFloat(v.asDouble(), sp, verb, FmtArg(v));
      }
      return;
    }
    case Kind::String:
      p.fmtString(v.asString(), sp, verb);
      return;
    case Kind::Array: {
      p.out.push_back('[');
      bool first = true;
      for (const auto& item : v.asArray()) {
        if (!first) p.out.push_back(' ');
        first = false;
        printValue(p, item, sp, verb, depth + 1);
      }
      p.out.push_back(']');
      return;
    }
    case Kind::Object: {
      std::vector<const Object::Item*> items;
      for (const auto& item : v.asObject()) items.push_back(&item);
      std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
      p.out += "map[";
      bool first = true;
      for (const auto* item : items) {
        if (!first) p.out.push_back(' ');
        first = false;
        p.fmtString(item->first, sp, verb);
        p.out.push_back(':');
        printValue(p, item->second, sp, verb, depth + 1);
      }
      p.out.push_back(']');
      return;
    }
  }
}

void appendLiteral(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::Null: out += "nil"; return;
    case Kind::Bool: out += v.asBool() ? "true" : "false"; return;
    case Kind::Int: out += std::to_string(v.asInt()); return;
    case Kind::Double: out += formatFloat(v.asDouble()); return;
    case Kind::Number: out += v.numberText(); return;
    case Kind::String: out += quote(v.asString()); return;
    case Kind::Array: {
      out += "[]any{";
      bool first = true;
      for (const auto& item : v.asArray()) {
        if (!first) out += ", ";
        first = false;
        appendLiteral(out, item);
      }
      out.push_back('}');
      return;
    }
    case Kind::Object: {
      std::vector<const Object::Item*> items;
      for (const auto& item : v.asObject()) items.push_back(&item);
      std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
      out += "map[string]any{";
      bool first = true;
      for (const auto* item : items) {
        if (!first) out += ", ";
        first = false;
        out += quote(item->first);
        out.push_back(':');
        appendLiteral(out, item->second);
      }
      out.push_back('}');
      return;
    }
  }
}

const FmtValueType kValueType = {
    [](FmtPrinter& p, const void* v, const FmtSpec& sp, char32_t verb) {
      printValue(p, *static_cast<const Value*>(v), sp, verb, 0);
    },
    [](const void* v) { return typeName(*static_cast<const Value*>(v)); },
    [](const void* v) { return static_cast<const Value*>(v)->isNull(); },
};

}  // namespace

std::string formatValue(const Value& v) {
  FmtPrinter p;
  p.printArg(FmtArg(v), FmtSpec{}, 'v');
  return std::move(p.out);
}

std::string formatValueLiteral(const Value& v) {
  std::string out;
  appendLiteral(out, v);
  return out;
}

std::string typeName(const Value& v) { return v.isBool() ? "bool" : kindName(v); }

}  // namespace tv::json

namespace tv {

FmtArg FmtArgOf<json::Value>::make(const json::Value& v) { return FmtArg::ofValue(&v, json::kValueType); }

}  // namespace tv
