// The outcome of one script run (RunResults) and the records it holds: the
// datasets and global parameters the snapshot scripts declared and one
// result record per registered resource kind.
//
// Every result record is decoded from the JSON object its builder registers.
// Besides the members the runtime reads, each record keeps the whole
// registered object in `Raw`, so the subsystems that convert a kind can read
// the rest of its keys. Run-scope members (global parameters, layout card
// IDs, script directory, the script that registered it) are set by the
// runner and never read from or written to JSON. Each record is written
// back as JSON with its keys in declared order (`toJSON`).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/zone_field.h"
#include "base/error.h"
#include "base/json/json.h"
#include "base/files/remove_on_exit.h"

namespace tv::runtime {

struct SchemaField {
  std::string FdID;             // fdId
  std::string Name;             // name
  std::string Alias;            // alias, omitted when empty
  std::string LayerTreeID;      // layerTreeId, omitted when empty
  std::string FdType;           // fdType
  std::string MetaType;         // metaType, omitted when empty
  std::string Formula;          // formula, omitted when empty
  std::string CalculationType;  // calculationType, omitted when empty
  bool IsAggregated = false;    // isAggregated, omitted when false
  bool IsVirtual = false;       // isVirtual, omitted when false

  json::Value toJSON() const;
};

struct DynamicParameter {
  std::string DPID;                      // dpId
  std::string Name;                      // name
  std::string ValueType;                 // valueType
  std::string DefaultValue;              // defaultValue
  std::string Description;               // description, omitted when empty
  std::vector<std::string> OptionValue;  // optionValue
  bool Customize = false;                // customize
  bool Multiple = false;                 // multiple
  bool Freeze = false;                   // freeze, omitted when false
  std::string FdID;                      // fdId, omitted when empty
  std::optional<bool> InheritParent;     // inheritParent, omitted when absent
  std::optional<json::Value> ParamType;  // paramType, omitted when absent

  json::Value toJSON() const;
};

// The datasets the schema.js of a run defined, in the order it defined
// them (one defined twice is listed twice), each with the alias that names
// it in scripts ("" for none), and the folder of that schema.js: what
// `tarnvue init` writes it again from. Never written.
struct SchemaScriptDatasets {
  struct Entry {
    std::string DsID;
    std::string Alias;
  };
  std::string Dir;
  std::vector<Entry> Datasets;
};

struct DatasetSchema {
  std::string DsID;                                 // dsId
  std::string Name;                                 // name, omitted when empty
  std::string DisplayType;                          // displayType, omitted when empty
  std::string SourceType;                           // sourceType, omitted when empty
  std::vector<SchemaField> Columns;                 // columns
  std::vector<DynamicParameter> DynamicParameters;  // dynamicParameters, omitted when empty
  // displayTypeAnswer of the registry entry, never written: what the
  // server's answer held when DisplayType is empty because it was no text.
  std::string DisplayTypeAnswer;
  // The datasets of the schema.js that defined this one, when schema.js
  // did; never written.
  std::shared_ptr<const SchemaScriptDatasets> SchemaScript;

  json::Value toJSON() const;
};

// The run scope shared by the records of one run (one copy per run).
using SharedParameters = std::shared_ptr<const std::vector<DynamicParameter>>;
using SharedLayoutIDs = std::shared_ptr<const std::vector<std::string>>;

// A chart card (createCard(...).build()); it carries no `type`. Its zones
// are read as zone fields and written back through them, so keys the
// builder keeps for itself never leave the record; its card links and
// global-parameter defaults are written back as records too (keys in their
// declared order, a link's cardIndex always).
//
// A copy shares the lists and objects of Raw and of the zone fields' JSON
// values with the original, as copies of JSON values do (a deep copy of
// every card would double what the cards take while they are converted
// ahead): code that changes a card changes such a container only after a
// clone() of its own, so that converting a copy leaves the original as it
// was (tests/convert/card/chart_card_test.cpp holds every converter to it).
struct CardResult {
  std::string ChartType;                                // chartType
  std::string Name;                                     // name
  std::string CardID;                                   // cardId
  std::string DsID;                                     // dsId
  std::map<std::string, std::vector<ZoneField>> Zones;  // zones
  json::Object Raw;                                     // the registered object
  // run scope
  SharedParameters Parameters;
  SharedLayoutIDs LayoutCardIDs;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};
using CardResultPtr = std::shared_ptr<CardResult>;

// An edit of an existing card (attachCard(...).build()).
struct AttachedCardResult {
  std::string Type;      // type, "attachedCard"
  std::string CardID;    // cardId
  std::string BasePath;  // basePath
  std::string Name;      // name
  json::Object Raw;
  // run scope
  SharedParameters Parameters;
  std::string ScriptDir;
  // The project's top folder (the run's script directory, or the project
  // directory of a multi-subdirectory run): files the record names must
  // lie inside it.
  std::string ProjectDir;
  SharedLayoutIDs LayoutCardIDs;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct MetricChartResult {
  std::string Type;       // type, "metricChart"
  std::string ChartType;  // chartType
  std::string Name;       // name
  std::string CardID;     // cardId
  json::Object Raw;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct SelectorResult {
  std::string Type;    // type, "selector"
  std::string Name;    // name
  std::string CardID;  // cardId
  std::string DsID;    // dsId
  json::Object Raw;
  // run scope
  SharedLayoutIDs LayoutCardIDs;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct TextCardResult {
  std::string Type;    // type, "text"
  std::string Name;    // name
  std::string CardID;  // cardId
  json::Object Raw;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct ImageCardResult {
  std::string Type;    // type, "image"
  std::string Name;    // name
  std::string CardID;  // cardId
  json::Object Raw;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct CustomChartResult {
  std::string Type;    // type, "customChart"
  std::string Name;    // name
  std::string CardID;  // cardId
  std::vector<CardResultPtr> DataViews;  // dataViews (null entries stay null)
  json::Object Raw;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct ComplexReportDataViewResult {
  std::string Alias;                                // alias
  CardResultPtr Card;                               // card, omitted when absent
  std::shared_ptr<AttachedCardResult> AttachedCard;  // attachedCard, omitted when absent

  json::Value toJSON() const;
};

struct ComplexReportProResult {
  std::string Type;          // type, "complexReportPro"
  std::string Name;          // name
  std::string CardID;        // cardId
  std::string BasePath;      // basePath, omitted when empty
  std::string Description;   // description
  std::string TemplatePath;  // templatePath, a ready template; omitted when empty
  // workbook, null when absent: the workbook record of the template, read
  // into the workbook model where it is used.
  json::Value Workbook;
  std::string SourceDir;     // sourceDir, omitted when empty
  std::string ProjectDir;    // host-filled, as for attached cards
  int64_t TemplateVersion = 0;            // templateVersion
  bool Pagination = false;                // pagination
  bool ColumnWidthStretch = false;        // columnWidthStretch
  std::string GCVersion;                  // gcVersion
  bool ReserveFormulaAndHiddenRCS = false;  // reserveFormulaAndHiddenRCS
  // specialValue, dataSourceRelations and settings are read from Raw.
  std::vector<ComplexReportDataViewResult> DataViews;  // dataViews
  json::Object Raw;
  // Not in JSON: the template compiled from the workbook and the temporary
  // directory holding it, which goes when the last holder lets go (at the
  // end of the command, or on SIGINT, SIGTERM or SIGHUP).
  std::string CompiledTemplatePath;
  std::shared_ptr<files::RemoveOnExit> CompiledTemplateDir;
  // Not in JSON: what compiling the workbook on its base left as it found
  // and the user should know (report::Compile's warnings).
  std::vector<std::string> CompileWarnings;
  // Not in JSON: the cells of the template file whose expressions the
  // engine would show as plain text or read without a prop, each naming
  // its file, sheet and cell (set when the template is inspected).
  std::vector<std::string> TemplateWarnings;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct DrillPathResult {
  int64_t ParentCardIndex = 0;         // parentCardIndex
  std::vector<CardResultPtr> Cards;    // cards (null entries stay null)
  std::string Position;                // position
  bool PositionSet = false;            // positionSet
  bool DrillWithPageFilters = false;   // drillWithPageFilters
  bool DrillWithPageFiltersSet = false;  // drillWithPageFiltersSet
  // run scope
  SharedLayoutIDs LayoutCardIDs;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct DuPontResult {
  std::string Type;    // type, "duPont"
  std::string Name;    // name
  std::string CardID;  // cardId
  std::vector<CardResultPtr> ChildCards;  // childCards (null entries stay null)
  json::Object Raw;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

struct PageResult {
  std::string Type;      // type, "page"
  std::string PgID;      // pgId
  std::string BasePath;  // basePath
  std::string Name;      // name
  json::Object Raw;
  // run scope
  std::string ScriptDir;
  std::string ProjectDir;  // as for attached cards
  SharedLayoutIDs LayoutCardIDs;

  std::string Script;  // run scope: the file name of the script that registered it
  json::Value toJSON() const;
};

// The outcome of one run. Owned by the caller; nothing in it refers back to
// the interpreter. The lists of registered results are those of the result
// kinds (runtime/result_kinds.h), which also say how each is read, checked,
// bound, merged and written.
struct RunResults {
  std::vector<CardResultPtr> Cards;
  std::vector<std::shared_ptr<AttachedCardResult>> AttachedCards;
  std::vector<std::shared_ptr<MetricChartResult>> MetricCharts;
  std::vector<std::shared_ptr<SelectorResult>> Selectors;
  std::vector<std::shared_ptr<TextCardResult>> TextCards;
  std::vector<std::shared_ptr<ImageCardResult>> ImageCards;
  std::vector<std::shared_ptr<CustomChartResult>> CustomCharts;
  std::vector<std::shared_ptr<ComplexReportProResult>> ComplexReports;
  std::vector<std::shared_ptr<DrillPathResult>> DrillPaths;
  std::vector<std::shared_ptr<DuPontResult>> DuPontCharts;
  std::vector<std::string> LayoutCardIDs;
  std::vector<std::shared_ptr<PageResult>> Pages;
  std::map<std::string, std::shared_ptr<DatasetSchema>> Schemas;
  std::vector<DynamicParameter> Parameters;
  std::string ScriptDir;
  std::vector<std::string> ValidationErrors;
  std::vector<std::string> ValidationWarnings;

  // Every member under its field name, in this order (for the run-project
  // probe; the results are never stored as a whole).
  json::Value toJSON() const;
};

// Decoders: each reads one JSON value (an object, or null for an empty
// record) into a fresh record. Keys a record does not know are ignored;
// a known key holding a value of the wrong kind is an error.
Error decodeJSON(const json::Value& v, SchemaField& out);
Error decodeJSON(const json::Value& v, DynamicParameter& out);
Error decodeJSON(const json::Value& v, CardResult& out);
Error decodeJSON(const json::Value& v, AttachedCardResult& out);
Error decodeJSON(const json::Value& v, MetricChartResult& out);
Error decodeJSON(const json::Value& v, SelectorResult& out);
Error decodeJSON(const json::Value& v, TextCardResult& out);
Error decodeJSON(const json::Value& v, ImageCardResult& out);
Error decodeJSON(const json::Value& v, CustomChartResult& out);
Error decodeJSON(const json::Value& v, ComplexReportProResult& out);
Error decodeJSON(const json::Value& v, DrillPathResult& out);
Error decodeJSON(const json::Value& v, DuPontResult& out);
Error decodeJSON(const json::Value& v, PageResult& out);

}  // namespace tv::runtime
