// Dataset schemas as the server describes them and the schema.js snapshot
// written from them: decoding of one dataset response, the script renderer
// and the field list printed for script authors. Shared by init and
// checkout.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json/json.h"
#include "bridge/clifetch/client.h"
#include "scripttext/script_text.h"

namespace tv::snapshots {

// One field of a dataset.
struct datasetColumn {
  std::string FdID;
  std::string Name;
  std::string Alias;
  std::string LayerTreeID;
  std::string FdType;
  std::string MetaType;
  std::string Formula;
  std::string CalculationType;
  bool IsAggregated = false;
  bool IsVirtual = false;
};

// One dataset as fetched.
struct datasetSchema {
  std::string DsID;
  std::string Name;
  std::string DisplayType;
  std::string SourceType;
  std::string Alias;  // dataset-level script variable name; empty for none
  std::vector<datasetColumn> Columns;
  std::vector<json::Value> DynamicParameters;  // objects kept as decoded
  // What the server's answer held as displayType when that was not a text
  // (left out of DisplayType): "number 5", written into schema.js so that a
  // build can tell why the dataset has none; empty otherwise.
  std::string DisplayTypeAnswer;
};

// The client view the schema reads need: single requests.
using datasetSchemaClient = clifetch::Doer;

// Decodes one dataset response ("parse API output: %w" when it is not a
// JSON object, the dataset in it has no "columns" list, a column is of the
// wrong shape (collectDatasetColumns) or a dynamic parameter is
// (checkDynamicParameters)).
Result<datasetSchema> parseDatasetSchemaResponse(const std::string& dsId, std::string body);
std::vector<json::Value> collectDatasetDynamicParameters(const json::Object& ds);
// A dynamic parameter whose member is of another kind than a build reads
// (a text for dpId, name, valueType, defaultValue, description and fdId;
// true/false for customize, multiple, freeze and inheritParent; a list of
// texts for optionValue; each may be null), or that holds a number no
// double holds, is refused naming its place ("dynamicParameters[0].
// defaultValue is number, not a text"): every build of it would fail.
Error checkDynamicParameters(const std::vector<json::Value>& params);
// The columns and then the virtual columns, merged by fdId; a column that
// is not an object, or whose member is of another kind than the field's
// (a text, or true/false for isAggregated) and not null, is refused naming
// its place ("columns[0].fdType is number, not a text").
Result<std::vector<datasetColumn>> collectDatasetColumns(const json::Object& ds);

// Reads one dataset; when that fails, reports the server's name search for
// it (progress on `err`). The dataset is said not to exist only when the
// server answered "not found" and the search does not list the dataset
// itself; otherwise the error is the read's own ("读取数据集 <dsId> 失败:
// ..."), with the other datasets the search found.
Result<datasetSchema> fetchDatasetSchema(const datasetSchemaClient& client, const std::string& dsId, std::ostream& err);
// The server's name search for a dataset that cannot be read, shown verbatim
// (cut after 800 bytes); empty when there is nothing worth showing.
std::string searchDatasetCandidates(const datasetSchemaClient& client, const std::string& dsId);

// What a refusal of schema.js names: "schema.js would define datasets
// (dsA: 3 columns, dsB: 12 columns)".
std::string schemaSubject(const std::vector<datasetSchema>& schemas);

// The complete schema.js text for the datasets in order; refused, before
// any text is made, when the export out of the interpreter could not read
// the datasets back (runtime::ExportLimits); past what one function of the
// interpreter compiles, each column list is split over functions of its
// own (scripttext::compilableScript); refused when the project could not read it back
// (scripttext::readableSnapshot). What a build of it takes is measured by the command
// that writes it.
Result<std::string> generateSchemaJS(const std::vector<datasetSchema>& schemas);
// The field list for script authors.
void printSchemaSummary(std::ostream& out, const std::vector<datasetSchema>& schemas);

}  // namespace tv::snapshots
