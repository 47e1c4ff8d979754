// Base card JSON in its three shapes: payloads taken as they are, wrappers
// unwrapped, card details converted field by field, and their refusals.
#include "convert/attached/base_shapes.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json/json.h"

namespace tv::convert {
namespace {

// A default configuration. Its domain and user IDs appear in the expected records converted from
// card details, whereas a base that already is a payload keeps its own.
const payload::PackagerConfig kConfig;

// The card record of the normalised base as compact JSON, or "error: ...".
std::string cardOf(const std::string& base) {
  Result<payload::CardPayload> p = normalizeAttachedCardBase(base, kConfig);
  // Refusals become text as well, so one string column in the table can hold either outcome.
  if (!p) return "error: " + p.error().message();
  // Only the card record is compared; payload members beside it, such as the resource version, are
  // outside this test. Optional fields that are unset are left out of the text, so an expected
  // string also proves what stayed absent.
  return json::writeCompact(p->Card.toJSON());
}

TEST(AttachedBaseShapes, ShapesAndConversions) {
  // Each case is a base text and the exact record or refusal it must give. Bytes matter, since
  // some texts are kept as written and others are normalised.
  struct Case {
    const char* name;
    const char* base;
    const char* want;
  };
  // A payload's meta stays as written, 1.50 and spaces included; a detail's content is rewritten
  // with sorted keys, "Desc" as "DESC" and an empty sortOrder added. Dataset info is rebuilt from
  // the dataset ID, so {"x": 1} is lost. For metric charts it is built from content.metricIds: an
  // empty list will do, null will not. Chart types arrive as names or codes: BASIC_BAR becomes 4
  // and PIE 8, and a code the table lacks is refused. Values inside the content beat those beside
  // it, so dsInner wins over dsOuter.
  const Case cases[] = {
      {"a payload keeps its identity until the driver replaces it",
       R"({"card": {"cdId": "c1", "domId": "d", "uId": "u", "cdType": 0, "meta": "{ \"a\" : 1.50 }"}})",
       R"({"cdId":"c1","domId":"d","uId":"u","cdType":0,"name":"","meta":"{ \"a\" : 1.50 }"})"},
      {"a payload-like object with a meta object is neither",
       R"({"card": {"cdId": "c1", "meta": {}}})", "error: base JSON is neither CardPayload nor card API response"},
      {"a wrapped detail with an unknown chart type",
       R"({"response": {"cdId": "c1", "content": {"chartType": "NO_SUCH"}}})",
       R"(error: card c1: unsupported chartType "NO_SUCH"; this tarnvue version cannot republish this card type )"
       R"(safely)"},
      // A card over no dataset has no display type to default.
      {"a null data member is skipped",
       R"({"cdId": "c1", "name": "n", "data": null})",
       R"({"cdId":"c1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":0,"name":"n"})"},
      {"content without meta is the meta, normalised",
       R"({"cdId": "c1", "content": {"z": [{"ordering": "Desc", "customSort": {"turnedOn": false}}], "n": 1.0}})",
       R"({"cdId":"c1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":0,"name":"",)"
       R"("meta":"{\"n\":1.0,\"z\":[{\"customSort\":{\"sortOrder\":[],\"turnedOn\":false},\"ordering\":\"DESC\"}]}"})"},
      {"settings kept byte for byte, the dataset ID from the source",
       R"({"cdId": "c1", "settings": { "a" :  1 }, "content": {"source": {"dsId": "ds9"}}, "dsInfo": {"x": 1}})",
       R"({"cdId":"c1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","dsId":"ds9","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":0,)"
       R"("name":"","meta":"{\"source\":{\"dsId\":\"ds9\"}}","settings":"{ \"a\" :  1 }",)"
       R"("displayType":0,"dsInfo":"{\"dsId\": \"ds9\"}"})"},
      {"a metric chart without dataset info",
       R"({"cdId": "c1", "cdType": 13, "content": {"metricIds": [], "meta": {}}})",
       R"({"cdId":"c1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":13,"name":"",)"
       R"("meta":"{}","displayType":0,"dsInfo":"{\"columns\":[],\"metricIds\":[]}"})"},
      {"a metric chart without metric IDs", R"({"cdId": "c1", "cdType": "METRIC_CHART", "content": {"metricIds": null}})",
       "error: card c1: rebuild metric dsInfo: content.metricIds is missing"},
      {"an unknown display type", R"({"cdId": "c1", "displayType": "NOPE"})",
       R"(error: card c1: unsupported displayType "NOPE"; this tarnvue version cannot republish this card type safely)"},
      {"blank origin name and parentId as parent",
       R"({"cdId": "c1", "name": "n", "originName": "  ", "pId": "", "parentId": "p9", "description": null})",
       R"({"cdId":"c1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","pId":"p9","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":0,)"
       R"("name":"n"})"},
      {"an unknown card kind", R"({"cdId": "c1", "cdType": "NOPE"})",
       R"(error: card c1: unsupported cdType "NOPE"; this tarnvue version cannot republish this card type safely)"},
      // The card read answers the chart type, display type, dataset ID and
      // dataset info of every card that is not a chart beside the content.
      {"a selector's codes and dataset beside its content",
       R"({"cdId": "s1", "cdType": 6, "chartType": 47, "dsId": "ds1", "displayType": 5,)"
       R"( "dsInfo": {"dsId": "ds1"}, "content": {"selectorType": "TREE"}})",
       R"({"cdId":"s1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","dsId":"ds1","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":6,)"
       R"("chartType":47,"name":"","meta":"{\"selectorType\":\"TREE\"}","displayType":5,"dsInfo":"{\"dsId\": \"ds1\"}"})"},
      {"a metric chart's chart type by name beside its content",
       R"({"cdId": "m1", "cdType": 13, "chartType": "BASIC_BAR", "content": {"metricIds": ["x"]}})",
       R"({"cdId":"m1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":13,"chartType":4,)"
       R"("name":"","meta":"{\"metricIds\":[\"x\"]}","displayType":0,"dsInfo":"{\"columns\":[],\"metricIds\":[\"x\"]}"})"},
      {"the content's own chart type and dataset come first",
       R"({"cdId": "c1", "chartType": 47, "dsId": "dsOuter", "content": {"chartType": "PIE", "dsId": "dsInner"}})",
       R"({"cdId":"c1","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","dsId":"dsInner","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":0,)"
       R"("chartType":8,"name":"","meta":"{\"chartType\":\"PIE\",\"dsId\":\"dsInner\"}","displayType":0})"},
      {"a chart type code the table lacks", R"({"cdId": "c1", "chartType": 75, "content": {}})",
       "error: card c1: unsupported chartType 75; this tarnvue version cannot republish this card type safely"},
      {"a chart type with a fraction", R"({"cdId": "c1", "chartType": 4.5})",
       "error: card c1: unsupported chartType 4.5; this tarnvue version cannot republish this card type safely"},
      {"a chart type of another kind", R"({"cdId": "c1", "chartType": true})",
       "error: card c1: unsupported chartType true; this tarnvue version cannot republish this card type safely"},
      {"a display type code the table lacks", R"({"cdId": "c1", "displayType": -1})",
       "error: card c1: unsupported displayType -1; this tarnvue version cannot republish this card type safely"},
      {"a list", "[]", "error: cannot decode a JSON array into an object"},
      {"the literal null", "null", "error: base JSON is neither CardPayload nor card API response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // cardOf() is a pure text-to-text step, so the cases can be reordered or extended freely.
    EXPECT_EQ(cardOf(c.base), c.want);
  }
}

TEST(AttachedBaseShapes, WrapperNestingIsBounded) {
  // Builds the nesting from the inside out: wrapped(2) gives {"data": {"data": {"cdId": "c1"}}}.
  auto wrapped = [](int levels) {
    std::string base = R"({"cdId": "c1"})";
    for (int i = 0; i < levels; ++i) base = R"({"data": )" + base + "}";
    return base;
  };
  // rfind with position 0 can match only at the start, so this is a prefix test. Sixteen wrappers
  // are the last depth accepted.
  EXPECT_EQ(cardOf(wrapped(16)).rfind(R"({"cdId":"c1")", 0), 0u);
  // One wrapper more is refused with an error of its own, so a deeply nested base ends in a
  // message and not in ever deeper unwrapping.
  EXPECT_EQ(cardOf(wrapped(17)), "error: base JSON nests more than 16 response/data wrappers");
}

TEST(AttachedBaseShapes, RawMembersKeepTheirText) {
  // The values come back as string_views, which own nothing, so the text they point into has to
  // outlive the list.
  Result<std::vector<std::pair<std::string, std::string_view>>> members =
      rawObjectMembers(R"( { "a" : 1.50 , "b":{"x": [1e3]},"a":-0 } )");
  ASSERT_TRUE(members.ok()) << members.error().message();
  // Member "a" occurs twice and both are listed, in source order. A map would have kept two
  // entries and lost one of the texts. The count is asserted because the lines below index into
  // the list.
  ASSERT_EQ(members->size(), 3u);
  // The blanks around a value are not part of it, but its digits are: 1.50 does not shrink to 1.5.
  EXPECT_EQ((*members)[0].second, "1.50");
  // Spacing inside a nested value stays, which is what lets settings be carried over byte for
  // byte.
  EXPECT_EQ((*members)[1].second, R"({"x": [1e3]})");
  EXPECT_EQ((*members)[2].second, "-0");
  // An object that never closes is an error, not an empty list.
  EXPECT_FALSE(rawObjectMembers("{").ok());
}

}  // namespace
}  // namespace tv::convert
