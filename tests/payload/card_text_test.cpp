// Tests of a card's texts put away in a park file: what is put away and what
// stays held, texts set after the card's are put away, copies, the payload's
// JSON unchanged by it.
#include "payload/card_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files/park_file.h"
#include "base/json/json.h"
#include "payload/card_payload.h"

namespace tv::payload {
namespace {

// A park file that holds no text.
std::shared_ptr<files::ParkFile> newParkFile() { return std::make_shared<files::ParkFile>(0); }

// A JSON text of `size` bytes, with something other than ASCII in it.
std::string metaOf(size_t size, char fill) {
  std::string text = R"({"chartMain":"区域)";
  text += std::string(size - text.size() - 2, fill);
  return text + "\"}";
}

TEST(CardText, OnlyTextsOfTheThresholdOrMorePutAwayReadBackWhole) {
  const auto file = newParkFile();
  struct Case {
    size_t size;
    bool parked;
  } cases[] = {{CardText::kParkFrom - 1, false}, {CardText::kParkFrom, true}, {3 << 20, true}};
  uint64_t put = 0;
  for (const Case& c : cases) {
    const std::string text = metaOf(c.size, 'x');
    CardText t(text);
    t.park(file);
    EXPECT_EQ(t.parked(), c.parked) << c.size;
    EXPECT_EQ(t.size(), text.size());
    EXPECT_EQ(t.whole().view(), text) << c.size;
    EXPECT_EQ(t.str(), text);
    if (c.parked) put += text.size();
    // Put away once: a second park adds nothing to the file.
    t.park(file);
    EXPECT_EQ(file->size(), put);
  }
  // Without a file, a text stays held.
  CardText held(metaOf(4096, 'y'));
  held.park(nullptr);
  EXPECT_FALSE(held.parked());

  // Within the file's budget long texts stay held, short ones not counted.
  const auto budgeted = std::make_shared<files::ParkFile>(1000);
  CardText first(metaOf(600, 'a')), shortText(metaOf(100, 'b')), second(metaOf(600, 'c'));
  for (CardText* t : {&first, &shortText, &second}) t->park(budgeted);
  EXPECT_FALSE(first.parked());
  EXPECT_FALSE(shortText.parked());
  EXPECT_TRUE(second.parked());
  EXPECT_EQ(second.str(), metaOf(600, 'c'));
}

TEST(CardText, APayloadWritesTheSameJSONWithItsTextsPutAwayAndSetLater) {
  payload::CardPayload p;
  const std::string meta = metaOf(2000, 'm');
  json::Object card;
  card.set("cdId", json::Value("c1"));
  card.set("meta", json::Value(meta));
  card.set("settings", json::Value("{}"));
  card.set("rawData", json::Value());
  json::Object whole;
  whole.set("payLoadType", json::Value("CardPayload"));
  whole.set("card", json::Value(std::move(card)));
  const json::Value stored(std::move(whole));
  ASSERT_FALSE(decodeJSON(stored, p));
  const std::string before = json::writeCompact(p.toJSON());

  const auto file = newParkFile();
  p.Card.parkTexts(file);
  EXPECT_TRUE(p.Card.Meta->parked());
  EXPECT_FALSE(p.Card.Settings->parked());  // too short to be worth it
  EXPECT_TRUE(p.Card.RawData.isNull());
  EXPECT_EQ(json::writeCompact(p.toJSON()), before);

  // A text a later stage sets goes where the card's texts are.
  const std::string settings = metaOf(900, 's');
  p.Card.setText(p.Card.Settings, settings);
  EXPECT_TRUE(p.Card.Settings->parked());
  EXPECT_EQ(p.Card.Settings->str(), settings);
  EXPECT_EQ(file->size(), meta.size() + settings.size());

  // A copy reads the same texts from the same places.
  const payload::CardPayload copy = p;
  EXPECT_EQ(json::writeCompact(copy.toJSON()), json::writeCompact(p.toJSON()));
  EXPECT_EQ(file->size(), meta.size() + settings.size());

  // A card whose texts are not put away holds what is set on it.
  payload::CardPayload held;
  held.Card.setText(held.Card.Meta, meta);
  EXPECT_FALSE(held.Card.Meta->parked());
}

}  // namespace
}  // namespace tv::payload
