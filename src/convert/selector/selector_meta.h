// The meta of the selector types with a shape of their own: TREE (an ordered
// path of dataset dimensions), LAYER_TREE (one column the dataset configures
// as a layer tree), COMBINATION (conditions combined over several
// dimensions), PARAMETER (sets a global parameter) and TIME_MACRO (named
// relative periods). Each returns the meta object or the first problem.
#pragma once

#include "convert/selector/selector_record.h"
#include "base/error.h"
#include "base/json/json.h"

namespace tv::convert {

Result<json::Object> buildTreeSelectorMeta(const SelectorRecord& selector, const SchemaMap& schemas);
Result<json::Object> buildLayerTreeSelectorMeta(const SelectorRecord& selector, const SchemaMap& schemas);
Result<json::Object> buildCombinationSelectorMeta(const SelectorRecord& selector, const SchemaMap& schemas);
Result<json::Object> buildParameterSelectorMeta(const SelectorRecord& selector);
// Never fails.
json::Object buildTimeMacroMeta(const SelectorRecord& selector);

}  // namespace tv::convert
