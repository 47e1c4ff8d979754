// Tests of the package records: resource descriptor entries with their
// attached-file pairs, and the package header.
#include "payload/package_records.h"

#include <gtest/gtest.h>

#include "payload/card_payload.h"
#include "payload/round_trip.h"
#include "base/json/json.h"

namespace tv::payload {
namespace {

using tv::payload_testing::decodeError;
using tv::payload_testing::reencode;
using tv::payload_testing::RoundTripCase;
using tv::payload_testing::wanted;

TEST(ResourceMetaTest, RoundTrip) {
  const RoundTripCase cases[] = {
      {"card with attached files; a decoded meta is a free-form object (sorted keys)",
       R"j({"resourceId":"c1","resourceType":7,"description":"card","meta":{"payLoadType":"CardPayload","card":{"cdId":"c1"}},"appendixList":[[{"type":"IMAGE","fileName":"a.png"},"appendix/a.png"],[{},"b"]]})j",
       R"j({"resourceId":"c1","resourceType":7,"description":"card","meta":{"card":{"cdId":"c1"},"payLoadType":"CardPayload"},"appendixList":[[{"fileName":"a.png","type":"IMAGE"},"appendix/a.png"],[{},"b"]]})j"},
      {"no attached files, no meta",
       R"j({"resourceId":"p1","resourceType":3,"description":"page","appendixList":[]})j",
       R"j({"resourceId":"p1","resourceType":3,"description":"page","meta":null})j"},
  };
  for (const RoundTripCase& c : cases) {
    EXPECT_EQ(reencode<ResourceMeta>(c.input), wanted(c)) << c.name;
  }
}

TEST(ResourceMetaTest, MetaHoldsTheWholePayloadInItsDeclaredOrder) {
  CardMetaPayload card;
  card.CdID = "c1";
  ResourceMeta rm;
  rm.ResourceID = "c1";
  rm.ResourceType = kResourceTypeCard;
  rm.Description = "card";
  rm.Meta = newCardPayload(card, "t").toJSON();
  rm.AppendixList.push_back({json::Object::fromItems({{"name", json::Value("a&b")}}), "files/a"});
  EXPECT_EQ(
      json::write(rm.toJSON()),
      R"j({"resourceId":"c1","resourceType":7,"description":"card","meta":{"payLoadType":"CardPayload","card":{"cdId":"c1","domId":"","uId":"","cdType":0,"name":"","ctime":"t","utime":"t"},"userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{},"resourceVersion":"1.0.0"},"appendixList":[[{"name":"a\u0026b"},"files/a"]]})j");
}

TEST(ResourceMetaTest, AppendixItemMustBeAnObjectAndAName) {
  for (const char* input :
       {R"({"appendixList":[[{},"a","b"]]})", R"({"appendixList":[["a",{}]]})", R"({"appendixList":[{}]})"}) {
    EXPECT_EQ(
        decodeError<ResourceMeta>(input),
        R"(decode ResourceMeta: field "appendixList[0]": decode AppendixItem: expected [object, string])")
        << input;
  }
}

TEST(ExportHeaderTest, RoundTrip) {
  const RoundTripCase cases[] = {
      {"every key set; mapping namespaces sorted",
       R"j({"version":"2","fromDomId":"D","fromUId":"U","idNamespaceMapping":{"PAGE":[["p1","p2"]],"CARD":[["a","b"],["c","d"]]},"packageStartTime":"s","packageEndTime":"e","customPackageName":"pkg","templateId":"","exportFailureReports":[],"exportWarningReports":[{"w":1}],"needCheckPackage":false,"serverVersion":"6.0","minimumSupportServerVersion":"5.0"})j",
       R"j({"version":"2","fromDomId":"D","fromUId":"U","idNamespaceMapping":{"CARD":[["a","b"],["c","d"]],"PAGE":[["p1","p2"]]},"packageStartTime":"s","packageEndTime":"e","customPackageName":"pkg","templateId":"","exportFailureReports":[],"exportWarningReports":[{"w":1}],"needCheckPackage":false,"serverVersion":"6.0","minimumSupportServerVersion":"5.0"})j"},
      {"never-set mapping and report lists are null, optional members absent", R"j({})j",
       R"j({"version":"","fromDomId":"","fromUId":"","idNamespaceMapping":null,"packageStartTime":"","packageEndTime":"","customPackageName":"","templateId":"","exportFailureReports":null,"exportWarningReports":null})j"},
      {"optional members null or empty stay so",
       R"j({"version":"","fromDomId":"","fromUId":"","idNamespaceMapping":{},"packageStartTime":"","packageEndTime":"","customPackageName":"","templateId":"","exportFailureReports":null,"exportWarningReports":null,"needCheckPackage":null,"passWord":"","serverVersion":null})j"},
  };
  for (const RoundTripCase& c : cases) {
    EXPECT_EQ(reencode<ExportHeader>(c.input), wanted(c)) << c.name;
  }
}

TEST(ExportHeaderTest, MappingPairsAreTwoTexts) {
  EXPECT_EQ(decodeError<ExportHeader>(R"({"idNamespaceMapping":{"CARD":[["a"]]}})"),
            R"(decode ExportHeader: field "idNamespaceMapping.CARD[0]": expected a pair of strings)");
  EXPECT_EQ(decodeError<ExportHeader>(R"({"idNamespaceMapping":{"CARD":[["a",1]]}})"),
            R"(decode ExportHeader: field "idNamespaceMapping.CARD[0]": expected a pair of strings)");
  EXPECT_EQ(decodeError<ExportHeader>(R"({"needCheckPackage":"yes"})"),
            R"(decode ExportHeader: field "needCheckPackage": expected boolean, got string)");
}

}  // namespace
}  // namespace tv::payload
