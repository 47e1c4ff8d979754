// Page payload checks, the entries of validation and the package rule that
// every card sits on a page.
#include "package/validate.h"
#include "package/validate_internal.h"
#include "base/json/json_helpers.h"
#include "base/unicode.h"
#include "convert/page/stored_judgment.h"

namespace tv::package {

namespace {

// Component kinds are told apart by these ID prefixes alone. Both PageCheck and
// validatePageLayoutRefs rely on them, so changing one changes how stored IDs are sorted
// everywhere below.
constexpr std::string_view kTab = "tab_";
constexpr std::string_view kPanel = "panel_";
constexpr std::string_view kAreaTitle = "areaTitle_";
constexpr std::string_view kCardGroup = "cardGroup_";
constexpr std::string_view kSelectorGroup = "selGroup_";

// substr clamps to the length of the ID, so an ID shorter than the prefix compares unequal instead
// of reading past its end: "tab" does not match "tab_", while a bare "tab_" does.
bool hasPrefix(std::string_view id, std::string_view prefix) { return id.substr(0, prefix.size()) == prefix; }

// Stands in for a panel layout that is absent or no array, so that the reference check runs over
// nothing and adds no message.
const json::Array kNoItems;

// An absent value and one of another type both give nullptr. A caller that must tell them apart
// looks the member up again in its object. The result points into the parsed value and lives no
// longer than it does.
const json::Array* listOf(const json::Value* v) { return v != nullptr && v->isArray() ? &v->asArray() : nullptr; }
const json::Array* listMember(const json::Object& o, std::string_view key) { return listOf(o.find(key)); }

// A non-empty text, or "".
std::string idText(const json::Value& v) { return v.isString() ? v.asString() : ""; }

// The IDs of what the items place.
std::vector<std::string> itemIDs(const json::Array& items) {
  // Items that are no objects, and items without an "i", are skipped silently. Repeated IDs are
  // kept in list order, which the occurrence counts in collectLayoutSelectors depend on.
  std::vector<std::string> out;
  for (const json::Value& item : items) {
    if (item.isObject()) {
      std::string id = json::stringMember(item, "i");
      if (!id.empty()) out.push_back(std::move(id));
    }
  }
  return out;
}

// ---- subjects: the meta values a message is about ----

json::Value steps(std::initializer_list<std::string_view> names) {
  json::Array out;
  for (std::string_view n : names) out.emplace_back(n);
  return json::Value(std::move(out));
}

// The path of `member` of the panel `panelID` in the tab `tabKey`.
json::Value panelPath(const std::string& tabKey, const std::string& panelID, std::string_view member) {
  // The panel is named by an object holding its ID, not by its index, so the path does not change
  // when panels are reordered. Panel "panel_a" of "tab_1" gives ["tabMap", "tab_1", "panelList",
  // {"i": "panel_a"}, member].
  json::Object panel;
  panel.set("i", panelID);
  json::Value path = steps({"tabMap", tabKey, "panelList"});
  path.asArray().push_back(json::Value(std::move(panel)));
  path.asArray().emplace_back(member);
  return path;
}

using convert::entrySubject;
using convert::gridCountSubject;
using convert::valueSubject;

json::Value subjectList(std::initializer_list<json::Value> subjects) {
  // The elements of an initializer_list are const and cannot be moved out, so each one is cloned
  // into the array.
  json::Array out;
  for (const json::Value& v : subjects) out.push_back(v.clone());
  return json::Value(std::move(out));
}

// Adds a message about the meta values `subjects` names.
template <class... Args>
void addAbout(Messages& out, std::map<size_t, json::Value>& subjects, json::Value about, std::string_view format,
              const Args&... args) {
  // The message must be appended first, because its position in `out` is the key of its subject.
  // With 3 messages already there, the new one gets key 3. validatePages looks subjects up by the
  // same positions, so messages must not be removed or reordered in between.
  add(out, format, args...);
  subjects[out.size() - 1] = std::move(about);
}

bool layoutPlaces(const json::Array* items, const std::string& id) {
  if (items == nullptr) return false;
  for (const std::string& placed : itemIDs(*items)) {
    if (placed == id) return true;
  }
  return false;
}

// One page's checks; the sets are built once from its meta.
class PageCheck {
 public:
  // The message list, the subject map and the registry are held by reference and must outlive the
  // check. The sets and maps of the object only grow, so each page needs an object of its own and
  // a single call of run.
  PageCheck(Messages& out, std::map<size_t, json::Value>& subjects, const CardRegistry& registry, std::string tag)
      : out_(out), subjects_(subjects), registry_(registry), tag_(std::move(tag)) {}

  // The IDs of pageCardRels and cdIds are gathered before the meta is read, because checkMeta ends
  // by comparing the selectors it found with them. checkRelations needs no meta and therefore runs
  // even when the meta is empty or unreadable. Messages made with add rather than note carry no
  // subjects.
  void run(const payload::PagePayload& page) {
    const payload::PageMetaPayload& p = page.Page;
    if (p.PgID.empty()) {
      add(out_, "%s pgId is empty", tag_);
    } else if (auto it = registry_.names.find(p.PgID); it != registry_.names.end()) {
      add(out_, "%s duplicate resource ID '%s' (also used by %s)", tag_, p.PgID, it->second);
    }
    if (p.Name.empty()) add(out_, "%s page name is empty", tag_);
    if (p.PgType != 0) add(out_, "%s pgType should be 0 (PAGE), got %d", tag_, p.PgType);
    if (page.PageCardRels) {
      for (const auto& rel : *page.PageCardRels) {
        if (!rel.CdID.empty()) relationIDs_.insert(rel.CdID);
      }
    }
    for (const std::string& id : page.CdIDs) {
      if (!id.empty()) listedIDs_.insert(id);
    }
    const std::string_view meta = json::textOr(p.Meta);
    if (meta.empty()) {
      add(out_, "%s meta is empty", tag_);
    } else if (ParsedObject parsed = parseObjectText(meta); !parsed.object) {
      add(out_, "%s meta is not valid JSON: %v", tag_, parsed.error);
    } else {
      // `parsed` stays in scope through this branch and owns the JSON that tabMap_, itemMap_ and
      // rootLayout_ are about to point into. Once the branch ends those pointers dangle, so
      // nothing called later, such as checkRelations, may use them.
      checkMeta(*parsed.object);
    }
    checkRelations(page);
  }

 private:
  void checkMeta(const json::Object& meta) {
    // A tabMap or layoutItemMap that is missing or no object is read as empty, so the loops below
    // need no null checks and simply find nothing.
    static const json::Object kEmpty;
    const json::Object* tabMap = json::objectMember(meta, "tabMap");
    const json::Object* itemMap = json::objectMember(meta, "layoutItemMap");
    tabMap_ = tabMap != nullptr ? tabMap : &kEmpty;
    itemMap_ = itemMap != nullptr ? itemMap : &kEmpty;
    rootLayout_ = listMember(meta, "layout");
    // Both collectors must run before the checks. The first fills the sets that the scope is built
    // from, the second the layout selectors that the filter checks compare against. Run later,
    // known components would be reported as unknown and clashes between layout and filter area
    // would go unnoticed.
    collectComponents();
    collectLayoutSelectors();

    const PageLayoutScope scope{tabKeys_, areaTitles_, cardGroups_, selectorGroups_, registry_.topLevel,
                                registry_.selectors};
    // The root layout may hold all four component kinds as well as cards and selectors. It is
    // checked first and shares placed_ with the tab, card group and selector group checks, so a
    // card placed twice is reported against its earliest place in that order.
    if (rootLayout_ != nullptr) {
      validatePageLayoutRefs(out_, subjects_, tag_ + " layout", *rootLayout_, steps({"layout"}), scope,
                             {true, true, true, true, false}, placed_);
    } else {
      note(subjectList({valueSubject(steps({"layout"}), meta.find("layout"))}), "%s meta missing 'layout'", tag_);
    }
    checkTabs(scope);
    checkCardGroups(scope);
    checkSelectorGroups(scope);
    // A null filter layout (as the server stores a page without one) lists nothing.
    if (const json::Value* filterLayout = meta.find("filterLayout"); filterLayout != nullptr && !filterLayout->isNull()) {
      checkFilterLayout(*filterLayout);
    }
    // These loops come last because filterSelectors_ is filled by both checkSelectorGroups and
    // checkFilterLayout. Working on sets, they report a selector once per missing list however
    // often it is placed. A selector that is in both areas is reported by both loops.
    for (const std::string& id : layoutSelectors_) {
      if (relationIDs_.count(id) == 0) add(out_, "%s layout selector ID '%s' is missing from pageCardRels", tag_, id);
      if (listedIDs_.count(id) == 0) add(out_, "%s layout selector ID '%s' is missing from cdIds", tag_, id);
    }
    for (const std::string& id : filterSelectors_) {
      if (relationIDs_.count(id) == 0) add(out_, "%s filter selector ID '%s' is missing from pageCardRels", tag_, id);
      if (listedIDs_.count(id) == 0) add(out_, "%s filter selector ID '%s' is missing from cdIds", tag_, id);
    }
  }

  void collectComponents() {
    // Each key is taken, even one with a wrong prefix or a value that is no object. checkTabs
    // reports the bad key, and a layout item naming it is not reported as unknown on top of that.
    for (const auto& [key, value] : *tabMap_) tabKeys_.insert(key);
    for (const auto& [key, value] : *itemMap_) {
      if (!value.isObject()) continue;
      // An area title without a style object is left out, so a layout naming it gets the "unknown
      // areaTitle" message. Card and selector groups are collected regardless of their style,
      // which their own checks report. Since only object entries get this far, each collected
      // group ID is a key of itemMap_ with an object value.
      if (hasPrefix(key, kAreaTitle) && json::objectMember(value.asObject(), "style") != nullptr) {
        areaTitles_.insert(key);
      } else if (hasPrefix(key, kCardGroup)) {
        cardGroups_.insert(key);
      } else if (hasPrefix(key, kSelectorGroup)) {
        selectorGroups_.insert(key);
      }
    }
  }

  // Selectors placed in the root layout, a tab panel, a card group or a
  // canvas selector group.
  void collectLayoutSelectors() {
    // `seen` counts an ID within one list, so the subject can say which occurrence is meant: the
    // second "s1" of a list gets count 2. The set and the place map are written together, so each
    // ID in layoutSelectors_ has an entry in layoutSelectorPlaces_. A later placement overwrites
    // the place.
    auto take = [&](const json::Array* items, const json::Value& at) {
      if (items == nullptr) return;
      std::map<std::string, int64_t> seen;
      for (const std::string& id : itemIDs(*items)) {
        const int64_t count = ++seen[id];
        if (registry_.selectors.count(id) == 0) continue;
        layoutSelectors_.insert(id);
        layoutSelectorPlaces_[id] = gridCountSubject(at.clone(), id, count);
      }
    };
    take(rootLayout_, steps({"layout"}));
    for (const auto& [key, tab] : *tabMap_) {
      const json::Array* panels = tab.isObject() ? listMember(tab.asObject(), "panelList") : nullptr;
      if (panels == nullptr) continue;
      for (const json::Value& panel : *panels) {
        if (!panel.isObject()) continue;
        take(listMember(panel.asObject(), "layout"), panelPath(key, json::stringMember(panel, "i"), "layout"));
      }
    }
    for (const auto& [key, entry] : *itemMap_) {
      if (entry.isObject() && (hasPrefix(key, kCardGroup) || hasPrefix(key, kSelectorGroup))) {
        take(listMember(entry.asObject(), "layout"), steps({"layoutItemMap", key, "layout"}));
      }
    }
  }

  void checkTabs(const PageLayoutScope& scope) {
    for (const auto& [key, value] : *tabMap_) {
      // The tab's entry is known by its key and its tabId.
      const json::Value tabIDSubject =
          valueSubject(steps({"tabMap", key, "tabId"}), value.isObject() ? value.asObject().find("tabId") : nullptr);
      if (!hasPrefix(key, kTab)) {
        note(subjectList({tabIDSubject}), "%s tabMap key '%s' must start with tab_", tag_, key);
      }
      // The prefix of the key is checked before this point so that an entry that is no object
      // still gets that message; the remaining checks need its members.
      if (!value.isObject()) continue;
      const std::string tabID = json::stringMember(value, "tabId");
      if (tabID.empty()) {
        note(subjectList({tabIDSubject}), "%s tabMap[%s].tabId is empty", tag_, key);
      } else if (!hasPrefix(tabID, kTab)) {
        note(subjectList({tabIDSubject}), "%s tabMap[%s].tabId '%s' must start with tab_", tag_, key, tabID);
      }
      const json::Array* panels = listMember(value.asObject(), "panelList");
      if (panels == nullptr) continue;
      for (size_t k = 0; k < panels->size(); ++k) {
        const json::Value& panel = (*panels)[k];
        if (!panel.isObject()) continue;
        const std::string id = json::stringMember(panel, "i");
        // Built from the ID as stored, even when it is empty. A bad panel ID does not stop the
        // layout check below, which still uses the same path.
        const json::Value panelID = subjectList({valueSubject(panelPath(key, id, "i"), panel.asObject().find("i"))});
        if (id.empty()) {
          note(panelID, "%s tabMap[%s].panelList[%d].i is empty", tag_, key, k);
        } else if (!hasPrefix(id, kPanel)) {
          note(panelID, "%s tabMap[%s].panelList[%d].i '%s' must start with panel_", tag_, key, k, id);
        }
        const json::Array* layout = listMember(panel.asObject(), "layout");
        // The message text names the panel by index, for the reader, while the subject path names
        // it by ID.
        validatePageLayoutRefs(out_, subjects_, sprintf("%s tabMap[%s].panelList[%d].layout", tag_, key, k),
                               layout != nullptr ? *layout : kNoItems, panelPath(key, id, "layout"), scope, {},
                               placed_);
      }
    }
  }

  void checkCardGroups(const PageLayoutScope& scope) {
    for (const std::string& id : cardGroups_) {
      // The lookup needs no null check, because collectComponents put only keys of itemMap_ with
      // object values into cardGroups_.
      const json::Object& entry = itemMap_->find(id)->asObject();
      if (json::objectMember(entry, "style") == nullptr) {
        note(member(id, "style", entry), "%s layoutItemMap[%s].style must be an object", tag_, id);
      }
      const json::Array* layout = listMember(entry, "layout");
      if (layout == nullptr) {
        note(member(id, "layout", entry), "%s layoutItemMap[%s].layout must be an array", tag_, id);
        continue;
      }
      // An empty layout is only reported here; the reference check that follows has no items to go
      // through.
      if (layout->empty()) {
        note(member(id, "layout", entry), "%s layoutItemMap[%s].layout must contain at least one card", tag_, id);
      }
      validatePageLayoutRefs(out_, subjects_, sprintf("%s layoutItemMap[%s].layout", tag_, id), *layout,
                             steps({"layoutItemMap", id, "layout"}), scope, {}, placed_);
    }
  }

  void checkSelectorGroups(const PageLayoutScope& scope) {
    for (const std::string& id : selectorGroups_) {
      const json::Object& entry = itemMap_->find(id)->asObject();
      const json::Value* name = entry.find("name");
      // The name is trimmed before the test, so one made only of spaces counts as missing.
      if (name == nullptr || !name->isString() || unicode::trimSpace(name->asString()).empty()) {
        note(member(id, "name", entry), "%s layoutItemMap[%s].name is required", tag_, id);
      }
      const json::Object* style = json::objectMember(entry, "style");
      if (style != nullptr) {
        const json::Value* mode = style->find("displayMode");
        if (mode == nullptr || !mode->isString() || (mode->asString() != "tiled" && mode->asString() != "dropdown")) {
          note(subjectList({valueSubject(steps({"layoutItemMap", id, "style", "displayMode"}), mode)}),
               "%s layoutItemMap[%s].style.displayMode must be tiled or dropdown", tag_, id);
        }
      } else {
        note(member(id, "style", entry), "%s layoutItemMap[%s].style must be an object", tag_, id);
      }
      // The kind of group is decided by which member is present, not by its type. A group whose
      // layout is a string is still a canvas group and gets the "must be an array" message below,
      // not the one asking for layout or cdIds.
      const bool canvas = entry.contains("layout");
      const bool filter = entry.contains("cdIds");
      const json::Value both = subjectList({valueSubject(steps({"layoutItemMap", id, "layout"}), entry.find("layout")),
                                            valueSubject(steps({"layoutItemMap", id, "cdIds"}), entry.find("cdIds"))});
      if (canvas && filter) {
        // With both members present the kind is undecided, so neither the layout references nor
        // the cdIds are checked here.
        note(both.clone(), "%s layoutItemMap[%s] must not contain both layout and cdIds", tag_, id);
      } else if (canvas) {
        for (const char* key : {"fpWidth", "fpGrid"}) {
          if (style == nullptr || !style->contains(key)) continue;
          note(subjectList({valueSubject(steps({"layoutItemMap", id, "style", key}), style->find(key))}),
               "%s layoutItemMap[%s].style.%s is only supported for filter selectorGroups", tag_, id, key);
        }
        const json::Array* layout = listMember(entry, "layout");
        if (layout == nullptr) {
          note(member(id, "layout", entry), "%s layoutItemMap[%s].layout must be an array", tag_, id);
          continue;
        }
        if (layout->empty()) {
          note(member(id, "layout", entry), "%s layoutItemMap[%s].layout must contain at least one selector", tag_, id);
        }
        // A canvas selector group holds selectors only: nested components are refused, and a known
        // card of another kind gets the "non-selector" message.
        validatePageLayoutRefs(out_, subjects_, sprintf("%s layoutItemMap[%s].layout", tag_, id), *layout,
                               steps({"layoutItemMap", id, "layout"}), scope, {false, false, false, false, true},
                               placed_);
      } else if (filter) {
        checkFilterSelectorGroup(id, entry);
      } else {
        note(both.clone(), "%s layoutItemMap[%s] must contain layout or cdIds", tag_, id);
      }
    }
  }

  // Checks a group's cdIds whether or not filterLayout lists the group. Its selectors go into
  // filterSelectors_, so checkMeta also demands them in pageCardRels and cdIds.
  // checkSelectorGroups calls this after layoutSelectors_ is complete.
  void checkFilterSelectorGroup(const std::string& id, const json::Object& entry) {
    if (layoutPlaces(rootLayout_, id)) {
      note(subjectList({gridCountSubject(steps({"layout"}), id, 1)}),
           "%s selectorGroup ID '%s' has cdIds and must not appear in layout", tag_, id);
    }
    const json::Array* cdIDs = listMember(entry, "cdIds");
    if (cdIDs == nullptr) {
      note(member(id, "cdIds", entry), "%s layoutItemMap[%s].cdIds must be an array", tag_, id);
      return;
    }
    if (cdIDs->empty()) {
      note(member(id, "cdIds", entry), "%s layoutItemMap[%s].cdIds must contain at least one selector", tag_, id);
    }
    const json::Value path = steps({"layoutItemMap", id, "cdIds"});
    std::map<std::string, int64_t> seen;
    for (size_t l = 0; l < cdIDs->size(); ++l) {
      const std::string selector = idText((*cdIDs)[l]);
      if (selector.empty()) {
        note(member(id, "cdIds", entry), "%s layoutItemMap[%s].cdIds[%d] must be a selector ID string", tag_, id, l);
        continue;
      }
      const json::Value entrySubj = entrySubject(path.clone(), selector, ++seen[selector]);
      // Only the first occurrence goes on to the checks below. With ["s1", "s1"], the first entry
      // has count 1 and is recorded for the group; the second has count 2, is reported as a
      // duplicate and skipped.
      if (seen[selector] > 1) {
        note(subjectList({entrySubj}), "%s layoutItemMap[%s].cdIds contains duplicate selector ID '%s'", tag_, id,
             selector);
        continue;
      }
      if (registry_.selectors.count(selector) == 0) {
        note(subjectList({entrySubj}), "%s layoutItemMap[%s].cdIds[%d] references unknown selector ID '%s'", tag_, id,
             l, selector);
        continue;
      }
      if (layoutSelectors_.count(selector) != 0) {
        // The place lookup finds an entry for each ID in layoutSelectors_, because
        // collectLayoutSelectors writes both together.
        note(subjectList({layoutSelectorPlaces_[selector], entrySubj}),
             "%s selector ID '%s' appears in both layout and filter selectorGroup '%s'", tag_, selector, id);
      }
      if (auto holder = groupHolders_.find(selector); holder != groupHolders_.end() && holder->second != id) {
        // The earlier group's entry is named as occurrence 1, which holds because repeats within a
        // group never reach groupHolders_.
        note(subjectList({entrySubject(steps({"layoutItemMap", holder->second, "cdIds"}), selector, 1), entrySubj}),
             "%s selector ID '%s' appears in multiple filter selectorGroups: %s and %s", tag_, selector,
             holder->second, id);
      }
      // The latest group replaces the earlier one, so a selector in groups A, B and C gives two
      // messages, "A and B" and then "B and C".
      groupHolders_[selector] = id;
      filterSelectors_.insert(selector);
    }
  }

  // A selector shown in the filter area at `location`, held there as
  // `subject` says; `inLayout` is the message for a selector that the
  // page's layouts place as well.
  void placeInFilter(const std::string& selector, const std::string& location, const json::Value& subject,
                     std::string inLayout) {
    if (layoutSelectors_.count(selector) != 0) {
      // The message is already formatted, so it is pushed as it is; formatting it again would read
      // a percent sign in an ID as a directive. Its subject is stored under the new message's
      // position, as addAbout does.
      out_.push_back(std::move(inLayout));
      subjects_[out_.size() - 1] = subjectList({layoutSelectorPlaces_[selector], subject});
    }
    // The earlier location must be read before it is overwritten below. A selector at
    // filterLayout[0] and then in group "selGroup_a" is reported with both of these; a third place
    // would be compared with the group. A repeat within one list counts as a second location too.
    if (auto earlier = filterLocations_.find(selector); earlier != filterLocations_.end()) {
      note(subjectList({filterSubjects_[selector], subject}),
           "%s selector ID '%s' appears in multiple filterLayout locations: %s and %s", tag_, selector,
           earlier->second, location);
    }
    filterSelectors_.insert(selector);
    filterLocations_[selector] = location;
    filterSubjects_[selector] = subject.clone();
  }

  void checkFilterLayout(const json::Value& filterLayout) {
    const json::Array* entries = listOf(&filterLayout);
    const json::Value path = steps({"filterLayout"});
    if (entries == nullptr) {
      note(subjectList({valueSubject(path.clone(), &filterLayout)}), "%s filterLayout must be an array", tag_);
      return;
    }
    std::map<std::string, int64_t> seen;
    for (size_t k = 0; k < entries->size(); ++k) {
      // An entry that is no string becomes "" and is handled like an empty one. Having no usable
      // ID, it is reported with the whole filter list as its subject.
      const std::string id = idText((*entries)[k]);
      if (id.empty()) {
        note(subjectList({valueSubject(path.clone(), &filterLayout)}),
             "%s filterLayout[%d] must be a selector or selectorGroup ID string", tag_, k);
        continue;
      }
      const json::Value entrySubj = entrySubject(path.clone(), id, ++seen[id]);
      // Known selectors are looked up before the prefix is tested, so an ID registered as a
      // selector card is treated as one even if it begins like a group ID.
      if (registry_.selectors.count(id) != 0) {
        placeInFilter(id, sprintf("filterLayout[%d]", k), entrySubj,
                      sprintf("%s selector ID '%s' appears in both layout and filterLayout", tag_, id));
      } else if (hasPrefix(id, kSelectorGroup)) {
        checkFilterLayoutGroup(k, id, entrySubj);
      } else {
        note(subjectList({entrySubj}), "%s filterLayout[%d] references unknown selector ID '%s'", tag_, k, id);
      }
    }
  }

  // The filter-panel group `group`, held in the filter list as `held` says.
  void checkFilterLayoutGroup(size_t k, const std::string& group, const json::Value& held) {
    // This test also guards the lookup further down: only IDs in selectorGroups_ are sure to have
    // an object entry in itemMap_.
    if (selectorGroups_.count(group) == 0) {
      note(subjectList({held}), "%s filterLayout[%d] references unknown selectorGroup ID '%s'", tag_, k, group);
      return;
    }
    if (layoutPlaces(rootLayout_, group)) {
      note(subjectList({gridCountSubject(steps({"layout"}), group, 1), held}),
           "%s selectorGroup ID '%s' appears in both layout and filterLayout", tag_, group);
    }
    const json::Object& entry = itemMap_->find(group)->asObject();
    const json::Array* cdIDs = listMember(entry, "cdIds");
    // A canvas group listed in the filter area ends here, since it has a layout and no cdIds.
    if (cdIDs == nullptr) {
      note(member(group, "cdIds", entry), "%s layoutItemMap[%s].cdIds must be an array for filterLayout selectorGroup",
           tag_, group);
      return;
    }
    if (cdIDs->empty()) {
      note(member(group, "cdIds", entry), "%s layoutItemMap[%s].cdIds must contain at least one selector", tag_, group);
    }
    const json::Value path = steps({"layoutItemMap", group, "cdIds"});
    std::map<std::string, int64_t> seen;
    for (size_t m = 0; m < cdIDs->size(); ++m) {
      const std::string selector = idText((*cdIDs)[m]);
      if (selector.empty()) {
        note(member(group, "cdIds", entry), "%s layoutItemMap[%s].cdIds[%d] must be a selector ID string", tag_, group,
             m);
        continue;
      }
      const json::Value entrySubj = entrySubject(path.clone(), selector, ++seen[selector]);
      // Repeats are not skipped here, unlike in checkFilterSelectorGroup. The second "s1" of a
      // group reaches placeInFilter again and is reported as being in multiple filter locations,
      // with the same group named twice.
      if (registry_.selectors.count(selector) != 0) {
        placeInFilter(selector, "selectorGroup '" + group + "'", entrySubj,
                      sprintf("%s selector ID '%s' appears in both layout and filterLayout selectorGroup '%s'", tag_,
                              selector, group));
      } else {
        note(subjectList({entrySubj}), "%s layoutItemMap[%s].cdIds[%d] references unknown selector ID '%s'", tag_,
             group, m, selector);
      }
    }
  }

  // The member `key` of the layoutItemMap entry `id`, as stored in `entry`.
  static json::Value member(const std::string& id, std::string_view key, const json::Object& entry) {
    // When the member is absent, find gives nullptr and the subject still names the path where it
    // was expected.
    return subjectList({valueSubject(steps({"layoutItemMap", id, key}), entry.find(key))});
  }

  // Compares the page's own lists with the ID prefixes and the card registry. None of this touches
  // the meta, so the messages carry no subjects.
  void checkRelations(const payload::PagePayload& page) {
    static const std::vector<std::pair<std::string_view, std::string_view>> kComponents = {
        {kAreaTitle, "areaTitle"}, {kCardGroup, "cardGroup"}, {kSelectorGroup, "selectorGroup"}};
    if (page.PageCardRels) {
      for (size_t k = 0; k < page.PageCardRels->size(); ++k) {
        const std::string& id = (*page.PageCardRels)[k].CdID;
        bool component = false;
        for (const auto& [prefix, kind] : kComponents) {
          if (hasPrefix(id, prefix)) {
            add(out_, "%s pageCardRel[%d] must not reference %s ID '%s'", tag_, k, kind, id);
            component = true;
            break;
          }
        }
        // An ID with a component prefix has already been reported by kind; the flag keeps it from
        // being called an unknown card as well.
        if (!component && registry_.names.count(id) == 0) {
          add(out_, "%s pageCardRel[%d] references unknown card ID '%s'", tag_, k, id);
        }
      }
    }
    for (size_t l = 0; l < page.CdIDs.size(); ++l) {
      for (const auto& [prefix, kind] : kComponents) {
        if (hasPrefix(page.CdIDs[l], prefix)) add(out_, "%s cdIds[%d] must not contain %s ID '%s'", tag_, l, kind, page.CdIDs[l]);
      }
    }
  }

  // A message about the meta values `about` names.
  template <class... Args>
  void note(json::Value about, std::string_view format, const Args&... args) {
    addAbout(out_, subjects_, std::move(about), format, args...);
  }

  Messages& out_;
  std::map<size_t, json::Value>& subjects_;
  const CardRegistry& registry_;
  const std::string tag_;
  std::set<std::string> relationIDs_, listedIDs_;
  // These three point into the parsed meta that run holds, and are valid only while checkMeta
  // runs.
  const json::Object* tabMap_ = nullptr;
  const json::Object* itemMap_ = nullptr;
  const json::Array* rootLayout_ = nullptr;
  std::set<std::string> tabKeys_, areaTitles_, cardGroups_, selectorGroups_;
  std::set<std::string> layoutSelectors_, filterSelectors_;
  std::map<std::string, PageLayoutPlace> placed_;      // card ID -> first location, latest place
  std::map<std::string, json::Value> layoutSelectorPlaces_;  // selector ID -> its latest layout place
  std::map<std::string, std::string> groupHolders_;    // selector ID -> filter selector group
  std::map<std::string, std::string> filterLocations_;  // selector ID -> latest filter location
  std::map<std::string, json::Value> filterSubjects_;   // selector ID -> its latest filter place
};

}  // namespace

// Takes each item through a chain that stops at the first match: known component, component
// prefix, panel, unknown card, non-selector, card already placed. An item thus gets at most one
// message. Items that are no objects or have no ID are passed over. `placed` carries over between
// calls, which is how a card in two different layouts of a page is found.
void validatePageLayoutRefs(Messages& out, std::map<size_t, json::Value>& subjects, std::string_view prefix,
                            const json::Array& items, const json::Value& at, const PageLayoutScope& scope,
                            const PageLayoutRules& rules, std::map<std::string, PageLayoutPlace>& placed) {
  struct Component {
    std::string_view prefix;
    std::string_view kind;
    const std::set<std::string>& ids;
    bool allowed;
  };
  const Component components[] = {{kTab, "tab", scope.TabKeys, rules.Tabs},
                                  {kAreaTitle, "areaTitle", scope.AreaTitleIDs, rules.AreaTitles},
                                  {kCardGroup, "cardGroup", scope.CardGroupIDs, rules.CardGroups},
                                  {kSelectorGroup, "selectorGroup", scope.SelectorGroupIDs, rules.SelectorGroups}};
  std::map<std::string, int64_t> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].isObject()) continue;
    const std::string id = json::stringMember(items[i], "i");
    if (id.empty()) continue;
    const int64_t count = ++seen[id];
    // What the reference resolves to is about the reference: kept while the
    // stored list holds it as often, wherever the item lies.
    json::Value member = gridCountSubject(at.clone(), id, count);
    // `place` is built separately because `member` is still needed at the end, where it is moved
    // into `placed`.
    const json::Value place = subjectList({member});
    bool handled = false;
    for (const Component& c : components) {
      // The exact ID is tried before the prefix. A tab stored under a key without "tab_" is
      // therefore accepted here and reported only by checkTabs.
      if (c.allowed && c.ids.count(id) != 0) {
        handled = true;
        break;
      }
    }
    if (handled) continue;
    // Reached only by IDs that are no allowed, known component. "cardGroup_9" is reported as
    // unknown where card groups are allowed and it does not exist; where they are not allowed it
    // is unsupported, whether it exists or not.
    for (const Component& c : components) {
      if (!hasPrefix(id, c.prefix)) continue;
      if (c.allowed) {
        addAbout(out, subjects, place, "%s item[%d] references unknown %s ID '%s'", prefix, i, c.kind, id);
      } else {
        addAbout(out, subjects, place, "%s item[%d] references unsupported layout component ID '%s'", prefix, i, id);
      }
      handled = true;
      break;
    }
    // Panels have no entry in the component table and no rule that admits them, so a panel ID is
    // unsupported in whichever layout names it.
    if (!handled && hasPrefix(id, kPanel)) {
      addAbout(out, subjects, place, "%s item[%d] references unsupported layout component ID '%s'", prefix, i, id);
      handled = true;
    }
    if (handled) continue;
    const bool selector = scope.SelectorIDs.count(id) != 0;
    // A card that has a pId and is no selector is in neither set, so placing it directly in a
    // layout is reported as unknown too.
    if (!selector && scope.TopLevelCardIDs.count(id) == 0) {
      addAbout(out, subjects, place, "%s item[%d] references unknown card ID '%s'", prefix, i, id);
      continue;
    }
    if (rules.SelectorsOnly && !selector) {
      addAbout(out, subjects, place, "%s item[%d] references non-selector card ID '%s'", prefix, i, id);
      continue;
    }
    const std::string location = sprintf("%s item[%d]", prefix, i);
    // A card goes to one place: the finding is about the card holding both
    // places, kept while the stored page places it in both lists.
    if (auto first = placed.find(id); first != placed.end()) {
      // The pair names the latest earlier place and this one, while the text keeps the first
      // location. For places A, B and C, the messages are "B already placed in A" with subjects A
      // and B, then "C already placed in A" with subjects B and C.
      addAbout(out, subjects, subjectList({first->second.subject, member}),
               "%s references card ID '%s' already placed in %s", location, id, first->second.location);
      first->second.subject = std::move(member);
    } else {
      placed[id] = PageLayoutPlace{location, std::move(member)};
    }
  }
}

void validatePages(Messages& out, const std::vector<payload::PagePayload>& pages, const CardRegistry& registry,
                   std::map<size_t, PayloadFinding>* findings) {
  for (size_t p = 0; p < pages.size(); ++p) {
    // `out` may already hold the card messages and those of earlier pages, so only positions from
    // here on belong to this page.
    const size_t start = out.size();
    std::map<size_t, json::Value> subjects;
    const std::string tag = pages.size() > 1 ? sprintf("[page:%d]", p) : std::string("[page]");
    // A fresh check for each page keeps placements apart: the same card on two pages is not a
    // double placement.
    PageCheck(out, subjects, registry, tag).run(pages[p]);
    if (findings == nullptr) continue;
    for (size_t k = start; k < out.size(); ++k) {
      // Each message of the page gets an entry with the page index, even one without subjects. The
      // subjects can be moved out because the map is dropped at the end of this round.
      PayloadFinding& f = (*findings)[k];
      f.Page = p;
      if (auto it = subjects.find(k); it != subjects.end()) f.Subjects = std::move(it->second);
    }
  }
}

std::vector<std::string> ValidatePayloads(const std::vector<payload::CardPayload>& cards,
                                          const std::vector<payload::PagePayload>& pages) {
  Messages out;
  CardRegistry registry;
  // The cards must be checked first, because the page checks resolve IDs against the registry
  // filled here. With an empty registry, each card on a page would be reported as unknown.
  validateCards(out, cards, registry);
  validatePages(out, pages, registry);
  return out;
}

std::vector<std::string> validatePackagePageMembership(const std::vector<payload::CardPayload>& cards,
                                                       const std::vector<payload::PagePayload>& pages) {
  Messages out;
  if (cards.empty()) return out;
  // Without any page, one message covers the whole package instead of one for each card.
  if (pages.empty()) {
    add(out,
        "resource package contains %d Card/Selector resource(s) but no Page; add page.js, place every Card/Selector "
        "on a Page, then publish the Page and Card/Selector in the same package",
        cards.size());
    return out;
  }
  // Membership is judged by the cdIds of all pages together, so one page listing the card is
  // enough. Layouts and pageCardRels are not consulted.
  std::set<std::string> onPages;
  for (const payload::PagePayload& page : pages) {
    for (const std::string& id : page.CdIDs) {
      if (!id.empty()) onPages.insert(id);
    }
  }
  for (const payload::CardPayload& card : cards) {
    if (onPages.count(card.Card.CdID) != 0) continue;
    add(out,
        "[%s] Card/Selector %s is not referenced by any Page; place it in page.js, then publish the Page and "
        "Card/Selector in the same package",
        card.Card.Name.empty() ? std::string("unnamed card") : card.Card.Name, card.Card.CdID);
  }
  return out;
}

std::vector<PayloadFinding> ValidatePackageFindings(const std::vector<payload::CardPayload>& cards,
                                                    const std::vector<payload::PagePayload>& pages) {
  Messages out;
  CardRegistry registry;
  validateCards(out, cards, registry);
  std::map<size_t, PayloadFinding> about;
  validatePages(out, pages, registry, &about);
  // Membership messages are appended after the page checks, so the positions used as keys in
  // `about` stay right. With 2 card, 3 page and 1 membership messages, `about` has keys 2 to 4,
  // and findings 0, 1 and 5 get only their text.
  Messages membership = validatePackagePageMembership(cards, pages);
  out.insert(out.end(), membership.begin(), membership.end());
  std::vector<PayloadFinding> findings(out.size());
  for (size_t k = 0; k < out.size(); ++k) {
    // The stored finding must be moved in before the text is set, because this assignment replaces
    // the whole finding, including its Message.
    if (auto it = about.find(k); it != about.end()) findings[k] = std::move(it->second);
    findings[k].Message = std::move(out[k]);
  }
  return findings;
}

std::vector<std::string> ValidatePackagePayloads(const std::vector<payload::CardPayload>& cards,
                                                 const std::vector<payload::PagePayload>& pages) {
  std::vector<std::string> out;
  // Gives the same messages in the same order as ValidatePackageFindings, without page and
  // subjects. The returned vector lives until the loop ends, so the texts can be moved out of it.
  for (PayloadFinding& f : ValidatePackageFindings(cards, pages)) out.push_back(std::move(f.Message));
  return out;
}

}  // namespace tv::package
