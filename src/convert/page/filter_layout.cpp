// Resolving and checking the filter panel's entry list.
#include "convert/page/filter_layout.h"

#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/unicode.h"
#include "convert/page/stored_judgment.h"

namespace tv::convert {

namespace {

std::string trimmed(const std::string& s) { return std::string(unicode::trimSpace(s)); }

// The page call that records an operation of this kind.
std::string_view callOf(const std::string& op) {
  if (op == "set") return "setFilterLayout()";
  if (op == "insert") return "insertFilterLayoutItem()";
  if (op == "remove") return "removeFilterLayoutItem()";
  if (op == "move") return "moveFilterLayoutItem()";
  if (op == "add") return "addFilterLayoutItem()";
  // Reached for an unknown kind, because applyFilterLayoutOp builds its label before it tests the
  // kind.
  return "filter layout operation";
}

// The first occurrence of the operation's selector taken out of the list.
// `verb` names the operation in the message, or is empty when `label`
// holds the call as the script wrote it.
Result<std::string> takeSelector(const std::string& label, std::string_view verb, const std::string& selector,
                                 std::vector<std::string>& list) {
  // The trimmed ID is what gets searched for and returned, so a move puts the entry back without
  // the script's surrounding blanks.
  std::string id = trimmed(selector);
  if (id.empty()) return errorf("%s selector must be a non-empty selector or selectorGroup ID", label);
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) {
    if (verb.empty()) return errorf("%s: selector %q is not in the filter panel (no filterLayout item)", label, id);
    return errorf("%s %s selector %q matched no filterLayout item", label, verb, id);
  }
  // Only one occurrence goes: removing a from [a, b, a] leaves [b, a]. A base list may hold an
  // entry twice, so the rest must stay.
  list.erase(it);
  return id;
}

// For an insert, the entries it names that `list` holds already, each with
// the move that puts it at the insert's place instead.
void noteInsertsOfHeldEntries(const FilterLayoutOp& op, const std::vector<std::string>& list,
                              FilterLayoutMoves& moves) {
  // Must see the list as it was before the insert; afterwards every inserted entry would look as
  // if it had been held already.
  if (op.Op != "insert" || list.empty()) return;
  const std::string_view move = op.Call.starts_with("insertFilterSelector") ? "moveFilterSelector"
                                                                              : "moveFilterLayoutItem";
  // A move takes its entry out before it checks the index, so its highest valid index is one below
  // the current size. With [a, b, c], inserting a at 3 becomes a move to 2: the list is [b, c] by
  // then, and index 2 appends.
  const int64_t last = static_cast<int64_t>(list.size()) - 1;
  const int64_t at = std::clamp<int64_t>(op.Index.value_or(0), 0, last);
  const std::string insert = op.Call.empty() ? std::string(callOf(op.Op)) : op.Call;
  for (const std::string& item : op.Items) {
    std::string id = trimmed(item);
    // The first advice recorded for an ID stays; later inserts of the same ID do not overwrite it.
    if (std::find(list.begin(), list.end(), id) == list.end() || moves.count(id) != 0) continue;
    moves[id] = sprintf("the filter panel holds it already, so %s puts it there a second time: write %s(%q, %d) "
                        "instead",
                        insert, move, id, at);
  }
}

}  // namespace

// Absent and null must stay apart: with no value resolvePageFilterLayout falls back to the default
// list, while an empty list means the base panel holds nothing and is used as it is.
Result<std::optional<std::vector<std::string>>> basePageFilterLayout(const theme::basePageSnapshot* snapshot) {
  using Out = std::optional<std::vector<std::string>>;
  if (snapshot == nullptr) return Out();
  const json::Value* v = snapshot->Meta.find("filterLayout");
  if (v == nullptr) return Out();
  if (v->isNull()) return Out(std::vector<std::string>());
  if (!v->isArray()) return Error::New("filterLayout must be an array");
  std::vector<std::string> list;
  for (size_t i = 0; i < v->asArray().size(); ++i) {
    const json::Value& item = v->asArray()[i];
    // A non-string entry is turned into an empty ID so that one error covers both wrong types and
    // blank strings. The index in the message counts from 0.
    std::string id = item.isString() ? trimmed(item.asString()) : std::string();
    if (id.empty()) return errorf("filterLayout[%d] must be a selector or selectorGroup ID string", i);
    list.push_back(std::move(id));
  }
  return Out(std::move(list));
}

// Trims and checks every item before the list is touched, so one bad item fails the whole
// operation. Duplicates pass here; "add" drops them, while "set" and "insert" leave them for
// validateAndMarkPageFilterLayout to judge.
Result<std::vector<std::string>> normalizeFilterLayoutOpItems(const std::string& label,
                                                              const std::vector<std::string>& items,
                                                              const StringSet& selectors,
                                                              const StringSet& filterGroups,
                                                              const json::Value* stored) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    std::string id = trimmed(items[i]);
    if (id.empty()) return errorf("%s items[%d] must be a non-empty selector or selectorGroup ID", label, i);
    // The stored base list is asked last, and only for an ID that is neither a known selector nor
    // a known filter group.
    if (selectors.count(id) == 0 && filterGroups.count(id) == 0 && !storedHolds(stored, entrySubject(json::Value("filterLayout"), id))) {
      return errorf("%s items[%d] references unknown selector or filter selectorGroup ID %q", label, i, id);
    }
    out.push_back(std::move(id));
  }
  return out;
}

Result<size_t> filterLayoutInsertIndex(const std::string& label, std::optional<int64_t> index, size_t length) {
  if (!index) return errorf("%s index is required", label);
  // An index equal to the length is allowed and appends. The negative test runs first, so the cast
  // compares a non-negative number with the unsigned length.
  if (*index < 0 || static_cast<uint64_t>(*index) > length) {
    return errorf("%s index %d out of range for %d filterLayout item(s)", label, *index, length);
  }
  return static_cast<size_t>(*index);
}

Result<std::vector<std::string>> applyFilterLayoutOp(const std::string& pageName,
                                                     const std::vector<std::string>& list, const FilterLayoutOp& op,
                                                     size_t position, const StringSet& selectors,
                                                     const StringSet& filterGroups, const json::Value* stored) {
  // With a recorded call the label quotes it; otherwise it names the page call and the operation's
  // place counted from 1, so position 0 reads "#1".
  std::string label = op.Call.empty() ? sprintf("page %s %s #%d", pageName, callOf(op.Op), position + 1)
                                      : sprintf("page %s %s", pageName, op.Call);
  // All edits go to this copy, so a failing operation leaves the caller's list as it was.
  std::vector<std::string> out = list;
  if (op.Op == "add" || op.Op == "set" || op.Op == "insert") {
    Result<std::vector<std::string>> items =
        normalizeFilterLayoutOpItems(label, op.Items, selectors, filterGroups, stored);
    if (!items) return items.error();
    if (op.Op == "set") return std::move(*items);
    if (op.Op == "add") {
      for (std::string& id : *items) {
        // Searching `out` as it grows also drops repeats within the operation: adding [b, c, c] to
        // [a, b] gives [a, b, c].
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
      }
      return out;
    }
    Result<size_t> at = filterLayoutInsertIndex(label, op.Index, out.size());
    if (!at) return at.error();
    // The items go in as one run in their own order: [x, y] at 1 in [a, b] gives [a, x, y, b].
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(*at), items->begin(), items->end());
    return out;
  }
  if (op.Op == "move") {
    // The entry is taken out before the index is checked, so the index counts positions in the
    // shortened list. Moving a to 1 in [a, b, c] gives [b, a, c], and 3 is out of range.
    Result<std::string> id = takeSelector(label, op.Call.empty() ? "move" : "", op.Selector, out);
    if (!id) return id.error();
    Result<size_t> at = filterLayoutInsertIndex(label, op.Index, out.size());
    if (!at) return at.error();
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(*at), std::move(*id));
    return out;
  }
  if (op.Op == "remove") {
    Result<std::string> id = takeSelector(label, op.Call.empty() ? "remove" : "", op.Selector, out);
    if (!id) return id.error();
    return out;
  }
  return errorf("%s has unknown op %q", label, op.Op);
}

Result<std::vector<std::string>> resolvePageFilterLayout(const std::string& pageName,
                                                         const theme::basePageSnapshot* snapshot,
                                                         const std::vector<std::string>& defaultList,
                                                         const std::vector<FilterLayoutOp>& ops, bool hasFilterItems,
                                                         const StringSet& selectors, const StringSet& filterGroups,
                                                         FilterLayoutMoves* movesInstead) {
  // The base list matters only when operations edit it or it is kept.
  if (ops.empty() && (snapshot == nullptr || hasFilterItems)) return defaultList;
  Result<std::optional<std::vector<std::string>>> base = basePageFilterLayout(snapshot);
  if (!base) return errorf("page %s base filterLayout: %w", pageName, base.error());
  // From here on, the base list comes first and the default list stands in only when the base has
  // no "filterLayout" at all.
  if (ops.empty()) return *base ? std::move(**base) : defaultList;
  std::vector<std::string> list = *base ? std::move(**base) : defaultList;
  // This stays the untouched base value through the whole replay, so an entry removed by one
  // operation can still be recognised when a later one names it again.
  const json::Value* stored = snapshot != nullptr ? snapshot->Meta.find("filterLayout") : nullptr;
  // Each operation works on the result of the one before, so indexes refer to the list at that
  // moment. The first failure ends the replay.
  for (size_t n = 0; n < ops.size(); ++n) {
    if (movesInstead != nullptr) noteInsertsOfHeldEntries(ops[n], list, *movesInstead);
    Result<std::vector<std::string>> next =
        applyFilterLayoutOp(pageName, list, ops[n], n, selectors, filterGroups, stored);
    if (!next) return next.error();
    list = std::move(*next);
  }
  return list;
}

// Walks the list once and marks as it goes, so entries before a failing one are already marked
// when the error returns. A kept exception skips the marking below but still appears in the
// returned set.
Result<StringSet> validateAndMarkPageFilterLayout(const std::string& pageName, const std::vector<std::string>& list,
                                                  const StringSet& selectors, const StringSet& filterGroups,
                                                  PagePlacement& placement, StringSet& filterPlaced,
                                                  const json::Object* storedMeta,
                                                  const FilterLayoutMoves* movesInstead) {
  const json::Value* stored = storedMeta != nullptr ? storedMeta->find("filterLayout") : nullptr;
  StringSet seen;
  std::map<std::string, int64_t> counts;
  for (size_t k = 0; k < list.size(); ++k) {
    std::string id = trimmed(list[k]);
    if (id.empty()) return errorf("page %s filterLayout[%d] must be a selector or selectorGroup ID string", pageName, k);
    // The running count tells occurrences apart. In [a, a] the first is asked about as occurrence
    // 1 and the second as 2, so a base that holds a once does not excuse a second one. The count
    // must rise for every entry, including those skipped below.
    const bool kept = storedHolds(stored, entrySubject(json::Value("filterLayout"), id, ++counts[id]));
    if (!seen.insert(id).second) {
      if (kept) continue;
      Error duplicate = errorf("page %s filterLayout contains duplicate item %q", pageName, id);
      if (movesInstead == nullptr) return duplicate;
      auto move = movesInstead->find(id);
      return move == movesInstead->end() ? duplicate : errorf("%w; %s", duplicate, move->second);
    }
    // Groups count as seen but are not marked: `filterPlaced` and `placement.Placed` receive
    // selectors only.
    if (filterGroups.count(id) > 0) continue;
    if (selectors.count(id) == 0) {
      if (kept) continue;
      return errorf("page %s filterLayout[%d] references unknown selector or filter selectorGroup ID %q", pageName, k,
                    id);
    }
    // An empty place text is treated as no canvas place, so the selector can still go into the
    // panel.
    if (auto place = placement.Places.find(id); place != placement.Places.end() && !place->second.empty()) {
      // Both conditions are needed: the base holds this occurrence, and the selector is listed in
      // StoredFirst. It is then left out of `filterPlaced`.
      if (kept && placement.StoredFirst.count(id) > 0) continue;
      return errorf("selector %s is placed in both %s and filterLayout", id, place->second);
    }
    // Repeats within this list were settled above, so a hit here means the caller passed in a set
    // that already held the selector.
    if (filterPlaced.count(id) > 0) return errorf("selector %s is placed in multiple filterLayout locations", id);
    filterPlaced.insert(id);
    placement.Placed.insert(id);
  }
  return seen;
}

}  // namespace tv::convert
