// Tests of the result conversion: the ID decisions and their labels, the
// final card order with selectors first, the selectors' link targets taken
// from the layout card list, the created marker, the duplicate-selector
// refusal, and the stages still to come, each refusing its input with a
// message that names what is missing while empty input passes. Runs start
// from a small project through the script runner; kinds the frameworks
// cannot register yet are written as result records.
#include "convert/driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "convert/card/ds_info.h"
#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "support/scoped_env.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"

namespace tv::convert {
namespace {

using runtime::testing::TempProject;

const char* const kSchema = runtime::testing::kRegionSalesSchema;

// Cards A (with a description of its own) and B, selectors S1 (filtering
// layout card 0) and S2.
const char* const kCards =
    "registerCard(createCard(ChartType.BASIC_BAR, 'A').setId('c00000000000000000000001').bindDataset('ds1')\n"
    "  .setDescription('own words').addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build());\n"
    "registerCard(createCard(ChartType.PIE, 'B').setId('c00000000000000000000002').bindDataset('ds1')\n"
    "  .setDescription('  [tarnvue:created] ').addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM}))\n"
    "  .build());\n";
const char* const kSelectors =
    "registerSelector(createSelector('S1').setId('s00000000000000000000001').bindField(f('Region')).linkTo(0)\n"
    "  .build());\n"
    "registerSelector(createSelector('S2').setId('s00000000000000000000002').bindField(f('Region')).build());\n";

class DriverTest : public ::testing::Test {
 protected:
  std::shared_ptr<runtime::RunResults> run(const std::string& cards = kCards,
                                           const std::string& selectors = kSelectors) {
    auto r = runtime::RunScripts({project_.write("schema.js", kSchema), project_.write("card_a.js", cards),
                                  project_.write("selector_a.js", selectors)});
    EXPECT_TRUE(r.ok()) << r.error().message();
    if (!r.ok()) return std::make_shared<runtime::RunResults>();
    EXPECT_TRUE((*r)->ValidationErrors.empty()) << (*r)->ValidationErrors[0];
    return *r;
  }

  Result<ConvertedResults> convert(runtime::RunResults& results) {
    return convertResults(results, newRunPackagerConfig(), {}, std::nullopt);
  }

  TempProject project_;
};

template <class T>
std::shared_ptr<T> record(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  auto out = std::make_shared<T>();
  Error e = runtime::decodeJSON(v.ok() ? *v : json::Value(), *out);
  EXPECT_FALSE(e) << e.message();
  return out;
}

std::vector<std::string> cardIDs(const ConvertedResults& out) {
  std::vector<std::string> ids;
  for (const auto& p : out.CardPayloads) ids.push_back(p.Card.CdID);
  return ids;
}

const payload::CardPayload* byName(const ConvertedResults& out, const std::string& name) {
  for (const auto& p : out.CardPayloads) {
    if (p.Card.Name == name) return &p;
  }
  return nullptr;
}

bool isResourceID(const std::string& id) { return std::regex_match(id, std::regex("[a-z][0-9a-f]{23}")); }

// ---- IDs, order, targets, marker ------------------------------------------------------------

TEST_F(DriverTest, IDAssignmentsLabelTheirKindAndSayWhetherTheScriptSetThem) {
  auto results = run();
  results->Cards[1]->CardID.clear();
  results->Selectors[1]->CardID.clear();
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();

  const auto& a = out->IDAssignments;
  ASSERT_EQ(a.size(), 4u);
  struct Want {
    std::string label;
    std::string id;  // empty: generated
  };
  const Want want[] = {{"card[0] A", "c00000000000000000000001"},
                       {"card[1] B", ""},
                       {"selector[0] S1", "s00000000000000000000001"},
                       {"selector[1] S2", ""}};
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(want[i].label);
    EXPECT_EQ(a[i].Label, want[i].label);
    EXPECT_EQ(a[i].WasExplicit, !want[i].id.empty());
    if (want[i].id.empty()) {
      EXPECT_TRUE(isResourceID(a[i].ID)) << a[i].ID;
    } else {
      EXPECT_EQ(a[i].ID, want[i].id);
    }
  }
  // The payloads carry the decided IDs; selectors get theirs written back,
  // cards keep their results as registered.
  ASSERT_NE(byName(*out, "B"), nullptr);
  EXPECT_EQ(byName(*out, "B")->Card.CdID, a[1].ID);
  EXPECT_EQ(results->Cards[1]->CardID, "");
  EXPECT_EQ(results->Selectors[1]->CardID, a[3].ID);
  EXPECT_EQ(byName(*out, "S2")->Card.CdID, a[3].ID);
}

TEST_F(DriverTest, SelectorsComeFirstThenCardsInRegistrationOrder) {
  auto results = run();
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(cardIDs(*out), (std::vector<std::string>{"s00000000000000000000001", "s00000000000000000000002",
                                                      "c00000000000000000000001", "c00000000000000000000002"}));
  EXPECT_TRUE(out->PagePayloads.empty());
  EXPECT_TRUE(out->ImageAssets.empty());
  EXPECT_TRUE(out->PageTargetDirs.empty());
}

TEST_F(DriverTest, CreatedMarkerFillsOnlyMissingDescriptions) {
  auto results = run();
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(*byName(*out, "A")->Card.Description, "own words");
  EXPECT_EQ(*byName(*out, "B")->Card.Description, "[tarnvue:created]");
  EXPECT_EQ(*byName(*out, "S1")->Card.Description, "[tarnvue:created]");
}

// A selector's linkTo indexes the cards its layout card list resolves to:
// an empty ID (a card registered without one) and an unknown ID give none.
TEST_F(DriverTest, SelectorTargetsComeFromTheLayoutCardList) {
  auto results = run();
  auto layout = std::make_shared<const std::vector<std::string>>(
      std::vector<std::string>{"", "c0000000000000000000000x", "c00000000000000000000002"});
  results->Selectors[0]->LayoutCardIDs = layout;
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  const std::string settings = byName(*out, "S1")->Card.Settings.valueOr(payload::CardText("")).str();
  EXPECT_NE(settings.find("c00000000000000000000002"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("c00000000000000000000001"), std::string::npos) << settings;
}

// The cards and selectors on one dataset hold its info once; a card with a
// calculated field of its own holds only that field's column beside it.
TEST_F(DriverTest, ADatasetsInfoIsHeldOnceByItsCardsAndSelectors) {
  auto results = run(std::string(kCards) +
                     "registerCard(createCard(ChartType.BASIC_BAR, 'C').setId('c00000000000000000000003')\n"
                     "  .bindDataset('ds1').addRow(f('Region')).addMetric(calcField('Twice', 'SUM([Sales])*2'))\n"
                     "  .build());\n");
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  const SharedText& shared = *byName(*out, "A")->Card.DsInfo;
  for (const char* name : {"B", "S1", "S2"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(byName(*out, name)->Card.DsInfo->sameBuffer(shared));
  }
  EXPECT_EQ(shared, buildDsInfoJSON(*results->Schemas.at("ds1"), {}));
  const SharedText& own = *byName(*out, "C")->Card.DsInfo;
  EXPECT_TRUE(own.isSpliced());
  Result<json::Value> columns = json::parse(own.whole().view());
  ASSERT_TRUE(columns.ok());
  const json::Array& list = columns->get("columns")->asArray();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[2].get("name")->asString(), "Twice");
}

// A custom chart, a DuPont chart, a drill path of layout card 0 and a
// complex report, each holding chart cards on ds1.
const char* const kChartHolders =
    "registerCustomChart(createCustomChart('U').setId('u00000000000000000000001')\n"
    "  .addDataView(createCard(ChartType.DATA_GRID, 'UV').setId('u00000000000000000000002')\n"
    "    .bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales')))\n"
    "  .setContent('<div></div>', '', 'render();').build());\n"
    "registerDuPontChart(createDuPontChart('D').setId('d00000000000000000000001')\n"
    "  .setRoot(createCard(ChartType.KPI_CARD, 'DR').setId('d00000000000000000000002')\n"
    "    .bindDataset('ds1').addMetric(f('Sales')))\n"
    "  .addChild('d00000000000000000000002', createCard(ChartType.KPI_CARD, 'DC')\n"
    "    .setId('d00000000000000000000003').bindDataset('ds1').addMetric(f('Sales'))).build());\n"
    "registerDrillPath(0, [createCard(ChartType.BASIC_BAR, 'X').setId('x00000000000000000000001')\n"
    "  .bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales')).build()]);\n"
    "registerComplexReportPro(createComplexReportPro('R').setId('r00000000000000000000001')\n"
    "  .addDataView('v', createCard(ChartType.DATA_GRID, 'RV').setId('r00000000000000000000002')\n"
    "    .bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales')))\n"
    "  .setWorkbook(createReportWorkbook().addSheet('S', function (sheet) {\n"
    "    sheet.bindDimension('A2', reportField('v', 'Region')); })).build());\n";

// The chart cards that other cards hold (a custom chart's data view, a
// DuPont chart's nodes, a drill child, a report's data view) hold their
// dataset's info as the cards do: once for all of them.
TEST_F(DriverTest, TheChartCardsOfOtherKindsHoldTheirDatasetsInfoOnce) {
  auto results = run(std::string(kCards) + kChartHolders +
                     "registerPage(createPage('P').setId('p00000000000000000000001').addFullWidthCard(0).build());\n");
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  const SharedText& shared = *byName(*out, "A")->Card.DsInfo;
  auto byID = [&](const std::string& id) -> const payload::CardPayload* {
    for (const auto& p : out->CardPayloads) {
      if (p.Card.CdID == id) return &p;
    }
    return nullptr;
  };
  for (const char* id : {"u00000000000000000000002", "d00000000000000000000002", "d00000000000000000000003",
                         "x00000000000000000000001", "r00000000000000000000002"}) {
    SCOPED_TRACE(id);
    const payload::CardPayload* p = byID(id);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Card.DsInfo.hasValue());
    EXPECT_TRUE(p->Card.DsInfo->sameBuffer(shared));
  }
}

// Attached cards read their dataset info as their bases stored it: cards
// whose bases carry the same text hold it once, and one whose base carries
// another holds its own.
TEST_F(DriverTest, AttachedCardsWhoseBasesStoreOneDatasetInfoHoldItOnce) {
  auto made = run(kCards, "");
  auto first = convert(*made);
  ASSERT_TRUE(first.ok()) << first.error().message();
  payload::CardPayload base = *byName(*first, "A");
  const std::string stored = base.Card.DsInfo->str() + " ";
  const std::string other = R"({"columns":[]})";
  std::string scripts;
  for (const auto& [id, info] : {std::pair("a00000000000000000000001", stored),
                                 std::pair("a00000000000000000000002", stored),
                                 std::pair("a00000000000000000000003", other)}) {
    base.Card.CdID = id;
    base.Card.DsInfo = std::string(info);
    const std::string rel = std::string(".tarnvue/base/cards/") + id + ".json";
    project_.write(rel, json::write(base.toJSON()));
    scripts += std::string("registerCard(attachCard('") + id + "', '" + rel + "').build());\n";
  }
  auto results = run(scripts, "");
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->CardPayloads.size(), 3u);
  const auto& held = out->CardPayloads;
  EXPECT_EQ(*held[0].Card.DsInfo, stored);
  EXPECT_TRUE(held[0].Card.DsInfo->sameBuffer(*held[1].Card.DsInfo));
  EXPECT_EQ(*held[2].Card.DsInfo, other);
  EXPECT_FALSE(held[0].Card.DsInfo->sameBuffer(*held[2].Card.DsInfo));
}

// Past the budget of held texts (here none), every card's texts are put
// away as the card is converted, whatever its kind and however it was made,
// and so are the texts later stages set on it (themes, selector targets,
// linkage, click actions): a build of many cards holds where their texts
// lie, not the texts. Within the budget they are held.
TEST_F(DriverTest, EveryCardsLongTextsArePutAwayOnceItIsConverted) {
  auto made = run(kCards, "");
  auto first = convert(*made);
  ASSERT_TRUE(first.ok()) << first.error().message();
  for (const payload::CardPayload& p : first->CardPayloads) {
    EXPECT_FALSE(p.Card.Meta.hasValue() && p.Card.Meta->parked()) << p.Card.CdID;
  }
  payload::CardPayload base = *byName(*first, "A");
  base.Card.CdID = "a00000000000000000000001";
  project_.write(".tarnvue/base/cards/a00000000000000000000001.json", json::write(base.toJSON()));

  std::string cards = std::string(kCards) +
                      // Enough chart cards for them to be converted on the workers.
                      "for (var i = 10; i < 50; i++) {\n"
                      "  registerCard(createCard(ChartType.BASIC_BAR, 'M' + i).setId('m000000000000000000000' + i)\n"
                      "    .bindDataset('ds1').addRow(f('Region')).addMetric(f('Sales')).build());\n"
                      "}\n"
                      "registerCard(attachCard('a00000000000000000000001',\n"
                      "  '.tarnvue/base/cards/a00000000000000000000001.json').build());\n" +
                      kChartHolders +
                      "registerPage(createPage('P').setId('p00000000000000000000001').addFullWidthCard(0)\n"
                      "  .addFullWidthCard(1).build());\n";
  auto results = run(cards);
  const testsupport::ScopedEnv clock("TARNVUE_TEST_FIXED_CLOCK", "1767225600");
  const testsupport::ScopedEnv noneHeld(kHeldTextBytesEnv, "0");
  const payload::PackagerConfig config = newRunPackagerConfig();
  auto out = convertResults(*results, config, {}, std::nullopt);
  ASSERT_TRUE(out.ok()) << out.error().message();
  std::set<std::string> parked;
  for (const payload::CardPayload& p : out->CardPayloads) {
    SCOPED_TRACE(p.Card.Name + " " + p.Card.CdID);
    for (const auto* text : {&p.Card.Meta, &p.Card.Settings, &p.Card.RawData}) {
      if (!text->hasValue()) continue;
      EXPECT_TRUE(json::parse((*text)->whole().view()).ok());
      if ((*text)->size() < payload::CardText::kParkFrom) continue;
      EXPECT_TRUE((*text)->parked());
      parked.insert(p.Card.CdID);
    }
  }
  // A card converted on the workers, a selector, an attached card and the
  // chart cards of a custom chart, a DuPont chart, a drill path and a
  // complex report among them.
  for (const char* id : {"m00000000000000000000010", "m00000000000000000000049", "s00000000000000000000001",
                         "a00000000000000000000001", "u00000000000000000000002", "d00000000000000000000003",
                         "x00000000000000000000001", "r00000000000000000000002"}) {
    EXPECT_EQ(parked.count(id), 1u) << id;
  }

  // Where no text can be put away (the temporary folder cannot be made: a
  // file stands in its path), the texts are held and the cards are the same.
  const testsupport::ScopedEnv tmp("TMPDIR", (project_.write("a-file", "") + "/tmp").c_str());
  auto again = run(cards);
  auto held = convertResults(*again, config, {}, std::nullopt);
  ASSERT_TRUE(held.ok()) << held.error().message();
  ASSERT_EQ(held->CardPayloads.size(), out->CardPayloads.size());
  for (size_t i = 0; i < held->CardPayloads.size(); ++i) {
    const payload::CardMetaPayload& card = held->CardPayloads[i].Card;
    for (const auto* text : {&card.Meta, &card.Settings, &card.RawData}) {
      EXPECT_FALSE(text->hasValue() && (*text)->parked()) << card.CdID;
    }
    // The zone fields' keys are drawn anew by each conversion.
    auto drawnKeysOut = [](const payload::CardPayload& p) {
      static const std::regex key(R"re(\\"key\\":\\"[0-9A-Za-z]+\\")re");
      return std::regex_replace(json::write(p.toJSON()), key, "key");
    };
    EXPECT_TRUE(drawnKeysOut(held->CardPayloads[i]) == drawnKeysOut(out->CardPayloads[i])) << card.CdID;
  }
}

TEST_F(DriverTest, DuplicateSelectorIDsStopBeforeAnySelectorPayload) {
  auto results = run();
  results->Selectors[1]->CardID = "s00000000000000000000001";
  auto out = convert(*results);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message(), "duplicate selector ID s00000000000000000000001 used by S1 and S2");
}

TEST_F(DriverTest, CardsAreThemedWithTheBuiltInThemeWhenNoneIsGiven) {
  auto results = run();
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  auto settings = json::parse(byName(*out, "A")->Card.Settings.valueOr(payload::CardText("{}")).str());
  ASSERT_TRUE(settings.ok());
  EXPECT_NE(settings->get("titleSetting"), nullptr) << json::writeCompact(*settings);
}

// ---- interactions ---------------------------------------------------------------------------

// A cascade, a card link and a drill path on one page: the cascade target
// is changed in the run's results, the drill child comes last, and the
// link, drill and click settings are written.
TEST_F(DriverTest, InteractionsAreResolvedAfterThePages) {
  const std::string cards =
      std::string(kCards) +
      "registerCard(createCard(ChartType.BASIC_BAR, 'C').setId('c00000000000000000000003').bindDataset('ds1')\n"
      "  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM}))\n"
      "  .linkTo(0, {fields: [{source: 'Region', target: 'Region'}]}).build());\n"
      "registerDrillPath(1, [createCard(ChartType.PIE, 'D').setId('d00000000000000000000001').bindDataset('ds1')\n"
      "  .addRow(f('Region')).addMetric(f('Sales', {aggrType: AggrType.SUM})).build()]);\n";
  const std::string selectors =
      "registerSelector(createSelector('S1').setId('s00000000000000000000001').bindField(f('Region'))\n"
      "  .linkToSelector('s00000000000000000000002').build());\n"
      "registerSelector(createSelector('S2').setId('s00000000000000000000002').bindField(f('Region'))\n"
      "  .build());\n";
  const std::string page =
      "registerPage(createPage('P').setId('p00000000000000000000001').addThirdWidthCards(0, 1, 2)\n"
      "  .placeCard('s00000000000000000000001', 0, 6, 6, 2).placeCard('s00000000000000000000002', 6, 6, 6, 2)\n"
      "  .build());\n";
  auto r = runtime::RunScripts({project_.write("schema.js", kSchema), project_.write("card_a.js", cards),
                                project_.write("selector_a.js", selectors), project_.write("page.js", page)});
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_TRUE((*r)->ValidationErrors.empty()) << (*r)->ValidationErrors[0];
  auto out = convert(**r);
  ASSERT_TRUE(out.ok()) << out.error().message();

  EXPECT_EQ(json::stringMember((*r)->Selectors[1]->Raw, "defaultValueType"), "FIRST_PICK");
  EXPECT_EQ((*r)->Selectors[1]->Raw.find("defaultValue"), nullptr);
  EXPECT_EQ(cardIDs(*out).back(), "d00000000000000000000001");
  const payload::CardPayload* child = byName(*out, "D");
  EXPECT_EQ(child->Card.CdType, 3);
  EXPECT_EQ(*child->Card.Description, "[tarnvue:created]");
  EXPECT_NE(child->Card.Settings.valueOr(payload::CardText("")).str().find(R"("interaction":0)"), std::string::npos);
  EXPECT_NE(byName(*out, "C")->Card.Settings.valueOr(payload::CardText("")).str().find(
                R"("asFilter":{"columnMappings":[{"sourceField":{"dsId":"ds1","fdId":"f1","name":"Region"},)"
                R"("targetFields":[{"cdId":"c00000000000000000000001","dsId":"ds1","fdId":"f1","name":"Region"}]}],)"
                R"("targetCdIds":["c00000000000000000000001"]})"),
            std::string::npos);
  EXPECT_NE(byName(*out, "C")->Card.Settings.valueOr(payload::CardText("")).str().find(R"("interaction":1)"), std::string::npos);
  const payload::CardPayload* parent = byName(*out, "B");
  EXPECT_NE(parent->Card.Settings.valueOr(payload::CardText("")).str().find(R"("interaction":2)"), std::string::npos);
  ASSERT_TRUE(parent->DrillPaths.hasValue());
  EXPECT_EQ(parent->DrillPaths->Path, R"(["d00000000000000000000001"])");
  // A card that neither links nor drills keeps settings without a click action.
  EXPECT_EQ(byName(*out, "A")->Card.Settings.valueOr(payload::CardText("")).str().find("interaction"), std::string::npos);
}

// Card settings carrying a local image file, and a project directory without
// a checkout manifest (it passes, as it always will).
TEST_F(DriverTest, LocalImagesBecomeAssetsAndProjectsWithoutManifestPass) {
  auto results = run();
  results->ScriptDir = project_.root();
  auto out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_TRUE(out->ImageAssets.empty());

  results->Cards[0]->Raw.set("settings", *json::parse(R"({"bgSettings": {"bgImage": {"__tarnvueUploadPath": "./bg.png"}}})"));
  out = convert(*results);
  ASSERT_TRUE(out.ok()) << out.error().message();
  ASSERT_EQ(out->ImageAssets.size(), 1u);
  EXPECT_EQ(out->ImageAssets[0].resourceType, 7);
  EXPECT_EQ(out->ImageAssets[0].uploadPath, "./bg.png");
  EXPECT_FALSE(out->ImageAssets[0].storePath.empty());
}

// ---- helpers --------------------------------------------------------------------------------

payload::CardPayload described(const std::optional<std::string>& description) {
  payload::CardPayload p;
  if (description) p.Card.Description = *description;
  return p;
}

TEST(CreatedMarkerTest, OnlyBlankAndMarkerDescriptionsAreReplaced) {
  struct Case {
    std::optional<std::string> description;
    std::string want;
  };
  const Case cases[] = {{std::nullopt, "[tarnvue:created]"},
                        {"", "[tarnvue:created]"},
                        {" \t\u3000", "[tarnvue:created]"},
                        {"  [tarnvue:created]\n", "[tarnvue:created]"},
                        {"Sales of the month", "Sales of the month"},
                        {" [tarnvue:created] and more", " [tarnvue:created] and more"}};
  for (const Case& c : cases) {
    payload::CardPayload p = described(c.description);
    markTarnvueCreatedCardDescriptions({{&p, nullptr}});
    EXPECT_EQ(*p.Card.Description, c.want) << c.description.value_or("<absent>");
    EXPECT_EQ(hasBusinessResourceDescription(c.description.value_or("")), c.want != "[tarnvue:created]");
  }
}

// Only what the run creates: a new report's parent and the data views that
// register new cards; a checked-out report keeps its parent's description.
TEST(CreatedMarkerTest, ComplexReportCreatesOnlyItsNewParts) {
  auto report = record<runtime::ComplexReportProResult>(
      R"({"type": "complexReportPro", "name": "r", "basePath": ".tarnvue/base/cards/r.json", "dataViews": [
           {"alias": "new", "card": {"chartType": "DATA_GRID", "name": "v0", "cardId": "v00000000000000000000001"}},
           {"alias": "old", "attachedCard": {"type": "attachedCard", "cardId": "v00000000000000000000002"}}]})");
  ConvertedCardFamily family{described(std::nullopt), {described(std::nullopt), described("")}};
  std::vector<payload::CardPayload*> created = complexReportCreatedPayloads(report.get(), &family);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0], &family.ChildPayloads[0]);
  markTarnvueCreatedCardDescriptions({created});
  EXPECT_FALSE(family.ParentPayload.Card.Description.hasValue());
  EXPECT_EQ(*family.ChildPayloads[0].Card.Description, "[tarnvue:created]");
  EXPECT_EQ(*family.ChildPayloads[1].Card.Description, "");

  report->BasePath = "  ";
  created = complexReportCreatedPayloads(report.get(), &family);
  EXPECT_EQ(created, (std::vector<payload::CardPayload*>{&family.ParentPayload, &family.ChildPayloads[0]}));
  EXPECT_TRUE(complexReportCreatedPayloads(nullptr, &family).empty());
  EXPECT_TRUE(complexReportCreatedPayloads(report.get(), nullptr).empty());
}

TEST(DriverHelpersTest, ScopedScriptDirAndParents) {
  EXPECT_EQ(scopedScriptDir(" sub ", "/p"), " sub ");
  EXPECT_EQ(scopedScriptDir(" \t", "/p"), "/p");
  payload::CardPayload p;
  EXPECT_FALSE(cardPayloadHasParent(nullptr));
  EXPECT_FALSE(cardPayloadHasParent(&p));
  p.Card.PID = std::string("  ");
  EXPECT_FALSE(cardPayloadHasParent(&p));
  p.Card.PID = std::string("c1");
  EXPECT_TRUE(cardPayloadHasParent(&p));
}

TEST(PackagerConfigTest, EachRunHasItsOwnSourceUser) {
  payload::PackagerConfig a = newRunPackagerConfig();
  payload::PackagerConfig b = newRunPackagerConfig();
  EXPECT_NE(a.FromUID, b.FromUID);
  EXPECT_TRUE(isResourceID(a.FromUID)) << a.FromUID;
  for (const payload::PackagerConfig* c : {&a, &b}) {
    EXPECT_EQ(c->ServerVersion, "8.1.1_00");
    EXPECT_EQ(c->MinimumSupportServerVersion, "6.0.0_00");
    EXPECT_EQ(c->DomID, "T-A-R-N-W-E-R-K-D-O-M-I-D");
    EXPECT_EQ(c->UID, "T-A-R-N-W-E-R-K-U-I-D");
    EXPECT_EQ(c->FromDomID, "tarnvue");
  }
  payload::AppendixEntry image{7, "c1", "a.png", "/tarnwerk-store/images/c1.png", "", ""};
  payload::AppendixEntry workbook{7, "r1", "t.xlsx", "", "/src/template.xlsx", "/src/template.xlsx"};
  EXPECT_FALSE(image.isTemplateAttachment());
  EXPECT_TRUE(workbook.isTemplateAttachment());
}

}  // namespace
}  // namespace tv::convert
