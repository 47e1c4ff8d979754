// Selector cascades: edge checks, first-pick defaults on the targets, and
// the cycle check.
#include "convert/linkage/selector_cascade.h"

#include "convert/linkage/cycle_search.h"
#include "base/format.h"
#include "base/json/json_helpers.h"
#include "base/strutil.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

std::string trimmed(std::string_view s) { return std::string(unicode::trimSpace(s)); }

// The registered type, "DS_ELEMENTS" when blank.
std::string shownSelectorType(const runtime::SelectorResult& selector) {
  std::string type = json::stringMember(selector.Raw, "selectorType");
  // Only a blank type is replaced; any other text is returned untrimmed, and the caller compares
  // it exactly.
  return trimmed(type).empty() ? "DS_ELEMENTS" : type;
}

bool flagOf(const json::Object& raw, std::string_view key) {
  const json::Value* v = raw.find(key);
  // A missing key or a value that is not a boolean, such as the text "true", counts as false.
  return v != nullptr && v->isBool() && v->asBool();
}

void rewriteToFirstPick(runtime::SelectorResult& target) {
  // The fixed default and its display text are removed together with the switch to FIRST_PICK, so
  // the record does not hold two defaults. Repeating the call gives the same record, which matters
  // when several selectors link to one target.
  target.Raw.set("defaultValueType", "FIRST_PICK");
  target.Raw.erase("defaultValue");
  target.Raw.erase("defaultDisplayValue");
  target.Raw.set("firstPickLink", true);
}

}  // namespace

void SelectorCascadeGraph::addEdge(const std::string& from, const std::string& to) {
  auto [it, added] = Targets.try_emplace(from);
  // Targets is looked up by ID, while Sources keeps the order in which sources first appeared. The
  // cycle search starts in that order, so the reported cycle follows the order of the edges.
  if (added) Sources.push_back(from);
  it->second.push_back(to);
}

bool shouldAutoFirstPickCascadeTarget(const runtime::SelectorResult* selector) {
  if (selector == nullptr) return false;
  // A default not marked as explicit may be replaced whatever it is. An explicit one gives way
  // only when its type is blank or ALL, so a default such as a fixed value survives the cascade.
  if (!flagOf(selector->Raw, "defaultExplicit")) return true;
  const std::string type = trimmed(json::stringMember(selector->Raw, "defaultValueType"));
  return type.empty() || type == "ALL";
}

Error prepareSelectorCascadeTargets(const std::vector<std::shared_ptr<runtime::SelectorResult>>& selectors,
                                    const SelectorsByID& index) {
  // The index hands out read-only records; the rewrite goes through the
  // run's own list, which holds the same records.
  std::map<const runtime::SelectorResult*, runtime::SelectorResult*> writable;
  for (const auto& selector : selectors) {
    if (selector) writable[selector.get()] = selector.get();
  }

  SelectorCascadeGraph graph;
  for (const auto& selector : selectors) {
    if (!selector) continue;
    const json::Value* links = selector->Raw.find("targetCards");
    if (links == nullptr || !links->isArray()) continue;
    const std::string sourceID = trimmed(selector->CardID);
    const std::string sourceType = json::stringMember(selector->Raw, "selectorType");
    for (const json::Value& link : links->asArray()) {
      const std::string targetID = trimmed(json::stringMember(link, "cardId"));
      if (targetID.empty()) continue;
      // The source type is tested per link, after blank targets are skipped, so a COMBINATION or
      // LAYER_TREE selector passes as long as it links to nothing.
      if (sourceType == "COMBINATION" || sourceType == "LAYER_TREE") {
        return errorf("selector %s linkToSelector(%q) is not supported for selector type %s", selector->Name,
                      targetID, sourceType);
      }
      // The lookup comes before the uses of target below, which rely on a registered, non-null
      // record.
      auto found = index.find(targetID);
      if (found == index.end() || found->second == nullptr) {
        return errorf("selector %s linkToSelector(%q) target selector was not registered", selector->Name, targetID);
      }
      if (targetID == sourceID) {
        return errorf("selector %s linkToSelector(%q) cannot target itself", selector->Name, targetID);
      }
      const runtime::SelectorResult* target = found->second;
      // A target without a type is taken as DS_ELEMENTS and so accepted.
      const std::string targetType = shownSelectorType(*target);
      if (targetType != "DS_ELEMENTS" && targetType != "TREE") {
        return errorf(
            "selector %s linkToSelector(%q) points to selector type %s; selector cascade targets only support "
            "DS_ELEMENTS/TREE",
            selector->Name, targetID, targetType);
      }
      // Targets are rewritten while the links are walked, so an error from a later link or from
      // the cycle check returns with earlier targets already changed. A target absent from
      // selectors stays as it is but still gets its edge.
      if (shouldAutoFirstPickCascadeTarget(target)) {
        auto own = writable.find(target);
        if (own != writable.end()) rewriteToFirstPick(*own->second);
      }
      graph.addEdge(sourceID, targetID);
    }
  }

  // The check waits for the complete graph, since a cycle may be closed by the last link: A to B
  // is fine until B to A is added.
  std::vector<std::string> cycle = detectSelectorCascadeCycle(graph);
  if (!cycle.empty()) return errorf("selector cascade cycle detected: %s", formatSelectorCascadeCycle(cycle, index));
  return Error();
}

std::vector<std::string> detectSelectorCascadeCycle(const SelectorCascadeGraph& graph) {
  return findCycle(graph.Sources, [&](const std::string& id) {
    auto it = graph.Targets.find(id);
    // A selector that is only a target has no entry and leads nowhere, which ends that branch of
    // the search.
    return it == graph.Targets.end() ? std::vector<std::string>() : it->second;
  });
}

std::string formatSelectorCascadeCycle(const std::vector<std::string>& cycle, const SelectorsByID& index) {
  std::vector<std::string> pieces;
  for (const std::string& id : cycle) {
    auto it = index.find(id);
    // Gives "Region(s1) -> City(s2) -> Region(s1)" for the cycle s1, s2, s1. An ID without a
    // record or with a blank name is shown alone.
    if (it != index.end() && it->second != nullptr && !it->second->Name.empty()) {
      pieces.push_back(sprintf("%s(%s)", it->second->Name, id));
    } else {
      pieces.push_back(id);
    }
  }
  return strutil::join(pieces, " -> ");
}

}  // namespace tv::convert
