// Unit tests of the dataset schema helpers behind init and checkout:
// response decoding, the schema.js renderer, the field list and the
// candidate search, with a scripted client in place of the server.
#include "snapshots/schema.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/scripted_client.h"

namespace tv::snapshots {
namespace {

using testsupport::ScriptedClient;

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
  EXPECT_EQ(parseDatasetSchemaResponse("d", R"({"name":"","columns":[]})")->Name, "d");
  EXPECT_EQ(parseDatasetSchemaResponse("d", R"({"name":7,"columns":[]})")->Name, "d");
  for (std::string bad : {"[1]", "\"x\"", "{", ""}) {
    Result<datasetSchema> r = parseDatasetSchemaResponse("d", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message().rfind("parse API output: ", 0), 0u) << r.error().message();
  }
}

// A reply of the wrong shape is no empty dataset: it fails, so a snapshot
// written from it cannot replace a good one.
TEST(ParseDatasetSchemaResponse, WrongShapedRepliesFail) {
  struct Case {
    std::string body;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"null", "parse API output: cannot decode a JSON null into an object"},
           {R"({"result":"fail","message":"busy"})", "parse API output: the dataset has no \"columns\" list"},
           {R"({"response":{"data":{"name":"n","columns":null}}})",
            "parse API output: the dataset's \"columns\" is null, not a list"},
           {R"({"name":"n","columns":{"fdId":"f"}})", "parse API output: the dataset's \"columns\" is object, not a list"},
       }) {
    Result<datasetSchema> r = parseDatasetSchemaResponse("d", c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().message(), c.want);
  }
  Result<datasetSchema> none = parseDatasetSchemaResponse("d", R"({"name":"n","columns":[]})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->Columns.empty());
}

TEST(ParseDatasetSchemaResponse, DynamicParameters) {
  struct Case {
    std::string body;
    size_t want;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"columns":[],"config":{"dynamicParameters":[{"a":1},{"b":2}]}})", 2},
           {R"({"columns":[],"dynamicParameters":[{"a":1}]})", 1},
           {R"({"columns":[],"config":{"dynamicParameters":null},"dynamicParameters":[{"a":1}]})", 0},  // config's key wins
           {R"({"columns":[],"config":{},"dynamicParameters":[{"a":1}]})", 1},
           {R"({"columns":[],"dynamicParameters":[{"a":1},2]})", 0},
           {R"({"columns":[],"dynamicParameters":{"a":1}})", 0},
       }) {
    EXPECT_EQ(parseDatasetSchemaResponse("d", c.body)->DynamicParameters.size(), c.want) << c.body;
  }
}

TEST(ParseDatasetSchemaResponse, ColumnsMergeByFdID) {
  Result<datasetSchema> ds = parseDatasetSchemaResponse("d", R"({
    "columns":[{"fdId":"f1","name":"first","fdType":"INT","isAggregated":null},
               {"fdId":"f2","name":"","fdType":"X"}, {"fdId":null,"name":"n","alias":null},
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

// A column of the wrong shape is refused, naming its place, rather than
// read as no column or as an empty member.
TEST(ParseDatasetSchemaResponse, ColumnsOfTheWrongShapeAreRefused) {
  struct Case {
    std::string columns;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {R"("columns":["a","b"])", "columns[0] is string, not an object"},
           {R"("columns":[{"fdId":"f","name":"n"},null])", "columns[1] is null, not an object"},
           {R"("columns":[{"fdId":"f","name":"n","fdType":7}])", "columns[0].fdType is number, not a text"},
           {R"("columns":[{"fdId":3,"name":"n"}])", "columns[0].fdId is number, not a text"},
           {R"("columns":[],"virtualColumns":[{"fdId":"f","name":"n","formula":{}}])",
            "virtualColumns[0].formula is object, not a text"},
           {R"("columns":[{"fdId":"f","name":"n","isAggregated":"yes"}])",
            "columns[0].isAggregated is string, not true or false"},
       }) {
    Result<datasetSchema> r = parseDatasetSchemaResponse("d", "{" + c.columns + "}");
    ASSERT_FALSE(r) << c.columns;
    EXPECT_EQ(r.error().message(), "parse API output: " + c.want);
  }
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
  EXPECT_EQ(*generateSchemaJS({empty, one}),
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
  EXPECT_EQ(scripttext::escapeJS("\r\t'"), "\\r\\t'");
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

// The dataset is said not to exist only on the server's "not found", and
// never while the search lists the dataset itself.
TEST(FetchDatasetSchema, FailureRunsTheSearch) {
  const struct {
    const char* name;
    const char* readError;
    const char* search;
    std::string message;
  } cases[] = {
      {"not found, others listed", "CLI fetch 失败 (GET x): API 404", R"({"response":[{"id":"ds90","name":"近似"}]})",
       "数据集 ds9 不存在。以下是按名称搜索的候选结果:\n{\"response\":[{\"id\":\"ds90\",\"name\":\"近似\"}]}"},
      {"not found, itself listed", "CLI fetch 失败 (GET x): API 404", R"([{"Id":"ds9"}])",
       "读取数据集 ds9 失败: CLI fetch 失败 (GET x): API 404"},
      {"server error, itself listed", "CLI fetch 失败 (GET x): API 500 Internal Server Error",
       R"({"result":"ok","response":{"list":[{"resourceId":"ds9","name":"销售"}]}})",
       "读取数据集 ds9 失败: CLI fetch 失败 (GET x): API 500 Internal Server Error"},
      {"client crashed, others listed", "CLI fetch 失败 (GET x): exit status 3", R"([{"dsId":"ds9-old"}])",
       "读取数据集 ds9 失败: CLI fetch 失败 (GET x): exit status 3\n以下是按名称搜索的候选结果:\n[{\"dsId\":\"ds9-old\"}]"},
      {"client crashed, nothing listed", "CLI fetch 失败 (GET x): exit status 3", "[]",
       "读取数据集 ds9 失败: CLI fetch 失败 (GET x): exit status 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedClient client([&](const std::string&, const std::string& path) -> Result<std::string> {
      if (path.rfind("/api/data-source/", 0) == 0) return Error::New(c.readError);
      return std::string(c.search);
    });
    std::ostringstream err;
    Result<datasetSchema> r = fetchDatasetSchema(client, "ds9", err);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(err.str(), "ds get ds9 失败，尝试按名称搜索候选数据集 ...\n");
    EXPECT_EQ(client.requests.size(), 2u);
  }
}

}  // namespace
}  // namespace tv::snapshots
