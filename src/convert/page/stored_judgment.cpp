// The judgment of findings against the stored page.
#include "convert/page/stored_judgment.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"

namespace tv::convert {

namespace {

bool emptyOrAbsent(const json::Value* v) {
  return v == nullptr || v->isNull() || (v->isArray() && v->asArray().empty()) ||
         (v->isObject() && v->asObject().empty());
}

// Two JSON values alike: numbers by value, members in any order, and
// absent, null and empty all alike (the page script writes none of them).
bool sameJSON(const json::Value* a, const json::Value* b) {
  if (emptyOrAbsent(a) || emptyOrAbsent(b)) return emptyOrAbsent(a) && emptyOrAbsent(b);
  return json::equalJSONValues(*a, *b);
}

// The reference of a grid item as the page script reads it back.
std::string gridRef(const json::Value* v) { return v != nullptr && v->isString() ? v->asString() : std::string(); }

// A grid member as the page script reads it back: a missing or null number
// is 0; anything else is itself.
bool sameGridValue(const json::Value* stored, const json::Value* value) {
  auto absent = [](const json::Value* v) { return v == nullptr || v->isNull(); };
  if (absent(stored) || absent(value)) {
    const json::Value* other = absent(stored) ? value : stored;
    return absent(other) || (other->isNumber() && other->asDouble() == 0);
  }
  if (stored->isNumber() && value->isNumber()) return stored->asDouble() == value->asDouble();
  return json::equalJSONValues(*stored, *value);
}

const json::Value* step(const json::Value* at, const json::Value& s) {
  if (at == nullptr) return nullptr;
  if (s.isString()) return at->isObject() ? at->asObject().find(s.asString()) : nullptr;
  if (!s.isObject() || !at->isArray()) return nullptr;
  const json::Value* want = s.asObject().find("i");
  if (want == nullptr || !want->isString()) return nullptr;
  for (const json::Value& element : at->asArray()) {
    if (element.isObject() && gridRef(element.asObject().find("i")) == want->asString()) return &element;
  }
  return nullptr;
}

// The count a subject asks for: 1 unless it gives a larger one (a count
// beyond any list's length is held by none).
int64_t countOf(const json::Object& subject) {
  const json::Value* n = subject.find("count");
  if (n == nullptr || !n->isNumber()) return 1;
  const double d = n->asDouble();
  if (!(d >= 1)) return 1;
  return d < 1e15 ? static_cast<int64_t>(d) : INT64_MAX;
}

// Whether a grid list holds what a {"layout": …} subject says.
bool gridHolds(const json::Value* list, const json::Object& subject) {
  if (list == nullptr || !list->isArray()) return false;
  const std::string ref = gridRef(subject.find("i"));
  const json::Value* key = subject.find("key");
  const json::Value* place = subject.find("place");
  if (key != nullptr && !key->isString()) return false;
  if (place != nullptr && !(place->isArray() && place->asArray().size() == 4)) return false;
  int64_t matches = 0;
  for (const json::Value& item : list->asArray()) {
    if (!item.isObject() || gridRef(item.asObject().find("i")) != ref) continue;
    const json::Object& o = item.asObject();
    if (key != nullptr && !sameGridValue(o.find(key->asString()), subject.find("value"))) continue;
    if (place != nullptr) {
      static constexpr const char* kPlace[] = {"x", "y", "w", "h"};
      bool same = true;
      for (size_t k = 0; k < 4 && same; ++k) same = sameGridValue(o.find(kPlace[k]), &place->asArray()[k]);
      if (!same) continue;
    }
    if (++matches >= countOf(subject)) return true;
  }
  return false;
}

// Between the parts of a place in findingPlaces.
const std::string kSep = "\x1e";

// The steps of a path: a dotted text split at its dots, a list's steps as
// they are.
std::vector<json::Value> pathSteps(const json::Value& path) {
  std::vector<json::Value> out;
  if (path.isString()) {
    std::string_view text = path.asString();
    for (size_t start = 0;;) {
      const size_t dot = text.find('.', start);
      out.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) break;
      start = dot + 1;
    }
  } else if (path.isArray()) {
    for (const json::Value& s : path.asArray()) out.push_back(s.clone());
  }
  return out;
}

// A path as steps, each one text: a list's member names stay, {"i": ID}
// reads "{i}ID".
std::string pathKey(const json::Value& path) {
  std::string out;
  for (const json::Value& s : pathSteps(path)) {
    out += '\x1f';
    if (s.isString()) {
      out += s.asString();
    } else if (s.isObject()) {
      out += "{i}";
      out += gridRef(s.asObject().find("i"));
    } else {
      out += "{?}";
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> findingPlaces(const json::Value& subjects) {
  if (!subjects.isArray() || subjects.asArray().empty()) return {};
  std::vector<std::string> places;
  for (const json::Value& subject : subjects.asArray()) {
    if (!subject.isObject()) return {};
    const json::Object& s = subject.asObject();
    std::string place;
    if (const json::Value* layout = s.find("layout")) {
      place = "layout" + pathKey(*layout) + kSep + "i" + gridRef(s.find("i"));
      if (const json::Value* key = s.find("key")) place += kSep + "key" + (key->isString() ? std::string(key->asString()) : "?");
    } else if (const json::Value* path = s.find("path")) {
      place = "path" + pathKey(*path);
      if (const json::Value* has = s.find("has")) place += kSep + "has" + (has->isString() ? std::string(has->asString()) : "?");
    } else {
      return {};
    }
    places.push_back(std::move(place));
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  return places;
}

const json::Value* storedValueAt(const json::Object& storedMeta, const json::Value& path) {
  if (path.isString() && path.asString().empty()) return nullptr;
  const std::vector<json::Value> steps = pathSteps(path);
  // The meta as a value, without a copy: the first step reads the object.
  if (steps.empty() || !steps[0].isString()) return nullptr;
  const json::Value* at = storedMeta.find(steps[0].asString());
  for (size_t k = 1; k < steps.size() && at != nullptr; ++k) at = step(at, steps[k]);
  return at;
}

bool storedHolds(const json::Value* stored, const json::Value& subjectValue) {
  if (!subjectValue.isObject()) return false;
  const json::Object& subject = subjectValue.asObject();
  if (subject.contains("layout")) return gridHolds(stored, subject);
  if (const json::Value* has = subject.find("has")) {
    if (!has->isString() || stored == nullptr || !stored->isArray()) return false;
    int64_t matches = 0;
    for (const json::Value& entry : stored->asArray()) {
      if (entry.isString() && entry.asString() == has->asString() && ++matches >= countOf(subject)) return true;
    }
    return false;
  }
  return subject.contains("path") && sameJSON(subject.find("value"), stored);
}

json::Value valueSubject(json::Value path, const json::Value* value) {
  json::Object s;
  s.set("path", std::move(path));
  s.set("value", value != nullptr ? value->clone() : json::Value());
  return json::Value(std::move(s));
}

json::Value entrySubject(json::Value path, const std::string& id, int64_t count) {
  json::Object s;
  s.set("path", std::move(path));
  s.set("has", id);
  s.set("count", count);
  return json::Value(std::move(s));
}

json::Value gridCountSubject(json::Value at, const std::string& id, int64_t count) {
  json::Object s;
  s.set("layout", std::move(at));
  s.set("i", id);
  s.set("count", count);
  return json::Value(std::move(s));
}

json::Value gridPlaceSubject(json::Value at, const std::string& id, int64_t x, int64_t y, int64_t w, int64_t h) {
  json::Object s;
  s.set("layout", std::move(at));
  s.set("i", id);
  s.set("place", json::Array{json::Value(x), json::Value(y), json::Value(w), json::Value(h)});
  return json::Value(std::move(s));
}

bool keptAsStored(const json::Value& subjects, const json::Object& storedMeta) {
  if (!subjects.isArray() || subjects.asArray().empty()) return false;
  for (const json::Value& subject : subjects.asArray()) {
    if (!subject.isObject()) return false;
    const json::Object& s = subject.asObject();
    const json::Value* path = s.find("layout");
    if (path == nullptr) path = s.find("path");
    if (path == nullptr || !storedHolds(storedValueAt(storedMeta, *path), subject)) return false;
  }
  return true;
}

}  // namespace tv::convert
