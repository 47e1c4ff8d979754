// Kind checks and ordered writing of result records from their key tables.
#include "runtime/record_fields.h"

#include <string>

#include "base/json/json_helpers.h"

namespace tv::runtime::detail {

namespace {

// Checks JSON objects against tables of field specs and writes them back in table order. Checking
// goes through the keys of one level first, then into lists of records, where each element is
// checked against the item table of its spec, to any depth. Writing follows the same tables:
// overrides replace raw values, nulls are dropped or become zero values, and lists of records are
// rewritten element by element. Checking and writing are separate calls, and writing reports no
// errors, so a value of the wrong kind is caught only if the check runs first.
Error checkZoneMap(const json::Value& v, std::string_view record, std::string_view key) {
  if (!v.isObject()) return json::fieldError(record, key, "expected object, got " + json::kindName(v));
  for (const auto& [zone, fields] : v.asObject()) {
    if (fields.isNull()) continue;
    if (!fields.isArray()) {
      return json::fieldError(record, key,
                       "zone " + json::quoteString(zone, false) + ": expected list, got " + json::kindName(fields));
    }
    for (const json::Value& f : fields.asArray()) {
      if (!f.isNull() && !f.isObject()) {
        return json::fieldError(record, key,
                         "zone " + json::quoteString(zone, false) + ": expected object, got " + json::kindName(f));
      }
    }
  }
  return Error();
}

// Kinds without a case, such as objects, lists and zone maps, give null, so a key that is never
// omitted is written as null for them.
json::Value zeroOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::Str: return json::Value("");
    case FieldKind::Bool: return json::Value(false);
    case FieldKind::Int: return json::Value(0);
    default: return json::Value();
  }
}

// The kinds of every known key of obj.
Error checkKinds(const json::Object& obj, std::string_view record, std::span<const FieldSpec> specs) {
  // The values read below are thrown away; the reads are made only for the error that the reader
  // records on a wrong kind.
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
        // An error already held by the reader must win, so the zone check is skipped and the test
        // after the switch returns it.
        if (r.error()) break;
        const json::Value* v = obj.find(s.key);
        if (v != nullptr && !v->isNull()) {
          if (Error e = checkZoneMap(*v, record, s.key)) return e;
        }
        break;
      }
      case FieldKind::Any:
      // Neither kind is checked here. Lists of records are covered by checkItems, which goes by
      // itemRecord and not by the kind.
      case FieldKind::Nested:
        break;
    }
    // Stopping after each key means that the first problem in table order is reported, whatever
    // the order of keys in the object.
    if (r.error()) return r.error();
  }
  return r.error();
}

// The first problem among the elements of a list of records (nullptr or a
// value that is not a list holds none), as the failing element reports it.
Error checkItems(const json::Value* list, const FieldSpec& spec) {
  if (list == nullptr || !list->isArray()) return Error();
  const json::Object empty;
  for (const json::Value& item : list->asArray()) {
    const json::Object* found = nullptr;
    if (Error e = json::recordObject(item, spec.itemRecord, found)) return e;
    // An element for which no object was found, though no error came back, is checked as a record
    // without keys.
    const json::Object& obj = found != nullptr ? *found : empty;
    if (Error e = checkKinds(obj, spec.itemRecord, spec.itemFields)) return e;
    for (const FieldSpec& inner : spec.itemFields) {
      if (inner.itemRecord.empty()) continue;
      // The inner error is passed up unchanged; only checkFields adds a key to it, that of the
      // outermost list.
      if (Error e = checkItems(obj.find(inner.key), inner)) return e;
    }
  }
  return Error();
}

json::Value writeItems(const FieldSpec& spec, const json::Array& list) {
  const json::Object empty;
  json::Array out;
  out.reserve(list.size());
  for (const json::Value& item : list) {
    // An element that is not an object is written as an empty record, which keeps the length and
    // positions of the list. Overrides are not handed down, so they act on the outermost record
    // alone.
    out.push_back(writeFields(spec.itemFields, item.isObject() ? item.asObject() : empty, {}));
  }
  return json::Value(std::move(out));
}

}  // namespace

Error checkFields(const json::Object& obj, std::string_view record, std::span<const FieldSpec> specs) {
  // All keys of this level are checked before any list is entered, so a wrong kind in the last key
  // is reported ahead of a problem inside the first list.
  if (Error e = checkKinds(obj, record, specs)) return e;
  for (const FieldSpec& s : specs) {
    if (s.itemRecord.empty()) continue;
    if (Error e = checkItems(obj.find(s.key), s)) return json::fieldError(record, s.key, e);
  }
  return Error();
}

json::Value writeFields(std::span<const FieldSpec> specs, const json::Object& raw,
                        const Overrides& overrides) {
  json::RecordWriter w;
  // The table drives the loop, so keys of `raw` that it does not name are left out of the result.
  for (const FieldSpec& s : specs) {
    json::Value v;
    bool found = false;
    for (const auto& [k, ov] : overrides) {
      if (k == s.key) {
        v = ov;
        // The first override for a key wins. A null one still counts as found, so it hides the raw
        // value and is then treated like a missing one.
        found = true;
        break;
      }
    }
    if (!found) {
      if (const json::Value* rv = raw.find(s.key)) v = *rv;
    }
    // Missing and null are handled alike: a key with Omit::Never gets its zero value, for example
    // 0 for an Int, and with another setting the key is left out.
    if (v.isNull()) {
      if (s.omit != Omit::Never) continue;
      v = zeroOf(s.kind);
    }
    if (!s.itemRecord.empty() && v.isArray()) v = writeItems(s, v.asArray());
    // Emptiness is judged after nested lists are rewritten, on the value that would actually be
    // written.
    if (s.omit == Omit::Empty && json::isEmptyForRecord(v)) continue;
    w.add(s.key, std::move(v));
  }
  return w.value();
}

}  // namespace tv::runtime::detail
