// Selector cascades (linkToSelector).
#include "convert/stages.h"

#include "convert/linkage/selector_cascade.h"

namespace tv::convert {

// Passes the selectors and their index straight to the cascade resolver, whose error, if there is
// one, goes back to the caller unchanged.
Error prepareSelectorCascadeTargetsStage(const std::vector<std::shared_ptr<runtime::SelectorResult>>& selectors,
                                         const SelectorsByID& index) {
  return prepareSelectorCascadeTargets(selectors, index);
}

}  // namespace tv::convert
