// Metric definitions as the metric platform describes them and the
// metrics.js snapshot written from them: decoding of one metric response,
// the small member pickers it uses and the script renderer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "scripttext/script_text.h"

namespace tv::snapshots {

// One metric as written into metrics.js (and the JSON object written, keys in
// this order).
struct metricDefinition {
  std::string ID;                           // id
  std::string Name;                         // name
  std::string SubType;                      // subType, left out when empty
  std::string ProjectID;                    // projectId, left out when empty
  std::optional<json::Value> Format;        // format, left out when absent or null
  json::Value ApplicableDims;               // applicableDims (the list as read), left out when empty or null
  std::string TimeDim;                      // timeDim (an encoded JSON object), left out when empty
  // Not written: the answer gave none of the members above, so the record
  // is only the requested ID standing in for the ID and the name.
  bool Undefined = false;

  // The record written into metrics.js.
  json::Value toJSON() const;
};

// Decodes one metric response ("parse API output: %w" when it is not a JSON
// object, or its "response" member is not one); `metricId` stands in for a
// missing ID. The definition holds the parts of the answer's tree it keeps
// (the dimension list as read), not copies of them.
Result<metricDefinition> parseMetricDefinitionResponse(const std::string& metricId, std::string_view body);

// The first of the keys whose member is a string with something other than
// white space (returned untrimmed); empty when none qualifies.
std::string firstString(const json::Object& obj, const std::vector<std::string>& keys);
// The first key's member that is a non-empty list (sharing the object's);
// null when none qualifies.
json::Value firstArray(const json::Object& obj, const std::vector<std::string>& keys);
// The first key's member that is an object with at least one member, as
// compact JSON; empty when none qualifies.
std::string firstRawObject(const json::Object& obj, const std::vector<std::string>& keys);

// The complete metrics.js text for the definitions in order; refused when
// the project could not read it back (scripttext::readableSnapshot).
Result<std::string> generateMetricsJS(const std::vector<metricDefinition>& metrics);

// The definition of the i-th metric, made when its turn comes.
using MetricSource = std::function<Result<metricDefinition>(size_t i)>;
// metrics.js written piece by piece to `sink`, in one of its forms
// (scripttext::ScriptSplit: its own, its large lists split over functions,
// or every list of each definition made by functions), for the `count`
// definitions `definition` gives in order: each is made when its turn comes
// and let go after, so that no more than one is held (and the text is never
// held whole). The first error of `definition` is returned.
Error writeMetricsJS(size_t count, const MetricSource& definition, scripttext::ScriptSplit split,
                     const PieceSink& sink);

}  // namespace tv::snapshots
