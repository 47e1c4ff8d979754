// The meta of tree, layer-tree, combination, parameter and time-macro selectors.
#include "convert/selector/selector_meta.h"

#include <map>
#include <set>
#include <utility>

#include "convert/card/ds_info.h"
#include "convert/card/global_parameters.h"
#include "convert/selector/selector_payload.h"
#include "base/format.h"
#include "base/json/json_decode.h"
#include "base/json/json_helpers.h"
#include "base/json/json_tree.h"
#include "base/unicode.h"

namespace tv::convert {

namespace {

// An absent list becomes [] here, never null; the plain selector meta writes null in the same
// case, so the two helpers cannot be swapped without changing the stored meta.
json::Value listOrEmpty(const std::optional<json::Array>& list) {
  return list ? json::Value(*list) : json::Value::array();
}

json::Object canClearProps(const SelectorRecord& s) {
  json::Object props;
  props.set("canClear", s.CanClear);
  return props;
}

}  // namespace

// Checks and copies the fields in one pass, in the order of the record, and that order becomes the
// path in fieldSeq. The first field that fails a check ends the build, so a partial path is never
// returned.
Result<json::Object> buildTreeSelectorMeta(const SelectorRecord& s, const SchemaMap& schemas) {
  if (s.Fields.size() < 2) return errorf("TREE selector requires at least two ordered fields");
  const runtime::DatasetSchema* schema = findSchema(schemas, s.DsID);
  json::Array fieldSeq;
  for (const json::Object& f : s.Fields) {
    const std::string fdID = trimmedTextOf(f, "fdId");
    if (fdID.empty() || trimmedTextOf(f, "name").empty()) return errorf("TREE selector fields require fdId and name");
    // Membership can be checked only when the dataset's schema is known. Without one the fields
    // are accepted as given, and sourceDsName falls back to the dataset ID.
    if (schema != nullptr) {
      bool member = false;
      for (const auto& column : schema->Columns) member = member || column.FdID == fdID;
      if (!member) {
        return errorf("TREE selector field %q (fdId=%s) does not belong to dataset %s", textOf(f, "name"), fdID,
                      s.DsID);
      }
    }
    // An empty type is written as STRING, so the entry never carries an empty fdType.
    const std::string fdType = textOf(f, "fdType");
    json::Object entry;
    entry.set("fdId", memberOrNull(f, "fdId"));
    entry.set("name", memberOrNull(f, "name"));
    entry.set("fdType", fdType.empty() ? std::string("STRING") : fdType);
    entry.set("metaType", "DIM");
    entry.set("isAggregated", false);
    entry.set("calculationType", "normal");
    entry.set("level", "dataset");
    fieldSeq.push_back(json::Value(std::move(entry)));
  }
  json::Object source =
      selectorSource(s.DsID, sourceDsName(schema, s.DsID), schema, "fieldSeq", json::Value(std::move(fieldSeq)));
  json::Object display;
  display.set("showExclude", s.TreeShowExclude);
  // An empty display type leaves the member out, and showConfirm below is likewise written only
  // when it is on; showExclude is present with either value.
  if (!s.DisplayType.empty()) display.set("type", s.DisplayType);
  if (s.TreeShowConfirm) display.set("showConfirm", true);

  json::Object meta;
  meta.set("selectorType", "TREE");
  meta.set("source", json::Value(std::move(source)));
  meta.set("multiSelect", s.MultiSelect);
  meta.set("display", json::Value(std::move(display)));
  // Filter type and value type come from the record when set, otherwise IN and FIXED_VALUE.
  meta.set("filterType", s.FilterType.empty() ? std::string("IN") : s.FilterType);
  meta.set("valueType", s.DefaultValueType.empty() ? std::string("FIXED_VALUE") : s.DefaultValueType);
  meta.set("defaultValue", listOrEmpty(s.DefaultValue));
  meta.set("defaultDisplayValue", listOrEmpty(s.DefaultDisplayValue));
  meta.set("withPath", s.TreeWithPath);
  meta.set("anyPathEnabled", s.TreeAnyPathEnabled);
  meta.set("excludeNullValue", s.TreeExcludeNull);
  meta.set("autoMergePath", s.TreeAutoMergePath);
  meta.set("props", json::Value(canClearProps(s)));
  // filterLevel belongs only to a tree without paths: with TreeWithPath on, the member is absent
  // even if the record holds a FilterLevel.
  if (!s.TreeWithPath) meta.set("filterLevel", s.FilterLevel.empty() ? std::string("DETAIL") : s.FilterLevel);
  return meta;
}

// Resolves the one bound field to its dataset column and takes the layer tree ID from there.
// Unlike the TREE builder it cannot go on without a schema, because the record's field is not
// consulted for that ID.
Result<json::Object> buildLayerTreeSelectorMeta(const SelectorRecord& s, const SchemaMap& schemas) {
  // The normalization rewrites CALENDAR fields only, so for this type it yields a deep copy of the
  // record's field, which can be extended below without touching the record.
  json::Object field = normalizeSelectorSourceField(s, schemas);
  const std::string fdID = trimmedTextOf(field, "fdId");
  const std::string name = trimmedTextOf(field, "name");
  if (fdID.empty() || name.empty()) return errorf("LAYER_TREE selector requires a field with fdId and name");
  const runtime::DatasetSchema* schema = findSchema(schemas, s.DsID);
  if (schema == nullptr) return errorf("LAYER_TREE selector requires schema for dataset %s", s.DsID);
  std::string layerTreeID;
  // The first column with the field's ID decides. If its layer tree ID is blank the search still
  // stops, and the build fails just below.
  for (const auto& column : schema->Columns) {
    if (column.FdID != fdID) continue;
    layerTreeID = std::string(unicode::trimSpace(column.LayerTreeID));
    break;
  }
  if (layerTreeID.empty()) {
    return errorf("LAYER_TREE selector field %q (fdId=%s) has no layerTreeId in dataset %s", name, fdID, s.DsID);
  }
  // The copied field keeps its other members and gains the tree ID, whereas the TREE builder
  // writes each entry from a fixed set of members.
  field.set("layerTreeId", layerTreeID);
  if (textOf(field, "fdType").empty()) field.set("fdType", "STRING");
  json::Object source =
      selectorSource(s.DsID, sourceDsName(schema, s.DsID), schema, "field", json::Value(std::move(field)));

  json::Object meta;
  meta.set("selectorType", "LAYER_TREE");
  meta.set("source", json::Value(std::move(source)));
  meta.set("multiSelect", s.MultiSelect);
  // Filter type and value type are fixed for this selector; FilterType and DefaultValueType of the
  // record have no effect here.
  meta.set("filterType", "IN");
  meta.set("valueType", "FIXED_VALUE");
  meta.set("defaultValue", listOrEmpty(s.DefaultValue));
  meta.set("defaultDisplayValue", listOrEmpty(s.DefaultDisplayValue));
  meta.set("display", json::Value::object());
  meta.set("props", json::Value(canClearProps(s)));
  return meta;
}

// Builds the dataset description first, then picks each bound field's column out of it, so the
// entries of fieldSeq and the columns of dsInfo have the same shape. Both end up in the meta, and
// any field that is unknown, repeated, a dynamic parameter or an aggregate fails the whole
// selector.
Result<json::Object> buildCombinationSelectorMeta(const SelectorRecord& s, const SchemaMap& schemas) {
  if (s.Fields.empty()) return errorf("COMBINATION selector requires at least one bound field");
  const runtime::DatasetSchema* schema = findSchema(schemas, s.DsID);
  if (schema == nullptr) return errorf("COMBINATION selector requires schema for dataset %s", s.DsID);
  json::Object dsInfo = buildDsInfoMap(*schema, {});
  dsInfo.set("name", schema->Name);
  // Maps fdId to column objects that still live inside dsInfo. The pointers hold only while dsInfo
  // is neither changed nor moved, so it is moved into the meta after the loop has finished with
  // them. With a repeated fdId, emplace keeps the first column.
  std::map<std::string, const json::Object*> columnObjects;
  if (const json::Value* columns = dsInfo.find("columns")) {
    for (const json::Value& c : columns->asArray()) columnObjects.emplace(textOf(c.asObject(), "fdId"), &c.asObject());
  }
  // A second index over the schema itself, needed for the calculation type and aggregation flag
  // tested below.
  std::map<std::string, const runtime::SchemaField*> schemaColumns;
  for (const auto& column : schema->Columns) schemaColumns.emplace(column.FdID, &column);

  json::Array fieldSeq;
  std::set<std::string> taken;
  for (const json::Object& f : s.Fields) {
    const std::string fdID = trimmedTextOf(f, "fdId");
    const std::string name = trimmedTextOf(f, "name");
    auto column = columnObjects.find(fdID);
    // A blank ID, a blank name and an ID outside the dataset share one message. The end() test
    // must come before column is dereferenced further down.
    if (fdID.empty() || name.empty() || column == columnObjects.end()) {
      return errorf("COMBINATION selector field %q (fdId=%s) does not belong to dataset %s", name, fdID, s.DsID);
    }
    // Repeats are detected by fdId, not by name: the same column under two names fails, while two
    // columns with the same name pass.
    if (!taken.insert(fdID).second) return errorf("COMBINATION selector fields must not repeat %q", name);
    if (!trimmedTextOf(f, "dpId").empty()) {
      return errorf("COMBINATION selector field %q must be a dataset dimension, not a dynamic parameter", name);
    }
    // at() throws on a missing key, so this line relies on every dsInfo column having a schema
    // column with the same fdId.
    const runtime::SchemaField& sf = *schemaColumns.at(fdID);
    // An empty calculation type counts as normal. The aggregation flag is tested as well, so a
    // column marked as aggregated is refused even when its type says normal.
    const std::string calculationType = sf.CalculationType.empty() ? std::string("normal") : sf.CalculationType;
    if (calculationType == "aggregation" || calculationType == "window" || sf.IsAggregated) {
      return errorf(
          "COMBINATION selector field %q must be a dataset dimension, not an aggregation or window calculation", name);
    }
    // The deep copy lets the entry take the selector's own name for the field while the column in
    // dsInfo keeps the dataset's name.
    json::Object entry = json::cloneInterfaceMapDeep(*column->second);
    entry.set("name", name);
    fieldSeq.push_back(json::Value(std::move(entry)));
  }
  const std::string displayType = s.CombinationDisplayType.empty() ? std::string("DEFAULT") : s.CombinationDisplayType;
  if (displayType != "DEFAULT" && displayType != "STANDARD") {
    return errorf("COMBINATION selector display type %q is invalid", displayType);
  }
  json::Object source = selectorSource(s.DsID, schema->Name, schema, "fieldSeq", json::Value(std::move(fieldSeq)));
  json::Object display;
  display.set("type", displayType);
  display.set("showColName", s.ShowColName);

  json::Object meta;
  meta.set("selectorType", "COMBINATION");
  meta.set("source", json::Value(std::move(source)));
  meta.set("dsInfo", json::Value(std::move(dsInfo)));
  // The default comes from CombinationDefaultValue; the DefaultValue that the other selectors use
  // is not read here.
  meta.set("defaultValue", listOrEmpty(s.CombinationDefaultValue));
  meta.set("display", json::Value(std::move(display)));
  meta.set("props", json::Value(canClearProps(s)));
  return meta;
}

// Draws on two sources: the global parameter gives the parameter entry, the options and a macro
// default, while the selector record gives a fixed default and the display settings.
Result<json::Object> buildParameterSelectorMeta(const SelectorRecord& s) {
  if (!s.Parameter || unicode::trimSpace(s.Parameter->DPID).empty()) {
    return errorf("parameter selector requires a global parameter");
  }
  const runtime::DynamicParameter& p = *s.Parameter;
  // The card-meta entry of the parameter, without a field and always with
  // inheritParent.
  json::Object parameter = dynamicParameterMap(p);
  parameter.erase("fdId");
  parameter.erase("paramType");
  // An unset flag is written as false, so the member is present in either case.
  parameter.set("inheritParent", p.InheritParent.value_or(false));

  json::Object dv;
  // The two shapes are mirror images. A time macro leaves value empty and puts the parameter's own
  // default into expr as a one-item list; any other value type, ALL included, is written as
  // FIXED_VALUE with the selector's list in value and an empty expr.
  if (s.DefaultValueType == "TIME_MACRO") {
    dv.set("valueType", "TIME_MACRO");
    dv.set("value", json::Value::array());
    dv.set("expr", json::stringList({p.DefaultValue}));
  } else {
    dv.set("valueType", "FIXED_VALUE");
    dv.set("value", listOrEmpty(s.DefaultValue));
    dv.set("expr", json::Value::array());
  }
  json::Object display;
  display.set("showColName", s.ShowColName);
  // Only a STRING parameter without Customize gets a display type. The record's type wins;
  // otherwise Multiple gives SearchBox and a single value SearchList. For other parameters a
  // DisplayType in the record is ignored.
  if (p.ValueType == "STRING" && !p.Customize) {
    display.set("type", !s.DisplayType.empty() ? s.DisplayType : std::string(p.Multiple ? "SearchBox" : "SearchList"));
  }
  json::Object meta;
  meta.set("selectorType", "PARAMETER");
  meta.set("parameter", json::Value(std::move(parameter)));
  meta.set("defaultValue", json::Value(std::move(dv)));
  meta.set("options", json::stringList(p.OptionValue));
  meta.set("display", json::Value(std::move(display)));
  meta.set("props", json::Value(canClearProps(s)));
  return meta;
}

// Options keep the order of the record, and an empty option list gives an empty array.
json::Object buildTimeMacroMeta(const SelectorRecord& s) {
  json::Array options;
  for (const TimeMacroOption& o : s.TimeMacroOptions) {
    json::Object option;
    option.set("name", o.Name);
    option.set("expr", json::stringList(o.Expr));
    // An option without a value of its own repeats its expression there, so value and expr are
    // then equal. A value that is present but empty stays empty.
    option.set("value", json::stringList(o.Value ? *o.Value : o.Expr));
    options.push_back(json::Value(std::move(option)));
  }
  json::Object display;
  display.set("showColName", s.ShowColName);
  display.set("showDatePicker", true);
  json::Object meta;
  meta.set("selectorType", "TIME_MACRO");
  meta.set("options", json::Value(std::move(options)));
  meta.set("defaultValue", s.TimeMacroDefault);
  meta.set("display", json::Value(std::move(display)));
  // The choice is fixed to DAY; the record's GranularityOptions are not read for this type.
  meta.set("granularityOptions", json::stringList({"DAY"}));
  meta.set("filterLevel", s.FilterLevel.empty() ? std::string("DETAIL") : s.FilterLevel);
  meta.set("props", json::Value(canClearProps(s)));
  return meta;
}

}  // namespace tv::convert
