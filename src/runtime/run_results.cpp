// Datasets, global parameters and the run's results as JSON.
#include "runtime/run_results.h"

#include "runtime/result_kinds.h"
#include "base/json/json_decode.h"

namespace tv::runtime {

// Converts dataset columns and dynamic parameters between JSON and their structs, and writes
// dataset schemas and a whole run's results as JSON. Decoding first obtains the record's object,
// then reads its keys through one FieldReader, whose error is returned at the end. Writing nests:
// the run's writer calls the schema and parameter writers, and a schema calls those of its columns
// and parameters. The order of the add calls is the key order of the output, so moving one changes
// the JSON.
Error decodeJSON(const json::Value& v, SchemaField& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "SchemaField", obj)) return e;
  json::FieldReader r(obj, "SchemaField");
  r.str("fdId", out.FdID)
      .str("name", out.Name)
      .str("alias", out.Alias)
      .str("layerTreeId", out.LayerTreeID)
      .str("fdType", out.FdType)
      .str("metaType", out.MetaType)
      .str("formula", out.Formula)
      .str("calculationType", out.CalculationType)
      .boolean("isAggregated", out.IsAggregated)
      .boolean("isVirtual", out.IsVirtual);
  return r.error();
}

// Works as for SchemaField. On an error `out` may already be partly filled, so callers must check
// the result before using it.
Error decodeJSON(const json::Value& v, DynamicParameter& out) {
  const json::Object* obj = nullptr;
  if (Error e = json::recordObject(v, "DynamicParameter", obj)) return e;
  json::FieldReader r(obj, "DynamicParameter");
  r.str("dpId", out.DPID)
      .str("name", out.Name)
      .str("valueType", out.ValueType)
      .str("defaultValue", out.DefaultValue)
      .str("description", out.Description)
      .strList("optionValue", out.OptionValue)
      .boolean("customize", out.Customize)
      .boolean("multiple", out.Multiple)
      .boolean("freeze", out.Freeze)
      .str("fdId", out.FdID)
      .boolean("inheritParent", out.InheritParent)
      .value("paramType", out.ParamType);
  return r.error();
}

json::Value SchemaField::toJSON() const {
  json::RecordWriter w;
  w.add("fdId", FdID)
      .add("name", Name)
      .addIfNotEmpty("alias", Alias)
      .addIfNotEmpty("layerTreeId", LayerTreeID)
      .add("fdType", FdType)
      .addIfNotEmpty("metaType", MetaType)
      .addIfNotEmpty("formula", Formula)
      .addIfNotEmpty("calculationType", CalculationType)
      .addIfNotEmpty("isAggregated", IsAggregated)
      .addIfNotEmpty("isVirtual", IsVirtual);
  return w.value();
}

json::Value DynamicParameter::toJSON() const {
  json::RecordWriter w;
  w.add("dpId", DPID)
      .add("name", Name)
      .add("valueType", ValueType)
      .add("defaultValue", DefaultValue)
      .addIfNotEmpty("description", Description)
      .add("optionValue", OptionValue)
      .add("customize", Customize)
      .add("multiple", Multiple)
      .addIfNotEmpty("freeze", Freeze)
      .addIfNotEmpty("fdId", FdID);
  // Tested for presence, not truth: an explicit false is written as false, while an unset value
  // leaves the key out.
  if (InheritParent) w.add("inheritParent", *InheritParent);
  // A paramType holding JSON null is treated like an absent one, so null does not survive a decode
  // and write.
  if (ParamType && !ParamType->isNull()) w.add("paramType", *ParamType);
  return w.value();
}

json::Value DatasetSchema::toJSON() const {
  json::Array columns;
  for (const auto& c : Columns) columns.push_back(c.toJSON());
  json::RecordWriter w;
  w.add("dsId", DsID)
      .addIfNotEmpty("name", Name)
      .addIfNotEmpty("displayType", DisplayType)
      .addIfNotEmpty("sourceType", SourceType)
      .add("columns", json::Value(std::move(columns)));
  // Unlike `columns`, which is written even as an empty list, this key appears only when there is
  // at least one parameter.
  if (!DynamicParameters.empty()) {
    json::Array params;
    for (const auto& p : DynamicParameters) params.push_back(p.toJSON());
    w.add("dynamicParameters", json::Value(std::move(params)));
  }
  return w.value();
}

json::Value RunResults::toJSON() const {
  json::Object schemas;
  // A null schema pointer keeps its dataset key, with an empty JSON value in place of the record.
  for (const auto& [key, schema] : Schemas) schemas.set(key, schema ? schema->toJSON() : json::Value());
  json::Array params;
  for (const auto& p : Parameters) params.push_back(p.toJSON());

  json::RecordWriter w;
  for (const ResultKind* kind : resultKinds()) {
    // LayoutCardIDs is a plain string list, not a result kind, so the flagged kind marks its
    // place: the list goes just before that kind's own field. The key's presence depends on a
    // registered kind carrying the flag.
    if (kind->followsLayoutIDs) w.add("LayoutCardIDs", json::stringList(LayoutCardIDs));
    w.add(kind->field, kind->write(*this));
  }
  w.add("Schemas", json::Value(std::move(schemas)))
      .add("Parameters", json::Value(std::move(params)))
      .add("ScriptDir", ScriptDir)
      .add("ValidationErrors", json::stringList(ValidationErrors))
      .add("ValidationWarnings", json::stringList(ValidationWarnings));
  return w.value();
}

}  // namespace tv::runtime
