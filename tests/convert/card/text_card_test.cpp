// The text-card converter: a registered text card against its payload
// fixture byte for byte, and the members a text card leaves out.
#include "convert/card/text_card.h"

#include <gtest/gtest.h>

#include "convert/card/json_fixture.h"

namespace tv::convert {
namespace {

using testing::FixedClock;
using testing::parsed;

runtime::TextCardResult textCard(const json::Value& v) { return testing::decoded<runtime::TextCardResult>(v); }

TEST(TextCardPayload, FixtureByteForByte) {
  // Must be declared before the conversion and live through it, since the creation and update
  // times are part of the compared bytes.
  FixedClock clock;
  runtime::TextCardResult card =
      textCard(*parsed(testing::readFile(testing::fixturePath("text_card.card.json"))).get("card"));
  Result<payload::CardPayload> p = TextCardResultToPayload(card, card.CardID, payload::PackagerConfig{});
  ASSERT_TRUE(p.ok()) << p.error().message();
  testing::expectFixture("text_card.payload.json", p->toJSON());
}

TEST(TextCardPayload, OnlyTheCardRecordAndTheBody) {
  FixedClock clock;
  // The empty description and settings are given on purpose: neither may appear in the expected
  // payload.
  runtime::TextCardResult card = textCard(parsed(
      R"({"type":"text","name":"t","cardId":"x","description":"","settings":{},)"
      R"("body":{"blocks":[{"text":"a<b","type":"unstyled","depth":0,"inlineStyleRanges":[],"entityRanges":[],"data":{}}],)"
      R"("entityMap":{}}})"));
  payload::PackagerConfig config;
  config.DomID = "dom";
  config.UID = "user";
  // The card ID is passed separately and goes before the card's own: cdId reads
  // t00000000000000000000009, not "x".
  Result<payload::CardPayload> p = TextCardResultToPayload(card, "t00000000000000000000009", config);
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(json::write(p->toJSON()),
            R"({"payLoadType":"CardPayload","card":{"cdId":"t00000000000000000000009","domId":"dom","uId":"user",)"
            R"("cdType":1,"name":"t","meta":"{\"body\":{\"blocks\":[{\"data\":{},\"depth\":0,\"entityRanges\":[],)"
            R"(\"inlineStyleRanges\":[],\"text\":\"a\\u003cb\",\"type\":\"unstyled\"}],\"entityMap\":{}}}",)"
            R"("ctime":"2026-01-01 00:00:00.3","utime":"2026-01-01 00:00:00.3"},"userPropertiesKeyAliasMap":{},)"
            R"("cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{},"resourceVersion":"1.0.0"})");
}

}  // namespace
}  // namespace tv::convert
