// The search for a cycle in a directed graph of IDs, shared by selector
// cascades and card linkage: depth first with the states unvisited, on the
// current path and finished, on a stack of its own (no recursion), so the
// length of a chain cannot exhaust the call stack.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tv::convert {

// The IDs a node leads to, in the order they are walked.
using CycleSearchNext = std::function<std::vector<std::string>(const std::string&)>;

// Visits each unvisited start in order. The first edge that reaches a node
// on the current path gives the cycle: the path from that node to its end,
// then the node again (a, b, c, a). No cycle gives an empty list.
std::vector<std::string> findCycle(const std::vector<std::string>& starts, const CycleSearchNext& next);

}  // namespace tv::convert
