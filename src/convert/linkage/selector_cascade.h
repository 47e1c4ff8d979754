// Selector cascades: a selector's linkToSelector(id) makes it drive another
// selector, narrowing the target's options to what the source picked. Once
// every selector has its ID and before any selector payload is built, the
// cascade step checks every edge, switches each cascade target to a
// first-pick default (unless its script chose an explicit non-ALL default)
// and refuses cyclic cascades.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convert/selector/selector_record.h"
#include "runtime/run_results.h"
#include "base/error.h"

namespace tv::convert {

// Trimmed source selector ID -> trimmed target IDs, in edge order.
struct SelectorCascadeGraph {
  std::vector<std::string> Sources;  // in order of first edge
  std::map<std::string, std::vector<std::string>> Targets;

  void addEdge(const std::string& from, const std::string& to);
};

// Checks every cascade edge of the selectors (registration order; absent
// entries skipped) and rewrites the targets in their registered objects:
// defaultValueType "FIRST_PICK", no default values, firstPickLink true.
// The first failing check, or a cycle once every edge passed, is the error:
//   selector %s linkToSelector(%q) is not supported for selector type %s
//   selector %s linkToSelector(%q) target selector was not registered
//   selector %s linkToSelector(%q) cannot target itself
//   selector %s linkToSelector(%q) points to selector type %s; selector cascade targets only support DS_ELEMENTS/TREE
//   selector cascade cycle detected: %s
// Every selector of the index must be one of `selectors`.
Error prepareSelectorCascadeTargets(const std::vector<std::shared_ptr<runtime::SelectorResult>>& selectors,
                                    const SelectorsByID& index);

// False for none; true when the script set no default itself, or set one
// whose type is blank or ALL.
bool shouldAutoFirstPickCascadeTarget(const runtime::SelectorResult* selector);

// One cycle (first and last entry the same ID), or none. Sources are taken
// in graph order; the search keeps its own stack, so a long chain cannot
// exhaust the call stack.
std::vector<std::string> detectSelectorCascadeCycle(const SelectorCascadeGraph& graph);

// Region(r1) -> City(c1) -> Region(r1): the name and ID of each selector
// with a name, the bare ID otherwise.
std::string formatSelectorCascadeCycle(const std::vector<std::string>& cycle, const SelectorsByID& index);

}  // namespace tv::convert
