// Tests of the online field-binding check on an in-process client: which
// references are checked against which dataset, the missing-field lines
// with their hints, linkage targets that are gone, refused or unreadable,
// the one request per dataset, and the classification of failed requests.
#include "publish/field_bindings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "publish/scripted_import_client.h"

namespace tv::publish {
namespace {

using testing::ScriptedImportClient;

payload::CardPayload card(const std::string& name, const std::string& dsId, const std::string& meta,
                          const std::string& dsInfo = "") {
  payload::CardPayload p;
  p.Card.Name = name;
  if (!dsId.empty()) p.Card.DsID = dsId;
  p.Card.setText(p.Card.Meta, meta);
  if (!dsInfo.empty()) p.Card.DsInfo = dsInfo;
  return p;
}

std::string dataset(const std::string& columns, const std::string& virtualColumns = "[]") {
  return R"({"result":"ok","response":{"data":{"columns":)" + columns + R"(,"virtualColumns":)" + virtualColumns +
         "}}}";
}

class FieldBindings : public ::testing::Test {
 protected:
  std::string check(const std::vector<payload::CardPayload>& cards) {
    err_.str("");
    std::vector<const payload::CardPayload*> payloads;
    for (const auto& c : cards) payloads.push_back(&c);
    return validateOnlineFieldBindings(client_, payloads, err_).message();
  }
  ScriptedImportClient client_;
  std::ostringstream err_;
};

TEST_F(FieldBindings, NothingToCheckSendsNothing) {
  EXPECT_EQ(check({card("a", "ds1", R"({"x":1})"),
                   card("b", "ds1", R"({"f":[{"fdId":"MISSING_x"},{"fdId":"SELECTOR_FPH"},{"fdId":"calc1"}]})",
                        R"({"columns":[{"fdId":"calc1","level":"card"},{"fdId":"f1","level":"dataset"}]})"),
                   card("c", "ds1", "not json"), card("d", "", R"({"fdId":"f9"})")}),
            "");
  EXPECT_TRUE(client_.requests.empty());
}

TEST_F(FieldBindings, MissingFieldsWithHints) {
  client_.reply("GET /api/data-source/ds1",
                std::string(dataset(R"([{"fdId":"fNew","name":"销售额"},{"fdId":"fDate","name":"日期"},{"fdId":"fKeep","alias":"k"}])",
                                    R"([{"fdId":"fv","name":"销售额"}])")));
  EXPECT_EQ(check({card("卡A", "ds1",
                        R"({"zones":[{"fdId":"fOld","name":"销售额"},{"fdId":"fOld","name":"again"},
                                     {"fdId":"fGone","alias":"无名"},{"fdId":"fNoName"},{"fdId":"fKeep"},
                                     {"fdId":"fDate_year","fdType":"sub_date","granularity":" year ","parentFdName":"日期"},
                                     {"fdId":"fMiss_month","fdType":"SUB_DATE","granularity":"MONTH","parentFdName":"日期"}]})")}),
            "发布前字段绑定校验失败:\n"
            "4 个 fdId 已失效:\n"
            "  - 数据集 ds1 中不存在 fdId fOld（卡片: 卡A）；线上存在同名字段 '销售额'，新 fdId 为 fNew（字段可能已被 ETL 重跑重建）\n"
            "  - 数据集 ds1 中不存在 fdId fGone（卡片: 卡A）；线上不存在名为 '无名' 的字段\n"
            "  - 数据集 ds1 中不存在 fdId fNoName（卡片: 卡A）\n"
            "  - 数据集 ds1 中不存在 fdId fMiss（卡片: 卡A）；线上存在同名字段 '日期'，新 fdId 为 fDate（字段可能已被 ETL 重跑重建）\n"
            "  修复方式: 本地 schema.js 中的字段 fdId 已与线上不一致，请重新执行 tarnvue checkout/init 刷新数据集快照");
  EXPECT_EQ(client_.requests, std::vector<std::string>{"GET /api/data-source/ds1"});
}

TEST_F(FieldBindings, LinkageTargetsAndOwnDatasets) {
  client_.reply("GET /api/data-source/dsOwn", std::string(dataset(R"([{"fdId":"f1"}])")));
  client_.reply("GET /api/data-source/dsT", std::string(dataset(R"([{"fdId":"t1","name":"地区"}])")));
  client_.reply("GET /api/data-source/dsGone", ScriptedImportClient::httpError(200, "数据集不存在", 1002));
  client_.reply("GET /api/data-source/dsDenied", ScriptedImportClient::httpError(403, "forbidden"));
  client_.reply("GET /api/data-source/dsPath", ScriptedImportClient::httpError(404, "no route for GET /api/data-source/dsPath"));
  payload::CardPayload second = card("卡B", "", R"({"link":{"dsId":"dsT","fields":[{"fdId":"tOld","name":"地区"}]}})");
  payload::CardPayload viaRecord = card("卡C", "", R"({"fdId":"f1","targets":[{"dsId":"dsGone","fdId":"g"}]})");
  viaRecord.CardToDataSourceAPI = payload::CardToDataSourcePayload{"c", "dsOwn", "t"};
  EXPECT_EQ(check({card("卡A", "dsOwn",
                        R"({"fdId":"f1","asFilter":{"dsId":"dsT","fdId":"tOld","name":"地区","inner":{"fdId":"t1"}},
                            "more":[{"dsId":"dsDenied","fdId":"d1"},{"dsId":"dsPath","fdId":"p1"}]})"),
                   second, viaRecord}),
            "发布前字段绑定校验失败:\n"
            "1 个 fdId 已失效:\n"
            "  - 数据集 dsT 中不存在 fdId tOld（卡片: 卡A, 卡B）；线上存在同名字段 '地区'，新 fdId 为 t1（字段可能已被 ETL 重跑重建）\n"
            "  修复方式: 本地 schema.js 中的字段 fdId 已与线上不一致，请重新执行 tarnvue checkout/init 刷新数据集快照\n"
            "1 个联动目标已失效:\n"
            "  - 联动目标数据集 dsGone 不存在或 dsId 已失效（卡片: 卡C），发布后联动将失效\n"
            "  修复方式: 刷新 schema.js 无法修复已删除的数据集引用，请在卡片脚本中移除或改绑对应的联动配置");
  EXPECT_EQ(err_.str(),
            "警告 [publish.field_binding_permission]: 无权限读取联动目标数据集 dsDenied（卡片: 卡A），跳过其字段校验: API 403: "
            "message=forbidden\n"
            "警告 [publish.field_binding_unverified]: 联动目标数据集 dsPath 字段查询失败（卡片: 卡A），无法核验其字段绑定: API "
            "404: message=no route for GET /api/data-source/dsPath\n");
  // One request per dataset, own datasets first.
  EXPECT_EQ(client_.requests,
            (std::vector<std::string>{"GET /api/data-source/dsOwn", "GET /api/data-source/dsDenied",
                                      "GET /api/data-source/dsGone", "GET /api/data-source/dsPath",
                                      "GET /api/data-source/dsT"}));
}

TEST_F(FieldBindings, AnOwnDatasetThatCannotBeReadStopsTheCheck) {
  client_.reply("GET /api/data-source/ds1", std::string(R"({"response":[{"fdId":"f1"}]})"));
  EXPECT_EQ(check({card("卡A", "ds1", R"({"fdId":"f1"})"), card("卡B", "ds2", R"({"fdId":"f2"})")}),
            "校验字段绑定失败: 无法获取数据集 ds1 的线上字段（数据集可能已被删除或无权限）: unexpected dataset response shape");
  EXPECT_EQ(client_.requests, std::vector<std::string>{"GET /api/data-source/ds1"});

  client_ = ScriptedImportClient();
  EXPECT_EQ(check({card("卡A", "d/s", R"({"fdId":"f1"})")}),
            "校验字段绑定失败: 无法获取数据集 d/s 的线上字段（数据集可能已被删除或无权限）: dataset ID \"d/s\" "
            "不能用作请求路径的一段：不能包含 \"/\"");
  EXPECT_TRUE(client_.requests.empty());
}

TEST(FieldBindingErrors, Classification) {
  auto notFound = [](const Error& e, const std::string& ds) { return isDatasetNotFoundFetchError(e, ds); };
  EXPECT_FALSE(notFound(Error(), "ds1"));
  EXPECT_TRUE(notFound(ScriptedImportClient::httpError(200, "x", 1002), "ds1"));
  EXPECT_TRUE(notFound(ScriptedImportClient::httpError(404, "dataset DS1 missing"), "ds1"));
  EXPECT_TRUE(notFound(Error::New("数据集 ds1 不存在"), "ds1"));
  EXPECT_TRUE(notFound(Error::New("ds 中文 NOT_FOUND"), "ds 中文"));
  EXPECT_FALSE(notFound(ScriptedImportClient::httpError(404, "GET /api/data-source/ds1"), "ds1"));
  EXPECT_FALSE(notFound(Error::New("GET /api/data-source/ds%20x not found"), "ds x"));
  EXPECT_FALSE(notFound(Error::New("not found"), ""));
  EXPECT_TRUE(isPermissionFetchError(ScriptedImportClient::httpError(403, "x")));
  EXPECT_TRUE(isPermissionFetchError(Error::New("权限不足")));
  EXPECT_FALSE(isPermissionFetchError(ScriptedImportClient::httpError(401, "x")));

  EXPECT_EQ(uniqueStrings({"b", "", "a", "b"}), (std::vector<std::string>{"a", "b"}));
  fieldRef ref{"f123_year", "年", "", "SUB_DATE", "year", "下单日期"};
  EXPECT_EQ(ref.onlineFdID(), "f123");
  EXPECT_EQ(ref.onlineName(), "下单日期");
  ref.Granularity = "MONTH";
  EXPECT_EQ(ref.onlineFdID(), "f123_year");
  EXPECT_EQ(ref.onlineName(), "年");
}

TEST(FieldBindingFetch, UnwrapsAndIndexesTheDataset) {
  ScriptedImportClient client;
  client.reply("GET /api/data-source/ds1",
               std::string(R"({"response":{"data":{"virtualColumns":[{"fdId":"v","name":"同名","showName":"显示"}],
                               "columns":[{"fdId":"c","name":"同名","displayName":"展示"},{"name":"无ID"},"x"]}}})"));
  auto f = fetchOnlineDatasetFields(client, "ds1");
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f->byFdID, (std::set<std::string>{"c", "v"}));
  EXPECT_EQ(f->byName, (std::map<std::string, std::string>{{"同名", "c"}, {"显示", "v"}, {"展示", "c"}}));

  onlineDatasetCache cache;
  client.reply("GET /api/data-source/bad", std::string("{"));
  auto bad = fetchOnlineDatasetFieldsCached(client, "bad", cache);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("decode dataset response: ", 0), 0u);
  auto again = fetchOnlineDatasetFieldsCached(client, "bad", cache);
  EXPECT_EQ(again.error().message(), "数据集 bad 此前拉取失败");
  EXPECT_EQ(client.requests.size(), 2u);
}

}  // namespace
}  // namespace tv::publish
