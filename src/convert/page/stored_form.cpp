// A page's assembled meta given back the base's stored form.
#include "convert/page/stored_form.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/json_tree.h"
#include "base/unicode.h"
#include "theme/page_theme.h"

namespace tv::convert {

namespace {

constexpr std::string_view kGridKeys[] = {"i", "x", "y", "w", "h"};
// The members the assembly always writes, empty when the page has nothing
// for them.
constexpr std::string_view kStoredEmptyMembers[] = {"layout",        "filterLayout", "compMap",
                                                    "tabMap",        "layoutItemMap", "layoutSetting"};

bool sameNumber(const json::Value& a, const json::Value& b) {
  return a.isNumber() && b.isNumber() && a.asDouble() == b.asDouble();
}

const json::Object* objectAt(const json::Object& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && v->isObject() ? &v->asObject() : nullptr;
}

std::optional<json::Text> identityOf(const json::Value& item) {
  const json::Value* i = item.isObject() ? item.asObject().find("i") : nullptr;
  if (i != nullptr && i->isString() && !i->asString().empty()) return i->asString();
  return std::nullopt;
}

// The stored elements of a list by their "i", with their positions; the
// occurrences of a repeated "i" are taken in turn, so the n-th element
// with an identity meets the n-th stored one.
class byIdentity {
 public:
  explicit byIdentity(const json::Value* list) {
    if (list == nullptr || !list->isArray()) return;
    const json::Array& items = list->asArray();
    for (size_t k = 0; k < items.size(); ++k) {
      if (std::optional<json::Text> id = identityOf(items[k])) elements_[*id].emplace_back(k, &items[k]);
    }
  }
  bool empty() const { return elements_.empty(); }
  size_t size() const { return elements_.size(); }
  // The next stored occurrence of an identity, or none.
  const std::pair<size_t, const json::Value*>* next(const std::string& id) {
    auto it = elements_.find(id);
    if (it == elements_.end()) return nullptr;
    size_t& taken = taken_[id];
    if (taken >= it->second.size()) return nullptr;
    return &it->second[taken++];
  }

 private:
  std::map<std::string, std::vector<std::pair<size_t, const json::Value*>>> elements_;
  std::map<std::string, size_t> taken_;
};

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
    byIdentity storedByID(&stored);
    const json::Array& storedItems = stored.asArray();
    for (size_t k = 0; k < items.size(); ++k) {
      if (std::optional<json::Text> id = identityOf(items[k])) {
        if (const auto* was = storedByID.next(*id)) keepNumbers(items[k], *was->second);
      } else if (items.size() == storedItems.size()) {
        keepNumbers(items[k], storedItems[k]);
      }
    }
  }
}

bool anonymous(const json::Value& item) {
  const json::Value* i = item.isObject() ? item.asObject().find("i") : nullptr;
  return i == nullptr || i->isNull() || (i->isString() && i->asString().empty());
}

// The key a grid item is matched by: its "i", or "" for an item without
// one (stored without "i", with null or "", and placed by the page script
// with the empty ID); none for an item with another "i" or no item.
std::optional<std::string> gridKey(const json::Value& item) {
  if (!item.isObject()) return std::nullopt;
  if (std::optional<json::Text> id = identityOf(item)) return *id;
  if (anonymous(item)) return std::string();
  return std::nullopt;
}

bool samePlace(const json::Value& a, const json::Value& b) {
  for (std::string_view key : {"x", "y", "w", "h"}) {
    const json::Value* x = a.asObject().find(key);
    const json::Value* y = b.asObject().find(key);
    if (x == nullptr || y == nullptr || !sameNumber(*x, *y)) return false;
  }
  return true;
}

// For each assembled item, the position of the stored item it stands for,
// or none: items meet stored items of the same key (an anonymous item an
// anonymous one), first those at the very same place, then the rest in
// their stored order, so a repeated or anonymous item edited alone still
// meets its own stored item.
std::vector<std::optional<size_t>> matchGridItems(const json::Array& items, const json::Array& stored) {
  std::map<std::string, std::vector<size_t>> free;
  for (size_t k = 0; k < stored.size(); ++k) {
    if (std::optional<std::string> key = gridKey(stored[k])) free[*key].push_back(k);
  }
  std::vector<std::optional<size_t>> match(items.size());
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < items.size(); ++k) {
      if (match[k]) continue;
      const std::optional<std::string> key = gridKey(items[k]);
      auto it = key ? free.find(*key) : free.end();
      if (it == free.end()) continue;
      std::vector<size_t>& candidates = it->second;
      for (auto c = candidates.begin(); c != candidates.end(); ++c) {
        if (pass == 0 && !samePlace(items[k], stored[*c])) continue;
        match[k] = *c;
        candidates.erase(c);
        break;
      }
    }
  }
  return match;
}

// Grid items on their stored form, in their stored order.
void keepGridItems(json::Value* list, const json::Value* stored) {
  if (list == nullptr || !list->isArray() || stored == nullptr || !stored->isArray()) return;
  const json::Array& storedItems = stored->asArray();
  const size_t storedCount = storedItems.size();
  json::Array& items = list->asArray();
  const std::vector<std::optional<size_t>> match = matchGridItems(items, storedItems);
  std::vector<std::pair<size_t, json::Value>> ordered;
  ordered.reserve(items.size());
  for (size_t k = 0; k < items.size(); ++k) {
    json::Value& item = items[k];
    if (!match[k]) {
      ordered.emplace_back(storedCount + k, std::move(item));
      continue;
    }
    json::Value merged = storedItems[*match[k]].clone();
    json::Object& out = merged.asObject();
    for (std::string_view key : kGridKeys) {
      const json::Value* mine = item.asObject().find(key);
      if (mine == nullptr) continue;
      // An item without an identity keeps its stored absence or null.
      if (key == "i" && anonymous(item)) continue;
      const json::Value* was = out.find(key);
      // A size or place stored missing or null reads back as 0.
      if ((was == nullptr || was->isNull()) && mine->isNumber() && mine->asDouble() == 0) continue;
      if (was == nullptr || !(sameNumber(*mine, *was) || *mine == *was)) out.set(key, mine->clone());
    }
    ordered.emplace_back(*match[k], std::move(merged));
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

// The value the page script writes for a member of a stored entry that only
// the stored entry decides: a tab's "tabId" is its key; a tab panel's
// "name" is its stored name as it is; every other component's "name" is
// the name it is shown by, which the stored name, the style and the ID
// decide. None for the other members.
std::optional<std::string> scriptedFromStored(std::string_view key, const json::Object& stored, const std::string& id) {
  if (key == "tabId") return id;
  if (key != "name") return std::nullopt;
  const json::Value* name = stored.find("name");
  const std::string storedName = name != nullptr && name->isString() ? name->asString() : std::string();
  if (id.starts_with("panel_")) return storedName;
  const json::Object* style = objectAt(stored, "style");
  return shownComponentName(style != nullptr ? *style : json::Object(), storedName, id);
}

// Members of an entry that hold what the page script wrote for the stored
// entry go back to their stored form: what it derived from the stored
// entry (a blank, empty, null or absent name shown by the ID, a name shown
// trimmed or by the style's name, a tabId stored empty), and, for members
// the stored entry lacks or holds as null, what it filled from nothing (an
// empty object, list or text).
void keepStoredForms(json::Object& entry, const json::Object& stored, const std::string& id) {
  std::vector<std::string> keys;
  for (const auto& [key, member] : entry) keys.push_back(key);
  for (const std::string& key : keys) {
    const json::Value* was = stored.find(key);
    const json::Value& mine = *entry.find(key);
    if (was != nullptr && *was == mine) continue;
    const std::optional<std::string> scripted = scriptedFromStored(key, stored, id);
    bool derived = mine.isString() && scripted && mine.asString() == *scripted;
    if (was == nullptr || was->isNull()) derived = derived || emptyValue(mine) || (mine.isString() && mine.asString().empty());
    if (!derived) continue;
    if (was == nullptr) {
      entry.erase(key);
    } else {
      entry.set(key, was->clone());
    }
  }
}

// The builder's defaults that a stored style never had leave it again.
void dropAddedDefaults(json::Object& style, const json::Object& stored, const json::Object& defaults) {
  for (const auto& [key, value] : defaults) {
    const json::Value* mine = style.find(key);
    if (mine != nullptr && !stored.contains(key) && json::equalJSONValues(*mine, value)) style.erase(key);
  }
}

// A component entry given back its stored form.
void keepStoredEntry(const std::string& id, json::Value& entry, const json::Object& stored) {
  if (!entry.isObject()) return;
  json::Object& out = entry.asObject();
  const json::Object* storedStyle = objectAt(stored, "style");
  if (json::Value* style = out.find("style"); style != nullptr && style->isObject() && id.starts_with("selGroup_")) {
    dropAddedDefaults(style->asObject(), storedStyle != nullptr ? *storedStyle : json::Object(),
                      theme::mergeSelectorGroupStyle(nullptr));
  }
  keepStoredForms(out, stored, id);
  keepMissingMembers(out, stored);
}

// Whether the page places a component at its root or in its filter panel.
bool placesComponent(const json::Object& meta, const std::string& id) {
  for (std::string_view key : {"layout", "filterLayout"}) {
    const json::Value* list = meta.find(key);
    if (list == nullptr || !list->isArray()) continue;
    for (const json::Value& item : list->asArray()) {
      std::optional<json::Text> placed = item.isString() ? std::optional<json::Text>(item.asString()) : identityOf(item);
      if (placed && *placed == id) return true;
    }
  }
  return false;
}

// The stored entries of a component map that the assembled map lacks stay,
// unless the script took away a component the stored page placed: entries
// no layout places (left behind by earlier editing) and entries of
// components the tool does not build are kept as they are.
void keepUnbuiltEntries(json::Object& meta, const json::Object& baseMeta, std::string_view key) {
  const json::Object* stored = objectAt(baseMeta, key);
  json::Value* map = meta.find(key);
  if (stored == nullptr || map == nullptr || !map->isObject()) return;
  for (const auto& [id, entry] : *stored) {
    if (map->asObject().contains(id)) continue;
    if (placesComponent(baseMeta, id) && !placesComponent(meta, id)) continue;
    map->asObject().set(id, entry.clone());
  }
}

}  // namespace

std::string shownComponentName(const json::Object& style, std::string_view entryName, std::string_view id) {
  for (const char* key : {"name", "title"}) {
    const json::Value* v = style.find(key);
    if (v != nullptr && v->isString() && !unicode::trimSpace(v->asString()).empty()) {
      return std::string(unicode::trimSpace(v->asString()));
    }
  }
  if (!unicode::trimSpace(entryName).empty()) return std::string(unicode::trimSpace(entryName));
  if (!unicode::trimSpace(id).empty()) return std::string(unicode::trimSpace(id));
  return std::string(id);
}

void keepStoredPageForm(json::Object& meta, const json::Object& baseMeta) {
  for (std::string_view key : kStoredEmptyMembers) {
    const json::Value* v = meta.find(key);
    if (v != nullptr && emptyValue(*v) && !baseMeta.contains(key)) meta.erase(key);
  }

  // A stored null lists or maps nothing, as an empty member does.
  for (std::string_view key : kStoredEmptyMembers) {
    const json::Value* stored = baseMeta.find(key);
    const json::Value* v = meta.find(key);
    if (stored != nullptr && stored->isNull() && v != nullptr && emptyValue(*v)) meta.set(key, json::Value());
  }

  keepGridItems(meta.find("layout"), baseMeta.find("layout"));

  const json::Object* storedItems = objectAt(baseMeta, "layoutItemMap");
  if (json::Value* items = meta.find("layoutItemMap"); items != nullptr && items->isObject() && storedItems != nullptr) {
    for (auto& [id, entry] : items->asObject()) {
      const json::Object* stored = objectAt(*storedItems, id);
      if (stored == nullptr || !entry.isObject()) continue;
      keepGridItems(entry.asObject().find("layout"), stored->find("layout"));
      keepStoredEntry(id, entry, *stored);
    }
  }

  const json::Object* storedTabs = objectAt(baseMeta, "tabMap");
  if (json::Value* tabs = meta.find("tabMap"); tabs != nullptr && tabs->isObject() && storedTabs != nullptr) {
    for (auto& [id, entry] : tabs->asObject()) {
      const json::Object* stored = objectAt(*storedTabs, id);
      if (stored == nullptr || !entry.isObject()) continue;
      json::Value* panels = entry.asObject().find("panelList");
      if (panels != nullptr && panels->isArray()) {
        byIdentity storedPanels(stored->find("panelList"));
        for (json::Value& panel : panels->asArray()) {
          std::optional<json::Text> pid = identityOf(panel);
          const auto* was = pid.has_value() ? storedPanels.next(*pid) : nullptr;
          if (was == nullptr || !was->second->isObject()) continue;
          const std::string panelID = *pid;
          keepGridItems(panel.asObject().find("layout"), was->second->asObject().find("layout"));
          keepStoredEntry(panelID, panel, was->second->asObject());
        }
      }
      keepStoredEntry(id, entry, *stored);
    }
  }
  keepUnbuiltEntries(meta, baseMeta, "layoutItemMap");
  keepUnbuiltEntries(meta, baseMeta, "tabMap");

  json::Value whole(std::move(meta));
  keepNumbers(whole, json::Value(baseMeta));
  meta = std::move(whole.asObject());
}

}  // namespace tv::convert
