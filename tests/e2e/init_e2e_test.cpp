// End-to-end tests of init against the stand-in sibling client: schema.js
// byte for byte, the field list, aliases, duplicate dsIds, the candidate
// search for a missing dataset, the overwrite guard, refused IDs and the
// environment each request carries.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "e2e/fixture.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"
#include "support/refused_calls.h"

namespace tv::e2e {
namespace {

using testsupport::FakeServer;

// A dataset wrapped as response.data, with options, a column listed again
// among the virtual columns, skipped columns and texts that need escaping.
const char* const kOrders = R"({"body":{"result":"ok","response":{"data":{
  "name":"订单\n明细 \"2024\"",
  "displayType":"MYSQL",
  "config":{"sourceType":"SQL","dynamicParameters":[{"name":"region","default":"<华东>","rank":1.50}]},
  "columns":[
    {"fdId":"fd_date","name":"订单日期","fdType":"DATE","metaType":"DIMENSION"},
    {"fdId":"fd_amt","name":"金额","fdType":"DOUBLE","metaType":"METRIC","alias":"amount"},
    {"fdId":"","name":"no id"},
    {"fdId":null,"name":"null id","alias":null},
    {"fdId":"fd_q","name":"带\"引号\"\n换行","fdType":"STRING","layerTreeId":"lt1"}
  ],
  "virtualColumns":[
    {"fdId":"fd_amt","name":"ignored name","formula":"SUM([金额])\\100","calculationType":"AGG"},
    {"fdId":"fd_ratio","name":"占比","fdType":"DOUBLE","formula":"a/b","isAggregated":true}
  ]}}}})";

// A bare dataset object without options.
const char* const kTargets = R"({"body":{
  "name":"目标","columns":[{"fdId":"fd_y","name":"年份","fdType":"INTEGER"}]}})";

// Ends in nameLike= so that a test appends the percent-encoded name it searches for. The
// parameters and their order are part of the routed path, so a change to the search request has to
// be repeated here.
const char* const kSearchPath =
    "/api/directory/DATA_SET/search?offset=0&limit=10&resourceOnly=true&permissionType=ALL&orderBy=fileType"
    "&searchCategory=ALL&dirType=DATA_SET&nameLike=";

// Routes the two good datasets for each test and names a project folder without creating it. Tests
// of failing runs rely on that: they check that init left no folder behind. Tests that need files
// in place beforehand create the folder themselves.
class InitE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.route("GET", "/api/data-source/ds_orders", kOrders);
    fake_.route("GET", "/api/data-source/ds_targets", kTargets);
    dir_ = fake_.workDir() + "/proj";
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string schemaPath() const { return dir_ + "/schema.js"; }

  FakeServer fake_;
  std::string dir_;
};

TEST_F(InitE2E, TwoDatasetsWithAliases) {
  // Aliases given without dsId= are matched to the datasets by position, and the blank after the
  // comma is dropped.
  RunOutput r = run({"init", "ds_orders", "ds_targets", "--alias", "DS1, DS2", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(FakeServer::readFile(schemaPath()), fixture("init_two_datasets_schema.js"));
  // Four fields: the columns with an empty and a null fdId are skipped, which leaves fd_date,
  // fd_amt and fd_q; the virtual fd_amt merges into the column already there, and fd_ratio is
  // added. The line break in the dataset's name is shown as \x0a on standard error.
  EXPECT_EQ(r.err, "Fetched 订单\\x0a明细 \"2024\": 4 fields\nFetched 目标: 1 fields\nGenerated " + schemaPath() +
                       " (2 dataset(s))\n");
  // Standard output keeps the line breaks of names as they are, unlike standard error. The
  // repeated fd_amt keeps its first name and type and is merely marked as virtual; its
  // calculationType does not mark it as aggregated, while isAggregated does so for fd_ratio.
  EXPECT_EQ(r.out,
            "字段清单（card 脚本用 f(\"字段名\") 按名称引用，无需再读 schema.js）：\n"
            "## 订单\n明细 \"2024\"（dsId ds_orders，JS 变量 DS1，4 字段）\n"
            "- 订单日期 [DATE/DIMENSION]\n"
            "- 金额 [DOUBLE/METRIC]（别名:amount，虚拟列）\n"
            "- 带\"引号\"\n换行 [STRING]\n"
            "- 占比 [DOUBLE]（聚合，虚拟列）\n"
            "- （另有 1 个动态参数，定义见 schema.js）\n"
            "## 目标（dsId ds_targets，JS 变量 DS2，1 字段）\n"
            "- 年份 [INTEGER]\n");
  std::filesystem::perms perms = std::filesystem::status(schemaPath()).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms(0644));
}

// init builds the project as it will be with the new schema.js, the
// project's other snapshots included and used by cards of the build's own:
// metrics whose dimensions are given as bare IDs, with a time dimension or
// none, parameters of one name (which no formula can name) and one of a
// name of their own, and theme colours whose last palette turns on
// sequential colours it does not list. A project that builds is written as
// before.
TEST_F(InitE2E, TheProjectsOtherSnapshotsAreBuiltWithIt) {
  // The other snapshots must be there before init runs, so the folder is made here.
  std::filesystem::create_directories(dir_);
  FakeServer::writeFile(dir_ + "/metrics.js",
                        "defineMetric({\"id\": \"m_a\", \"name\": \"A\", \"applicableDims\": [\"fd_bare\", "
                        "{\"fdId\": \"fd_region\", \"name\": \"区域\"}], \"timeDim\": {\"fdId\": \"fd_day\"}});\n"
                        "defineMetric({\"id\": \"m_b\", \"name\": \"B\", \"applicableDims\": [\"fd_only_bare\"]});\n"
                        "defineMetric({\"id\": \"m_c\", \"name\": \"C\"});\n");
  std::string params = "defineGlobalParameters([";
  // The list ends in '[' just before the first entry, so that one gets no comma. The two IDs with
  // "Same" share the name "same"; the third is named "own".
  for (const char* id : {"dpzSame00000000000000001", "dpzSame00000000000000002", "dpzOwn000000000000000003"}) {
    params += std::string(params.back() == '[' ? "" : ",") + "{dpId: \"" + id + "\", name: \"" +
              (std::string(id).find("Own") != std::string::npos ? "own" : "same") +
              "\", valueType: \"STRING\", defaultValue: \"a\", description: \"\", optionValue: [\"a\"], "
              "customize: false, multiple: false}";
  }
  FakeServer::writeFile(dir_ + "/dynamic-parameters.js", params + "]);\n");
  FakeServer::writeFile(dir_ + "/theme-colors.js",
                        "defineThemeColors([{\"tcId\": \"tc_a\", \"name\": \"A\", \"tcType\": \"CUSTOM\", "
                        "\"colors\": [\"#111\"]}, {\"tcId\": \"tc_b\", \"name\": \"B\", \"tcType\": \"CUSTOM\", "
                        "\"colors\": [\"#222\"], \"sequentialPaletteEnabled\": true, \"sequentialPaletteColors\": []}]);\n");
  // No --force is needed: the overwrite guard looks for schema.js, not for a folder that already
  // holds other files.
  RunOutput r = run({"init", "ds_orders", "ds_targets", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Comparing the whole of standard error shows that the build of the other snapshots added no
  // warning.
  EXPECT_EQ(r.err, "Fetched 订单\\x0a明细 \"2024\": 4 fields\nFetched 目标: 1 fields\nGenerated " + schemaPath() +
                       " (2 dataset(s))\n");
  EXPECT_TRUE(std::filesystem::exists(schemaPath()));
}

TEST_F(InitE2E, RequestsCarryTheCommandAndBridgeEnvironment) {
  RunOutput r = run({"init", "ds_targets", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<json::Value> log = fake_.log();
  ASSERT_EQ(log.size(), 1u);
  // The client is started with the method and path as plain arguments; nothing is sent on its
  // standard input.
  EXPECT_EQ(json::writeCompact(*log[0].get("argv")), R"(["fetch","GET","/api/data-source/ds_targets"])");
  EXPECT_EQ(log[0].get("stdin")->asString(), "");
  const json::Value& env = *log[0].get("env");
  EXPECT_EQ(env.get("TARNWERK_REQUEST_COMMAND")->asString(), "init");
  EXPECT_EQ(env.get("TARNWERK_REQUEST_CLIENT")->asString(), "tarnvue");
  EXPECT_EQ(env.get("TARNWERK_REQUEST_CLIENT_VERSION")->asString(), "");
  EXPECT_EQ(env.get("TARNCTL_USAGE_STATS")->asString(), "0");
  EXPECT_EQ(env.get("TARNCTL_STRUCTURED_ERROR")->asString(), "1");
}

TEST_F(InitE2E, RepeatedDsIdIsFetchedOnceAndListedPerAlias) {
  // Pairs of the form dsId=alias are used up in order, so the first ds_targets becomes X and the
  // second Z, with ds_orders as Y between them. Blanks around a pair are ignored.
  RunOutput r = run({"init", "ds_targets", "ds_orders", "ds_targets", "--alias",
                     "ds_targets=X, ds_orders=Y,ds_targets=Z", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Three arguments but two requests: the second ds_targets reuses the answer of the first.
  EXPECT_EQ(fake_.requests(),
            (std::vector<std::string>{"GET /api/data-source/ds_targets", "GET /api/data-source/ds_orders"}));
  std::string js = FakeServer::readFile(schemaPath());
  // The closing of a dataset's definition is searched for, so that the positions found also give
  // the order in which the definitions were written.
  size_t x = js.find("], { alias: \"X\" });");
  size_t y = js.find("alias: \"Y\"");
  size_t z = js.find("], { alias: \"Z\" });");
  ASSERT_NE(x, std::string::npos);
  ASSERT_NE(y, std::string::npos);
  ASSERT_NE(z, std::string::npos);
  EXPECT_LT(x, y);
  EXPECT_LT(y, z);
  // The count is of definitions written, not of datasets fetched.
  EXPECT_NE(r.err.find("(3 dataset(s))"), std::string::npos);
  // The first and the last occurrence being the same place means the line is not printed again for
  // the repeated dataset.
  EXPECT_EQ(r.err.find("Fetched 目标"), r.err.rfind("Fetched 目标"));
}

TEST_F(InitE2E, MissingDatasetWithCandidates) {
  // The suffix is 订单 in percent-encoded UTF-8. No dataset is routed under that name, so the fetch
  // fails and init falls back to the search. The blanks around the reply's text must be gone in
  // the error below.
  fake_.route("GET", std::string(kSearchPath) + "%E8%AE%A2%E5%8D%95", R"({"text":"  [{\"name\":\"订单明细\"}]  "})");
  RunOutput r = run({"init", "订单", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "ds get 订单 失败，尝试按名称搜索候选数据集 ...\n"
            "Error: fetch schema for 订单: 数据集 订单 不存在。以下是按名称搜索的候选结果:\n"
            "[{\"name\":\"订单明细\"}]\n");
  // A failed fetch must not even create the project folder.
  EXPECT_FALSE(std::filesystem::exists(dir_));
}

TEST_F(InitE2E, MissingDatasetWithoutCandidates) {
  // An empty list as the search result selects the other wording, the one without candidates.
  fake_.route("GET", std::string(kSearchPath) + "ds_gone", R"({"text":"[]"})");
  // The good dataset comes first on purpose: its success is reported, yet no schema.js may appear,
  // because writing waits until each fetch has succeeded.
  RunOutput r = run({"init", "ds_orders", "ds_gone", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "Fetched 订单\\x0a明细 \"2024\": 4 fields\n"
            "ds get ds_gone 失败，尝试按名称搜索候选数据集 ...\n"
            "Error: fetch schema for ds_gone: 数据集 ds_gone 不存在，按名称搜索也未找到匹配项\n");
  EXPECT_FALSE(std::filesystem::exists(schemaPath()));
}

TEST_F(InitE2E, ExistingSchemaIsKeptWithoutForce) {
  std::filesystem::create_directories(dir_);
  FakeServer::writeFile(schemaPath(), "// hand-made\n");
  RunOutput r = run({"init", "ds_targets", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  // The warning names the path and the final error line names the cause; the exact comparison
  // fixes both and their order.
  EXPECT_EQ(r.err, "⚠ " + schemaPath() +
                       " already exists. Use --force to overwrite.\n"
                       "Error: schema.js already exists, use --force to overwrite\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(FakeServer::readFile(schemaPath()), "// hand-made\n");
  EXPECT_EQ(fake_.requests(), std::vector<std::string>{});  // refused before the server is asked

  // The same call with --force goes through, which shows that the file's presence was the one
  // obstacle.
  r = run({"init", "ds_targets", "-d", dir_, "--force"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Overwriting existing " + schemaPath() + "\n"), std::string::npos);
  // rfind with position 0 tests for a beginning: the hand-made line must be gone and the generated
  // header must be first.
  EXPECT_EQ(FakeServer::readFile(schemaPath()).rfind("// Auto-generated by tarnvue init/checkout\n", 0), 0u);
}

TEST_F(InitE2E, UnparsableResponseLeavesNoFile) {
  // The text is valid JSON but a list, where a dataset object is needed.
  fake_.route("GET", "/api/data-source/ds_bad", R"({"text":"[1,2]"})");
  RunOutput r = run({"init", "ds_targets", "ds_bad", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: fetch schema for ds_bad: parse API output: "), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(schemaPath()));
}

// A reply of the wrong shape fails the command even with --force, and the
// schema.js written before stays as it was.
TEST_F(InitE2E, WrongShapedReplyKeepsTheOldSchema) {
  // Writes the good schema.js that each failing run below is compared with.
  ASSERT_EQ(run({"init", "ds_targets", "-d", dir_}).exitCode, 0);
  const std::string good = FakeServer::readFile(schemaPath());
  fake_.route("GET", "/api/data-source/ds_null", R"({"body":null})");
  fake_.route("GET", "/api/data-source/ds_fail", R"({"body":{"result":"fail","message":"busy"}})");
  fake_.route("GET", "/api/data-source/ds_map", R"({"body":{"response":{"name":"m","columns":{"a":1}}}})");
  fake_.route("GET", "/api/data-source/ds_texts", R"({"body":{"name":"t","columns":["a","b"]}})");
  fake_.route("GET", "/api/data-source/ds_type",
              R"({"body":{"name":"t","columns":[{"fdId":"f","name":"n"}],"virtualColumns":[{"fdId":"g","name":"m","fdType":7}]}})");
  struct Case {
    const char* dsId;
    const char* error;
  };
  // Each case fails at a different depth: a null body, a refusing result that is worded by the
  // server's message, columns that are an object, a list entry that is a text, and a member of the
  // wrong kind. Positions are counted from 0 within their own list, hence virtualColumns[0]
  // although a proper column comes before it.
  for (const Case& c : {Case{"ds_null", "parse API output: cannot decode a JSON null into an object"},
                        Case{"ds_fail", "读取数据集 ds_fail 失败: 服务端返回失败: busy"},
                        Case{"ds_map", "parse API output: the dataset's \"columns\" is object, not a list"},
                        Case{"ds_texts", "parse API output: columns[0] is string, not an object"},
                        Case{"ds_type", "parse API output: virtualColumns[0].fdType is number, not a text"}}) {
    // ds_targets is fetched with success before the bad dataset, and --force lifts the overwrite
    // guard, so nothing but the failure itself keeps the old file in place.
    RunOutput r = run({"init", "ds_targets", c.dsId, "-d", dir_, "--force"});
    EXPECT_EQ(r.exitCode, 1) << c.dsId;
    EXPECT_NE(r.err.find(std::string("Error: fetch schema for ") + c.dsId + ": " + c.error + "\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(FakeServer::readFile(schemaPath()), good) << c.dsId;
  }
}

// A dynamic parameter whose member is of another kind than a build reads,
// or whose ID is not one of a global parameter, is refused naming its
// place, as a column of the wrong kind is; nothing is written and the
// schema.js before stays.
TEST_F(InitE2E, DynamicParametersOfTheWrongKindAreRefusedNamingTheirPlace) {
  // The good file that must survive each refusal below; the runs there need --force to get past
  // the overwrite guard.
  ASSERT_EQ(run({"init", "ds_targets", "-d", dir_}).exitCode, 0);
  const std::string good = FakeServer::readFile(schemaPath());
  struct Case {
    const char* params;
    const char* error;
  };
  // Positions count from 0: in ["a",null,7] the null passes and the number is optionValue[2]. IDs
  // such as p1 are not 24 characters long either, so those cases also show that a wrong kind is
  // reported before a wrong ID. Of the IDs refused below, dpEdHospital00000000001 has 23
  // characters, and dp-Ed-Hospital-000000001 has 24 but holds hyphens.
  const std::vector<Case> cases = {
           Case{R"([{"dpId":"p1","name":"n","defaultValue":100}])", "dynamicParameters[0].defaultValue is number, not a text"},
           Case{R"([{"dpId":"dpFirst00000000000000001","defaultValue":"a"},{"dpId":"p2","defaultValue":-5}])",
                "dynamicParameters[1].defaultValue is number, not a text"},
           Case{R"([{"dpId":"p1","defaultValue":["a"]}])", "dynamicParameters[0].defaultValue is array, not a text"},
           Case{R"([{"dpId":"p1","name":5}])", "dynamicParameters[0].name is number, not a text"},
           Case{R"([{"dpId":"p1","multiple":"yes"}])", "dynamicParameters[0].multiple is string, not true or false"},
           Case{R"([{"dpId":"p1","optionValue":"a,b"}])", "dynamicParameters[0].optionValue is string, not a list"},
           Case{R"([{"dpId":"p1","optionValue":["a",null,7]}])", "dynamicParameters[0].optionValue[2] is number, not a text"},
           // An ID that is not one of a global parameter, in the words the
           // checkout of a page carrying it would use.
           Case{R"([{"dpId":"dpEdHospital00000000001","name":"hospital","valueType":"STRING","defaultValue":""}])",
                R"(dynamicParameters[0].dpId "dpEdHospital00000000001": dpId must be exactly 24 alphanumeric characters)"},
           Case{R"([{"dpId":"dpEdHospital000000000012"},{"dpId":"dp-Ed-Hospital-000000001"}])",
                R"(dynamicParameters[1].dpId "dp-Ed-Hospital-000000001": dpId must be exactly 24 alphanumeric characters)"},
  };
  for (const Case& c : cases) {
    // The case's index, taken from its address within the vector, gives each case a dataset ID and
    // route of its own. The loop variable has to stay a reference: a copy would have no place in
    // the vector.
    const std::string dsId = "ds_params" + std::to_string(&c - cases.data());
    fake_.route("GET", "/api/data-source/" + dsId,
                std::string(R"({"body":{"name":"p","config":{"dynamicParameters":)") + c.params +
                    R"(},"columns":[{"fdId":"f1","name":"a","fdType":"STRING"}]}})");
    RunOutput r = run({"init", "ds_targets", dsId, "-d", dir_, "--force"});
    EXPECT_EQ(r.exitCode, 1) << c.params;
    // The leading line break demands that the error starts a line of its own, after the report
    // that ds_targets was fetched.
    EXPECT_NE(r.err.find("\nError: fetch schema for " + dsId + ": parse API output: " + c.error + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(FakeServer::readFile(schemaPath()), good) << c.params;
  }
  // Numbers no double holds, which the stand-in cannot carry, come from a
  // file.
  const std::string answer = fake_.workDir() + "/answer.json";
  // This environment serves one path with the content of the answer file, which the loop below
  // rewrites before each run.
  const std::vector<std::string> catEnv = catAnswerEnv(fake_, "/api/data-source/ds_far", answer);
  // A double ends near 1.8e308, so neither number fits. As a defaultValue 1e400 is refused for
  // being a number at all; inside paramType, where numbers are allowed, the refusal is about its
  // size.
  for (const Case& c : {Case{R"([{"dpId":"dpFirst00000000000000001","defaultValue":"a"},{"dpId":"p2","defaultValue":1e400}])",
                             "dynamicParameters[1].defaultValue is number, not a text"},
                        Case{R"([{"dpId":"p1","paramType":{"range":[0,-1e999]}}])",
                             "dynamicParameters[0].paramType.range[1] is a number no double holds"}}) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tool reads the file.
    std::ofstream(answer) << R"({"result":"ok","response":{"name":"p","config":{"dynamicParameters":)" << c.params
                          << R"(},"columns":[{"fdId":"f1","name":"a","fdType":"STRING"}]}})";
    RunOutput r = runTarnvue({"init", "ds_far", "-d", dir_, "--force"}, catEnv);
    EXPECT_EQ(r.exitCode, 1) << c.params;
    // Just one dataset is asked for, so the error is the whole of standard error, with no fetch
    // report before it.
    EXPECT_EQ(r.err, std::string("Error: fetch schema for ds_far: parse API output: ") + c.error + "\n");
    EXPECT_EQ(FakeServer::readFile(schemaPath()), good) << c.params;
  }
  // Texts, flags and nulls of their kinds pass, and a build reads them.
  fake_.route("GET", "/api/data-source/ds_params",
              R"({"body":{"name":"p","displayType":"MYSQL","config":{"dynamicParameters":[{"dpId":"dpEdHospital000000000001","name":"n",)"
              R"("valueType":"STRING","defaultValue":null,"optionValue":["a",null],"multiple":true,"freeze":null,)"
              R"("paramType":{"range":[0,1.5e300]}}]},"columns":[{"fdId":"f1","name":"a","fdType":"STRING"}]}})");
  // This answer holds nulls for defaultValue, an option and freeze, and 1.5e300, which a double
  // can hold; none of them may be refused.
  RunOutput r = run({"init", "ds_params", "-d", dir_, "--force"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The written file is then built, since passing init alone would not show that a build accepts
  // these values.
  RunOutput built = run({"preview", dir_});
  EXPECT_EQ(built.exitCode, 0) << built.err;
}

// A displayType that is not a text is left out of schema.js; init says what
// the server's answer held, and so does every build's warning about it.
TEST_F(InitE2E, ADisplayTypeThatIsNoTextIsNamedByInitAndByEveryBuild) {
  struct Case {
    const char* displayType;
    const char* warned;  // what init and the build say the answer held; none for null
  };
  // The warning names the JSON kind followed by the value itself, as in number 5. A null is
  // treated as no answer at all, so init is silent about it.
  const std::vector<Case> cases = {{"5", "number 5"},
                                   {R"(["MYSQL"])", R"(array ["MYSQL"])"},
                                   {R"({"name":"MYSQL"})", R"(object {"name":"MYSQL"})"},
                                   {"true", "boolean true"},
                                   {"null", nullptr}};
  std::filesystem::create_directories(dir_);
  // With a file already there, the first round prints the overwriting line as the later ones do,
  // and one expected text serves them all.
  std::ofstream(schemaPath()) << "// an earlier snapshot\n";
  for (const Case& c : cases) {
    // Each round uses a dataset ID of its own, from ds_shown0 to ds_shown4, so its route cannot be
    // confused with an earlier round's.
    const std::string dsId = "ds_shown" + std::to_string(&c - cases.data());
    fake_.route("GET", "/api/data-source/" + dsId,
                std::string(R"({"body":{"name":"s","displayType":)") + c.displayType +
                    R"(,"columns":[{"fdId":"f1","name":"a","fdType":"STRING"}]}})");
    RunOutput r = run({"init", dsId, "-d", dir_, "--force"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string initSaid = c.warned == nullptr ? std::string()
                                                     : "⚠ dataset " + dsId + ": the server's answer holds displayType as " +
                                                           c.warned + ", not a text; schema.js gives it none, so its "
                                                           "cards default to CSV until the server answers a text\n";
    // The order is part of the check: fetched, then the warning if there is one, then overwriting,
    // then generated. The run still succeeds, since a bad displayType costs no more than the
    // default.
    EXPECT_EQ(r.err, "Fetched s: 1 fields\n" + initSaid + "Overwriting existing " + schemaPath() + "\nGenerated " +
                         schemaPath() + " (1 dataset(s))\n");
    // Opening the file empties it, so the card is bound to this round's dataset; the previous one
    // is no longer in the overwritten schema.js.
    std::ofstream(dir_ + "/card_s.js")
        << "registerCard(createCard(ChartType.BASIC_BAR, 'S').setId('c00000000000000000000001').bindDataset('" << dsId
        << "').addRow(f('a')).addMetric(f('a', {aggrType: AggrType.COUNT})).build());\n";
    std::ofstream(dir_ + "/page.js")
        << "registerPage(createPage('S').setId('p00000000000000000000001').addFullWidthCard(0).build());\n";
    RunOutput built = run({"preview", dir_});
    EXPECT_EQ(built.exitCode, 0) << built.err;
    // For a null the build still warns that displayType is missing, but without this explanation,
    // as there was no wrong value to report.
    const std::string cause = c.warned == nullptr ? std::string()
                                                  : std::string(" (the server's answer holds displayType as ") +
                                                        c.warned + ", not a text, which init leaves out)";
    EXPECT_NE(built.err.find("  ⚠ dataset " + dsId + " missing displayType in schema.js; card will default to CSV — "
                             "rerun `tarnvue init` to fix" + cause + "\n"),
              std::string::npos)
        << built.err;
  }
}

TEST_F(InitE2E, RefusedArgumentsStartNoRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // One entry with = makes the list one of pairs, so nodash is refused after a=X. With a=X,a=Y the
  // first pair uses up the single argument a, which leaves none for the second. A plain list must
  // be as long as the list of datasets, and an alias has to be an ASCII identifier that does not
  // start with a digit.
  for (const Case& c : std::vector<Case>{
           {{"init", "a", "b", "--alias", "X,Y,Z"}, "--alias has 3 entries but only 2 dsId(s) given"},
           {{"init", "a", "--alias", "9x"}, "alias \"9x\" is not a valid JS identifier"},
           {{"init", "a", "--alias", "a-b"}, "alias \"a-b\" is not a valid JS identifier"},
           {{"init", "a", "--alias", "数据"}, "alias \"数据\" is not a valid JS identifier"},
           {{"init", "a", "--alias", "a="}, "invalid --alias pair \"a=\" (expected dsId=alias)"},
           {{"init", "a", "--alias", "a=X,a=Y"}, "--alias dsId \"a\" has no (remaining) matching positional argument"},
           {{"init", "a", "--alias", "a=X,nodash"}, "invalid --alias pair \"nodash\" (expected dsId=alias)"},
       }) {
    RunOutput r = run(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
  }
  // IDs that would change the request path are refused before any request.
  for (std::string bad : {"../card/x", "a?b=1", "a#b", "a b", "..", "."}) {
    // The ID becomes the last part of the request path: ../card/x would lead to another resource,
    // ? would start a query and # a fragment.
    RunOutput r = run({"init", bad, "-d", dir_});
    EXPECT_EQ(r.exitCode, 1) << bad;
    EXPECT_NE(r.err.find("Error: dataset ID "), std::string::npos) << r.err;
  }
  // Covers both loops above: neither the refused aliases nor the refused IDs started the client.
  EXPECT_TRUE(fake_.log().empty());
}

TEST_F(InitE2E, NoClientBinary) {
  // The environment is written out by hand instead of taken from fake_.env(), so that TARNCTL_PATH
  // names a file that does not exist.
  RunOutput r = runTarnvue({"init", "ds_targets", "-d", dir_},
                           {"TARNCTL_PATH=" + fake_.root() + "/missing/tarnctl", "TARNCTL_FAKE_STATE=" + fake_.stateDir()});
  EXPECT_EQ(r.exitCode, 1);
  // The missing client is reported once and on its own, with neither a dataset named nor a search
  // for candidates attempted.
  EXPECT_EQ(r.err, "Error: auth: TARNCTL_PATH=\"" + fake_.root() + "/missing/tarnctl\" 不存在\n");
}

// A client that fails for its own reasons is named as the cause (not a
// dataset that does not exist); what it prints is bounded: an endless answer
// is cut off, a flood on standard error keeps its end, and its control
// characters reach the terminal as escapes.
TEST_F(InitE2E, ABrokenClientIsNamedAndItsOutputBounded) {
  // The beginning the three errors share; each case adds what its client did.
  const std::string fetch = "Error: fetch schema for ds_orders: 读取数据集 ds_orders 失败: CLI fetch 失败 (GET "
                            "/api/data-source/ds_orders): ";
  // In broken, the escape byte written by printf must come back as the text \x1b. In endless, yes
  // never stops by itself, so the run ends only if the reader gives up at its limit. In flood,
  // 100,000,000 letters come before the real cause, and the empty echo puts that cause on a line
  // of its own, which is what must remain after the cut.
  const struct {
    const char* name;
    std::string script;
    std::string error;
  } cases[] = {
      {"broken", "printf 'tarnctl: \\033[2Jprofile missing\\n' >&2\nexit 2\n",
       fetch + "tarnctl: \\x1b[2Jprofile missing\n"},
      {"endless", "exec yes 0123456789012345678901234567890123456789\n",
       fetch + "answer larger than 256 MiB, not read\n"},
      {"flood", "head -c 100000000 /dev/zero | tr '\\000' e >&2\necho >&2\necho 'the real cause' >&2\nexit 1\n",
       fetch + "(earlier output cut)\nthe real cause\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string client = fake_.workDir() + "/client-" + c.name;
    {
      // The inner block closes the stream before the script is started: Linux refuses to execute a
      // file that is still open for writing.
      std::ofstream out(client);
      out << "#!/bin/sh\n" << c.script;
    }
    // A newly written file is not executable, and the tool has to start it as a program.
    std::filesystem::permissions(client, std::filesystem::perms::owner_all);
    std::vector<std::string> env;
    // The fake server's own TARNCTL_PATH is left out, so the variable is not in the environment
    // twice with two values.
    for (const std::string& e : fake_.env()) {
      if (e.rfind("TARNCTL_PATH=", 0) != 0) env.push_back(e);
    }
    env.push_back("TARNCTL_PATH=" + client);
    RunOutput r = runTarnvue({"init", "ds_orders", "-d", dir_}, env);
    EXPECT_EQ(r.exitCode, 1);
    // The search for candidates is announced before the error, since init tries it after any of
    // these failures; it runs through the same broken client, so the client's failure is what gets
    // reported.
    EXPECT_EQ(r.err, "ds get ds_orders 失败，尝试按名称搜索候选数据集 ...\n" + c.error);
    EXPECT_FALSE(std::filesystem::exists(dir_));
  }
}

// A client that fails by itself is named with its cause: killed by a
// signal, or ended while a process it started (which goes with the run)
// kept its output open.
TEST_F(InitE2E, AClientsOwnFailureIsNamedWithItsCause) {
  // The text up to the cause, which names the client by its path because such a client leaves no
  // message of its own to quote.
  const std::string fetch =
      "ds get ds_orders 失败，尝试按名称搜索候选数据集 ...\nError: fetch schema for ds_orders: 读取数据集 ds_orders 失败: "
      "CLI fetch 失败 (GET /api/data-source/ds_orders): the client " +
      FakeServer::binary();
  // Signal 9 cannot be caught, so the client has no chance to explain itself. In the second case
  // the client has ended but its output never closes; the wait for it is limited to 2 s, without
  // which init would hang.
  const struct {
    const char* options;
    std::string error;
  } cases[] = {
      {R"({"killedOn": {"path": "/api/data-source/ds_orders", "signal": 9}})",
       fetch + " was killed by SIGKILL (signal 9)\n"},
      {R"({"outputHeldOn": {"path": "/api/data-source/ds_orders"}})",
       fetch + " ended while a process it started kept its output open (waited 2 s for it)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    // The options are set anew for each case on the same server.
    fake_.setOptions(c.options);
    RunOutput r = run({"init", "ds_orders", "-d", dir_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_FALSE(std::filesystem::exists(dir_));
  }
}

// Where the kernel refuses close_range (before Linux 5.9, or under the
// filter of a container or sandbox), init works as ever: the tool, put
// under such a filter in a process of the test's own, writes schema.js.
TEST_F(InitE2E, WorksWhereCloseRangeIsRefused) {
  // This test starts the tool itself, so its output goes to files that are read once it has ended.
  const std::string out = fake_.workDir() + "/out.txt";
  const std::string err = fake_.workDir() + "/err.txt";
  std::vector<std::string> argvText = {TARNVUE_BIN, "init", "ds_orders", "-d", dir_};
  std::vector<std::string> env = fake_.env();
  // runTarnvue is not used here, so the variables the tool needs are added by hand, those for a
  // sanitizer build included.
  env.push_back("TARNCTL_USAGE_STATS=0");
  env.push_back("LANG=C.UTF-8");
  for (std::string& e : sanitizerEnv()) env.push_back(std::move(e));
  // The argument and environment arrays are made before the fork, which leaves the child with
  // little more than system calls to do. The strings they are made from stay alive until the test
  // ends.
  std::vector<char*> argv = cStrings(argvText);
  std::vector<char*> envp = cStrings(env);
  const pid_t tool = ::fork();
  ASSERT_GE(tool, 0);
  if (tool == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Each step of the child has its own exit status, 90 for the files, 91 for the filter and 92
    // for a failed execve, so a failure in the setup can be told from one of the tool. _exit
    // leaves without running the test program's exit handlers or flushing its buffers a second
    // time.
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(90);
    // Comes after the files are set up and right before execve, so that the filter covers the tool
    // from its start; such a filter stays in force across execve.
    if (!testsupport::refuseSystemCalls({SYS_close_range})) ::_exit(91);
    ::execve(TARNVUE_BIN, argv.data(), envp.data());
    ::_exit(92);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(tool, &status, 0), tool);
  // The exit status has a meaning only if the process ended by itself and not by a signal, so this
  // is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << FakeServer::readFile(err);
  // The same report as on a kernel that allows the call: the refusal must not show up as a warning
  // either.
  EXPECT_EQ(FakeServer::readFile(err), "Fetched 订单\\x0a明细 \"2024\": 4 fields\nGenerated " + schemaPath() + " (1 dataset(s))\n");
  EXPECT_TRUE(std::filesystem::exists(schemaPath()));
}

// A server text with control characters reaches the terminal (standard
// error here) as escapes; the snapshot keeps the exact text.
TEST_F(InitE2E, ControlCharactersOfServerTextsAreEscapedOnTheTerminal) {
  fake_.route("GET", "/api/data-source/ds_ctl",
              R"({"body":{"name":"bad\u001b[2Jname","columns":[{"fdId":"f1","name":"a","fdType":"STRING"}]}})");
  RunOutput r = run({"init", "ds_ctl", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Fetched bad\\x1b[2Jname: 1 fields\n"), std::string::npos) << r.err;
  // No raw escape byte may be left anywhere on standard error, not just in the line that names the
  // dataset.
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  std::ifstream in(schemaPath());
  std::stringstream js;
  js << in.rdbuf();
  // Here the C++ escape is the real byte, not its spelling: the snapshot's comment line holds the
  // name exactly as the server sent it.
  EXPECT_NE(js.str().find("// Dataset: bad\x1b[2Jname\n"), std::string::npos) << js.str();
}

TEST_F(InitE2E, NoArgument) {
  RunOutput r = run({"init"});
  EXPECT_EQ(r.exitCode, 1);
  // Only the beginning is compared, which leaves open whatever the tool prints after its error
  // line.
  EXPECT_EQ(r.err.rfind("Error: requires at least 1 arg(s), only received 0\n", 0), 0u) << r.err;
}

}  // namespace
}  // namespace tv::e2e
