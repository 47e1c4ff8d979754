// Kind checks and ordered writing of result records from their key tables.
#include "runner/exporter/record_fields.h"

#include <string>

#include "shared/base/json_helpers.h"

namespace tv::exporter::detail {

namespace {

// Puts record and key before the message, for example: decode CardResult: field "zones": expected
// object, got and the kind found.
Error fieldError(std::string_view record, std::string_view key, std::string message) {
  return Error::New("decode " + std::string(record) + ": field " + json::quoteString(key, false) +
                    ": " + message);
}

// Accepts an object whose values are null or lists, with each list entry null or an object, and
// stops at the first value that breaks this. The CardResult decoder relies on that shape when it
// later calls asObject and asArray on the zones.
Error checkZoneMap(const json::Value& v, std::string_view record, std::string_view key) {
  if (!v.isObject()) return fieldError(record, key, "expected object, got " + json::kindName(v));
  for (const auto& [zone, fields] : v.asObject()) {
    if (fields.isNull()) continue;
    if (!fields.isArray()) {
      return fieldError(record, key,
                        "zone " + json::quoteString(zone, false) + ": expected list, got " + json::kindName(fields));
    }
    for (const json::Value& f : fields.asArray()) {
      if (!f.isNull() && !f.isObject()) {
        return fieldError(record, key,
                          "zone " + json::quoteString(zone, false) + ": expected object, got " + json::kindName(f));
      }
    }
  }
  return Error();
}

// Supplies the value written for a null key under Omit::Never. Kinds other than string, bool and
// integer stay null, so a null list is written as null and not as [].
json::Value zeroOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Str: return json::Value("");
    case FieldKind::Bool: return json::Value(false);
    case FieldKind::Int: return json::Value(0);
    default: return json::Value();
  }
}

}  // namespace

// A null reads as a record without keys and replaces what out held. For any other non-object value
// out is left untouched.
Error recordObject(const json::Value& v, std::string_view record, json::Object& out) {
  if (v.isNull()) {
    out = json::Object();
    return Error();
  }
  if (!v.isObject()) {
    return Error::New("decode " + std::string(record) + ": expected object, got " + json::kindName(v));
  }
  out = v.asObject();
  return Error();
}

Error checkFields(const json::Object& obj, std::string_view record, std::span<const FieldSpec> specs) {
  // The values read below are thrown away; the reader serves only to record an error when a key
  // has the wrong kind.
  json::FieldReader r(obj, std::string(record));
  for (const FieldSpec& s : specs) {
    switch (s.kind) {
      case FieldKind::Str: {
        std::string t;
        r.str(s.key, t);
        break;
      }
      case FieldKind::Bool: {
        bool b = false;
        r.boolean(s.key, b);
        break;
      }
      case FieldKind::Int: {
        int64_t n = 0;
        r.integer(s.key, n);
        break;
      }
      case FieldKind::Obj: {
        json::Object o;
        r.object(s.key, o);
        break;
      }
      case FieldKind::List: {
        json::Array a;
        r.array(s.key, a);
        break;
      }
      case FieldKind::StrList: {
        std::vector<std::string> l;
        r.strList(s.key, l);
        break;
      }
      case FieldKind::ZoneMap: {
        // An error the reader already holds is returned after the switch, ahead of any zone error.
        if (r.error()) break;
        const json::Value* v = obj.find(s.key);
        if (v != nullptr && !v->isNull()) {
          if (Error e = checkZoneMap(*v, record, s.key)) return e;
        }
        break;
      }
      // Nothing is checked here: Any values pass through as they are, and the decoders test Nested
      // values when they read them.
      case FieldKind::Any:
      case FieldKind::Nested:
        break;
    }
    if (r.error()) return r.error();
  }
  return r.error();
}

std::string textField(const json::Object& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (v == nullptr || !v->isString()) return "";
  return v->asString();
}

json::Value writeFields(std::span<const FieldSpec> specs, const json::Object& raw,
                        const Overrides& overrides) {
  json::RecordWriter w;
  // Walks the table and not raw, so the table fixes the key order and raw keys it does not list
  // are dropped.
  for (const FieldSpec& s : specs) {
    json::Value v;
    bool found = false;
    // The first override for a key wins. A null override also counts as found, so it hides the raw
    // value.
    for (const auto& [k, ov] : overrides) {
      if (k == s.key) {
        v = ov;
        found = true;
        break;
      }
    }
    if (!found) {
      if (const json::Value* rv = raw.find(s.key)) v = *rv;
    }
    // Omit::Null and Omit::Empty both drop a null key. Under Omit::Never a null Int key comes out
    // as 0.
    if (v.isNull()) {
      if (s.omit != Omit::Never) continue;
      v = zeroOf(s.kind);
    }
    if (s.omit == Omit::Empty && json::isEmptyForRecord(v)) continue;
    w.add(s.key, std::move(v));
  }
  return w.value();
}

}  // namespace tv::exporter::detail
