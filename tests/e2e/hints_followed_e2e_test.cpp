// End-to-end tests through the binary of hints followed to the letter: the
// text a message tells the user to write is taken from the message itself,
// put into the script in place of what was refused, and the next run must
// build (or give only a refusal the message warned of).
// - a card group asked for a page's equal-width row is told the row that
//   does the same there, with the call's own arguments, and a misspelling
//   of one is offered that row method, never a method whose arguments mean
//   something else;
// - a registered card that the run's one page does not place is warned of,
//   with the call that places it; a run without a page warns of nothing;
// - a card's limit is a whole count of 1 or more, anything else refused at
//   the call with its line;
// - a field that is not found names the line of the call;
// - a link source given by a field's dataset name is told the name the card
//   holds it under;
// - a constant member written long or short is offered its real name;
// - a rank's topN given as a count is one message with what to write;
// - a value of the wrong shape is refused at its call with the call to
//   write (a topN value for a rank's options, a rank for its topN, a grid
//   width or place that is not a whole number, a margin that is text); a
//   layout setting's unknown key and a selector link's field that the
//   card's dataset lacks are warned of, naming what there is;
// - a mini chart on a dataset whose server answer holds no source type says
//   why init gives the same schema.js, with the init command that keeps
//   every dataset schema.js defines, and the stand-in's route with
//   config.sourceType, as the README's recipe writes it, mends it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// A dataset of bicycle rentals: a station (shown as "station"), a day and
// the rides.
const char* const kSchema =
    "defineDataset('ds_rides', [\n"
    "  {fdId: 'rd_station', name: '站点', fdType: 'STRING', alias: 'station'},\n"
    "  {fdId: 'rd_day', name: '日期', fdType: 'DATE'},\n"
    "  {fdId: 'rd_rides', name: '骑行次数', fdType: 'LONG'}\n"
    "], {displayType: 'MYSQL', alias: 'RIDES'});\n";

// A bar card of the rides by station; `calls` go before build().
std::string barCard(const std::string& name, const std::string& id, const std::string& calls) {
  return "registerCard(createCard(ChartType.BASIC_BAR, '" + name + "').setId('" + id + "')\n"
         "  .bindDataset(RIDES).addRow(f('站点')).addMetric(f('骑行次数'))" + calls + "\n  .build());\n";
}

// Three cards: 0 and 1 in card_a.js, 2 in card_b.js.
std::map<std::string, std::string> threeCards() {
  return {{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "") + barCard("晚高峰", "h8aaaaaaaaaaaaaaaaaaaaa2", "")},
          {"card_b.js", barCard("全天", "h8aaaaaaaaaaaaaaaaaaaaa3", "")}};
}

// The text of `text` between the first `before` and the next `after`; empty
// when either is missing.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  const size_t start = text.find(before);
  if (start == std::string::npos) return "";
  const size_t end = text.find(after, start + before.size());
  if (end == std::string::npos) return "";
  return text.substr(start + before.size(), end - start - before.size());
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class HintsFollowedE2E : public ::testing::Test {
 protected:
  // The project of `files` (and schema.js) through preview, in a fresh folder.
  RunOutput preview(const std::map<std::string, std::string>& files) {
    stdfs::remove_all(proj_);
    stdfs::create_directories(proj_);
    std::ofstream(proj_ + "/schema.js") << kSchema;
    for (const auto& [name, text] : files) std::ofstream(proj_ + "/" + name) << text;
    return runTarnvue({"preview", proj_}, fixedRunEnv());
  }

  // The page meta of the first page in the last preview's payloads.
  json::Value pageMeta() {
    std::ifstream in(proj_ + "/.preview.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Result<json::Value> payloads = json::parse(text);
    if (!payloads.ok()) return json::Value();
    const json::Value* pages = payloads->get("pages");
    if (pages == nullptr || !pages->isArray() || pages->asArray().empty()) return json::Value();
    const json::Value* meta = pages->asArray()[0].get("page") ? pages->asArray()[0].get("page")->get("meta") : nullptr;
    if (meta == nullptr || !meta->isString()) return json::Value();
    Result<json::Value> decoded = json::parse(meta->asString());
    return decoded.ok() ? *decoded : json::Value();
  }

  // The layout of the page's one component: a card group's, else the first
  // panel's of a tab; null when there is none.
  static const json::Value* componentLayout(const json::Value& meta) {
    const json::Value* groups = meta.get("layoutItemMap");
    if (groups != nullptr && groups->isObject() && !groups->asObject().empty()) {
      const json::Value* layout = groups->asObject().begin()->second.get("layout");
      return layout != nullptr && layout->isArray() ? layout : nullptr;
    }
    const json::Value* tabs = meta.get("tabMap");
    if (tabs == nullptr || !tabs->isObject() || tabs->asObject().empty()) return nullptr;
    const json::Value* panels = tabs->asObject().begin()->second.get("panelList");
    if (panels == nullptr || !panels->isArray() || panels->asArray().empty()) return nullptr;
    const json::Value* layout = panels->asArray()[0].get("layout");
    return layout != nullptr && layout->isArray() ? layout : nullptr;
  }

  TempDir dir_;
  std::string proj_ = dir_.path() + "/rides";
};

// A card group, a tab panel and a canvas selector group have no row of
// equal widths: the refusal gives the row that does the same there, with the
// call's own cards and height, and that row, copied, builds the same layout
// as the page's own call.
TEST_F(HintsFollowedE2E, AnEqualWidthRowOnAComponentIsToldTheRowThatDoesTheSame) {
  const struct {
    const char* what;
    std::string page;     // holds CALL where the refused call stands
    std::string refused;  // the call as written
    std::string owner;    // how the message begins
    int width;            // of each card once the hint is followed
  } cases[] = {
      {"a card group, two cards and a height",
       "var g = createCardGroup('高峰').setId('cardGroup_h8a1');\ng.CALL;\n"
       "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1').addCardGroup(g).addFullWidthCard(2).build());\n",
       "addHalfWidthCards(0, 1, 5)", "[cardGroup:高峰]", 6},
      {"a tab panel, three cards named by ID",
       "var t = createTab('时段').setId('tab_h8a1').addPanel('全部', function (p) {\n  p.setId('panel_h8a').CALL;\n});\n"
       "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1').addTab(t).build());\n",
       "addThirdWidthCards('h8aaaaaaaaaaaaaaaaaaaaa1', 1, 2)", "[panel:全部]", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> files = threeCards();
    files["page.js"] = replaced(c.page, "CALL", c.refused);
    RunOutput refused = preview(files);
    EXPECT_EQ(refused.exitCode, 1);
    const std::string method = c.refused.substr(0, c.refused.find('('));
    const std::string hint = between(refused.err, c.owner + " has no " + method +
                                                      "(), a method of the page; a row of cards of equal widths here is ",
                                     " (line 2). Nothing was placed.\n");
    ASSERT_NE(hint, "") << refused.err;
    EXPECT_EQ(refused.err.find("addFullWidthCard()?"), std::string::npos) << refused.err;

    files["page.js"] = replaced(c.page, "CALL", hint);
    RunOutput followed = preview(files);
    ASSERT_EQ(followed.exitCode, 0) << hint << "\n" << followed.err;
    EXPECT_EQ(followed.err.find("does not place it"), std::string::npos) << followed.err;
    // Every card of the row in it, side by side, of equal widths.
    const json::Value meta = pageMeta();
    const json::Value* layout = componentLayout(meta);
    ASSERT_NE(layout, nullptr) << json::writeCompact(meta);
    const size_t count = c.width == 6 ? 2 : 3;
    ASSERT_EQ(layout->asArray().size(), count) << json::writeCompact(*layout);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(layout->asArray()[i].get("w")->asDouble(), c.width);
      EXPECT_EQ(layout->asArray()[i].get("x")->asDouble(), c.width * double(i));
    }
    if (c.width == 6) {
      EXPECT_EQ(layout->asArray()[0].get("h")->asDouble(), 5);
    }
  }

  // A misspelling of one is offered the component's row method: the
  // method nearest by spelling takes a height second.
  std::map<std::string, std::string> files = threeCards();
  files["page.js"] =
      "var g = createCardGroup('高峰').setId('cardGroup_h8a1');\ng.addHalfWidthCard(0, 1);\n"
      "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1').addCardGroup(g).build());\n";
  RunOutput misspelt = preview(files);
  EXPECT_EQ(misspelt.exitCode, 1);
  EXPECT_NE(misspelt.err.find("[cardGroup:高峰] the createCardGroup() builder has no method addHalfWidthCard() (did "
                              "you mean addRow()?) (line 2)\n"),
            std::string::npos)
      << misspelt.err;
}

// A registered card that the page does not place is shown nowhere: warned
// of, each with its script and the call that places it; once placed as
// told, the warning goes. A project without a page places nothing on
// purpose; with two pages, the package check refuses such a card itself.
TEST_F(HintsFollowedE2E, ARegisteredCardThePageDoesNotPlaceIsWarnedOf) {
  std::map<std::string, std::string> files = threeCards();
  files["page.js"] = "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1')\n"
                     "  .addFullWidthCard('h8aaaaaaaaaaaaaaaaaaaaa2')\n  .build());\n";
  RunOutput warned = preview(files);
  ASSERT_EQ(warned.exitCode, 0) << warned.err;
  const std::string told = " but the page does not place it, so it is shown nowhere: place it, as the page's ";
  const std::string first = "  ⚠ card_a.js: [card:早高峰] is registered as card 0" + told + "addRow([{card: 0}]).\n";
  const std::string last = "  ⚠ card_b.js: [card:全天] is registered as card 2" + told + "addRow([{card: 2}]).\n";
  EXPECT_NE(warned.err.find(first + last), std::string::npos) << warned.err;
  EXPECT_EQ(warned.err.find("card 1 "), std::string::npos) << warned.err;

  const std::string row0 = between(warned.err, "card 0" + told, ".\n");
  const std::string row2 = between(warned.err, "card 2" + told, ".\n");
  files["page.js"] = "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1')\n"
                     "  .addFullWidthCard('h8aaaaaaaaaaaaaaaaaaaaa2')\n  ." + row0 + "\n  ." + row2 + "\n  .build());\n";
  RunOutput placed = preview(files);
  ASSERT_EQ(placed.exitCode, 0) << placed.err;
  EXPECT_EQ(placed.err.find("does not place it"), std::string::npos) << placed.err;

  // No page at all: the cards may be meant for a page elsewhere (preview
  // refuses the package for its own reason).
  files.erase("page.js");
  RunOutput noPage = preview(files);
  EXPECT_NE(noPage.err.find("but no Page"), std::string::npos) << noPage.err;
  EXPECT_EQ(noPage.err.find("does not place it"), std::string::npos) << noPage.err;

  // Two pages: the package check names the card, once.
  files["page.js"] = "registerPage(createPage('早').setId('h8aaaaaaaaaaaaaaaaaaaap1').addFullWidthCard(0).build());\n"
                     "registerPage(createPage('晚').setId('h8aaaaaaaaaaaaaaaaaaaap2').addFullWidthCard(1).build());\n";
  RunOutput twoPages = preview(files);
  EXPECT_EQ(twoPages.exitCode, 1);
  EXPECT_NE(twoPages.err.find("[全天] Card/Selector h8aaaaaaaaaaaaaaaaaaaaa3 is not referenced by any Page"),
            std::string::npos)
      << twoPages.err;
  EXPECT_EQ(twoPages.err.find("does not place it"), std::string::npos) << twoPages.err;
}

// A limit is a whole count of 1 or more: anything else is refused at the
// call, naming it and its line, and the count as told builds.
TEST_F(HintsFollowedE2E, ALimitIsAWholeCountOfOneOrMore) {
  const struct {
    const char* written;
    const char* told;
  } refused[] = {
      {"'ten'", "string 'ten'"}, {"-5", "number -5"},     {"2.5", "number 2.5"}, {"true", "boolean true"},
      {"{n: 3}", "object"},      {"'10'", "string '10'"}, {"0", "number 0"},     {"", "undefined"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.written);
    RunOutput r = preview({{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1",
                                                 std::string("\n  .setLimit(") + c.written + ")")},
                           {"page.js", "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1')"
                                       ".addFullWidthCard(0).build());\n"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("  ✗ card_a.js: [早高峰] setLimit() argument count must be a whole number of 1 or more (the "
                         "rows shown, as setLimit(10)), got " + std::string(c.told) +
                         "; the call is ignored (line 3).\n"),
              std::string::npos)
        << r.err;
  }
  RunOutput ten = preview({{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "\n  .setLimit(10)")},
                           {"page.js", "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1')"
                                       ".addFullWidthCard(0).build());\n"}});
  ASSERT_EQ(ten.exitCode, 0) << ten.err;
  std::ifstream in(proj_ + "/.preview.json");
  const std::string payloads((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(payloads.find(R"(\"dataLimit\":{\"showCount\":\"10\"})"), std::string::npos);
}

// Messages that name their line and say what to write: followed, each run
// builds without a word about the script.
TEST_F(HintsFollowedE2E, WhatAMessageSaysToWriteBuilds) {
  const std::string page =
      "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1').addHalfWidthCards(0, 1).build());\n";
  const struct {
    const char* what;
    std::string card;     // card_a.js; card_b.js is the card 全天
    int exitCode;         // of the first run
    std::string message;  // a whole line of standard error
    std::string before;   // the hint is the text of the message between
    std::string after;    // these two
    std::string written;  // what the script wrote, and what it becomes
    std::string put;      // with the hint in place of HINT
  } cases[] = {
      {"a field the dataset does not hold, at its line",
       barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "\n  .addFilter(f('站台'), FilterType.IN, ['东门'])"), 1,
       "  ✗ card_a.js: Field '站台' not found in dataset 'ds_rides' — did you mean '站点'? (line 3)", "did you mean '",
       "'? (line 3)", "f('站台')", "f('HINT')"},
      {"a link source by the dataset name of a field held under its alias",
       barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "\n  .linkTo(1, {fields: [{source: '站点', target: '站点'}]})"), 1,
       "Error: card_a.js: [card:早高峰] linkTo(1) source field \"站点\" is not clickable; use row or supported column "
       "fields: the card holds 站点 as \"station\"; write 'station'",
       "; write ", "\n", "source: '站点'", "source: HINT"},
      {"an aggregation written long",
       "registerCard(createCard(ChartType.BASIC_BAR, '早高峰').setId('h8aaaaaaaaaaaaaaaaaaaaa1')\n"
       "  .bindDataset(RIDES).addRow(f('站点'))\n"
       "  .addMetric(f('骑行次数', {aggrType: AggrType.AVERAGE})).build());\n",
       0,
       "  ⚠ card_a.js: f('骑行次数') option 'aggrType' is undefined: AggrType.AVERAGE does not exist (did you mean "
       "AggrType.AVG?); using the zone's default aggregation (SUM for a number, CNT otherwise) instead.",
       "(did you mean ", "?)", "AggrType.AVERAGE", "HINT"},
      {"a count written as a rank's topN",
       "registerCard(createCard(ChartType.PIVOT_TABLE, '早高峰').setId('h8aaaaaaaaaaaaaaaaaaaaa1')\n"
       "  .bindDataset(RIDES).addRow(f('站点'))\n"
       "  .addMetric(f('骑行次数', {advancedCalc: rank.byColumn({topN: 5})})).build());\n",
       1,
       "  ✗ card_a.js: [早高峰] Field '骑行次数' in zone 'metric': RANK topN.topType must be ALL or CUSTOM_NUMBER. "
       "topN takes the value of rank.topN(count) or rank.all(), not a number: write rank.byColumn({topN: "
       "rank.topN(5)}).",
       ": write ", ").\n", "rank.byColumn({topN: 5})", "HINT)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> files = {
        {"card_a.js", c.card}, {"card_b.js", barCard("全天", "h8aaaaaaaaaaaaaaaaaaaaa2", "")}, {"page.js", page}};
    RunOutput first = preview(files);
    EXPECT_EQ(first.exitCode, c.exitCode) << first.err;
    EXPECT_NE(first.err.find(c.message + "\n"), std::string::npos) << first.err;
    // One message about the topN, none about members never written.
    EXPECT_EQ(first.err.find("calculationType MVP"), std::string::npos) << first.err;
    const std::string hint = between(first.err + "\n", c.message.substr(0, c.message.find(c.before) + c.before.size()),
                                     c.after);
    ASSERT_NE(hint, "") << first.err;
    files["card_a.js"] = replaced(c.card, c.written, replaced(c.put, "HINT", hint));
    RunOutput followed = preview(files);
    EXPECT_EQ(followed.exitCode, 0) << files["card_a.js"] << "\n" << followed.err;
    EXPECT_EQ(followed.err.find("card_a.js"), std::string::npos) << followed.err;
  }
}

// A value of the wrong shape is refused at its call, with its line and the
// call to write; taken from the message and put in place of what was
// written, the project builds without a word about that script, and the
// payload holds what the call meant. A layout setting's unknown key and a
// selector link to a field the card's dataset lacks are warned of (the key
// is written and the link kept, as before), naming the nearest key and the
// dataset's fields; the nearest taken, the warning goes.
TEST_F(HintsFollowedE2E, AWrongShapeIsToldAtItsCallWithWhatToWrite) {
  auto page = [](const std::string& calls) {
    return "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1')\n  " + calls + ".build());\n";
  };
  auto pivot = [](const std::string& calc) {
    return "registerCard(createCard(ChartType.PIVOT_TABLE, '早高峰').setId('h8aaaaaaaaaaaaaaaaaaaaa1')\n"
           "  .bindDataset(RIDES).addRow(f('站点'))\n"
           "  .addMetric(f('骑行次数', {advancedCalc: " + calc + "})).build());\n";
  };
  const std::string bothCards = ".addHalfWidthCards(0, 1)";
  const std::string other = barCard("全天", "h8aaaaaaaaaaaaaaaaaaaaa2", "");
  const struct {
    const char* what;
    std::map<std::string, std::string> files;  // besides schema.js
    std::string file;                          // where the refused call stands
    int exitCode;                              // of the first run
    std::string message;                       // a whole line of standard error
    std::string before, after;                 // the hint is the text between
    std::string written;                       // what the script wrote, and what it becomes
    std::string put;                           // with the hint in place of HINT
    std::string held;                          // what .preview.json holds once followed
  } cases[] = {
      {"a topN value where a rank's options go",
       {{"card_a.js", pivot("rank.byColumn(rank.topN(3))")}, {"card_b.js", other}, {"page.js", page(bothCards)}},
       "card_a.js", 1,
       "  ✗ card_a.js: [rank] rank.byColumn() takes its options ({sorting, rankType, topN}), not a topN value: "
       "write rank.byColumn({topN: rank.topN(3)}) (line 3).",
       ": write ", " (line 3)", "rank.byColumn(rank.topN(3))", "HINT",
       R"(\"topN\":{\"applyToSubtotal\":true,\"calculationType\":\"COUNT\",\"count\":3,\"topType\":\"CUSTOM_NUMBER\"})"},
      {"a rank where its topN goes: one message, with the rank's own topN",
       {{"card_a.js", pivot("rank.byColumn({topN: rank.byRow({topN: rank.topN(5)})})")}, {"card_b.js", other},
        {"page.js", page(bothCards)}},
       "card_a.js", 1,
       "  ✗ card_a.js: [早高峰] Field '骑行次数' in zone 'metric': RANK topN.topType must be ALL or CUSTOM_NUMBER. "
       "topN takes the value of rank.topN(count) or rank.all(), not a calculation: write rank.byColumn({topN: "
       "rank.topN(5)}).",
       ": write ", ").\n", "rank.byColumn({topN: rank.byRow({topN: rank.topN(5)})})", "HINT)",
       R"(\"count\":5,\"topType\":\"CUSTOM_NUMBER\")"},
      {"a row width given as text",
       {{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "")}, {"card_b.js", other},
        {"page.js", page(".addRow([{card: 0, w: '6'}, {card: 1, w: 6}])")}},
       "page.js", 1,
       "  ✗ page.js: [page:骑行] addRow() items[0] w must be a whole number of grid units (or absent to share the "
       "row's free columns), got string '6'; nothing was placed: write addRow([{card: 0, w: 6}, {card: 1, w: 6}]) "
       "(line 2).",
       ": write ", " (line 2)", "addRow([{card: 0, w: '6'}, {card: 1, w: 6}])", "HINT",
       R"(\"i\":\"h8aaaaaaaaaaaaaaaaaaaaa2\",\"maxH\":1000,\"minH\":1,\"minW\":1,\"w\":6,\"x\":6)"},
      {"a row width that is no number, in a tab panel: left out, the row shares the columns",
       {{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "")}, {"card_b.js", other},
        {"page.js", "var t = createTab('时段').setId('tab_h8a1').addPanel('全部', function (p) {\n"
                    "  p.setId('panel_h8a').addRow([{card: 0, w: 'half'}, {card: 1}]);\n});\n" +
                        page(".addTab(t)")}},
       "page.js", 1,
       "  ✗ page.js: [panel:全部] addRow() items[0] w must be a whole number of grid units (or absent to share the "
       "row's free columns), got string 'half'; nothing was placed: write addRow([{card: 0}, {card: 1}]) (line 2).",
       ": write ", " (line 2)", "addRow([{card: 0, w: 'half'}, {card: 1}])", "HINT",
       R"(\"i\":\"h8aaaaaaaaaaaaaaaaaaaaa2\",\"maxH\":1000,\"minH\":1,\"minW\":1,\"w\":6,\"x\":6)"},
      {"a place in a card group that is text and a height that is not whole",
       {{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "")}, {"card_b.js", other},
        {"page.js", "var g = createCardGroup('高峰').setId('cardGroup_h8a1').placeCard(0, 0, 0, '12', 6.5);\n" +
                        page(".addCardGroup(g).addFullWidthCard(1)")}},
       "page.js", 1,
       "  ✗ page.js: [cardGroup:高峰] placeCard() argument h must be a whole number of grid units, got number 6.5; "
       "nothing was placed: write placeCard(0, 0, 0, 12, 7) (line 1).",
       ": write ", " (line 1)", "placeCard(0, 0, 0, '12', 6.5)", "HINT",
       R"(\"h\":7,\"i\":\"h8aaaaaaaaaaaaaaaaaaaaa1\",\"maxH\":1000,\"minH\":1,\"minW\":1,\"w\":12)"},
      {"a card margin given as text",
       {{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "")}, {"card_b.js", other},
        {"page.js", page(".setCardMargin('8')" + bothCards)}},
       "page.js", 1,
       "  ✗ page.js: [page:骑行] setCardMargin() argument margin must be a number (of pixels), got string '8'; the "
       "call is ignored: write setCardMargin(8) (line 2).",
       ": write ", " (line 2)", "setCardMargin('8')", "HINT", R"(\"cardMargin\":8)"},
      {"a layout-setting key misspelt: written, and warned of with the nearest",
       {{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "")}, {"card_b.js", other},
        {"page.js", page(".setLayoutSetting({layoutTyp: PageLayoutType.RESPONSIVE})" + bothCards)}},
       "page.js", 0,
       "  ⚠ page.js: [page:骑行] setLayoutSetting() unsupported key: layoutTyp (did you mean layoutType?); it takes: "
       "layoutType, fineMode, compact, card, page, toolbarSettings, printView, orientation, scale, "
       "pageBackgroundColor, cardMargin; it is written into the layout setting as given (line 2).",
       "(did you mean ", "?)", "layoutTyp:", "HINT:", R"(\"layoutType\":\"responsive\")"},
      {"a selector link to a field the card's dataset lacks: kept, and warned of with the dataset's fields",
       {{"card_a.js", barCard("早高峰", "h8aaaaaaaaaaaaaaaaaaaaa1", "")}, {"card_b.js", other},
        {"selector_a.js", "registerSelector(createSelector('站点').setId('h8aaaaaaaaaaaaaaaaaaaas1').bindDataset(RIDES)\n"
                          "  .bindField(f('站点')).linkTo(1, '车站').build());\n"},
        {"page.js", page(".addFilterSelector('h8aaaaaaaaaaaaaaaaaaaas1')" + bothCards)}},
       "selector_a.js", 0,
       "⚠ selector_a.js: selector 站点 linkTo(1, \"车站\"): the dataset ds_rides of card 1 (全天) has no field \"车站\" "
       "(its fields: 站点, 日期, 骑行次数); the link filters that card by the selector's own field rd_station under "
       "that name, which its dataset may not hold",
       "(its fields: ", ", ", "'车站'", "'HINT'",
       R"(\"cdId\":\"h8aaaaaaaaaaaaaaaaaaaaa2\",\"dsId\":\"ds_rides\",\"fdId\":\"rd_station\",\"name\":\"station\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> files = c.files;
    RunOutput first = preview(files);
    EXPECT_EQ(first.exitCode, c.exitCode) << first.err;
    EXPECT_NE(first.err.find(c.message + "\n"), std::string::npos) << first.err;
    // Nothing told later of what the call left: a grid item's text joined
    // to a number, a record that failed to decode, members of a topN never
    // written.
    for (const char* later : {"overflows", "decode", "calculationType MVP", "topN.count"}) {
      EXPECT_EQ(first.err.find(later), std::string::npos) << later << "\n" << first.err;
    }
    const size_t start = c.message.find(c.before);
    ASSERT_NE(start, std::string::npos);
    const std::string hint = between(first.err + "\n", c.message.substr(0, start + c.before.size()), c.after);
    ASSERT_NE(hint, "") << first.err;
    files[c.file] = replaced(files[c.file], c.written, replaced(c.put, "HINT", hint));
    RunOutput followed = preview(files);
    EXPECT_EQ(followed.exitCode, 0) << files[c.file] << "\n" << followed.err;
    EXPECT_EQ(followed.err.find(c.file + ":"), std::string::npos) << followed.err;
    std::ifstream in(proj_ + "/.preview.json");
    const std::string payloads((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(payloads.find(c.held), std::string::npos) << c.held;
  }
}

// The stand-in's dataset answer without config.sourceType gives a schema.js
// without it, and init --force gives the same: the refusal of a mini chart
// says so, keeping its own sentence, and gives the init command that writes
// schema.js again with every dataset it defines, with its alias, in order.
// Run as written in a project of two datasets, that command keeps both (the
// card on the second builds, where init of the one dataset would leave DS2
// undefined); once the route gives config.sourceType, as the message and
// the README's recipe write it, the same command mends the mini chart.
TEST_F(HintsFollowedE2E, AMiniChartWithoutASourceTypeSaysWhereItComesFrom) {
  FakeServer fake;
  const std::string rides =
      R"({"dsId":"ds_rides","name":"骑行","displayType":"MYSQL",CONFIG"columns":[)"
      R"({"fdId":"rd_station","name":"站点","fdType":"STRING","metaType":"DIMENSION"},)"
      R"({"fdId":"rd_day","name":"日期","fdType":"DATE","metaType":"DIMENSION"},)"
      R"({"fdId":"rd_rides","name":"骑行次数","fdType":"LONG","metaType":"METRIC"}]})";
  const std::string weather =
      R"({"dsId":"ds_weather","name":"天气","displayType":"CSV","columns":[)"
      R"({"fdId":"wt_day","name":"日期","fdType":"DATE","metaType":"DIMENSION"},)"
      R"({"fdId":"wt_rain","name":"降雨量","fdType":"DOUBLE","metaType":"METRIC"}]})";
  auto routes = [&](const std::string& config) {
    fake.route("GET", "/api/data-source/ds_rides",
               R"({"body":{"result":"ok","response":{"data":)" + replaced(rides, "CONFIG", config) + "}}}");
    fake.route("GET", "/api/data-source/ds_weather", R"({"body":{"result":"ok","response":{"data":)" + weather + "}}}");
  };
  const std::string proj = fake.workDir() + "/rides";
  stdfs::create_directories(proj);
  std::ofstream(proj + "/card_a.js")
      << "registerCard(createCard(ChartType.PIVOT_TABLE, '站点').setId('h8aaaaaaaaaaaaaaaaaaaaa1').bindDataset(DS1)\n"
         "  .addRow(f('站点')).addMetric(f('骑行次数')).setMiniChart(0, {chartType: MiniChartType.PROGRESS}).build());\n";
  std::ofstream(proj + "/card_b.js")
      << "registerCard(createCard(ChartType.BASIC_LINE, '降雨').setId('h8aaaaaaaaaaaaaaaaaaaaa2').bindDataset(DS2)\n"
         "  .addRow(field(DS2, '日期')).addMetric(field(DS2, '降雨量')).build());\n";
  std::ofstream(proj + "/page.js")
      << "registerPage(createPage('骑行').setId('h8aaaaaaaaaaaaaaaaaaaap1').addHalfWidthCards(0, 1).build());\n";
  const std::string command = "tarnvue init ds_rides ds_weather --alias DS1,DS2 -d " + proj + " --force";
  const std::string refusal =
      "Error: card_a.js: convert card 0 (站点): build card meta: setMiniChart() cannot verify this database dataset "
      "because sourceType is missing; regenerate schema.js with tarnvue init <dsId> --force before enabling a mini "
      "chart; to keep every dataset schema.js defines, with its alias, write: " + command + " (init writes the "
      "sourceType that the server's answer for the dataset gives as config.sourceType; while that answer holds none, "
      "a rerun writes schema.js without it again: a dataset route of the stand-in gives it as \"config\": "
      "{\"sourceType\": \"SQL\"}, as the README's recipe for a dataset route shows)\n";
  // The command as the message gives it, run word by word.
  auto runHinted = [&](const std::string& err) {
    std::vector<std::string> words;
    std::istringstream line(between(err, "write: ", " (init writes"));
    for (std::string word; line >> word;) words.push_back(word);
    if (words.empty() || words.front() != "tarnvue") return RunOutput{-1, "", "no command in: " + err};
    words.erase(words.begin());
    return runTarnvue(words, fake.env());
  };

  routes("");
  ASSERT_EQ(runTarnvue({"init", "ds_rides", "ds_weather", "--alias", "DS1,DS2", "-d", proj}, fake.env()).exitCode, 0);
  RunOutput first = runTarnvue({"preview", proj}, fixedRunEnv());
  EXPECT_EQ(first.exitCode, 1);
  EXPECT_NE(first.err.find(refusal), std::string::npos) << first.err;
  // Followed as written: both datasets stay, with their aliases, and the
  // refusal is the same, as the message warns.
  ASSERT_EQ(runHinted(first.err).exitCode, 0);
  RunOutput again = runTarnvue({"preview", proj}, fixedRunEnv());
  EXPECT_NE(again.err.find(refusal), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("ReferenceError"), std::string::npos) << again.err;

  // The route as the message and the README give it, in place of the
  // first; the same command then writes the source type.
  stdfs::remove_all(fake.stateDir() + "/routes");
  stdfs::create_directories(fake.stateDir() + "/routes");
  routes(between(refusal, "gives it as ", ", as the README") + ",");
  ASSERT_EQ(runHinted(again.err).exitCode, 0);
  const std::string schema = FakeServer::readFile(proj + "/schema.js");
  EXPECT_NE(schema.find("sourceType: \"SQL\", alias: \"DS1\""), std::string::npos) << schema;
  EXPECT_NE(schema.find("alias: \"DS2\""), std::string::npos) << schema;
  RunOutput mended = runTarnvue({"preview", proj}, fixedRunEnv());
  EXPECT_EQ(mended.exitCode, 0) << mended.err;
}

}  // namespace
}  // namespace tv::e2e
