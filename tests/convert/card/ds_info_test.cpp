// Tests of the dataset info of a card: schema columns with their meta types,
// aggregation flags and optional keys, calculated-field columns after them,
// the config with source type and dataset parameters, and the display type.
#include "convert/card/ds_info.h"

#include <gtest/gtest.h>

#include "convert/card/global_parameters.h"
#include "base/json/json.h"

namespace tv::convert {
namespace {

// Builds one schema and changes it between three checks, so the later expectations depend on what
// the earlier steps left set or cleared.
TEST(DsInfoTest, ColumnsConfigAndDisplayType) {
  runtime::DatasetSchema schema;
  schema.DsID = "ds";
  schema.Name = "ignored";
  schema.DisplayType = "MYSQL";
  // Sets just ID, name and type. Column a stays in this state and so shows the defaults:
  // calculationType normal, isAggregated false, metaType DIM even for a DOUBLE.
  auto column = [](const char* fdID, const char* name, const char* fdType) {
    runtime::SchemaField f;
    f.FdID = fdID;
    f.Name = name;
    f.FdType = fdType;
    return f;
  };
  schema.Columns = {column("a", "A", "DOUBLE"), column("b", "B", "LONG"), column("c", "C", "DECIMAL")};
  // Column b sets the optional keys. Its alias, formula and isVirtual appear in the JSON, while a
  // and c, which leave them unset, have no such keys. IsAggregated is not set here, yet
  // isAggregated comes out true because the calculation type is aggregation.
  schema.Columns[1].Alias = "Bee";
  schema.Columns[1].Formula = "[x]";
  schema.Columns[1].CalculationType = "aggregation";
  schema.Columns[1].IsVirtual = true;
  // The reverse case of b: the flag alone makes isAggregated true while calculationType stays
  // normal, and the explicit meta type is written as given.
  schema.Columns[2].MetaType = "DIM";
  schema.Columns[2].IsAggregated = true;
  // With neither type nor calculation type set, a calculated field is written as a DOUBLE
  // aggregation.
  runtime::ZoneField calc;
  calc.FdID = "calc_1";
  calc.Name = "Ratio";
  calc.Formula = "SUM([a])/2";
  // Copies calc, ID included, to show that explicit types win over those defaults and that two
  // fields with the same fdId both stay in the list.
  runtime::ZoneField rowCalc = calc;
  rowCalc.FdType = "STRING";
  rowCalc.CalculationType = "normal";
  // Numbering runs on across the two sources: schema columns take seqNo 0 to 2, calculated fields
  // 3 and 4. The latter carry no dsId or level. The name is empty although the schema has one, and
  // no config key appears without a source type or parameters.
  EXPECT_EQ(buildDsInfoJSON(schema, {calc, rowCalc}),
            R"({"columns":[)"
            R"({"calculationType":"normal","dsId":"ds","fdId":"a","fdType":"DOUBLE","isAggregated":false,)"
            R"("isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,"level":"dataset","metaType":"DIM",)"
            R"("name":"A","seqNo":0},)"
            R"({"alias":"Bee","calculationType":"aggregation","dsId":"ds","fdId":"b","fdType":"LONG",)"
            R"("formula":"[x]","isAggregated":true,"isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,)"
            R"("isVirtual":true,"level":"dataset","metaType":"METRIC","name":"B","seqNo":1},)"
            R"({"calculationType":"normal","dsId":"ds","fdId":"c","fdType":"DECIMAL","isAggregated":true,)"
            R"("isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,"level":"dataset","metaType":"DIM",)"
            R"("name":"C","seqNo":2},)"
            R"({"calculationType":"aggregation","fdId":"calc_1","fdType":"DOUBLE","formula":"SUM([a])/2",)"
            R"("isAggregated":true,"isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,)"
            R"("metaType":"METRIC","name":"Ratio","seqNo":3},)"
            R"({"calculationType":"normal","fdId":"calc_1","fdType":"STRING","formula":"SUM([a])/2",)"
            R"("isAggregated":false,"isDetectionSensitive":false,"isEncrypt":false,"isSensitive":false,)"
            R"("metaType":"METRIC","name":"Ratio","seqNo":4}],)"
            R"("displayType":"MYSQL","dsId":"ds","name":"","storageId":"ds"})");

  // An unknown display type is written as CSV; a source type or dataset
  // parameters make the config.
  schema.DisplayType = "mysql";
  // With no columns left the key is still written, as an empty array.
  schema.Columns.clear();
  schema.SourceType = "API";
  runtime::DynamicParameter p;
  p.DPID = "p1";
  p.Name = "Rate";
  p.ValueType = "NUMBER";
  p.DefaultValue = "1";
  p.Description = "never written";
  // Freeze is set to true so that its absence from the expected JSON means something; a false
  // value could be missing just for being a default.
  p.Freeze = true;
  // An explicit false is written out; the next test leaves this member unset and gets no
  // inheritParent key.
  p.InheritParent = false;
  schema.DynamicParameters = {p};
  EXPECT_EQ(buildDsInfoJSON(schema, {}),
            R"({"columns":[],"config":{"dynamicParameters":[{"customize":false,"defaultValue":"1","dpId":"p1",)"
            R"("inheritParent":false,"multiple":false,"name":"Rate","optionValue":[],"valueType":"NUMBER"}],)"
            R"("sourceType":"API"},"displayType":"CSV","dsId":"ds","name":"","storageId":"ds"})");
  // The source type alone is enough for a config, which then has no dynamicParameters key. The map
  // is a temporary, so the found entry has to be used within this same expression.
  schema.DynamicParameters.clear();
  EXPECT_EQ(json::writeCompact(*buildDsInfoMap(schema, {}).find("config")), R"({"sourceType":"API"})");
}

// Separates the keys that are written even when unset (customize, multiple, and defaultValue and
// valueType as empty strings) from fdId and paramType, which appear here because they are set and
// are absent from the parameter in the test above.
TEST(DsInfoTest, DynamicParameterMapWritesOnlyItsKeys) {
  runtime::DynamicParameter p;
  p.DPID = "p";
  p.Name = "n";
  p.OptionValue = {"a"};
  p.FdID = "f";
  p.ParamType = json::Value("list");
  EXPECT_EQ(json::writeCompact(json::Value(dynamicParameterMap(p))),
            R"({"customize":false,"defaultValue":"","dpId":"p","fdId":"f","multiple":false,"name":"n",)"
            R"("optionValue":["a"],"paramType":"list","valueType":""})");
}

}  // namespace
}  // namespace tv::convert
