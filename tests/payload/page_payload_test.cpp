// Tests of the page payload records: round trips of absent, empty and null
// members, the null page-card relations and image map, and decode errors.
#include "payload/page_payload.h"

#include <gtest/gtest.h>

#include "payload/round_trip.h"
#include "base/json/json.h"

namespace tv::payload {
namespace {

using tv::payload_testing::decodeError;
using tv::payload_testing::reencode;
using tv::payload_testing::RoundTripCase;
using tv::payload_testing::wanted;

const RoundTripCase kPagePayloadCases[] = {
    {"every key set",
     R"j({"payLoadType":"PagePayload","page":{"pgId":"p1","domId":"D","parentDirId":"dir","dirPath":[{"id":"d1","name":"A"}],"ptId":"t","uId":"U","name":"Page","description":"d","pgType":1,"meta":"{}","settings":"{}","ordering":"1","ctime":"t1","utime":"t2","imageMap":{"a":"b"}},"pageCardRels":[{"domId":"D","pgId":"p1","cdId":"c1","ctime":"t1","utime":"t2"},{"pgId":"p1","cdId":"c2"}],"cdIds":["c1","c2"],"fontFamilyIdNameMap":{},"resourceVersion":"1.0.0"})j"},
    {"missing page-card relations and image map come back as null",
     R"j({"payLoadType":"PagePayload","page":{"pgId":"p","domId":"D","uId":"U","name":"n","pgType":0}})j",
     R"j({"payLoadType":"PagePayload","page":{"pgId":"p","domId":"D","uId":"U","name":"n","pgType":0,"imageMap":null},"pageCardRels":null,"fontFamilyIdNameMap":null})j"},
    {"empty relations and image map stay empty, empty card IDs are left out",
     R"j({"payLoadType":"PagePayload","page":{"pgId":"p","domId":"D","uId":"U","name":"n","pgType":0,"imageMap":{}},"pageCardRels":[],"cdIds":[],"fontFamilyIdNameMap":{}})j",
     R"j({"payLoadType":"PagePayload","page":{"pgId":"p","domId":"D","uId":"U","name":"n","pgType":0,"imageMap":{}},"pageCardRels":[],"fontFamilyIdNameMap":{}})j"},
    {"optional members null or empty stay so; a null directory path is kept as written",
     R"j({"payLoadType":"PagePayload","page":{"pgId":"p","domId":"D","parentDirId":"","dirPath":null,"ptId":null,"uId":"U","name":"n","description":"","pgType":0,"meta":null,"imageMap":null},"pageCardRels":[{"domId":null,"pgId":"p","cdId":"c","ctime":""}],"fontFamilyIdNameMap":null,"resourceVersion":null})j"},
    {"declared key order",
     R"j({"cdIds":["c"],"page":{"imageMap":{},"name":"n","pgId":"p","uId":"U","pgType":2,"domId":"D"},"payLoadType":"PagePayload","pageCardRels":[{"cdId":"c","pgId":"p","domId":"D"}]})j",
     R"j({"payLoadType":"PagePayload","page":{"pgId":"p","domId":"D","uId":"U","name":"n","pgType":2,"imageMap":{}},"pageCardRels":[{"domId":"D","pgId":"p","cdId":"c"}],"cdIds":["c"],"fontFamilyIdNameMap":null})j"},
};

TEST(PagePayloadTest, RoundTrip) {
  for (const RoundTripCase& c : kPagePayloadCases) {
    EXPECT_EQ(reencode<PagePayload>(c.input), wanted(c)) << c.name;
  }
}

TEST(PagePayloadTest, NewRecordWritesNullsForNeverSetMembers) {
  PagePayload p;
  p.Page.PgID = "p";
  p.Page.Name = "<Home>";
  EXPECT_EQ(
      json::write(p.toJSON()),
      R"j({"payLoadType":"PagePayload","page":{"pgId":"p","domId":"","uId":"","name":"\u003cHome\u003e","pgType":0,"imageMap":null},"pageCardRels":null,"fontFamilyIdNameMap":null})j");
}

TEST(PagePayloadTest, DecodeErrors) {
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {R"({"page":{"pgType":"1"}})",
       R"(decode PagePayload: field "page": decode PageMetaPayload: field "pgType": expected integer, got string)"},
      {R"({"pageCardRels":{}})", R"(decode PagePayload: field "pageCardRels": expected array, got object)"},
      {R"({"pageCardRels":[{"cdId":"c"},{"cdId":3}]})",
       R"(decode PagePayload: field "pageCardRels[1]": decode PageCardRelationPayload: field "cdId": expected string, got number)"},
      {R"({"cdIds":["a",1]})", R"(decode PagePayload: field "cdIds[1]": expected string, got number)"},
      {R"({"page":{"imageMap":{"k":false}}})",
       R"(decode PagePayload: field "page": decode PageMetaPayload: field "imageMap.k": expected string, got boolean)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decodeError<PagePayload>(c.input), c.want) << c.input;
  }
}

}  // namespace
}  // namespace tv::payload
