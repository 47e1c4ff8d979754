// Minimal chart cards created straight onto a page's draft: six chart types,
// measures and dimensions named by field name or field ID of one dataset,
// and a snapshot of the dataset inside the card. The draft is left open;
// `live page apply` places the card and releases the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "live/live_ops.h"

namespace tv::live {

// What a chart type allows and where its fields go.
struct liveChartPolicy {
  int metricMax = -1;          // most --metric values, -1 for no limit
  int dimensionMax = -1;       // most --dimension values, -1 for no limit
  std::string dimensionZone;   // the zone of the dimensions, empty for none
  bool detail = false;         // every field unaggregated in "metric"
};

// The policy of a chart type (compared exactly, upper case); none for a type
// `live card create` does not take.
std::optional<liveChartPolicy> liveChartPolicyOf(std::string_view chartType);

// The chart types `live card create` takes, in byte order.
const std::vector<std::string>& liveChartTypes();

// One field of the dataset snapshot (absent or non-text members are empty).
struct dsField {
  std::string FdID;
  std::string Name;
  std::string FdType;
  std::string MetaType;
};

// GET /api/data-source/<dsId> as the card's dataset snapshot.
Result<json::Object> fetchDsInfo(const liveAPIClient& client, const std::string& dsId);

// The dataset snapshot from the data source reply.
json::Object buildDsInfo(const json::Object& dataSource, const std::string& dsId);

// The fields of the snapshot's columns, in order; entries that are not
// objects are skipped.
std::vector<dsField> listDsFields(const json::Object& dsInfo);

// Numbers the zone fields of a run: keys liveK1, liveK2, ... never repeat.
struct liveFieldCounter {
  int64_t last = 0;
  std::string nextKey() { return "liveK" + std::to_string(++last); }
};

// One zone field object per value ("field" or "field:AGG"); fails on an
// unknown field, an unknown aggregation, or an aggregation in a zone that
// does not aggregate.
Result<json::Array> buildZoneFields(const std::vector<dsField>& fields, const std::vector<std::string>& values,
                                    bool aggregated, liveFieldCounter& counter);

struct liveChartZones {
  json::Object zoneData;
  json::Array zoneInfo;
};

// The zones of the chart: the limits of its policy checked first.
Result<liveChartZones> liveBuildChartZones(const std::vector<dsField>& fields, std::string_view chartType,
                                           const std::vector<std::string>& dimensions,
                                           const std::vector<std::string>& measures, liveFieldCounter& counter);

// The zone descriptions of a chart type.
json::Array liveZoneInfo(std::string_view chartType);

// The body of POST /api/card?directSave=true for a card on the page's draft.
json::Value liveCardBody(const std::string& pgId, const std::string& dsId, const std::string& chartType,
                         const std::string& name, const json::Object& dsInfo, const liveChartZones& zones);

// Reads the dataset, builds the zones (nothing on the server changes until
// they are built), enters the page's draft and creates the card on it. The
// new card's ID; the draft stays open.
Result<std::string> liveCreateCard(const liveAPIClient& client, const std::string& pgId, const std::string& dsId,
                                   const std::string& chartType, const std::string& name,
                                   const std::vector<std::string>& dimensions,
                                   const std::vector<std::string>& measures, liveFieldCounter& counter);

}  // namespace tv::live
