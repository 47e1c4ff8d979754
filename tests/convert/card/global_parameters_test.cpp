// Collectors of the global parameters that card payloads reference.
#include "convert/card/global_parameters.h"

#include <gtest/gtest.h>

namespace tv::convert {
namespace {

payload::CardPayload card(std::string meta, std::string dsInfo = "") {
  payload::CardPayload p;
  if (!meta.empty()) p.Card.Meta = std::move(meta);
  if (!dsInfo.empty()) p.Card.DsInfo = std::move(dsInfo);
  return p;
}

TEST(FormulaReferences, FindsOrdinaryAndRawReferencesWithTheirField) {
  auto v = json::parse(R"([{"fdId":"F","formula":"SUM([x])*[DYNAMIC_PARAMS.Rate]+[DYNAMIC_PARAMS.RAW_STR_City]"},
                           {"formula":"[DYNAMIC_PARAMS.]x[DYNAMIC_PARAMS.Tax]","nested":{"fdId":"G","formula":"[DYNAMIC_PARAMS.open"}},
                           {"fdId":"H","formula":""}])");
  ASSERT_TRUE(v.ok());
  FormulaParameterScan scan = collectFormulaParameterReferences(*v);
  ASSERT_EQ(scan.References.size(), 3u);
  EXPECT_EQ(scan.References[0].FdID, "F");
  EXPECT_EQ(scan.References[0].Name, "Rate");
  EXPECT_FALSE(scan.References[0].Raw);
  EXPECT_EQ(scan.References[1].Name, "City");
  EXPECT_TRUE(scan.References[1].Raw);
  EXPECT_EQ(scan.References[2].FdID, "");
  EXPECT_EQ(scan.References[2].Name, "Tax");
  EXPECT_EQ(scan.FormulaFields, (std::set<std::string>{"F", "G"}));
}

TEST(DatasetParameterMaps, ReadsObjectEntriesAndRefusesBadText) {
  auto entries = datasetParameterMaps(payload::Opt<std::string>(R"({"config":{"dynamicParameters":[{"dpId":"a"},3,{"dpId":"b"}]}})"));
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 2u);
  EXPECT_TRUE(datasetParameterMaps(payload::Opt<std::string>("  ")).ok());
  EXPECT_TRUE(datasetParameterMaps(payload::Opt<std::string>(R"({"config":{"dynamicParameters":{}}})"))->empty());
  auto bad = datasetParameterMaps(payload::Opt<std::string>("{"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("decode dsInfo: ", 0), 0u);
}

TEST(CollectDynamicParameterReferences, ReadsEverySourceLaterOnesWin) {
  payload::CardPayload selector = card(R"({"parameter":{"dpId":"p1","name":"region","valueType":"STRING"}})");
  payload::CardPayload chart = card(
      R"({"chartMain":{"props":{"dynamicParameters":[{"dpId":"p2","name":"rate"},{"name":"no id"},"x",{"dpId":"p1","name":"region2"}]}}})",
      R"({"config":{"dynamicParameters":[{"dpId":"p3","name":"year"}]}})");
  payload::CardPayload broken = card("{not json", R"({"config":{"dynamicParameters":[{"dpId":"p4","name":"kept"}]}})");
  payload::CardPayload wrongKind = card(R"({"parameter":{"dpId":"p5","optionValue":"not a list"}})");
  auto refs = CollectDynamicParameterReferences({&selector, nullptr, &chart, &broken, &wrongKind});
  ASSERT_EQ(refs.size(), 4u);
  EXPECT_EQ(refs.at("p1").Name, "region2");
  EXPECT_EQ(refs.at("p2").Name, "rate");
  EXPECT_EQ(refs.at("p3").Name, "year");
  EXPECT_EQ(refs.at("p4").Name, "kept");
  EXPECT_EQ(refs.count("p5"), 0u);
}

TEST(CollectFormulaDynamicParameterIDs, KeepsEntriesTiedToAFormulaOfTheirCard) {
  payload::CardPayload a = card(R"({"chartMain":{
      "zoneData":{"metric":[{"fdId":"F","formula":"SUM([v])*[DYNAMIC_PARAMS.Rate]"},
                            {"fdId":"G","formula":"[DYNAMIC_PARAMS.RAW_STR_City]"}]},
      "props":{"dynamicParameters":[{"dpId":"d1","name":"Rate","fdId":"F"},
                                    {"dpId":"d2","name":"City","fdId":"G"},
                                    {"dpId":"d3","name":"Rate","fdId":"X"},
                                    {"dpId":"","name":"Rate","fdId":"F"}]}}})");
  payload::CardPayload b = card(R"({"chartMain":{"props":{"dynamicParameters":[{"dpId":"d4","name":"Rate","fdId":"F"}]}}})");
  EXPECT_EQ(CollectFormulaDynamicParameterIDs({&a, &b, nullptr}), (std::set<std::string>{"d1", "d2"}));
}

}  // namespace
}  // namespace tv::convert
