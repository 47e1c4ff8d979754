// Zone-field selectors.
#include "convert/attached/zone_field_selector.h"

#include <array>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/json/json_tree.h"
#include "base/json/json.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// One match among these is enough, so their order does not affect the result. aggrType and
// granularity are left out: a bare text such as 'SUM' does not pick a field by its aggregation.
constexpr std::array<std::string_view, 5> kNameOrFdIDKeys = {"fdId", "name", "alias", "key", "formula"};
// Matching, the message text and the check for a usable selector share this list, so the keys
// shown in an error are the keys compared. Its order is the order in which they are shown.
constexpr std::array<std::string_view, 7> kSelectorKeys = {"key",     "fdId",     "name",       "alias",
                                                           "formula", "aggrType", "granularity"};

// The trimmed text of a string member, or nothing for another kind.
std::optional<std::string_view> trimmedText(const json::Object& o, std::string_view key) {
  // The view points into the object's own text and must not outlive it. A blank member gives an
  // empty view rather than nothing, which is why callers test for both.
  const json::Value* v = o.find(key);
  if (v == nullptr || !v->isString()) return std::nullopt;
  return unicode::trimSpace(v->asString());
}

// A text as a script's single-quoted string.
std::string scriptQuoted(std::string_view text) {
  // Works byte by byte, which leaves UTF-8 text intact because the escaped characters are all
  // ASCII. For example, it's becomes 'it\'s'.
  std::string out = "'";
  for (char c : text) {
    switch (c) {
      case '\'': out += "\\'"; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('\'');
  return out;
}

// ": the card holds 销售额 as "amount"; write 'amount'" when the selector's
// text is the dataset name of a column that the zone holds under another
// name (its alias); empty otherwise.
std::string heldUnderAliasText(const json::Array& fields, std::string_view wanted,
                               const runtime::DatasetSchema* schema) {
  if (schema == nullptr || wanted.empty()) return "";
  for (const runtime::SchemaField& column : schema->Columns) {
    // The fdId is the link between a dataset column and a zone field, so a column without one
    // cannot be traced to the card.
    if (column.Name != wanted || column.FdID.empty()) continue;
    for (const json::Value& field : fields) {
      if (!field.isObject()) continue;
      const json::Object& o = field.asObject();
      const json::Value* fdID = o.find("fdId");
      if (fdID == nullptr || !fdID->isString() || fdID->asString() != column.FdID) continue;
      // The alias is preferred over the name. A field already shown under the wanted text is
      // passed over, since the hint would tell the script to write what it just wrote.
      std::optional<std::string_view> held = trimmedText(o, "alias");
      if (!held || held->empty()) held = trimmedText(o, "name");
      if (!held || held->empty() || *held == wanted) continue;
      return heldUnderAliasHint(wanted, *held);
    }
  }
  return "";
}

// Whether the object gives one of the keys a field is matched by.
bool namesAField(const json::Object& selector) {
  for (std::string_view key : kSelectorKeys) {
    std::optional<std::string_view> wanted = trimmedText(selector, key);
    if (wanted && !wanted->empty()) return true;
  }
  return false;
}

}  // namespace

std::string heldUnderAliasHint(std::string_view wanted, std::string_view held) {
  return sprintf(": the card holds %s as %q; write %s", wanted, held, scriptQuoted(held));
}

std::string attachedZoneFieldSelectorText(const json::Object& selector) {
  // nameOrFdId takes precedence over the other keys, as it does in matching.
  if (std::optional<std::string_view> wanted = trimmedText(selector, "nameOrFdId"); wanted && !wanted->empty()) {
    return scriptQuoted(*wanted);
  }
  std::string out = "{";
  // A length above 1 means that a member already follows the brace, so a comma is due. Texts
  // appear trimmed and other values as compact JSON: an index of 1.5 with fdId " a " reads {index:
  // 1.5, fdId: 'a'}.
  auto add = [&out](std::string_view key, const json::Value& value) {
    if (out.size() > 1) out += ", ";
    out += key;
    out += ": ";
    out += value.isString() ? scriptQuoted(unicode::trimSpace(value.asString())) : json::writeCompact(value);
  };
  if (const json::Value* index = selector.find("index")) add("index", *index);
  for (std::string_view key : kSelectorKeys) {
    std::optional<std::string_view> wanted = trimmedText(selector, key);
    if (wanted && !wanted->empty()) add(key, *selector.find(key));
  }
  // A selector such as {foo: 3} gets past this point and is shown whole; an empty one gives {}.
  if (out.size() > 1) return out + "}";
  // None of the keys that count: what the object holds, as it is.
  for (const auto& [key, value] : selector) add(key, value);
  return out + "}";
}

bool attachedZoneFieldSelectorMatches(const json::Object& field, const json::Object& selector) {
  if (std::optional<std::string_view> wanted = trimmedText(selector, "nameOrFdId"); wanted && !wanted->empty()) {
    for (std::string_view key : kNameOrFdIDKeys) {
      const json::Value* v = field.find(key);
      if (v != nullptr && v->isString() && v->asString() == *wanted) return true;
    }
    // A nameOrFdId that matches nothing is final: the selector's other keys are not tried.
    return false;
  }
  // Without this flag a selector with no usable key would pass the loop without a comparison and
  // pick the first field.
  bool given = false;
  for (std::string_view key : kSelectorKeys) {
    std::optional<std::string_view> wanted = trimmedText(selector, key);
    if (!wanted || wanted->empty()) continue;
    given = true;
    std::optional<std::string_view> have = trimmedText(field, key);
    // A field lacking a requested key does not match: {name: 'x', aggrType: 'SUM'} skips a field x
    // that has no aggrType.
    if (!have || *have != *wanted) return false;
  }
  return given;
}

Result<size_t> findAttachedZoneFieldIndex(const json::Array& fields, const json::Object& selector,
                                          const runtime::DatasetSchema* schema) {
  // An integral index decides alone, and other keys are ignored. With 3 fields, 0 to 2 are
  // accepted and 3 is an error. The entry may be something other than an object, so callers that
  // need one must check.
  if (const json::Value* index = selector.find("index")) {
    if (std::optional<int64_t> n = json::intFromInterface(*index)) {
      if (*n >= 0 && static_cast<uint64_t>(*n) < fields.size()) return static_cast<size_t>(*n);
      return errorf("index %d out of range for %d field(s)", *n, fields.size());
    }
  }
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].isObject() && attachedZoneFieldSelectorMatches(fields[i].asObject(), selector)) return i;
  }
  // Empty for selectors in object form, which therefore get no alias hint.
  const std::string_view wanted = trimmedText(selector, "nameOrFdId").value_or("");
  std::string hint = heldUnderAliasText(fields, wanted, schema);
  // This general advice is for selectors that gave nothing to search by. One with a non-integral
  // index or a usable key gets only the plain message.
  if (wanted.empty() && !selector.contains("index") && !namesAField(selector)) {
    hint = ": a field is picked by its position, its name or fdId, or an object with key, fdId, name, alias, "
           "formula, aggrType or granularity";
  }
  return errorf("selector %s matched no field%s", attachedZoneFieldSelectorText(selector), hint);
}

}  // namespace tv::convert
