// Unit tests of the dataset schema helpers behind init and checkout: alias
// parsing, response decoding, the schema.js renderer, the field list and
// the candidate search, with a scripted client in place of the server.
#include "commands/init/init.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/scripted_client.h"

namespace tv::commands {
namespace {

using testsupport::ScriptedClient;

TEST(ParseInitAliases, PositionalForm) {
  std::vector<std::string> ids = {"a", "b", "c"};
  EXPECT_EQ(*parseInitAliases("  ", ids), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(*parseInitAliases("X, ,Z", ids), (std::vector<std::string>{"X", "", "Z"}));
  EXPECT_EQ(*parseInitAliases("X,Y", ids), (std::vector<std::string>{"X", "Y", ""}));
  EXPECT_EQ(*parseInitAliases("_a,$b,c12", ids), (std::vector<std::string>{"_a", "$b", "c12"}));
  EXPECT_EQ(parseInitAliases("W,X,Y,Z", ids).error().message(), "--alias has 4 entries but only 3 dsId(s) given");
  EXPECT_EQ(parseInitAliases(",,,", ids).error().message(), "--alias has 4 entries but only 3 dsId(s) given");
  for (std::string bad : {"1x", "a-b", "数据", "a b", "é"}) {
    EXPECT_EQ(parseInitAliases(bad, ids).error().message(), "alias \"" + bad + "\" is not a valid JS identifier");
  }
}

TEST(ParseInitAliases, PairForm) {
  std::vector<std::string> ids = {"a", "b", "a"};
  EXPECT_EQ(*parseInitAliases("b=Y, a = X ,a=Z", ids), (std::vector<std::string>{"X", "Y", "Z"}));
  EXPECT_EQ(*parseInitAliases("a=X,,", ids), (std::vector<std::string>{"X", "", ""}));
  EXPECT_EQ(parseInitAliases("a=X=1", {"a"}).error().message(), "alias \"X=1\" is not a valid JS identifier");
  EXPECT_EQ(parseInitAliases("a=X,a=Y", {"a"}).error().message(),
            "--alias dsId \"a\" has no (remaining) matching positional argument");
  EXPECT_EQ(parseInitAliases("c=X", ids).error().message(),
            "--alias dsId \"c\" has no (remaining) matching positional argument");
  for (std::string bad : {"=X", "a=", " = ", "X"}) {
    EXPECT_EQ(parseInitAliases("a=Q," + bad, ids).error().message(),
              "invalid --alias pair \"" + std::string(bad == " = " ? "=" : bad) + "\" (expected dsId=alias)");
  }
  // The first error stops: an invalid alias before a missing dsId.
  EXPECT_EQ(parseInitAliases("a=9,z=Q", ids).error().message(), "alias \"9\" is not a valid JS identifier");
}

TEST(ParseDatasetSchemaResponse, WrappersDecodeTheSame) {
  const std::string ds = R"({"name":"N","displayType":"PG","config":{"sourceType":"API"},
                            "columns":[{"fdId":"f1","name":"a","fdType":"STRING"}]})";
  for (std::string body : {ds, "{\"response\":" + ds + "}", "{\"data\":" + ds + "}",
                           "{\"response\":{\"data\":" + ds + "}}"}) {
    Result<datasetSchema> got = parseDatasetSchemaResponse("id1", body);
    ASSERT_TRUE(got) << body;
    EXPECT_EQ(got->DsID, "id1");
    EXPECT_EQ(got->Name, "N");
    EXPECT_EQ(got->DisplayType, "PG");
    EXPECT_EQ(got->SourceType, "API");
    ASSERT_EQ(got->Columns.size(), 1u);
    EXPECT_EQ(got->Columns[0].FdType, "STRING");
  }
}

TEST(ParseDatasetSchemaResponse, NamesAndFailures) {
  EXPECT_EQ(parseDatasetSchemaResponse("d", R"({"name":""})")->Name, "d");
  EXPECT_EQ(parseDatasetSchemaResponse("d", R"({"name":7})")->Name, "d");
  Result<datasetSchema> null = parseDatasetSchemaResponse("d", "null");
  ASSERT_TRUE(null);
  EXPECT_EQ(null->Name, "d");
  EXPECT_TRUE(null->Columns.empty());
  for (std::string bad : {"[1]", "\"x\"", "{", ""}) {
    Result<datasetSchema> r = parseDatasetSchemaResponse("d", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message().rfind("parse API output: ", 0), 0u) << r.error().message();
  }
}

TEST(ParseDatasetSchemaResponse, DynamicParameters) {
  struct Case {
    std::string body;
    size_t want;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"config":{"dynamicParameters":[{"a":1},{"b":2}]}})", 2},
           {R"({"dynamicParameters":[{"a":1}]})", 1},
           {R"({"config":{"dynamicParameters":null},"dynamicParameters":[{"a":1}]})", 0},  // config's key wins
           {R"({"config":{},"dynamicParameters":[{"a":1}]})", 1},
           {R"({"dynamicParameters":[{"a":1},2]})", 0},
           {R"({"dynamicParameters":{"a":1}})", 0},
       }) {
    EXPECT_EQ(parseDatasetSchemaResponse("d", c.body)->DynamicParameters.size(), c.want) << c.body;
  }
}

TEST(ParseDatasetSchemaResponse, ColumnsMergeByFdID) {
  Result<datasetSchema> ds = parseDatasetSchemaResponse("d", R"({
    "columns":[{"fdId":"f1","name":"first","fdType":"INT","isAggregated":"yes"},
               {"fdId":"f2","name":"","fdType":"X"}, 5, {"fdId":3,"name":"n"},
               {"fdId":"f3","name":"calc","formula":"x+1"}],
    "virtualColumns":[{"fdId":"f1","name":"second","fdType":"STR","alias":"al","formula":"f",
                       "metaType":"METRIC","isAggregated":true},
                      {"fdId":"f4","name":"v"}]})");
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->Columns.size(), 3u);
  const datasetColumn& f1 = ds->Columns[0];
  EXPECT_EQ(f1.Name, "first");
  EXPECT_EQ(f1.FdType, "INT");
  EXPECT_EQ(f1.Alias, "al");
  EXPECT_EQ(f1.MetaType, "METRIC");
  EXPECT_EQ(f1.Formula, "f");
  EXPECT_TRUE(f1.IsAggregated);
  EXPECT_TRUE(f1.IsVirtual);
  EXPECT_TRUE(ds->Columns[1].IsVirtual);  // a formula makes a column virtual
  EXPECT_FALSE(ds->Columns[1].IsAggregated);
  EXPECT_EQ(ds->Columns[2].FdID, "f4");
  EXPECT_TRUE(ds->Columns[2].IsVirtual);
}

TEST(GenerateSchemaJS, PlainDatasetsAndEscapes) {
  datasetSchema empty;
  empty.DsID = "e\"1";
  empty.Name = "line\nbreak\r\xE2\x80\xA8" "sep\xE2\x80\xA9" "end";
  datasetSchema one;
  one.DsID = "d";
  one.Name = "D";
  datasetColumn c;
  c.FdID = "f";
  c.Name = "a\\b\"c\nd";
  one.Columns.push_back(c);
  EXPECT_EQ(generateSchemaJS({empty, one}),
            "// Auto-generated by tarnvue init/checkout\n"
            "// DO NOT EDIT — 重新生成请重新运行对应命令\n"
            "\n"
            "// Dataset: line break  sep end\n"
            "defineDataset(\"e\\\"1\", [\n"
            "]);\n"
            "\n"
            "// Dataset: D\n"
            "defineDataset(\"d\", [\n"
            "    { fdId: \"f\", name: \"a\\\\b\\\"c\\nd\", fdType: \"\" }\n"
            "]);\n"
            "\n");
  EXPECT_EQ(escapeJS("\r\t'"), "\r\t'");
}

TEST(PrintSchemaSummary, Layout) {
  datasetSchema ds;
  ds.DsID = "d1";
  ds.Name = "销售";
  ds.Alias = "DS1";
  datasetColumn a;
  a.Name = "金额";
  a.FdType = "DOUBLE";
  a.MetaType = "METRIC";
  a.Alias = "amt";
  a.IsAggregated = true;
  a.IsVirtual = true;
  datasetColumn b;
  b.Name = "日期";
  ds.Columns = {a, b};
  ds.DynamicParameters = {json::Value::object(), json::Value::object()};
  std::ostringstream out;
  printSchemaSummary(out, {ds});
  EXPECT_EQ(out.str(),
            "字段清单（card 脚本用 f(\"字段名\") 按名称引用，无需再读 schema.js）：\n"
            "## 销售（dsId d1，JS 变量 DS1，2 字段）\n"
            "- 金额 [DOUBLE/METRIC]（别名:amt，聚合，虚拟列）\n"
            "- 日期 []\n"
            "- （另有 2 个动态参数，定义见 schema.js）\n");
}

TEST(SearchDatasetCandidates, ShowsTrimmedTextCutAt800Bytes) {
  std::string answer;
  ScriptedClient client([&](const std::string&, const std::string&) -> Result<std::string> { return answer; });
  answer = "  []  ";
  EXPECT_EQ(searchDatasetCandidates(client, "a b/c"), "");
  EXPECT_EQ(client.requests.at(0),
            "GET /api/directory/DATA_SET/search?offset=0&limit=10&resourceOnly=true&permissionType=ALL"
            "&orderBy=fileType&searchCategory=ALL&dirType=DATA_SET&nameLike=a+b%2Fc");
  answer = "123456789";
  EXPECT_EQ(searchDatasetCandidates(client, "x"), "");
  answer = "\n1234567890\n";
  EXPECT_EQ(searchDatasetCandidates(client, "x"), "1234567890");
  answer = std::string(801, 'y');
  EXPECT_EQ(searchDatasetCandidates(client, "x"), std::string(800, 'y') + "\n  ... (结果已截断)");
  answer = std::string(800, 'y');
  EXPECT_EQ(searchDatasetCandidates(client, "x"), std::string(800, 'y'));

  auto failing = ScriptedClient::always(Error::New("down"));
  EXPECT_EQ(searchDatasetCandidates(failing, "x"), "");
}

TEST(FetchDatasetSchema, FailureRunsTheSearch) {
  ScriptedClient client([](const std::string&, const std::string& path) -> Result<std::string> {
    if (path.rfind("/api/data-source/", 0) == 0) return Error::New("CLI fetch 失败 (GET x): API 404");
    return std::string("[{\"id\":\"ds9\"}]");
  });
  std::ostringstream err;
  Result<datasetSchema> r = fetchDatasetSchema(client, "ds9", err);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "数据集 ds9 不存在。以下是按名称搜索的候选结果:\n[{\"id\":\"ds9\"}]");
  EXPECT_EQ(err.str(), "ds get ds9 失败，尝试按名称搜索候选数据集 ...\n");
  EXPECT_EQ(client.requests.size(), 2u);
}

}  // namespace
}  // namespace tv::commands
