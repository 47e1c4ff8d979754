// The DuPont-chart converter: a tree of three node cards against its
// payload fixture byte for byte, the empty chart, node cards without ID
// and a failing node card.
#include "convert/card/dupont_chart.h"

#include <gtest/gtest.h>

#include <regex>

#include "convert/card/json_fixture.h"

namespace tv::convert {
namespace {

using testing::FixedClock;
using testing::parsed;

// Decodes a card the way the tests below need it, so that defaults for left-out keys come from the
// decoder and not from hand-filled structs.
runtime::DuPontResult duPont(const json::Value& v) { return testing::decoded<runtime::DuPontResult>(v); }

TEST(DuPontPayload, FixtureByteForByte) {
  // Must be in place before the conversion: the byte comparison only holds if anything read from
  // the clock repeats from run to run.
  FixedClock clock;
  json::Value doc = parsed(testing::readFile(testing::fixturePath("dupont_chart.card.json")));
  auto schema = testing::schemaOf(*doc.get("schema"));
  // The converter looks up datasets by ID, so the map key has to be the schema's own DsID.
  SchemaMap schemas{{schema->DsID, schema}};
  runtime::DuPontResult chart = duPont(*doc.get("card"));
  Result<DuPontPayloadResult> p = DuPontResultToPayload(chart, chart.CardID, payload::PackagerConfig{}, schemas);
  ASSERT_TRUE(p.ok()) << p.error().message();
  // Compares parent and children together as one list, so a change in the order of the cards
  // breaks the fixture too.
  testing::expectFixture("dupont_chart.payload.json", testing::payloadList(*p));
  // Node cards keep their own chart type.
  ASSERT_EQ(p->ChildPayloads.size(), 3u);
  for (const payload::CardPayload& child : p->ChildPayloads) {
    EXPECT_EQ(*child.Card.ChartType, 15);
    EXPECT_EQ(*child.Card.PID, "p00000000000000000000001");
  }
}

// The card ID comes from the second argument: the empty chart has a blank cardId, and the nodes
// below get P as their parent. A missing layout becomes an empty object in Meta, empty settings
// leave Settings unset, and missing childCards give no children rather than an error.
TEST(DuPontPayload, EmptyChartAndNodesWithoutID) {
  runtime::DuPontResult empty = duPont(parsed(R"({"type":"duPont","name":"d","cardId":"","settings":{}})"));
  Result<DuPontPayloadResult> p = DuPontResultToPayload(empty, "P", {}, {});
  ASSERT_TRUE(p.ok()) << p.error().message();
  EXPECT_EQ(*p->ParentPayload.Card.Meta, R"({"layout":{},"layoutType":"DU_PONT"})");
  EXPECT_EQ(p->ParentPayload.Card.CdType, 9);
  EXPECT_FALSE(p->ParentPayload.Card.Settings.hasValue());
  EXPECT_TRUE(p->ChildPayloads.empty());

  runtime::DuPontResult unnamed = duPont(parsed(
      R"({"type":"duPont","name":"d","cardId":"P","layout":{},"settings":{},"childCards":[)"
      R"({"chartType":"KPI_CARD","name":"a","zones":{},"settings":{}},{"chartType":"PIE","name":"b","zones":{},"settings":{}}]})"));
  p = DuPontResultToPayload(unnamed, "P", {}, {});
  ASSERT_TRUE(p.ok()) << p.error().message();
  ASSERT_EQ(p->ChildPayloads.size(), 2u);
  // Nodes without a cardId get a generated ID, one lowercase letter and 23 hex digits, 24
  // characters in total. Its value can't be predicted, so the test checks the form, and that two
  // nodes of one chart don't share an ID.
  const std::regex resourceID("[a-z][0-9a-f]{23}");
  EXPECT_TRUE(std::regex_match(p->ChildPayloads[0].Card.CdID, resourceID)) << p->ChildPayloads[0].Card.CdID;
  EXPECT_NE(p->ChildPayloads[0].Card.CdID, p->ChildPayloads[1].Card.CdID);
  EXPECT_EQ(*p->ChildPayloads[0].Card.ChartType, 16);
  EXPECT_EQ(*p->ChildPayloads[1].Card.PID, "P");
}

// The first node is valid, so the failure at index 1 shows that one bad node fails the whole
// conversion instead of being skipped. The type differs from PIE just by a leading space: names
// are matched exactly, without trimming.
TEST(DuPontPayload, AFailingNodeStopsTheChart) {
  runtime::DuPontResult bad = duPont(parsed(
      R"({"type":"duPont","name":"d","cardId":"P","layout":{},"settings":{},"childCards":[)"
      R"({"chartType":"PIE","name":"a","cardId":"c1","zones":{},"settings":{}},)"
      R"({"chartType":" PIE","name":"b","cardId":"c2","zones":{},"settings":{}}]})"));
  Result<DuPontPayloadResult> p = DuPontResultToPayload(bad, "P", {}, {});
  ASSERT_FALSE(p.ok());
  // The message is built from outside in: the zero-based position of the node, then its name, then
  // the rejected type in quotes, which keep the stray space visible.
  EXPECT_EQ(p.error().message(),
            R"(build DuPont child card[1]: card "b": unsupported chartType " PIE"; this tarnvue version cannot build )"
            "this card type");
}

}  // namespace
}  // namespace tv::convert
