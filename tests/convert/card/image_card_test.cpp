// The image-card converter: a local image against its payload fixture byte
// for byte, the store address of uploaded files by their names, and web
// images.
#include "convert/card/image_card.h"

#include <gtest/gtest.h>

#include "convert/card/json_fixture.h"

namespace tv::convert {
namespace {

using testing::FixedClock;
using testing::parsed;

runtime::ImageCardResult imageCard(const json::Value& v) { return testing::decoded<runtime::ImageCardResult>(v); }

TEST(ImageCardPayload, LocalImageFixtureByteForByte) {
  // The clock must be in place before the conversion and live as long as the payload is being
  // built, or time stamps would differ from run to run.
  FixedClock clock;
  // The fixture keeps the record under "card". The parsed value is a temporary that lasts to the
  // end of this statement, which is long enough because the record is decoded into its own object
  // within it.
  runtime::ImageCardResult card =
      imageCard(*parsed(testing::readFile(testing::fixturePath("image_card.card.json"))).get("card"));
  Result<ImageCardPayloadResult> p = ImageCardResultToPayload(card, card.CardID, payload::PackagerConfig{});
  ASSERT_TRUE(p.ok()) << p.error().message();
  testing::expectFixture("image_card.payload.json", p->Payload.toJSON());
  // The path stays as the script gave it, for page assembly to upload.
  EXPECT_EQ(p->LocalPath, "images/v1.0/Logo.SVG");
}

TEST(ImageCardPayload, StoreAddressOfLocalFiles) {
  struct Case {
    const char* localPath;
    const char* url;
  };
  // The file name comes from the id passed in, not from the card's name or path. The extension is
  // what follows the last dot of the last path part, in lower case: backup.tar.GZ gives gz, and
  // .hidden gives hidden. Without one, png is used.
  const Case cases[] = {
      {"images/Logo.SVG", "/tarnwerk-store/images/i1.svg"},
      {"logo", "/tarnwerk-store/images/i1.png"},
      {"img.d/v1.0/logo", "/tarnwerk-store/images/i1.png"},  // a dot in a directory is no extension
      {"backup.tar.GZ", "/tarnwerk-store/images/i1.gz"},
      {"/abs/path/photo.JpEg", "/tarnwerk-store/images/i1.jpeg"},
      {".hidden", "/tarnwerk-store/images/i1.hidden"},
  };
  for (const Case& c : cases) {
    // The record's own cardId is empty, so the i1 in the address can only come from the argument.
    // No fixed clock is needed, because the time stamps are not compared.
    runtime::ImageCardResult card = imageCard(parsed(
        std::string(R"({"type":"image","name":"i","cardId":"","sourceType":2,"renderType":0,"localPath":)") +
        json::quoteString(c.localPath) + R"(,"settings":{}})"));
    Result<ImageCardPayloadResult> p = ImageCardResultToPayload(card, "i1", payload::PackagerConfig{});
    ASSERT_TRUE(p.ok()) << p.error().message();
    // No render type: no body.
    EXPECT_EQ(*p->Payload.Card.Meta, std::string(R"({"sourceType":2,"url":")") + c.url + "\"}") << c.localPath;
    EXPECT_EQ(p->LocalPath, c.localPath);
  }
}

TEST(ImageCardPayload, WebImage) {
  FixedClock clock;
  // The record says i2 while the call passes a longer id, and the longer one must end up as cdId.
  // The localPath is given to show that a web image leaves it out of the result, so there is
  // nothing to upload.
  runtime::ImageCardResult card = imageCard(parsed(
      R"({"type":"image","name":"Banner","cardId":"i2","description":"top","sourceType":1,"renderType":1,)"
      R"("url":"https://x/a.png?w=1&h=2","localPath":"ignored.png","settings":{"showTitle":false}})"));
  Result<ImageCardPayloadResult> p = ImageCardResultToPayload(card, "i00000000000000000000002", {});
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(p->LocalPath, "");
  EXPECT_EQ(json::write(p->Payload.toJSON()),
            R"({"payLoadType":"CardPayload","card":{"cdId":"i00000000000000000000002",)"
            R"("domId":"T-A-R-N-W-E-R-K-D-O-M-I-D","uId":"T-A-R-N-W-E-R-K-U-I-D","cdType":4,"name":"Banner",)"
            R"("description":"top","meta":"{\"body\":{\"renderType\":1},\"sourceType\":1,)"
            R"(\"url\":\"https://x/a.png?w=1\\u0026h=2\"}","settings":"{\"showTitle\":false}",)"
            R"("ctime":"2026-01-01 00:00:00.3","utime":"2026-01-01 00:00:00.3"},"userPropertiesKeyAliasMap":{},)"
            R"("cardDataWriteBackTaskAPIs":[],"fontFamilyIdNameMap":{},"resourceVersion":"1.0.0"})");
}

}  // namespace
}  // namespace tv::convert
