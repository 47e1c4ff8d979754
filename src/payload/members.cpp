// Writing the members of the payload records.
#include "payload/members.h"

namespace tv::payload::detail {

// Turns the lists and text maps of the payload records into JSON values, gathering a map's entries
// as items in its iteration order.
json::Value toValue(const json::Array& list) { return json::Value(list); }

json::Value toValue(const TextMap& map) {
  std::vector<json::Object::Item> items;
  items.reserve(map.size());
  for (const auto& [k, v] : map) items.emplace_back(k, json::Value(v));
  return json::Value(json::Object::fromItems(std::move(items)));
}

json::Value toValue(const NullableTextMap& map) {
  std::vector<json::Object::Item> items;
  items.reserve(map.size());
  // An entry without a text keeps its key and gets JSON null.
  for (const auto& [k, v] : map) items.emplace_back(k, v ? json::Value(*v) : json::Value());
  return json::Value(json::Object::fromItems(std::move(items)));
}

}  // namespace tv::payload::detail
