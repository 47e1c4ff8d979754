// The dataset info of a card: the object behind a card record's `dsInfo`,
// made from the dataset's schema and the card's calculated fields. Chart
// cards, selector cards and edited selectors carry it.
#pragma once

#include <string>
#include <vector>

#include "runtime/run_results.h"
#include "runtime/zone_field.h"
#include "base/json/json.h"

namespace tv::convert {

// {dsId, name "", storageId (the dsId), displayType (a known data-source
// type name, else "CSV"), columns, config (only with a source type or
// dataset parameters)}: one column per schema field in order, then one per
// calculated field, seqNo counting on. Never fails.
json::Object buildDsInfoMap(const runtime::DatasetSchema& schema,
                            const std::vector<runtime::ZoneField>& calculatedFields);

// The same object as compact JSON text (keys sorted).
std::string buildDsInfoJSON(const runtime::DatasetSchema& schema,
                            const std::vector<runtime::ZoneField>& calculatedFields);

}  // namespace tv::convert
