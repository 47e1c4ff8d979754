// Tests of the card payload records: round trips keeping absent, empty and
// null optional members, declared key order, HTML escaping, the fixed
// members every converter writes, and decode errors.
#include "payload/card_payload.h"

#include <gtest/gtest.h>

#include "payload/round_trip.h"
#include "base/json/json.h"

namespace tv::payload {
namespace {

using tv::payload_testing::decodeError;
using tv::payload_testing::reencode;
using tv::payload_testing::RoundTripCase;
using tv::payload_testing::wanted;

// Each row gives a name, the JSON read in and, where the output differs from it, the JSON wanted
// back. The wanted texts fix what happens to members that were not given. The card's cdId, domId,
// uId, cdType and name are written even then, as "" or 0. The alias map, the write-back list and
// the font map are written as null if never set, but as {} or [] if given empty. Other card
// members keep their key only when the input had it. A drill path differs again: an empty ctime
// loses its key, an empty path keeps it.
const RoundTripCase
    kCardPayloadCases
        [] =
            {
                {"every key set",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c0123456789abcdef0123456","domId":"D","pId":"p1","dsId":"ds1","uId":"U","cdType":0,"chartType":8,"name":"Sales","description":"d","meta":"{\"chartMain\":{}}","settings":"{}","rawData":"{}","displayType":3,"dsInfo":"{\"dsId\":\"ds1\"}","dsVersion":2,"ctime":"2026-03-05 14:07:09.3","utime":"2026-03-05 14:07:09.3","hint":"h","pgId":"g1"},"drillPaths":{"domId":"D","cdId":"c1","path":"[]","ctime":"t1","utime":"t2","id":7},"cardToDataSourceAPI":{"cdId":"c1","dsId":"ds1","type":"CARD"},"userPropertiesKeyAliasMap":{"a":"b","c":null},"cardDataWriteBackTaskAPIs":[1.50,{"x":[true]}],"fontFamilyIdNameMap":{"f1":"Sans"},"resourceVersion":"1.0.0"})j"},
                {"only the always members; never-set objects and lists are null",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"","domId":"","uId":"","cdType":0,"name":""},"userPropertiesKeyAliasMap":null,"cardDataWriteBackTaskAPIs":null,"fontFamilyIdNameMap":null})j"},
                {"an empty object fills the always members", R"j({})j",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"","domId":"","uId":"","cdType":0,"name":""},"userPropertiesKeyAliasMap":null,"cardDataWriteBackTaskAPIs":null,"fontFamilyIdNameMap":null})j"},
                {"optional members present but empty stay, empty fixed members stay empty",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","pId":"","dsId":"","uId":"U","cdType":0,"chartType":0,"name":"n","description":"","meta":"","displayType":0,"dsVersion":0,"hint":""},"userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{},"resourceVersion":""})j"},
                {"optional members holding null stay null",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","pId":null,"dsId":null,"uId":"U","cdType":0,"chartType":null,"name":"n","description":null,"settings":null,"displayType":null,"ctime":null,"pgId":null},"drillPaths":null,"cardToDataSourceAPI":null,"userPropertiesKeyAliasMap":null,"cardDataWriteBackTaskAPIs":null,"fontFamilyIdNameMap":null,"resourceVersion":null})j"},
                {"null always members read as empty texts and zero",
                 R"j({"payLoadType":null,"card":{"cdId":null,"domId":"D","uId":null,"cdType":null,"name":null}})j", R"j({"payLoadType":"CardPayload","card":{"cdId":"","domId":"D","uId":"","cdType":0,"name":""},"userPropertiesKeyAliasMap":null,"cardDataWriteBackTaskAPIs":null,"fontFamilyIdNameMap":null})j"},
                {"keys come back in declared order, unknown keys are dropped",
                 R"j({"resourceVersion":"1.0.0","extra":1,"card":{"utime":"u","name":"n","cdType":10,"uId":"U","dsId":"x","cdId":"c","domId":"D","ctime":"t","chartType":14,"bogus":"y"},"payLoadType":"CardPayload"})j",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","dsId":"x","uId":"U","cdType":10,"chartType":14,"name":"n","ctime":"t","utime":"u"},"userPropertiesKeyAliasMap":null,"cardDataWriteBackTaskAPIs":null,"fontFamilyIdNameMap":null,"resourceVersion":"1.0.0"})j"},
                {"drill path: empty times left out, a missing id written as null",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","uId":"U","cdType":0,"name":"n"},"drillPaths":{"domId":"D","cdId":"c","path":"","ctime":"","extra":1},"userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{}})j",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","uId":"U","cdType":0,"name":"n"},"drillPaths":{"domId":"D","cdId":"c","path":"","id":null},"userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{}})j"},
                {"object members written with sorted keys",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","uId":"U","cdType":0,"name":"n"},"userPropertiesKeyAliasMap":{"z":"1","a":null},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{"b":"2","a":"1"}})j",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","uId":"U","cdType":0,"name":"n"},"userPropertiesKeyAliasMap":{"a":null,"z":"1"},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{"a":"1","b":"2"}})j"},
                {"<, > and & escaped in texts and inside JSON texts",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","uId":"U","cdType":0,"name":"a<b>&c","meta":"{\"t\":\"<x>&\"}"},"userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{}})j",
                 R"j({"payLoadType":"CardPayload","card":{"cdId":"c","domId":"D","uId":"U","cdType":0,"name":"a\u003cb\u003e\u0026c","meta":"{\"t\":\"\u003cx\u003e\u0026\"}"},"userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{}})j"},
};

// Decodes each input into a CardPayload and writes it again. The result is compared as text, so
// key order, escaping and the difference between a null and a left-out key all count. A comparison
// of parsed objects could let a changed key order through.
TEST(CardPayloadTest, RoundTrip) {
  for (const RoundTripCase& c : kCardPayloadCases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells which one failed.
    EXPECT_EQ(reencode<CardPayload>(c.input), wanted(c)) << c.name;
  }
}

// Looks at the decoded members themselves, where the round trip sees only their written form. An
// optional member can be absent, null or hold a value, and an empty text counts as a value.
TEST(CardPayloadTest, OptionalMembersKeepTheirThreeStates) {
  // Just a few keys are given on purpose: meta, cardToDataSourceAPI and the alias map are missing,
  // so the absent state can be checked beside the null one.
  auto parsed = json::parse(
      R"j({"card":{"pId":null,"description":"","hint":"h"},"drillPaths":null,"resourceVersion":""})j");
  // Has to stop the test on failure, because the parsed value is dereferenced below.
  ASSERT_TRUE(parsed.ok());
  CardPayload p;
  // decodeJSON fills its second argument and returns an error that tests false on success, hence
  // the ASSERT_FALSE.
  ASSERT_FALSE(decodeJSON(*parsed, p));
  // pId was given as null, which must stay apart from absent: written again, a null pId keeps its
  // key and an absent one has none.
  EXPECT_TRUE(p.Card.PID.isNull());
  EXPECT_TRUE(p.Card.Description.present());
  EXPECT_EQ(*p.Card.Description, "");
  EXPECT_EQ(*p.Card.Hint, "h");
  // No meta key was in the input, so nothing may be recorded for it, neither null nor "".
  EXPECT_FALSE(p.Card.Meta.present());
  EXPECT_TRUE(p.DrillPaths.isNull());
  EXPECT_FALSE(p.CardToDataSourceAPI.present());
  // The alias map is asked through has_value() instead. Its key is written either way, so a map
  // that was never set comes out as null and needs no separate absent state in the JSON.
  EXPECT_FALSE(p.UserPropertiesKeyAliasMap.has_value());
}

// newCardPayload completes a card made in code. The one time passed in becomes both ctime and
// utime, and the resource version is set to 1.0.0. The two maps and the list start out empty, so
// they are written as {} and [], where a plain CardPayload would write null.
TEST(CardPayloadTest, NewCardPayloadWritesTheFixedMembers) {
  // Members not assigned below, such as the parent ID, meta and settings, must leave no key in the
  // result. cdType is not assigned either, yet appears as 0 because it is one of the members
  // written in any case.
  CardMetaPayload card;
  card.CdID = "c0123456789abcdef0123456";
  card.DomID = "T-A-R-N-W-E-R-K-D-O-M-I-D";
  card.DsID = "";  // an empty dataset ID is still written
  card.UID = "T-A-R-N-W-E-R-K-U-I-D";
  card.ChartType = 8;
  card.Name = "Pie";
  // Zero is a value like any other here: once assigned, displayType is written as 0 and not
  // dropped as if it were unset.
  card.DisplayType = 0;
  // No description was set, so there is no description key.
  CardPayload p = newCardPayload(card, "2026-03-05 14:07:09.3");
  // Comparing the whole text also catches a key that should not be there, which checks of single
  // members would miss.
  EXPECT_EQ(
      json::write(p.toJSON()),
      R"j({"payLoadType":"CardPayload","card":{"cdId":"c0123456789abcdef0123456","domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","dsId":"","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":0,"chartType":8,"name":"Pie","displayType":0,"ctime":"2026-03-05 14:07:09.3","utime":"2026-03-05 14:07:09.3"},"userPropertiesKeyAliasMap":{},"cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{},"resourceVersion":"1.0.0"})j");
}

// Members such as meta hold JSON as text. Decoding the payload undoes one layer of escaping and
// leaves a string, and whoever needs the object inside must parse that string again.
TEST(CardPayloadTest, JSONTextMembersAreStringsDecodedASecondTime) {
  // In the raw literal each \" stays two characters, so the JSON parser sees an escaped quote
  // inside the meta string. After the first parse meta reads {"chartMain":{"config":{}}}.
  const char* text = R"j({"card":{"meta":"{\"chartMain\":{\"config\":{}}}","dsInfo":"{\"dsId\":\"d1\"}"}})j";
  auto parsed = json::parse(text);
  ASSERT_TRUE(parsed.ok());
  CardPayload p;
  ASSERT_FALSE(decodeJSON(*parsed, p));
  // The second parse, now of the text held by the member.
  auto meta = json::parse(p.Card.Meta->str());
  ASSERT_TRUE(meta.ok());
  // Reaching config two levels down shows that the inner quotes and braces came through the first
  // decoding unchanged.
  EXPECT_TRUE(meta->get("chartMain")->get("config")->isObject());
  // An object where a JSON text belongs is refused, not re-encoded.
  EXPECT_EQ(
      decodeError<CardPayload>(R"j({"card":{"meta":{"chartMain":{}}}})j"),
      R"(decode CardPayload: field "card": decode CardMetaPayload: field "meta": expected string, got object)");
}

// Messages are built from the outside in: each record adds its own name and the field it was
// reading before the cause. A wrong cdType therefore reads as CardPayload, field "card", then
// CardMetaPayload, field "cdType", then what was expected and what was found.
TEST(CardPayloadTest, DecodeErrors) {
  struct Case {
    const char* input;
    const char* want;
  };
  // The rows fail at different depths: the payload itself, a nested record, an optional record, an
  // entry of a map. Integers are strict, so the text "7" is not converted and 1.5 is not cut to 1.
  // A bad map entry is named with its key after a dot, as in userPropertiesKeyAliasMap.a, and
  // there null would have been accepted as well as a string.
  const Case cases[] = {
      {R"([])", R"(decode CardPayload: expected object, got array)"},
      {R"({"card":[]})",
       R"(decode CardPayload: field "card": decode CardMetaPayload: expected object, got array)"},
      {R"({"card":{"cdType":"CHART"}})",
       R"(decode CardPayload: field "card": decode CardMetaPayload: field "cdType": expected integer, got string)"},
      {R"({"card":{"chartType":1.5}})",
       R"(decode CardPayload: field "card": decode CardMetaPayload: field "chartType": expected integer, got number 1.5)"},
      {R"({"drillPaths":{"id":"7"}})",
       R"(decode CardPayload: field "drillPaths": decode DrillPathPayload: field "id": expected integer, got string)"},
      {R"({"userPropertiesKeyAliasMap":{"a":1}})",
       R"(decode CardPayload: field "userPropertiesKeyAliasMap.a": expected string or null, got number)"},
      {R"({"fontFamilyIdNameMap":[]})",
       R"(decode CardPayload: field "fontFamilyIdNameMap": expected object, got array)"},
      {R"({"cardDataWriteBackTaskAPIs":{}})",
       R"(decode CardPayload: field "cardDataWriteBackTaskAPIs": expected array, got object)"},
      {R"({"resourceVersion":1})",
       R"(decode CardPayload: field "resourceVersion": expected string, got number)"},
  };
  for (const Case& c : cases) {
    // The full message is compared, so a change of wording or of the field path fails here. The
    // input is printed to identify the row.
    EXPECT_EQ(decodeError<CardPayload>(c.input), c.want) << c.input;
  }
}

}  // namespace
}  // namespace tv::payload
