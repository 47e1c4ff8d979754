// The dataset info of a card.
#include "convert/card/ds_info.h"

#include <cstdint>

#include "convert/card/global_parameters.h"
#include "payload/code_tables.h"

namespace tv::convert {

namespace {

// Builds the dataset description a card carries: the schema's fields become columns first, the
// card's calculated fields follow, and one running counter numbers both. Gaps in a field's
// metadata are filled with defaults while its column is built, and the inputs stay unchanged. The
// text form is the object form written out, so the two cannot disagree. For schema fields a stated
// meta type wins; without one, LONG, FLOAT and DECIMAL give METRIC and any other type gives DIM.
std::string columnMetaType(const runtime::SchemaField& f) {
  if (!f.MetaType.empty()) return f.MetaType;
  return f.FdType == "LONG" || f.FdType == "FLOAT" || f.FdType == "DECIMAL" ? "METRIC" : "DIM";
}

json::Object schemaColumn(const runtime::SchemaField& f, const std::string& dsID, int64_t seq) {
  json::Object c;
  c.set("name", f.Name);
  c.set("fdType", f.FdType);
  c.set("fdId", f.FdID);
  c.set("dsId", dsID);
  c.set("metaType", columnMetaType(f));
  c.set("seqNo", seq);
  // Either sign is enough: a field whose flag is false but whose calculation type is "aggregation"
  // still comes out aggregated.
  c.set("isAggregated", f.IsAggregated || f.CalculationType == "aggregation");
  c.set("calculationType", f.CalculationType.empty() ? std::string("normal") : f.CalculationType);
  c.set("level", "dataset");
  c.set("isEncrypt", false);
  c.set("isDetectionSensitive", false);
  c.set("isSensitive", false);
  if (!f.Alias.empty()) c.set("alias", f.Alias);
  if (!f.Formula.empty()) c.set("formula", f.Formula);
  if (f.IsVirtual) c.set("isVirtual", true);
  return c;
}

// A calculated field is one kind wherever the card names it: its column
// says what its zone entry says (a dimension or a metric by its type, as
// the card builder settles it), a metric when the entry says nothing.
std::string calculatedMetaType(const runtime::ZoneField& f) {
  return f.MetaType.empty() ? std::string("METRIC") : f.MetaType;
}

// Unlike a schema column, this one has no dsId or level, and its formula is written even when
// empty.
json::Object calculatedColumn(const runtime::ZoneField& f, int64_t seq) {
  json::Object c;
  // The default is settled once so that calculationType and isAggregated agree: an empty type
  // gives "aggregation" and true, while "normal" gives false.
  const std::string calculationType = f.CalculationType.empty() ? std::string("aggregation") : f.CalculationType;
  c.set("name", f.Name);
  c.set("fdType", f.FdType.empty() ? std::string("DOUBLE") : f.FdType);
  c.set("fdId", f.FdID);
  c.set("metaType", calculatedMetaType(f));
  c.set("seqNo", seq);
  c.set("isAggregated", calculationType == "aggregation");
  c.set("calculationType", calculationType);
  c.set("formula", f.Formula);
  c.set("isEncrypt", false);
  c.set("isDetectionSensitive", false);
  c.set("isSensitive", false);
  return c;
}

}  // namespace

json::Object buildDsInfoMap(const runtime::DatasetSchema& schema,
                            const std::vector<runtime::ZoneField>& calculatedFields) {
  json::Object info;
  info.set("dsId", schema.DsID);
  info.set("name", "");
  info.set("storageId", schema.DsID);
  info.set("displayType",
           payload::dataSourceTypeCodes().contains(schema.DisplayType) ? schema.DisplayType : std::string("CSV"));
  json::Array columns;
  int64_t seq = 0;
  // The counter runs on into the next loop: three schema fields get seqNo 0 to 2, and the first
  // calculated field gets 3.
  for (const auto& f : schema.Columns) columns.push_back(json::Value(schemaColumn(f, schema.DsID, seq++)));
  for (const auto& f : calculatedFields) columns.push_back(json::Value(calculatedColumn(f, seq++)));
  info.set("columns", json::Value(std::move(columns)));
  if (!schema.SourceType.empty() || !schema.DynamicParameters.empty()) {
    json::Object config;
    if (!schema.SourceType.empty()) config.set("sourceType", schema.SourceType);
    if (!schema.DynamicParameters.empty()) {
      json::Array entries;
      for (const auto& p : schema.DynamicParameters) entries.push_back(json::Value(dynamicParameterMap(p)));
      config.set("dynamicParameters", json::Value(std::move(entries)));
    }
    info.set("config", json::Value(std::move(config)));
  }
  return info;
}

std::string buildDsInfoJSON(const runtime::DatasetSchema& schema,
                            const std::vector<runtime::ZoneField>& calculatedFields) {
  return json::writeCompact(json::Value(buildDsInfoMap(schema, calculatedFields)));
}

}  // namespace tv::convert
