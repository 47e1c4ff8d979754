// Canonical granularities and synthetic date-part field IDs.
#include "convert/granularity.h"

#include "base/strutil.h"

namespace tv::convert {

std::string normalizeGranularity(std::string_view granularity) {
  return strutil::upper(strutil::trimSpace(granularity));
}

bool hasSyntheticGranularitySuffix(std::string_view fdID, std::string_view granularity) {
  const std::string id = strutil::lower(strutil::trimSpace(fdID));
  // The length check comes first because the subtraction is unsigned: for an ID shorter than the
  // suffix it would wrap to a huge position, and compare would throw std::out_of_range.
  const std::string suffix = "_" + strutil::lower(strutil::trimSpace(granularity));
  return id.size() >= suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace tv::convert
