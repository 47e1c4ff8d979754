// The display-type code of a card's dataset.
#include "convert/card/display_type.h"

#include <iostream>

#include "base/format.h"
#include "payload/code_tables.h"

namespace tv::convert {

using payload::dataSourceTypeCodes;

// Turns a dataset's display type into its numeric code through the run's schemas, with this
// overload sending the warning to standard error. Every fallback returns 0, which is also the CSV
// code, so a caller cannot tell the two apart from the result alone.
int64_t resolveDisplayTypeInt(const SchemaMap& schemas, std::string_view dsID) {
  return resolveDisplayTypeInt(schemas, dsID, std::cerr);
}

int64_t resolveDisplayTypeInt(const SchemaMap& schemas, std::string_view dsID, std::ostream& warnings) {
  auto it = schemas.find(std::string(dsID));
  // A null schema pointer counts as no schema and is tested before it is dereferenced.
  if (it == schemas.end() || it->second == nullptr || it->second->DisplayType.empty()) return 0;
  const std::string& displayType = it->second->DisplayType;
  if (auto code = dataSourceTypeCodes().code(displayType)) return *code;
  warnings << sprintf("warning: unknown displayType %q for dataset %s, defaulting to CSV(0)", displayType,
                      dsID)
           << '\n';
  warnings.flush();
  return 0;
}

}  // namespace tv::convert
