// Depth-first cycle search with an explicit stack.
#include "convert/linkage/cycle_search.h"

#include <map>

namespace tv::convert {

std::vector<std::string> findCycle(const std::vector<std::string>& starts, const CycleSearchNext& next) {
  enum class State { OnPath, Finished };
  struct Frame {
    std::string node;
    std::vector<std::string> targets;
    size_t at = 0;
  };
  std::map<std::string, State> state;
  for (const std::string& start : starts) {
    if (state.count(start) != 0) continue;
    std::vector<Frame> path;
    auto enter = [&](const std::string& node) {
      state[node] = State::OnPath;
      path.push_back({node, next(node), 0});
    };
    enter(start);
    while (!path.empty()) {
      Frame& top = path.back();
      if (top.at == top.targets.size()) {
        // Every target of this node has been walked without meeting the path, so later edges and
        // starts skip it and next runs once per node.
        state[top.node] = State::Finished;
        path.pop_back();
        continue;
      }
      // The target is copied and the index advanced before enter runs, because its push_back may
      // reallocate path and leave top dangling.
      const std::string target = top.targets[top.at++];
      auto seen = state.find(target);
      if (seen == state.end()) {
        enter(target);
      } else if (seen->second == State::OnPath) {
        std::vector<std::string> cycle;
        size_t from = 0;
        while (path[from].node != target) ++from;
        for (size_t i = from; i < path.size(); ++i) cycle.push_back(path[i].node);
        cycle.push_back(target);
        return cycle;
      }
    }
  }
  return {};
}

}  // namespace tv::convert
