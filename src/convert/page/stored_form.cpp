// A page's assembled meta given back the base's stored form.
#include "convert/page/stored_form.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace tv::convert {

namespace {

constexpr std::string_view kGridKeys[] = {"i", "x", "y", "w", "h"};

bool sameNumber(const json::Value& a, const json::Value& b) {
  return a.isNumber() && b.isNumber() && a.asDouble() == b.asDouble();
}

const json::Object* objectAt(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
}

const std::string* identityOf(const json::Value& item) {
  const json::Value* i = item.isObject() ? item.asObject().find("i") : nullptr;
  return i != nullptr && i->isString() && !i->asString().empty() ? &i->asString() : nullptr;
}

// The stored elements of a list by their "i" (the first of a repeated one)
// with their positions.
std::map<std::string, std::pair<size_t, const json::Value*>> byIdentity(const json::Value* list) {
  std::map<std::string, std::pair<size_t, const json::Value*>> out;
  if (list == nullptr || !list->isArray()) return out;
  const json::Array& items = list->asArray();
  for (size_t k = 0; k < items.size(); ++k) {
    if (const std::string* id = identityOf(items[k])) out.emplace(*id, std::make_pair(k, &items[k]));
  }
  return out;
}

// Stored numbers back wherever the value is the same.
void keepNumbers(json::Value& value, const json::Value& stored) {
  if (sameNumber(value, stored)) {
    value = stored.clone();
    return;
  }
  if (value.isObject() && stored.isObject()) {
    for (auto& [key, member] : value.asObject()) {
      if (const json::Value* s = stored.asObject().find(key)) keepNumbers(member, *s);
    }
    return;
  }
  if (value.isArray() && stored.isArray()) {
    json::Array& items = value.asArray();
    const auto storedByID = byIdentity(&stored);
    const json::Array& storedItems = stored.asArray();
    for (size_t k = 0; k < items.size(); ++k) {
      if (const std::string* id = identityOf(items[k])) {
        if (auto it = storedByID.find(*id); it != storedByID.end()) keepNumbers(items[k], *it->second.second);
      } else if (items.size() == storedItems.size()) {
        keepNumbers(items[k], storedItems[k]);
      }
    }
  }
}

// Grid items on their stored form, in their stored order.
void keepGridItems(json::Value* list, const json::Value* stored) {
  if (list == nullptr || !list->isArray()) return;
  const auto storedByID = byIdentity(stored);
  if (storedByID.empty()) return;
  json::Array& items = list->asArray();
  std::vector<std::pair<size_t, json::Value>> ordered;
  ordered.reserve(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    json::Value& item = items[k];
    const std::string* id = identityOf(item);
    auto it = id != nullptr ? storedByID.find(*id) : storedByID.end();
    if (it == storedByID.end() || !it->second.second->isObject()) {
      ordered.emplace_back(storedByID.size() + k, std::move(item));
      continue;
    }
    json::Value merged = it->second.second->clone();
    json::Object& out = merged.asObject();
    for (std::string_view key : kGridKeys) {
      const json::Value* mine = item.asObject().find(key);
      if (mine == nullptr) continue;
      const json::Value* was = out.find(key);
      if (was == nullptr || !(sameNumber(*mine, *was) || *mine == *was)) out.set(key, mine->clone());
    }
    ordered.emplace_back(it->second.first, std::move(merged));
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Array out;
  out.reserve(ordered.size());
  for (auto& [pos, item] : ordered) out.push_back(std::move(item));
  *list = json::Value(std::move(out));
}

// Stored members the assembled entry lacks.
void keepMissingMembers(json::Object& entry, const json::Object& stored) {
  for (const auto& [key, member] : stored) {
    if (!entry.contains(key)) entry.set(key, member.clone());
  }
}

bool emptyValue(const json::Value& v) {
  return (v.isArray() && v.asArray().empty()) || (v.isObject() && v.asObject().empty());
}

}  // namespace

void keepStoredPageForm(json::Object& meta, const json::Object& baseMeta) {
  for (std::string_view key : {"filterLayout", "compMap", "tabMap", "layoutItemMap", "layoutSetting"}) {
    const json::Value* v = meta.find(key);
    if (v != nullptr && emptyValue(*v) && !baseMeta.contains(key)) meta.erase(key);
  }

  // A stored null filter layout lists nothing, as an empty one does.
  if (const json::Value* stored = baseMeta.find("filterLayout"); stored != nullptr && stored->isNull()) {
    if (const json::Value* v = meta.find("filterLayout"); v != nullptr && v->isArray() && v->asArray().empty()) {
      meta.set("filterLayout", json::Value());
    }
  }

  keepGridItems(meta.find("layout"), baseMeta.find("layout"));

  const json::Object* storedItems = objectAt(baseMeta, "layoutItemMap");
  if (json::Value* items = meta.find("layoutItemMap"); items != nullptr && items->isObject() && storedItems != nullptr) {
    for (auto& [id, entry] : items->asObject()) {
      const json::Object* stored = objectAt(*storedItems, id);
      if (stored == nullptr || !entry.isObject()) continue;
      keepGridItems(entry.asObject().find("layout"), stored->find("layout"));
      keepMissingMembers(entry.asObject(), *stored);
    }
  }

  const json::Object* storedTabs = objectAt(baseMeta, "tabMap");
  if (json::Value* tabs = meta.find("tabMap"); tabs != nullptr && tabs->isObject() && storedTabs != nullptr) {
    for (auto& [id, entry] : tabs->asObject()) {
      const json::Object* stored = objectAt(*storedTabs, id);
      if (stored == nullptr || !entry.isObject()) continue;
      json::Value* panels = entry.asObject().find("panelList");
      if (panels != nullptr && panels->isArray()) {
        const auto storedPanels = byIdentity(stored->find("panelList"));
        for (json::Value& panel : panels->asArray()) {
          const std::string* pid = identityOf(panel);
          auto it = pid != nullptr ? storedPanels.find(*pid) : storedPanels.end();
          if (it == storedPanels.end() || !it->second.second->isObject()) continue;
          keepGridItems(panel.asObject().find("layout"), it->second.second->asObject().find("layout"));
          keepMissingMembers(panel.asObject(), it->second.second->asObject());
        }
      }
      keepMissingMembers(entry.asObject(), *stored);
    }
  }

  json::Value whole(std::move(meta));
  keepNumbers(whole, json::Value(baseMeta));
  meta = std::move(whole.asObject());
}

}  // namespace tv::convert
