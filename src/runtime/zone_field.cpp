// Writing and reading zone fields through one ordered table of their keys.
#include "runtime/zone_field.h"

#include <array>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "payload/members.h"

namespace tv::runtime {

namespace {

using Member =
    std::variant<std::string ZoneField::*, bool ZoneField::*, json::Value ZoneField::*,
                 std::optional<bool> ZoneField::*, std::optional<std::vector<std::string>> ZoneField::*>;

// One row ties a JSON key to a ZoneField member. The kind of member pointer held in the variant
// picks both the rule for leaving the key out in toJSON and the reader call in decodeJSON, so one
// row serves both directions.
struct KeySpec {
  std::string_view key;
  Member member;
  // Looked at only for std::string members; setting it on a row of another kind changes nothing.
  bool always = false;
};

// The keys in the order they are written.
const std::array<KeySpec, 54>& zoneFieldKeys() {
  // Built on the first call and kept for the life of the process. The size must match the rows:
  // one row too many does not compile, but one too few leaves a last entry with an empty key and a
  // null member pointer, which toJSON would then apply.
  static const std::array<KeySpec, 54> keys{{
      {"id", &ZoneField::ID},
      {"key", &ZoneField::Key},
      {"fdId", &ZoneField::FdID, true},
      {"dsId", &ZoneField::DsID},
      {"publicDimensionId", &ZoneField::PublicDimensionID},
      {"name", &ZoneField::Name, true},
      {"fdType", &ZoneField::FdType, true},
      {"metaType", &ZoneField::MetaType, true},
      {"aggrType", &ZoneField::AggrType},
      {"alias", &ZoneField::Alias},
      {"sortType", &ZoneField::SortType},
      {"ordering", &ZoneField::Ordering},
      {"customSort", &ZoneField::CustomSort},
      {"format", &ZoneField::Format},
      {"numberFormat", &ZoneField::NumberFormat},
      {"fieldFormat", &ZoneField::FieldFormat},
      {"subtotalSetting", &ZoneField::SubtotalSetting},
      {"granularity", &ZoneField::Granularity},
      {"parentFdName", &ZoneField::ParentFdName},
      {"formula", &ZoneField::Formula},
      {"formulaField", &ZoneField::FormulaField},
      {"calculationType", &ZoneField::CalculationType},
      {"isAggregated", &ZoneField::IsAggregated},
      {"isVirtual", &ZoneField::IsVirtual},
      {"isHidden", &ZoneField::IsHidden},
      {"isDrill", &ZoneField::IsDrill},
      {"isStatic", &ZoneField::IsStatic},
      {"shared", &ZoneField::Shared},
      {"required", &ZoneField::Required},
      {"hasSubTotal", &ZoneField::HasSubTotal},
      {"advancedCalc", &ZoneField::AdvancedCalc},
      {"filterType", &ZoneField::FilterType},
      {"filterValue", &ZoneField::FilterValue},
      {"filterLevel", &ZoneField::FilterLevel},
      {"filter", &ZoneField::Filter},
      {"fieldFilterSettings", &ZoneField::FieldFilterSettings},
      {"compareColumn", &ZoneField::CompareColumn},
      {"advFilter", &ZoneField::AdvFilter},
      {"advFilterContent", &ZoneField::AdvFilterContent},
      {"advCalc", &ZoneField::AdvCalc},
      {"plotOn", &ZoneField::PlotOn},
      {"miniChart", &ZoneField::MiniChart},
      {"consolidation", &ZoneField::Consolidation},
      {"alignedDimension", &ZoneField::AlignedDimension},
      {"baseFdType", &ZoneField::BaseFdType},
      {"timeFormat", &ZoneField::TimeFormat},
      {"subZoneId", &ZoneField::SubZoneID},
      {"dzId", &ZoneField::DzID},
      {"refKey", &ZoneField::RefKey},
      {"annotation", &ZoneField::Annotation},
      {"associateFieldSorting", &ZoneField::AssociateFieldSorting},
      {"isPinYinOrder", &ZoneField::IsPinYinOrder},
      {"calculateAuxiliary", &ZoneField::CalculateAuxiliary},
      {"nameTranslated", &ZoneField::NameTranslated},
  }};
  return keys;
}

// The position of each key in the table.
const std::unordered_map<std::string_view, size_t>& zoneFieldKeyIndex() {
  // Derived from the table, so a new row needs no change here. The views point at the table's
  // string literals, which outlive the map. emplace keeps the first of two equal keys, so a
  // repeated key's later row would never be marked as present when decoding.
  static const std::unordered_map<std::string_view, size_t> index = [] {
    std::unordered_map<std::string_view, size_t> m;
    const auto& keys = zoneFieldKeys();
    for (size_t i = 0; i < keys.size(); ++i) m.emplace(keys[i].key, i);
    return m;
  }();
  return index;
}

// Merges several lambdas into one callable, so that std::visit picks the lambda whose parameter
// matches the member pointer held.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

// Each visited alternative is a pointer to member, applied to this object to reach the field; the
// table's order is the order of the set calls.
json::Value ZoneField::toJSON() const {
  json::Object rec = json::Object::record();
  for (const KeySpec& spec : zoneFieldKeys()) {
    std::visit(Overloaded{
                   [&](std::string ZoneField::*m) {
                     // With both empty, Name is still written as "name": "" because its row has
                     // `always`, while Alias is left out.
                     if (spec.always || !(this->*m).empty()) rec.set(spec.key, this->*m);
                   },
                   [&](bool ZoneField::*m) {
                     // Leaving out false loses nothing: decodeJSON starts from a default
                     // ZoneField, where these flags are false.
                     if (this->*m) rec.set(spec.key, true);
                   },
                   [&](json::Value ZoneField::*m) {
                     if (!(this->*m).isNull()) rec.set(spec.key, this->*m);
                   },
                   [&](std::optional<bool> ZoneField::*m) {
                     // Tests whether the optional is set, not the boolean inside it, so a set
                     // false is written as false.
                     if (this->*m) rec.set(spec.key, *(this->*m));
                   },
                   [&](std::optional<std::vector<std::string>> ZoneField::*m) {
                     const auto& list = this->*m;
                     // A set but empty list is left out like an unset one, so after writing and
                     // reading back it is unset.
                     if (list && !list->empty()) rec.set(spec.key, payload::detail::toValue(*list));
                   },
               },
               spec.member);
  }
  return json::Value(std::move(rec));
}

Error decodeJSON(const json::Value& v, ZoneField& out) {
  // Clears whatever a reused `out` held, so keys absent from the input end up at their defaults.
  // After an error, `out` may hold the fields read before the failing one.
  out = ZoneField{};
  const json::Object* obj = nullptr;
  if (Error err = json::recordObject(v, "ZoneField", obj)) return err;
  json::FieldReader r(obj, "ZoneField");
  // Only the keys the object has are read, in table order (which decides
  // the error when several are wrong).
  const auto& keys = zoneFieldKeys();
  const auto& index = zoneFieldKeyIndex();
  // One flag per table row, all false at first; the size comes from the table's type and follows
  // it when rows are added.
  std::array<bool, std::tuple_size_v<std::decay_t<decltype(keys)>>> present{};
  for (const auto& item : *obj) {
    if (auto it = index.find(item.first); it != index.end()) present[it->second] = true;
  }
  // Going by the table rather than the object makes the reported error independent of the input's
  // key order: if "alias" (row 9) comes before "id" (row 0) and both have the wrong kind, the
  // error is about "id".
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!present[i]) continue;
    const KeySpec& spec = keys[i];
    std::visit(
        [&](auto m) {
          using M = decltype(m);
          // The generic lambda is instantiated for each alternative, and if constexpr drops the
          // branches whose reader call would not fit that member's type. The last else takes
          // whatever is left, now only the string list, so a new alternative in Member needs a
          // branch of its own before it.
          if constexpr (std::is_same_v<M, std::string ZoneField::*>) {
            r.str(spec.key, out.*m);
          } else if constexpr (std::is_same_v<M, bool ZoneField::*>) {
            r.boolean(spec.key, out.*m);
          } else if constexpr (std::is_same_v<M, json::Value ZoneField::*>) {
            r.value(spec.key, out.*m);
          } else if constexpr (std::is_same_v<M, std::optional<bool> ZoneField::*>) {
            r.boolean(spec.key, out.*m);
          } else {
            r.strList(spec.key, out.*m);
          }
        },
        spec.member);
    // The first error ends the reading; later fields keep their defaults.
    if (r.error()) break;
  }
  return r.error();
}

Error decodeZoneMap(const json::Value* zones, std::string_view record,
                    std::map<std::string, std::vector<ZoneField>>& out) {
  out.clear();
  // Anything other than an object, a string or an array for instance, counts as no zones and is
  // not an error.
  if (zones == nullptr || !zones->isObject()) return Error();
  for (const auto& [zone, fields] : zones->asObject()) {
    // The entry is made before the kind is checked, so a zone whose value is not an array still
    // appears in `out`, with an empty list.
    std::vector<ZoneField>& list = out[zone];
    if (!fields.isArray()) continue;
    for (const json::Value& f : fields.asArray()) {
      ZoneField field;
      // One bad field ends the whole decoding. `out` then still holds the earlier zones and this
      // zone's fields up to the bad one, so it is complete only when no error is returned.
      if (Error e = decodeJSON(f, field)) {
        return Error::Wrap("decode " + std::string(record) + ": field \"zones\": zone " +
                               json::quoteString(zone, false) + ": " + e.message(),
                           e);
      }
      list.push_back(std::move(field));
    }
  }
  return Error();
}

}  // namespace tv::runtime
