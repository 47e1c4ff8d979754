// Zone-field selectors.
#include "convert/attached/zone_field_selector.h"

#include <array>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

constexpr std::array<std::string_view, 5> kNameOrFdIDKeys = {"fdId", "name", "alias", "key", "formula"};
constexpr std::array<std::string_view, 7> kSelectorKeys = {"key",     "fdId",     "name",       "alias",
                                                           "formula", "aggrType", "granularity"};

// The trimmed text of a string member, or nothing for another kind.
std::optional<std::string_view> trimmedText(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  if (v == nullptr || !v->isString()) return std::nullopt;
  return unicode::trimSpace(v->asString());
}

}  // namespace

bool attachedZoneFieldSelectorMatches(const json::Object& field, const json::Object& selector) {
  if (std::optional<std::string_view> wanted = trimmedText(selector, "nameOrFdId"); wanted && !wanted->empty()) {
    for (std::string_view key : kNameOrFdIDKeys) {
      const json::Value* v = field.find(key);
      if (v != nullptr && v->isString() && v->asString() == *wanted) return true;
    }
    return false;
  }
  bool given = false;
  for (std::string_view key : kSelectorKeys) {
    std::optional<std::string_view> wanted = trimmedText(selector, key);
    if (!wanted || wanted->empty()) continue;
    given = true;
    std::optional<std::string_view> have = trimmedText(field, key);
    if (!have || *have != *wanted) return false;
  }
  return given;
}

Result<size_t> findAttachedZoneFieldIndex(const json::Array& fields, const json::Object& selector) {
  if (const json::Value* index = selector.find("index")) {
    if (std::optional<int64_t> n = json::intFromInterface(*index)) {
      if (*n >= 0 && static_cast<uint64_t>(*n) < fields.size()) return static_cast<size_t>(*n);
      return errorf("index %d out of range for %d field(s)", *n, fields.size());
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].isObject() && attachedZoneFieldSelectorMatches(fields[i].asObject(), selector)) return i;
  }
  return errorf("selector %#v matched no field", json::Value(selector));
}

}  // namespace tv::convert
