// Date granularities of fields: the canonical spelling of a granularity and
// the suffix that synthetic date-part field IDs carry (<fdId>_<granularity>).
#pragma once

#include <string>
#include <string_view>

namespace tv::convert {

// The granularity trimmed and upper-cased.
std::string normalizeGranularity(std::string_view granularity);

// True when the field ID, trimmed and lower-cased, ends with "_" and the
// granularity trimmed and lower-cased.
bool hasSyntheticGranularitySuffix(std::string_view fdID, std::string_view granularity);

}  // namespace tv::convert
