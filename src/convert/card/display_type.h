// The display-type code of a card's dataset, read from the run's schemas.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/run_results.h"

namespace tv::convert {

using SchemaMap = std::map<std::string, std::shared_ptr<runtime::DatasetSchema>>;

// The display-type code of a card's dataset: 0 without a schema or with an
// empty display type, the code of a known display type, else 0 after the
// warning line
//   warning: unknown displayType "<type>" for dataset <dsId>, defaulting to CSV(0)
// on `warnings` (standard error unless given). Never fails.
int64_t resolveDisplayTypeInt(const SchemaMap& schemas, std::string_view dsID);
int64_t resolveDisplayTypeInt(const SchemaMap& schemas, std::string_view dsID, std::ostream& warnings);

}  // namespace tv::convert
