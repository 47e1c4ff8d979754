// End-to-end tests of the messages a newcomer's mistakes get through the
// real binary: a constant that does not exist or a mistyped option key
// warns with what is used instead (and the payload stays as the defaults
// make it), every script-side message names the script that reported it, a
// field that is not found suggests the closest one and never shows the
// placeholder, grid coordinates and row heights that are not whole numbers
// are refused at the call, a panel without an ID points to gen-layout-id,
// and a construct of a later edition of the language is named in the syntax
// error. A field given by its name, a row spec without a card, a card built
// and never registered and a refused parameter binding are told as the
// script wrote them; conversion errors name the script that registered the
// result; no message shows what the script did not write (__card_, '?').
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_binary.h"
#include "base/json/json.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// A dataset of shipments, with a date, a text, a number and a count field.
const char* const kSchema =
    "defineDataset('ds_ship', [\n"
    "  {fdId: 'sh_date', name: '发货日期', fdType: 'DATE'},\n"
    "  {fdId: 'sh_city', name: '城市', fdType: 'STRING'},\n"
    "  {fdId: 'sh_weight', name: '重量', fdType: 'DOUBLE'},\n"
    "  {fdId: 'sh_parcels', name: '件数', fdType: 'INT', alias: 'parcels'}\n"
    "], {displayType: 'MYSQL'});\n";

// A column card over the dataset; `zones` are its zone calls.
std::string columnCard(const std::string& zones) {
  return "registerCard(createCard(ChartType.BASIC_COLUMN, '发货量')\n"
         "  .setId('k0aaaaaaaaaaaaaaaaaaaaa1')\n"
         "  .bindDataset('ds_ship')\n" +
         zones + "\n  .build());\n";
}

// Refers to its card by position 0, the first one registered, and not by ID, so it fits a case
// whose card is the thing under test whatever that card is called. Cases about the page itself
// write their own page.js, and the case about a link without a page leaves it out.
const char* const kPage =
    "registerPage(createPage('物流')\n"
    "  .setId('k0aaaaaaaaaaaaaaaaaaaap1')\n"
    "  .addFullWidthCard(0)\n"
    "  .build());\n";

// One project and what preview must say about it. The tables fill the members by position in
// braces, so a new member belongs at the end, or every row has to change with it. The exit code
// follows the kind of message: rows that expect only ⚠ lines, or none, expect 0, and a row with a
// ✗ or "Error:" line expects 1, even when a ⚠ stands beside it.
struct Case {
  const char* what;
  // Maps a path relative to the project folder to the text of the file. A path may hold folders,
  // as ".tarnvue/base/<ID>.json" does in the seventh table. The order of the map only decides the
  // order of writing; by the time the binary starts, all the files are on disk.
  std::map<std::string, std::string> files;  // besides schema.js
  int exitCode;
  // An entry has to run up to the end of its line, because expectMessages() searches for it with a
  // newline added. Its start is not anchored, so the two leading blanks and the mark are checked
  // only because the entries spell them out. Neither the order of the lines nor how often one
  // occurs is compared; where a mistake must be told once, the row also expects the "validation
  // failed with 1 error(s)" line.
  std::vector<std::string> inErr;      // each line must be on standard error
  // Fragments, searched without a newline, that would betray a second message about the same
  // mistake or an internal name. For example, "in zone 'row'" is ruled out next to "not found in
  // dataset", so that a mistyped field is not reported again when the zones are checked.
  std::vector<std::string> notInErr;   // no text on standard error may hold these
};

// Runs the preview command on small projects written to disk and compares its exit code and
// standard error with a table. A test sets `schema_` when the default dataset does not suit it,
// then hands its cases to expectMessages(), which calls preview() once for each; tests that need
// the payload call preview() themselves. Google Test makes a new fixture object for each test, so
// a changed `schema_` does not reach the next test.
class NewcomerMessagesE2E : public ::testing::Test {
 protected:
  // Writes the schema and the given files over whatever the folder already holds and then runs the
  // binary. It deletes nothing, so a caller that runs it more than once in a test has to remove
  // `proj_` first; otherwise scripts of the previous project would be built along with the new
  // ones. A key "schema.js" in `files` would replace the text from `schema_`, as it is written
  // later.
  RunOutput preview(const std::map<std::string, std::string>& files) {
    stdfs::create_directories(proj_);
    // The stream is a temporary, destroyed at the end of the statement, which flushes and closes
    // the file before the binary is started. A named stream living to the end of the function
    // could leave its text in the buffer while preview reads the folder.
    if (!schema_.empty()) std::ofstream(proj_ + "/schema.js") << schema_;
    for (const auto& [name, text] : files) {
      // For a plain name such as "card_a.js" the parent is the project folder, which exists, and
      // the call does nothing. It matters for a nested path such as ".tarnvue/base/<ID>.json": an
      // ofstream creates no folders, so without this step that file would silently not be written.
      stdfs::create_directories(stdfs::path(proj_ + "/" + name).parent_path());
      std::ofstream(proj_ + "/" + name) << text;
    }
    // Preview also leaves its payload as `.preview.json` in the project folder, where the payload
    // tests read it after this returns. They have to do so before the folder is removed for the
    // next run.
    return runTarnvue({"preview", proj_}, fixedRunEnv());
  }

  // Each case's project through preview, in a fresh folder: its exit code,
  // each line it expects whole on standard error, none of the texts it
  // rules out.
  void expectMessages(const std::vector<Case>& cases) {
    // The checks on a run are EXPECTs, so a row that fails does not hide the rows after it: the
    // whole table is run and each failure carries its own trace and the full standard error.
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // Needed because preview() only adds files. The link case without page.js, for example,
      // follows cases that wrote one: with the old page left in place the project would have a
      // page, and the message about the missing page could not appear. The same step removes an
      // old schema.js once a test has emptied `schema_`. On the first round there is no folder
      // yet, which remove_all accepts.
      stdfs::remove_all(proj_);
      RunOutput r = preview(c.files);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
      // The added newline makes the entry match only when the message ends there. This is how rows
      // such as "the message as it was" work: "setTreeSetting() is only valid for TREE selectors."
      // followed by a newline fails as soon as a hint is appended to that sentence.
      for (const std::string& line : c.inErr) EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
      for (const std::string& text : c.notInErr) EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
    }
  }

  // Has to stay above `proj_`: members are initialized in the order of their declaration, and the
  // initializer of `proj_` calls dir_.path().
  TempDir dir_;
  // Only a path at first; the folder appears when preview() creates it. A test that writes into it
  // before calling preview() has to create it itself, as the seventh test does. Being below the
  // temporary folder, it can be removed and made anew between runs without touching `dir_`.
  std::string proj_ = dir_.path() + "/ship";
  // Read by preview() at each run, so an assignment counts from the next run on. One test may
  // therefore go through several schemas, as the fifth does: with the alias, with no file at all,
  // and with a file that lacks the alias.
  std::string schema_ = kSchema;  // none written when empty
};


// Covers the two ways a mistake can end. An undefined constant or a mistyped option key still
// leaves a usable default, so it warns and exits with 0; a field, coordinate, ID or link that
// nothing can stand in for is an error and exits with 1. The rows also rule out follow-up
// messages, such as "overflows" or "decode" after a refused coordinate, so that a newcomer reads
// about the cause and not its effects.
TEST_F(NewcomerMessagesE2E, EachMistakeGetsAMessageThatSaysWhereAndWhat) {
  // Some rows depend on details that are easy to tidy away. The mistyped '城巿' ends in a character
  // that only looks like that of '城市'. The width 6.5 is answered with 7, while NaN and Infinity
  // get no suggested call. In the row about a card never registered, card_c.js uses the variable
  // `later` that card_b.js declares, so it needs both scripts to share their globals and card_b.js
  // to run first; the draft takes no position, which makes the text card position 1 for
  // addHalfWidthCards(0, 1).
  const std::vector<Case> cases = {
      {"a filter type that does not exist",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))\n"
                                 "  .addFilter(f('重量'), FilterType.GREATER_THEN, ['500'])")},
        {"page.js", kPage}},
       0,
       {"  ⚠ card_a.js: [发货量] addFilter() argument filterType is undefined: FilterType.GREATER_THEN does not exist (its members: IN, NOT_IN, GT, GE, LT, LE, EQ, NE, BT, BETWEEN, CONTAINS, "
        "NOT_CONTAINS, STARTSWITH, ENDSWITH, NOT_STARTSWITH, NOT_ENDSWITH, IS_NULL, NOT_NULL); using the field's own "
        "filter type (IN when it has none) instead."},
       {}},
      {"a granularity and an aggregation that do not exist, a mistyped option key",
       {{"card_a.js", columnCard(".addRow(f('发货日期', {granularity: Granularity.MONTHS}))\n"
                                 "  .addMetric(f('件数', {aggrType: AggrType.AVERAGE, sortTpye: 'ASC'}))")},
        {"page.js", kPage}},
       0,
       {"  ⚠ card_a.js: f('发货日期') option 'granularity' is undefined: Granularity.MONTHS does not exist (did you "
        "mean Granularity.MONTH?); using no granularity (a date field stays by day) instead.",
        "  ⚠ card_a.js: f('件数') option 'aggrType' is undefined: AggrType.AVERAGE does not exist (did you mean "
        "AggrType.AVG?); using the zone's default aggregation (SUM for a number, CNT otherwise) instead.",
        "  ⚠ card_a.js: f('件数') option 'sortTpye' is not one it knows; it is ignored (did you mean 'sortType'?)."},
       {}},
      {"a mistyped field name",
       {{"card_a.js", columnCard(".addRow(f('城巿')).addMetric(f('重量'))")}, {"page.js", kPage}},
       1,
       {"  ✗ card_a.js: Field '城巿' not found in dataset 'ds_ship' — did you mean '城市'? (line 4)",
        "Error: validation failed with 1 error(s)"},
       {"MISSING_", "in zone 'row'"}},
      {"a chart type that does not exist: its error alone, not a read-back failure after it",
       {{"card_a.js", "registerCard(createCard(ChartType.DONUT, '环形').setId('k0aaaaaaaaaaaaaaaaaaaaa1')\n"
                      "  .bindDataset('ds_ship').addRow(f('城市')).addMetric(f('重量')).build());\n"},
        {"page.js", kPage}},
       1,
       {"  ✗ card_a.js: [环形] Invalid ChartType: ChartType.DONUT does not exist (its members are listed in "
        "docs/script-reference.md) (line 1).",
        "Error: validation failed with 1 error(s)"},
       {"has no chartType", "reading what they registered", "No ZONE_SPECS"}},
      {"a granularity text that is not one",
       {{"card_a.js", columnCard(".addRow(f('发货日期', {granularity: 'WEEKS'})).addMetric(f('重量'))")},
        {"page.js", kPage}},
       1,
       {"  ✗ card_a.js: [发货量] Field '发货日期' has invalid granularity 'WEEKS'. Did you mean Granularity.WEEK? Use "
        "Granularity.XXX enum values."},
       {"Field 'WEEKS'"}},
      {"a grid coordinate given as text",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))")},
        {"page.js", "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .placeCard(0, 0, '2', 6, 4)\n  .build());\n"}},
       1,
       {"  ✗ page.js: [page:物流] placeCard() argument y must be a whole number of grid units, got string '2'; "
        "nothing was placed: write placeCard(0, 0, 2, 6, 4) (line 2)."},
       {"overflows", "decode"}},
      {"a row height given as text, a coordinate that is not whole",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))")},
        {"page.js", "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addHalfWidthCards(0, 0, '5').placeCard(0, 0, 6, 6.5, 4)\n  .build());\n"}},
       1,
       {"  ✗ page.js: [page:物流] addHalfWidthCards() argument height must be a whole number of grid units (or "
        "absent for the default), got string '5'; nothing was placed: write addHalfWidthCards(0, 0, 5) (line 2).",
        "  ✗ page.js: [page:物流] placeCard() argument w must be a whole number of grid units, got number 6.5; "
        "nothing was placed: write placeCard(0, 0, 6, 7, 4) (line 2)."},
       {"decode"}},
      {"a tab panel without an ID",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))")},
        {"page.js", "var tab = createTab('分区').setId('tab_kkkkkk')\n"
                    "  .addPanel('华东', function (p) { p.placeCard(0, 0, 0, 12, 6); });\n"
                    "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1').addTab(tab).build());\n"}},
       1,
       {"  ✗ page.js: [tab:分区] panel[0:华东] Missing .setId() — panel must have an explicit ID. Run `tarnvue "
        "gen-layout-id panel` to generate one."},
       {}},
      {"a grid coordinate given as text inside a panel callback",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))")},
        {"page.js", "var tab = createTab('分区').setId('tab_kkkkkk')\n"
                    "  .addPanel('华东', function (p) { p.setId('panel_kkkkkk').placeCard(0, 0, 0, '12', 6); });\n"
                    "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1').addTab(tab).build());\n"}},
       1,
       {"  ✗ page.js: [panel:华东] placeCard() argument w must be a whole number of grid units, got string '12'; "
        "nothing was placed: write placeCard(0, 0, 0, 12, 6) (line 2)."},
       {"decode"}},
      {"grid numbers that are not finite are refused, an absent (null) row height is not",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))") +
                          "registerCard(createCard(ChartType.BASIC_COLUMN, '件数').setId('k0aaaaaaaaaaaaaaaaaaaaa2')\n"
                          "  .bindDataset('ds_ship').addRow(f('城市')).addMetric(f('件数')).build());\n"},
        {"page.js", "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addHalfWidthCards(0, 1, null)\n"
                    "  .placeCard(0, 0, 20, Infinity, 4).placeCard(1, NaN, 24, 6, 4)\n  .build());\n"}},
       1,
       {"  ✗ page.js: [page:物流] placeCard() argument w must be a whole number of grid units, got number Infinity; "
        "nothing was placed (line 3).",
        "  ✗ page.js: [page:物流] placeCard() argument x must be a whole number of grid units, got number NaN; "
        "nothing was placed (line 3)."},
       {"argument height", "multiple layouts"}},
      {"calls after a script caught what a method and a panel callback threw are checked all the same",
       {{"card_a.js", "var card = createCard(ChartType.BASIC_COLUMN, '发货量').setId('k0aaaaaaaaaaaaaaaaaaaaa1')\n"
                      "  .bindDataset('ds_ship');\n"
                      "try { card.setColorByColors('NO_SUCH_PRESET'); } catch (e) {}\n"
                      "registerCard(card.addRow(f('城市')).addMetric(f('重量'))\n"
                      "  .addFilter(f('重量'), FilterType.GREATER_THEN, ['500']).build());\n"},
        {"page.js", "var tab = createTab('分区').setId('tab_kkkkkk');\n"
                    "try { tab.addPanel('华东', function (p) { throw new Error('stop'); }); } catch (e) {}\n"
                    "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .placeCard(0, 0, '2', 6, 4)\n  .build());\n"}},
       1,
       {"  ⚠ card_a.js: [发货量] addFilter() argument filterType is undefined: FilterType.GREATER_THEN does not exist (its members: IN, NOT_IN, GT, GE, LT, LE, EQ, NE, BT, BETWEEN, CONTAINS, "
        "NOT_CONTAINS, STARTSWITH, ENDSWITH, NOT_STARTSWITH, NOT_ENDSWITH, IS_NULL, NOT_NULL); using the field's own "
        "filter type (IN when it has none) instead.",
        "  ✗ page.js: [page:物流] placeCard() argument y must be a whole number of grid units, got string '2'; "
        "nothing was placed: write placeCard(0, 0, 2, 6, 4) (line 4)."},
       {"overflows", "decode"}},
      {"a field given by its name in a zone and in a filter",
       {{"card_a.js", columnCard(".addRow('城市').addMetric(f('重量')).addFilter('城市', FilterType.IN, ['上海'])")},
        {"page.js", kPage}},
       1,
       {"  ✗ card_a.js: [发货量] Field '城市' in zone 'row' is a name, not a field: write f('城市') (or "
        "field(dsId, '城市') for another dataset).",
        "  ✗ card_a.js: [发货量] Field '城市' in zone 'filters' is a name, not a field: write f('城市') (or "
        "field(dsId, '城市') for another dataset)."},
       {"missing fdId", "missing name", "'?'"}},
      {"a mistyped key in a row spec, a position that is no number",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))")},
        {"page.js", "var cards = {};\n"
                    "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addRow([{crad: 0, width: 6}, {card: 0, w: 6}])\n"
                    "  .placeCard(cards.sales, 0, 6, 12, 6)\n  .build());\n"}},
       1,
       {"  ⚠ page.js: [page:物流] addRow() items[0] key 'crad' is not one it knows; it is ignored (did you mean "
        "'card'?).",
        "  ⚠ page.js: [page:物流] addRow() items[0] key 'width' is not one it knows; it is ignored.",
        "  ✗ page.js: [page:物流] addRow() items[0] names no card (its keys: crad, width); write {card: <position or "
        "ID>, w: <columns>}. Nothing was placed for it.",
        "  ✗ page.js: [page:物流] root layout item[1] references card position undefined, which is not a position (a "
        "whole number from 0) or a card ID"},
       {"__card_"}},
      {"a parameter selector whose parameter is not there asks for no field",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))")},
        {"selector_a.js", "registerSelector(createSelector('年份').setId('k0aaaaaaaaaaaaaaaaaaaas1')\n"
                          "  .bindParameter(param('dpYear')).build());\n"},
        {"page.js", kPage}},
       1,
       {"  ✗ selector_a.js: Global parameter 'dpYear' is not registered in dynamic-parameters.js."},
       {"No field bound", "bindParameter() expects"}},
      {"a card built and never registered, named with its script; cards of a drill path and one registered later "
       "are not",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))")},
        {"card_b.js", "var draft = createCard(ChartType.PIE, '草稿').setId('k0aaaaaaaaaaaaaaaaaaaaa2')\n"
                      "  .bindDataset('ds_ship').addRow(f('城市')).addMetric(f('重量')).build();\n"
                      "var later = createTextCard('备注').setId('k0aaaaaaaaaaaaaaaaaaaaa3').addText('稍后').build();\n"
                      "registerDrillPath(0, [createCard(ChartType.BASIC_BAR, '下钻').setId('k0aaaaaaaaaaaaaaaaaaaaa4')\n"
                      "  .bindDataset('ds_ship').addRow(f('发货日期')).addMetric(f('重量')).build()]);\n"},
        {"card_c.js", "registerTextCard(later);\n"},
        {"page.js", "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addHalfWidthCards(0, 1)\n  .build());\n"}},
       0,
       {"  ⚠ card_b.js: [card:草稿] was built but never registered with registerCard(...): it takes no position "
        "among the cards, so each card registered after it is one position earlier than the order of the scripts "
        "suggests."},
       {"[text:备注] was built", "[card:下钻] was built"}},
      {"a selector's position past the cards it can filter: the conversion error names the selector's script",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))")},
        {"selector_a.js", "registerSelector(createSelector('城市').setId('k0aaaaaaaaaaaaaaaaaaaas1')\n"
                          "  .bindDataset('ds_ship').bindField(f('城市')).linkTo(42).build());\n"},
        {"page.js", "registerPage(createPage('物流').setId('k0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addFilterSelector('k0aaaaaaaaaaaaaaaaaaaas1').addFullWidthCard(0).build());\n"}},
       1,
       {"Error: selector_a.js: convert selector 0 (城市): build selector settings: selector 城市 linkTo(42) names no "
        "card it can filter: a selector counts only the chart cards and metric charts, with the charts a custom "
        "chart, complex report or DuPont chart holds in its place, from 0 in the order they are registered, and "
        "there is 1 (position 0)"},
       {}},
      {"a card's link to a position past the cards",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))\n"
                                 "  .linkTo(55, {fields: [{source: '城市', target: '城市'}]})")},
        {"page.js", kPage}},
       1,
       {"Error: card_a.js: [card:发货量] linkTo(55): references card position 55 but only 1 layout card(s) are "
        "registered"},
       {"__card_"}},
      {"a card's link to an ID that is none",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))\n"
                                 "  .linkTo('k0zzzz', {fields: [{source: '城市', target: '城市'}]})")},
        {"page.js", kPage}},
       1,
       {"Error: card_a.js: [card:发货量] linkTo(\"k0zzzz\") target card \"k0zzzz\" was not found"},
       {}},
      {"a card's link in a project without page.js",
       {{"card_a.js", columnCard(".addRow(f('城市')).addMetric(f('重量'))\n"
                                 "  .linkTo(0, {fields: [{source: '城市', target: '城市'}]})")}},
       1,
       {"Error: card_a.js: [card:发货量] linkTo() links cards of one page, but the project has no page; add page.js "
        "and place the card and its targets on a Page"},
       {"not placed in any page layout"}},
  };
  expectMessages(cases);
}

// A ward dashboard's schema: a ward, a day, and two counts, one with blanks
// in its name.
const char* const kWardSchema =
    "defineDataset('ds_ward', [\n"
    "  {fdId: 'wd_ward', name: 'Ward', fdType: 'STRING'},\n"
    "  {fdId: 'wd_day', name: 'Day', fdType: 'DATE'},\n"
    "  {fdId: 'wd_nurses', name: 'Nurses On Shift', fdType: 'INT'},\n"
    "  {fdId: 'wd_beds', name: 'Beds', fdType: 'INT'}\n"
    "], {displayType: 'MYSQL'});\n";

// A bar card of beds by ward, its calls from line 3 on being `calls`.
std::string bedsCard(const std::string& calls) {
  return "registerCard(createCard(ChartType.BASIC_BAR, 'Beds')\n"
         "  .setId('w0aaaaaaaaaaaaaaaaaaaaa1').bindDataset('ds_ward')\n" +
         calls + "\n  .build());\n";
}

// Names neither a dataset nor a card ID, just position 0, so it serves projects with another
// schema too: the fifth test uses it with the bus scripts, where the run is expected to stop in
// card_a.js.
const char* const kWardPage =
    "registerPage(createPage('Wards').setId('w0aaaaaaaaaaaaaaaaaaaap1')\n"
    "  .addFullWidthCard(0)\n"
    "  .build());\n";

// The mistakes of a newcomer's fourth road, on a ward dashboard: each gets
// one message, whole, that names the script, what it wrote and the fix.
TEST_F(NewcomerMessagesE2E, FourthRoadMistakesEachGetOneMessage) {
  // Set before the table is run, since preview() writes `schema_` afresh for each row. With the
  // default schema, 'ds_ward' and its fields would not be defined, and the rows would report that
  // instead of the mistakes they are about.
  schema_ = kWardSchema;
  // Where a row is about telling something once, the error count does the checking: 'Nurses On
  // Shfit' must give "1 error(s)" and no text with "in zone". The selector row links to 15 and
  // then to -1 and expects the message for 15, with the one position there is, 0. The
  // attached-card row has no page.js and its snapshot sel.json is not written; the link call is
  // refused all the same. The design-rule row expects a warning without the leading blanks that
  // the script messages have.
  const std::vector<Case> cases = {
      {"a misspelt builder method: the builder, the name and the closest method, with the line",
       {{"card_a.js", bedsCard("  .addRow(f('Ward'))\n  .addMetirc(f('Beds'))")}, {"page.js", kWardPage}},
       1,
       {"Error: run scripts: execute script card_a.js: [Beds] the createCard() builder has no method addMetirc() (did you mean "
        "addMetric()?) (line 4)"},
       {"not callable", "[object Object]"}},
      {"a misspelt member of a constant table, called",
       {{"card_a.js", bedsCard("  .addRow(f('Ward'))\n  .addMetric(f('Beds', {numberFormat: NumberFormat.percent(1)}))")},
        {"page.js", kWardPage}},
       1,
       {"Error: run scripts: execute script card_a.js: NumberFormat has no member percent (did you mean NumberFormat.percentage?) "
        "(line 4)"},
       {"not callable"}},
      {"a chart type that does not exist: one error, with what was written and the nearest chart types",
       {{"card_a.js", "registerCard(createCard(ChartType.PIE_CHART, 'Beds share').setId('w0aaaaaaaaaaaaaaaaaaaaa1')\n"
                      "  .bindDataset('ds_ward').addRow(f('Ward')).addMetric(f('Beds')).build());\n"},
        {"page.js", kWardPage}},
       1,
       {"  ✗ card_a.js: [Beds share] Invalid ChartType: ChartType.PIE_CHART does not exist (did you mean "
        "ChartType.PIE?) (line 1).",
        "Error: validation failed with 1 error(s)"},
       {"No ZONE_SPECS", "'undefined'"}},
      {"a misspelt constant passed on: the warning names it with the nearest members",
       {{"card_a.js", bedsCard("  .addRow(f('Day', {granularity: Granularity.MONHT}))\n  .addMetric(f('Beds'))")},
        {"page.js", kWardPage}},
       0,
       {"  ⚠ card_a.js: f('Day') option 'granularity' is undefined: Granularity.MONHT does not exist (did you mean "
        "Granularity.MONTH?); using no granularity (a date field stays by day) instead."},
       {}},
      {"options where the formula belongs: refused at the call, not when the card is read back",
       {{"card_a.js", bedsCard("  .addRow(f('Ward'))\n"
                               "  .addMetric(calcField('Occupancy', {numberFormat: NumberFormat.percentage(1)}))")},
        {"page.js", kWardPage}},
       1,
       {"  ✗ card_a.js: calcField('Occupancy') argument formula must be a text (the formula), got object; the "
        "options go third: calcField(name, formula, options) (line 4)."},
       {"decode registered", "JS registry"}},
      {"a template version given as text",
       {{"card_a.js", bedsCard("  .addRow(f('Ward')).addMetric(f('Beds'))") +
                          "createComplexReportPro('Ward report').setTemplateVersion('2');\n"},
        {"page.js", kWardPage}},
       1,
       {"  ✗ card_a.js: [complexReportPro:Ward report] setTemplateVersion() argument version must be a whole number "
        "(0 or more), got string '2'; the call is ignored: write setTemplateVersion(2) (line 5)."},
       {"decode registered", "non-negative integer"}},
      {"a selector's position past the cards it can filter: the count and the positions it has",
       {{"card_a.js", bedsCard("  .addRow(f('Ward')).addMetric(f('Beds'))")},
        {"selector_a.js", "registerSelector(createSelector('Ward').setId('w0aaaaaaaaaaaaaaaaaaaas1')\n"
                          "  .bindDataset('ds_ward').bindField(f('Ward')).linkTo(15).linkTo(-1).build());\n"},
        {"page.js", "registerPage(createPage('Wards').setId('w0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addFilterSelector('w0aaaaaaaaaaaaaaaaaaaas1').addFullWidthCard(0).build());\n"}},
       1,
       {"Error: selector_a.js: convert selector 0 (Ward): build selector settings: selector Ward linkTo(15) names no "
        "card it can filter: a selector counts only the chart cards and metric charts, with the charts a custom "
        "chart, complex report or DuPont chart holds in its place, from 0 in the order they are registered, and "
        "there is 1 (position 0)"},
       {}},
      {"a selector's linkTo on an attached card: named by its ID, pointed to addLink",
       {{"card_a.js", "registerCard(attachCard('w0aaaaaaaaaaaaaaaaaaaas2', 'sel.json').linkTo(6).build());\n"}},
       1,
       {"  ✗ card_a.js: [attachCard:w0aaaaaaaaaaaaaaaaaaaas2] linkTo(6) needs {fields: [{source, target}]} to link "
        "this card to another; if it is a selector, write addLink(6) to make it filter that card (removeLink() and "
        "clearLinks() take links away)."},
       {"unnamed", "exactly one mapping"}},
      {"a canvas move of a selector the filter panel no longer holds: the call as the script wrote it",
       {{"card_a.js", bedsCard("  .addRow(f('Ward')).addMetric(f('Beds'))")},
        {"selector_a.js", "registerSelector(createSelector('Ward').setId('w0aaaaaaaaaaaaaaaaaaaas1')\n"
                          "  .bindDataset('ds_ward').bindField(f('Ward')).linkTo(0).build());\n"},
        {"page.js", "registerPage(createPage('Wards').setId('w0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addFilterSelector('w0aaaaaaaaaaaaaaaaaaaas1').setFilterLayout([])\n"
                    "  .moveFilterSelectorToCanvas('w0aaaaaaaaaaaaaaaaaaaas1', 0, 0, 6, 2)\n"
                    "  .addFullWidthCard(0).build());\n"}},
       1,
       {"Error: page.js: page Wards moveFilterSelectorToCanvas('w0aaaaaaaaaaaaaaaaaaaas1', 0, 0, 6, 2): selector "
        "\"w0aaaaaaaaaaaaaaaaaaaas1\" is not in the filter panel (no filterLayout item)"},
       {"removeFilterLayoutItem"}},
      {"a misspelt field name is told once",
       {{"card_a.js", bedsCard("  .addRow(f('Ward')).addMetric(f('Nurses On Shfit'))")}, {"page.js", kWardPage}},
       1,
       {"  ✗ card_a.js: Field 'Nurses On Shfit' not found in dataset 'ds_ward' — did you mean 'Nurses On Shift'? "
        "(line 3)",
        "Error: validation failed with 1 error(s)"},
       {"in zone"}},
      {"a card link's unknown target field gets a did-you-mean",
       {{"card_a.js", bedsCard("  .addRow(f('Ward')).addMetric(f('Beds'))\n"
                               "  .linkTo(1, {fields: [{source: 'Ward', target: 'Wards'}]})") +
                          "registerCard(createCard(ChartType.BASIC_LINE, 'Nurses').setId('w0aaaaaaaaaaaaaaaaaaaaa2')\n"
                          "  .bindDataset('ds_ward').addRow(f('Ward')).addMetric(f('Nurses On Shift')).build());\n"},
        {"page.js", "registerPage(createPage('Wards').setId('w0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addHalfWidthCards(0, 1).build());\n"}},
       1,
       {"Error: card_a.js: [card:Beds] linkTo(1) target field \"Wards\" not found in target dataset \"ds_ward\" — did "
        "you mean \"Ward\"?"},
       {}},
      {"a design rule's alignment that is not one of its words: one warning, at the path written",
       {{"card_a.js", bedsCard("  .addRow(f('Ward')).addMetric(f('Beds'))")}, {"page.js", kWardPage},
        {"design-rule.json", R"({"schemaVer": 1, "cardDefaults": {"title": {"style": {"textAlign": "centre"}}}})"}},
       0,
       {"⚠ design rule: cardDefaults.title.style.textAlign \"centre\" ignored; it takes one of \"left\", \"center\", "
        "\"right\""},
       {"kpiCardSetting", "singleValueCardSetting", "cardTitle.style"}},
  };
  expectMessages(cases);
}

// A city bus operator's schema: a route, a day and the riders, the first
// dataset bound as DS1 as `init --alias DS1` writes it.
const char* const kBusSchema =
    "defineDataset('ds_bus', [\n"
    "  {fdId: 'bs_route', name: '线路', fdType: 'STRING'},\n"
    "  {fdId: 'bs_day', name: '日期', fdType: 'DATE'},\n"
    "  {fdId: 'bs_riders', name: '客流量', fdType: 'INT'}\n"
    "], {displayType: 'MYSQL', alias: 'DS1'});\n";

// A line card of riders by day over DS1, with the given ID.
std::string ridersCard(const std::string& id) {
  return "registerCard(createCard(ChartType.BASIC_LINE, '客流')\n"
         "  .setId('" + id + "').bindDataset(DS1)\n"
         "  .addRow(f('日期')).addMetric(f('客流量')).build());\n";
}

// The messages of a newcomer's fifth road, on a bus operator's dashboard:
// each keeps what it said and adds what to change. (The fourth, a template
// field, is told in complex_report_e2e_test.cpp.)
TEST_F(NewcomerMessagesE2E, FifthRoadMessagesSayWhatToChange) {
  // This schema declares the alias DS1, which the first two rows need to get past bindDataset(DS1)
  // and reach the mistake they are about. Further down the test takes the schema and then the
  // alias away, to look at DS1 itself.
  schema_ = kBusSchema;
  // Two cards side by side, positions 0 and 1, for the row with the swapped arguments: its
  // card_a.js registers one card and its card_b.js the other. The row about addRow() writes its
  // own page.
  const std::string page = "registerPage(createPage('公交').setId('b0aaaaaaaaaaaaaaaaaaaap1')\n"
                           "  .addHalfWidthCards(0, 1).build());\n";
  // Both messages follow from where the arguments land. With name and type swapped, the type
  // BASIC_BAR is taken as the name, so the message starts with [BASIC_BAR] and shows 'Riders by
  // route' as the chart type. With the list brackets left out of addRow(), the second object
  // arrives as the height, so the complaint is about a height that is an object, and the hint then
  // writes both items back into one list.
  expectMessages({
      {"a name and a chart type the other way round",
       {{"card_a.js", ridersCard("b0aaaaaaaaaaaaaaaaaaaaa1")},
        {"card_b.js", "registerCard(createCard('Riders by route', ChartType.BASIC_BAR).setId('b0aaaaaaaaaaaaaaaaaaaaa2')\n"
                      "  .bindDataset(DS1).addRow(f('线路')).addMetric(f('客流量')).build());\n"},
        {"page.js", page}},
       1,
       {"  ✗ card_b.js: [BASIC_BAR] Invalid ChartType 'Riders by route'. Use ChartType.XXX enum values. The "
        "arguments look swapped: createCard(ChartType.BASIC_BAR, 'Riders by route').",
        "Error: validation failed with 1 error(s)"},
       {"No ZONE_SPECS"}},
      {"a row's cards without their list",
       {{"card_a.js", ridersCard("b0aaaaaaaaaaaaaaaaaaaaa1") + ridersCard("b0aaaaaaaaaaaaaaaaaaaaa2")},
        {"page.js", "registerPage(createPage('公交').setId('b0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addRow({card: 0, w: 6}, {card: 1, w: 6})\n"
                    "  .addFullWidthCard(1).build());\n"}},
       1,
       {"  ✗ page.js: [page:公交] addRow() argument height must be a whole number of grid units (or absent for the "
        "default), got object; nothing was placed (line 2). addRow() takes the row's items as one list first: "
        "addRow([{card: 0, w: 6}, {card: 1, w: 6}]).",
        "Error: validation failed with 1 error(s)"},
       {}},
  });

  // Without schema.js, a dataset name its scripts expect from it is told
  // with the command that writes it; a name that is no such one, or a
  // project whose schema.js lacks the alias, gets the engine's error alone.
  const std::string noSchema =
      "Error: run scripts: execute script card_a.js: ReferenceError: identifier 'DS1' undefined (line 2); the "
      "project has no schema.js, which would define DS1: `tarnvue init <dataset ID> --alias DS1 -d <project>` "
      "writes it";
  // The same scripts serve the run without schema.js and the run whose schema.js lacks the alias.
  // As nothing but the schema differs, the hint about `tarnvue init` can only come from the
  // missing file.
  const std::map<std::string, std::string> files = {{"card_a.js", ridersCard("b0aaaaaaaaaaaaaaaaaaaaa1")},
                                                    {"page.js", kWardPage}};
  // An empty text makes preview() skip schema.js, and expectMessages() clears the folder first, so
  // the file from the rows above is gone as well. Both are needed for a project that really has no
  // schema.
  schema_.clear();
  expectMessages({
      {"no schema.js", files, 1, {noSchema}, {}},
      {"no schema.js and a name schema.js would not define",
       {{"card_a.js", "registerCard(createCard(ChartType.PIE, '客流').setId('b0aaaaaaaaaaaaaaaaaaaaa1')\n"
                      "  .bindDataset(BUS).build());\n"}},
       1,
       {"Error: run scripts: execute script card_a.js: ReferenceError: identifier 'BUS' undefined (line 2)"},
       {"schema.js"}},
  });
  // The file exists again but binds no DS1, so the scripts fail with the same ReferenceError. The
  // hint would now be untrue, since it says that the project has no schema.js; the row below
  // therefore expects the engine's message alone.
  schema_ = "defineDataset('ds_bus', [{fdId: 'bs_route', name: '线路', fdType: 'STRING'}], {displayType: 'MYSQL'});\n";
  expectMessages({
      {"a schema.js without the alias",
       files,
       1,
       {"Error: run scripts: execute script card_a.js: ReferenceError: identifier 'DS1' undefined (line 2)"},
       {"no schema.js"}},
  });
}

// A dataset of electricity meters: site, meter, reading day and energy.
const char* const kMeterSchema =
    "defineDataset('ds_meter', [\n"
    "  {fdId: 'm_site', name: '站点', fdType: 'STRING'},\n"
    "  {fdId: 'm_meter', name: '表计', fdType: 'STRING'},\n"
    "  {fdId: 'm_day', name: '抄表日期', fdType: 'DATE'},\n"
    "  {fdId: 'm_kwh', name: '用电量', fdType: 'DOUBLE'}\n"
    "], {displayType: 'MYSQL'});\n";

// A pivot table of energy by month and site; `metric` is its metric call.
std::string energyCard(const std::string& metric) {
  // `metric` is passed without its leading dot and may span several lines. The row holds the
  // reading day by month, which the card stores as 'm_day_month' and not 'm_day'; the
  // running-total row relies on that difference, so changing the granularity here changes the
  // message it expects.
  return "registerCard(createCard(ChartType.PIVOT_TABLE, '用电')\n"
         "  .setId('e0aaaaaaaaaaaaaaaaaaaaa1').bindDataset('ds_meter')\n"
         "  .addRow(f('抄表日期', {granularity: Granularity.MONTH})).addColumn(f('站点'))\n"
         "  ." + metric + "\n  .build());\n";
}

// A selector over the meters named `name`; `calls` are its binding calls.
std::string meterSelector(const std::string& name, const std::string& calls) {
  // `calls` starts with a dot and goes between bindDataset() and linkTo(0), which points at the
  // energy card, the first one registered. Without a setSelectorType() among the calls the
  // selector is a DS_ELEMENTS one, as the first row's warning says. The name is pasted between
  // single quotes and must not contain one.
  return "registerSelector(createSelector('" + name + "').setId('e0aaaaaaaaaaaaaaaaaaaas1')\n"
         "  .bindDataset('ds_meter')" + calls + ".linkTo(0).build());\n";
}

// Places the card and leaves the selectors out. The selector messages are expected nonetheless, so
// they do not depend on the selector being placed on a page.
const char* const kEnergyPage =
    "registerPage(createPage('能耗').setId('e0aaaaaaaaaaaaaaaaaaaap1').addFullWidthCard(0).build());\n";

// The messages of a newcomer's sixth road, on an energy-meter dashboard:
// each keeps what it said and adds what to write.
TEST_F(NewcomerMessagesE2E, SixthRoadMessagesSayWhatToWrite) {
  // Needed by the cards and the selectors alike: both bind 'ds_meter' and look up their fields in
  // it by name.
  schema_ = kMeterSchema;
  // A card with nothing to complain about, for the rows in which the selector or the page is at
  // fault, so that what these rows expect comes from the other script.
  const std::string card = energyCard("addMetric(f('用电量'))");
  // The common start of the calculation errors; a row adds the reason directly behind the colon
  // and blank. It names the field that carries the calculation, while the reason may be about
  // another one, such as the date field 'm_day'.
  const std::string prefix = "  ✗ card_a.js: [用电] Field '用电量' in zone 'metric': ";
  // The hints are computed from what the row wrote. On the table by month, the zones hold
  // 'm_day_month' and a plain f('抄表日期') names 'm_day', so the advice adds the MONTH granularity;
  // on the table by day it is the other way round and the advice drops it. A default of
  // '2026-03-31' on a monthly calendar becomes '2026-03'. For '2027-01' the week offered is
  // '2026-W53', because 1 January 2027 is a Friday and ISO week 1 of 2027 starts on the 4th;
  // quarter and year give '2027-Q1' and '2027'.
  expectMessages({
      {"tree fields on a selector left a drop-down",
       {{"card_a.js", card}, {"selector_a.js", meterSelector("站点/表计", ".bindTreeFields(f('站点'), f('表计'))")},
        {"page.js", kEnergyPage}},
       0,
       {"  ⚠ selector_a.js: [selector:站点/表计] bindTreeFields() makes a TREE selector only with "
        ".setSelectorType(SelectorType.TREE); this one is DS_ELEMENTS and filters on the last bound field alone."},
       {}},
      {"combination fields on a calendar",
       {{"card_a.js", card},
        {"selector_a.js", meterSelector("组合", ".setSelectorType(SelectorType.CALENDAR)\n"
                                                "  .bindCombinationFields(f('抄表日期'), f('站点'))")},
        {"page.js", kEnergyPage}},
       0,
       {"  ⚠ selector_a.js: [selector:组合] bindCombinationFields() makes a COMBINATION selector only with "
        ".setSelectorType(SelectorType.COMBINATION); this one is CALENDAR and filters on the first bound field "
        "alone."},
       {}},
      {"a tree setting without the type: one error that says it, no warning besides",
       {{"card_a.js", card},
        {"selector_a.js", meterSelector("树", ".bindTreeFields(f('站点'), f('表计'))\n"
                                              "  .setTreeSetting({selection: {multiple: true}})")},
        {"page.js", kEnergyPage}},
       1,
       {"  ✗ selector_a.js: [selector:树] setTreeSetting() is only valid for TREE selectors. This one is bound with "
        "bindTreeFields(): add .setSelectorType(SelectorType.TREE).",
        "Error: validation failed with 1 error(s)"},
       {"makes a TREE selector"}},
      {"a combination setting without the type",
       {{"card_a.js", card},
        {"selector_a.js", meterSelector("组合", ".bindCombinationFields(f('站点'), f('表计'))\n"
                                                "  .setCombinationSetting({display: {showColumnName: false}})")},
        {"page.js", kEnergyPage}},
       1,
       {"  ✗ selector_a.js: [selector:组合] setCombinationSetting() is only valid for COMBINATION selectors. This "
        "one is bound with bindCombinationFields(): add .setSelectorType(SelectorType.COMBINATION)."},
       {"makes a COMBINATION selector"}},
      {"a tree setting on a selector bound by one field: the message as it was",
       {{"card_a.js", card},
        {"selector_a.js", meterSelector("表计", ".bindField(f('表计')).setTreeSetting({path: {withPath: true}})")},
        {"page.js", kEnergyPage}},
       1,
       {"  ✗ selector_a.js: [selector:表计] setTreeSetting() is only valid for TREE selectors."},
       {}},
      {"a top-N option given as the calculation",
       {{"card_a.js", energyCard("addMetric(f('用电量', {advancedCalc: rank.topN(3)}))")}, {"page.js", kEnergyPage}},
       1,
       {prefix + "Unsupported advCalc type ''. rank.topN(3) is not a calculation but the topN option of a rank: "
                 "write advancedCalc: rank.byColumn({topN: rank.topN(3)}), or the same option in rank.byRow(opts), "
                 "rank.byField(field, opts) or rank.byDimensionItem(field, opts)."},
       {}},
      {"all ranks given as the calculation",
       {{"card_a.js", energyCard("addMetric(f('用电量', {advCalc: rank.all()}))")}, {"page.js", kEnergyPage}},
       1,
       {prefix + "Unsupported advCalc type ''. rank.all() is not a calculation but the topN option of a rank: "
                 "write advancedCalc: rank.byColumn({topN: rank.all()}), or the same option in rank.byRow(opts), "
                 "rank.byField(field, opts) or rank.byDimensionItem(field, opts)."},
       {}},
      {"a running total by the reading day on a table by month",
       {{"card_a.js", energyCard("addMetric(f('用电量', {advancedCalc: runningTotal.byDateField(f('抄表日期'),\n"
                                 "    RunningTotalGranularity.YEAR)}))")},
        {"page.js", kEnergyPage}},
       1,
       {prefix + "RUNNING_TOTAL fdId 'm_day' is not found in row/column zones. The row/column zones hold that date "
                 "field by MONTH ('m_day_month') and the calculation names it by DAY: the granularities differ. Give "
                 "runningTotal.byDateField() the field as the zones hold it, f('抄表日期', {granularity: "
                 "Granularity.MONTH})."},
       {}},
      {"a running total by month on a table by day",
       {{"card_a.js", "registerCard(createCard(ChartType.PIVOT_TABLE, '用电').setId('e0aaaaaaaaaaaaaaaaaaaaa1')\n"
                      "  .bindDataset('ds_meter').addRow(f('抄表日期')).addColumn(f('站点'))\n"
                      "  .addMetric(f('用电量', {advancedCalc: runningTotal.byDateField(\n"
                      "    f('抄表日期', {granularity: Granularity.MONTH}), RunningTotalGranularity.YEAR)}))\n"
                      "  .build());\n"},
        {"page.js", kEnergyPage}},
       1,
       {prefix + "RUNNING_TOTAL fdId 'm_day_month' is not found in row/column zones. The row/column zones hold that "
                 "date field by DAY ('m_day') and the calculation names it by MONTH: the granularities differ. Give "
                 "runningTotal.byDateField() the field as the zones hold it, f('抄表日期')."},
       {}},
      {"a running total by a field the table does not hold: the message as it was",
       {{"card_a.js", energyCard("addMetric(f('用电量', {advancedCalc: runningTotal.byField(f('表计'))}))")},
        {"page.js", kEnergyPage}},
       1,
       {prefix + "RUNNING_TOTAL fdId 'm_meter' is not found in row/column zones."},
       {}},
      {"a calendar by month with a default day",
       {{"card_a.js", card},
        {"selector_a.js", meterSelector("月份", ".setSelectorType(SelectorType.CALENDAR).bindField(f('抄表日期'))\n"
                                                "  .setGranularity(Granularity.MONTH).setFilterType(FilterType.EQ)\n"
                                                "  .setDefaultValue('2026-03-31')")},
        {"page.js", kEnergyPage}},
       1,
       {"  ✗ selector_a.js: [selector:月份] CALENDAR default value granularity DAY must be included in "
        "setGranularityOptions(). The default is written as a day ('2026-03-31') and the selector counts months: "
        "write it as a month, e.g. '2026-03'."},
       {}},
      {"a calendar by week, quarter or year with a default month",
       {{"card_a.js", card},
        {"selector_a.js", meterSelector("周期", ".setSelectorType(SelectorType.CALENDAR).bindField(f('抄表日期'))\n"
                                                "  .setGranularityOptions([Granularity.WEEK, Granularity.QUARTER,\n"
                                                "    Granularity.YEAR]).setDefaultDateRange('2027-01', '2027-02')")},
        {"page.js", kEnergyPage}},
       1,
       {"  ✗ selector_a.js: [selector:周期] CALENDAR default value granularity MONTH must be included in "
        "setGranularityOptions(). The default is written as a month ('2027-01') and the selector counts weeks, "
        "quarters or years: write it as an ISO week, e.g. '2026-W53', as a quarter, e.g. '2027-Q1' or as a year, "
        "e.g. '2027'."},
       {}},
      {"time macro options under another key",
       {{"card_a.js", card},
        {"selector_a.js", meterSelector("时段", ".setTimeMacroOptions([{name: '本月', macros: ['MONTH_TO_DAY']},\n"
                                                "  {name: '昨天', exp: 'YESTERDAY'}])")},
        {"page.js", kEnergyPage}},
       0,
       {"  ⚠ selector_a.js: [selector:时段] setTimeMacroOptions() options[0] key 'macros' is not one it knows; it is "
        "ignored. An option is {name, expr}, its macro expressions in expr: {name: '本月', expr: ['MONTH_TO_DAY']}.",
        "  ⚠ selector_a.js: [selector:时段] setTimeMacroOptions() options[1] key 'exp' is not one it knows; it is "
        "ignored (did you mean 'expr'?). An option is {name, expr}, its macro expressions in expr: {name: '昨天', "
        "expr: ['YESTERDAY']}."},
       {}},
      {"a page width out of range",
       {{"card_a.js", card},
        {"page.js", "registerPage(createPage('能耗').setId('e0aaaaaaaaaaaaaaaaaaaap1').setWidthAdaptive(true, 5000)\n"
                    "  .addFullWidthCard(0).build());\n"}},
       0,
       {"  ⚠ page.js: [page:能耗] setWidthAdaptive() invalid width; using 1280. A width is a number of pixels from "
        "800 to 4096; 5000 was given."},
       {}},
      {"a row given a card ID instead of its items",
       {{"card_a.js", card},
        {"page.js", "registerPage(createPage('能耗').setId('e0aaaaaaaaaaaaaaaaaaaap1')\n"
                    "  .addRow('e0aaaaaaaaaaaaaaaaaaaaa1').build());\n"}},
       1,
       {"  ✗ page.js: [page:能耗] addRow() expects the row's items as an array of {card, w}."},
       {"specs"}},
  });
}

// The warned bindings and options change nothing but the messages: a
// selector bound to tree fields without the type is the drop-down its last
// field makes, and a time-macro option's unknown key is sent as before.
TEST_F(NewcomerMessagesE2E, SixthRoadWarningsLeaveThePayloadAsItWas) {
  // The pairs below share this schema, the card, the page, and the selector's name and ID, so the
  // binding or option calls are the only difference between two payloads.
  schema_ = kMeterSchema;
  const std::string card = energyCard("addMetric(f('用电量'))");
  // First the selector that warns, then the one that does not. The last tree field is 表计, so the
  // first pair compares it with a plain bindField(f('表计')). The second pair keeps a valid `expr`
  // on both sides and adds `macros` on one: equal payloads then mean that the extra key leaves no
  // trace in them.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {meterSelector("表计", ".bindTreeFields(f('站点'), f('表计'))"), meterSelector("表计", ".bindField(f('表计'))")},
      {meterSelector("时段", ".setTimeMacroOptions([{name: '本月', expr: ['MONTH_TO_DAY'], macros: ['TODAY']}])"),
       meterSelector("时段", ".setTimeMacroOptions([{name: '本月', expr: ['MONTH_TO_DAY']}])")},
  };
  for (const auto& [warned, plain] : pairs) {
    SCOPED_TRACE(plain);
    std::string payloads[2];
    // Round 0 builds the warned selector and round 1 the plain one; the index also tells the
    // warning check below what to expect.
    for (int i = 0; i < 2; ++i) {
      // Removes the `.preview.json` of the previous round too. If it stayed and the second run
      // wrote none, the comparison would set the first payload against itself and pass.
      stdfs::remove_all(proj_);
      RunOutput r = preview({{"card_a.js", card}, {"selector_a.js", i == 0 ? warned : plain},
                             {"page.js", kEnergyPage}});
      // Stops the test here, because the payloads of a run that failed say nothing about the
      // selectors.
      ASSERT_EQ(r.exitCode, 0) << r.err;
      // One comparison for two demands: the left side is true when no ⚠ was printed, and it has to
      // equal i == 1. So the warned selector must warn, and the plain one must not. Without the
      // first half the pair could pass merely because a warning had vanished.
      EXPECT_EQ(r.err.find("⚠") == std::string::npos, i == 1) << r.err;
      payloads[i] = FakeServer::readFile(proj_ + "/.preview.json");
    }
    // Compares the whole text of the files and not parsed values, so a change in key order or
    // spacing would fail as well.
    EXPECT_EQ(payloads[0], payloads[1]);
  }
}

// The defaults the warnings name are what the payload holds: the mistyped
// constants change nothing but the messages.
TEST_F(NewcomerMessagesE2E, WarnedDefaultsAreWhatThePayloadHolds) {
  // Combines three undefined constants in one card, each replaced in its own way: no granularity
  // for the date, SUM because 件数 is an INT field, and IN because 城市 has no filter type of its own.
  // The filter is on the text field here, unlike in the first table, which filters on the weight.
  RunOutput r = preview({{"card_a.js", columnCard(".addRow(f('发货日期', {granularity: Granularity.MONTHS}))\n"
                                                  "  .addMetric(f('件数', {aggrType: AggrType.AVERAGE}))\n"
                                                  "  .addFilter(f('城市'), FilterType.GREATER_THEN, ['上海'])")},
                         {"page.js", kPage}});
  // An exit code of 0 is part of what is tested: undefined constants of this kind warn and do not
  // stop the build. The payload checks after it need a run that succeeded.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Kept as raw text for the searches below. The card's meta is JSON stored as a string inside the
  // JSON payload, so its quotes appear in the file as \" and the raw string literals spell out
  // those backslashes.
  const std::string payloads = FakeServer::readFile(proj_ + "/.preview.json");
  // Parsed only to prove that the file as a whole is valid JSON; the searches that follow work on
  // the text and would also succeed on a damaged file.
  Result<json::Value> doc = json::parse(payloads);
  ASSERT_TRUE(doc.ok()) << doc.error().message();
  // The meta text of the one card holds the zones as the defaults made them.
  EXPECT_NE(payloads.find(R"(\"fdId\":\"sh_date\")"), std::string::npos) << payloads;
  // A granularity shows as a suffix on the field ID, as in 'm_day_month' for a day held by month.
  // Finding no "sh_date_" at all therefore means that the date stayed by day, as the warning about
  // Granularity.MONTHS says.
  EXPECT_EQ(payloads.find("sh_date_"), std::string::npos) << payloads;
  // The fallback depends on the field: SUM for a number, CNT otherwise. 件数 is declared INT in the
  // schema, so AggrType.AVERAGE has to end up as SUM here.
  EXPECT_NE(payloads.find(R"(\"aggrType\":\"SUM\")"), std::string::npos) << payloads;
  EXPECT_NE(payloads.find(R"(\"filterType\":\"IN\")"), std::string::npos) << payloads;
}

// The example project's dataset, whose 销售额 has the alias amount: a card
// holds that field as amount.
std::string exampleSchema() {
  // Read from the source tree at run time, so the seventh test depends on that example: it counts
  // on the alias DS1, the fields 区域, 订单日期 and 销售额, the field ID fd_amount and the alias amount.
  // Renaming one of them in the example changes what the test expects.
  return FakeServer::readFile(std::string(TARNVUE_SOURCE_DIR) + "/examples/sales-dashboard/schema.js");
}

// A pivot table of the example's sales by region; `calls` follow its zones.
std::string salesPivot(const std::string& id, const std::string& calls) {
  return "registerCard(createCard(ChartType.PIVOT_TABLE, '明细').setId('" + id + "').bindDataset(DS1)\n"
         "  .addRow(f('区域')).addMetric(f('销售额'))" + calls + "\n  .build());\n";
}

// Serves the build of the base card as well as the cases, since a registered card and an attached
// one both take position 0 when they are the first in the project.
const char* const kSalesPage =
    "registerPage(createPage('看板').setId('e0aaaaaaaaaaaaaaaaaaaap1').addFullWidthCard(0).build());\n";

// A field picked by a text is picked by the name the card holds: the
// dataset's name of an aliased field is told with what to write, on a new
// card's mini chart and on each edit of a checked-out card; a selector that
// names no held field otherwise is shown as the script wrote it. The option
// metaType of calcField is warned of naming fdType, and a bare number as a
// rank's topN is told with what to write, in one message.
TEST_F(NewcomerMessagesE2E, SeventhRoadMessagesSayWhatToWrite) {
  // Set first because the schema is used twice: written by hand for building the base card, and
  // then by preview() for each row.
  schema_ = exampleSchema();
  // The checked-out card: the pivot table as a build of the example data
  // makes it.
  const std::string baseID = "e0aaaaaaaaaaaaaaaaaaaab1";
  // The base card is built with another program and not through preview(), so the folder and the
  // three files have to be made here.
  stdfs::create_directories(proj_);
  std::ofstream(proj_ + "/schema.js") << schema_;
  std::ofstream(proj_ + "/card_a.js") << salesPivot(baseID, "");
  std::ofstream(proj_ + "/page.js") << kSalesPage;
  // Prints the payloads as JSON on standard output. Taking the base from a real build keeps the
  // snapshot in the form the program itself produces, with 销售额 held under its alias amount, which
  // is what the edits below run into.
  RunOutput built = runProgram(RUN_PROJECT_BIN, {"--payloads", proj_}, fixedRunEnv());
  ASSERT_EQ(built.exitCode, 0) << built.err;
  Result<json::Value> payloads = json::parse(built.out);
  ASSERT_TRUE(payloads.ok()) << payloads.error().message();
  // The project registers a single card, so its payload is the first in the list. The text is kept
  // in memory because expectMessages() removes the project folder before each row, and the
  // snapshot is then written anew from this copy.
  const std::string base = json::writeCompact(payloads->get("cards")->asArray()[0]);
  // Builds the files of a project that edits the checked-out card: the snapshot, a script that
  // attaches it and applies `calls`, and the page. The snapshot's key and the path given to
  // attachCard() are the same relative path and have to stay so. `calls` starts with a dot, as it
  // goes between attachCard() and build().
  auto attached = [&](const std::string& calls) {
    return std::map<std::string, std::string>{
        {".tarnvue/base/" + baseID + ".json", base},
        {"card_a.js", "registerCard(attachCard('" + baseID + "', '.tarnvue/base/" + baseID + ".json')" + calls +
                          ".build());\n"},
        {"page.js", kSalesPage}};
  };
  // The common start of the errors of an edit. It gives the card's position among the attached
  // cards, 0, and its ID; a row adds which edit failed and the selector.
  const std::string edit = "Error: card_a.js: convert attached card 0 (" + baseID + "): attached card " + baseID;
  // Follows the quoted selector directly, hence the leading blank. For removeMetric('销售额') the
  // pieces join to: remove metric field: selector '销售额' matched no field: the card holds 销售额 as
  // "amount"; write 'amount'.
  const std::string held = " matched no field: the card holds 销售额 as \"amount\"; write 'amount'";
  const std::string warnedMetaType =
      "  ⚠ card_a.js: calcField('月份') option metaType is ignored: a field is a dimension or a metric by its fdType "
      "(a number type, DOUBLE when none is given, makes a metric); give fdType instead: calcField('月份', "
      "\"DATE_FORMAT([订单日期], 'yyyy-MM')\", {calculationType: 'normal', fdType: FieldType.STRING}) makes a "
      "dimension of each row (line 2).";
  // Ends in the middle of a word on purpose: the row continues it with "topType must be", which
  // makes "RANK topN.topType". The field is called 'amount' here and not 销售额, since the message
  // uses the name the card holds.
  const std::string rankPrefix = "  ✗ card_a.js: [明细] Field 'amount' in zone 'metric': RANK topN.";
  // Each refusal has a counterpart that works. The text '销售额' fails on the mini chart and on three
  // edits, while 'amount', 'fd_amount' and f('销售额') all pick the field: the field object is
  // matched where the bare text is not. moveRow('订单日期', 0) gets no hint, because the card's only
  // row is 区域 and there is no held name to offer; "holds" is ruled out to check that. The object
  // selector has to come back as the script wrote it, in braces.
  expectMessages({
      {"a new card's mini chart on the dataset's name",
       {{"card_a.js", salesPivot("e0aaaaaaaaaaaaaaaaaaaaa1", "\n  .setMiniChart('销售额', {chartType: "
                                                             "MiniChartType.LINE, dimension: f('订单日期')})")},
        {"page.js", kSalesPage}},
       1,
       {"Error: card_a.js: convert card 0 (明细): build card meta: setMiniChart() metric field: selector '销售额'" +
        held},
       {"map[string]any"}},
      {"the held name, the field ID and the field object pick it",
       {{"card_a.js", salesPivot("e0aaaaaaaaaaaaaaaaaaaaa1",
                                 "\n  .setMiniChart('amount', {chartType: MiniChartType.LINE, dimension: "
                                 "f('订单日期')})\n  .setMiniChartSetting('fd_amount', {showPoint: true})\n"
                                 "  .setMiniChartSetting(f('销售额'), {showArea: true})")},
        {"page.js", kSalesPage}},
       0,
       {},
       {"matched no field"}},
      {"a checked-out card's removal", attached(".removeMetric('销售额')"), 1,
       {edit + " remove metric field: selector '销售额'" + held}, {}},
      {"a checked-out card's update", attached(".updateMetric('销售额', {alias: '金额'})"), 1,
       {edit + " update metric field: selector '销售额'" + held}, {}},
      {"a checked-out card's move", attached(".moveMetric('销售额', 0)"), 1,
       {edit + " move metric field: selector '销售额'" + held}, {}},
      {"a name the card does not hold", attached(".moveRow('订单日期', 0)"), 1,
       {edit + " move row field: selector '订单日期' matched no field"}, {"holds"}},
      {"an object selector, as the script wrote it", attached(".updateMetric({name: '销售额', aggrType: 'SUM'}, "
                                                              "{alias: '金额'})"),
       1, {edit + " update metric field: selector {name: '销售额', aggrType: 'SUM'} matched no field"}, {}},
      {"the held name, the field ID and the field object edit it",
       attached(".updateMetric('amount', {alias: '金额'}).moveMetric('fd_amount', 0).removeRow(f('区域'))"), 0, {},
       {"matched no field"}},
      {"calcField's metaType",
       {{"card_a.js", "registerCard(createCard(ChartType.PIVOT_TABLE, '明细').setId('e0aaaaaaaaaaaaaaaaaaaaa1')\n"
                      "  .bindDataset(DS1).addRow(calcField('月份', \"DATE_FORMAT([订单日期], 'yyyy-MM')\", "
                      "{calculationType: 'normal', metaType: 'DIMENSION'})).addMetric(f('销售额')).build());\n"},
        {"page.js", kSalesPage}},
       0,
       {warnedMetaType},
       {}},
      {"a rank's topN given as a number",
       {{"card_a.js", "registerCard(createCard(ChartType.PIVOT_TABLE, '明细').setId('e0aaaaaaaaaaaaaaaaaaaaa1')\n"
                      "  .bindDataset(DS1).addRow(f('区域'))\n"
                      "  .addMetric(f('销售额', {advancedCalc: rank.byRow({topN: 5})})).build());\n"},
        {"page.js", kSalesPage}},
       1,
       {rankPrefix + "topType must be ALL or CUSTOM_NUMBER. topN takes the value of rank.topN(count) or rank.all(), "
                     "not a number: write rank.byRow({topN: rank.topN(5)}).",
        "Error: validation failed with 1 error(s)"},
       {"calculationType MVP", "between 1 and 100"}},
  });
}

// Constructs of later editions of the language, each on the third line of a
// script, are named in the syntax error with what to write instead.
TEST_F(NewcomerMessagesE2E, LaterEditionConstructsAreNamedInTheSyntaxError) {
  // A construct and the words the error must use for it. `line` has to be a single line, because
  // the test counts on it being the third one of the script.
  struct Syntax {
    const char* line;
    // Only the beginning of the explanation: it is searched without a newline behind it, unlike
    // the entries of the other tables, so a message may go on after it, as the one on for...of
    // loops is free to do.
    const char* named;
  };
  // Two rows are about destructuring and expect different words: in a declaration it is "(var {a,
  // b} = value)", in a parameter list "of parameters". The default-parameter row likewise uses an
  // ordinary function, so that its `=` is what has to be recognized and not an arrow.
  const std::vector<Syntax> cases = {
      {"var pick = (r) => r.city;", "which has no arrow functions (=>): write function (x) { return ...; }"},
      {"let total = 0;", "which has no let declarations: declare variables with var"},
      {"class Board { }", "which has no classes (class): write a constructor function"},
      {"var title = `${city} 发货`;", "which has no template literals (`...`): join texts with +"},
      {"for (var c of ['a']) { }", "which has no for...of loops"},
      {"function share(part, whole = 100) { return part / whole; }",
       "which has no default parameters (function (a, b = 1)): give the default in the body"},
      {"var {city, total} = {city: '杭州', total: 3};", "which has no destructuring (var {a, b} = value)"},
      {"var label = function ({city}) { return city; };", "which has no destructuring of parameters"},
  };
  for (const Syntax& c : cases) {
    SCOPED_TRACE(c.line);
    // Calls preview() directly and not through expectMessages(), so the folder has to be cleared
    // here.
    stdfs::remove_all(proj_);
    RunOutput r = preview({{"card_a.js", std::string("var a = 1;\n// the next line\n") + c.line + "\nvar b = 2;\n"}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("execute script card_a.js: SyntaxError: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" (line 3); scripts are ECMAScript 5.1, " + std::string(c.named)), std::string::npos)
        << r.err;
  }
  // The same words in a quoted text or a comment are no such construct:
  // the engine's message stands alone.
  stdfs::remove_all(proj_);
  RunOutput quoted = preview({{"card_a.js", "var a = 'x => y, let b, `c`'; // class D\nvar e = ;\n"}});
  EXPECT_EQ(quoted.exitCode, 1);
  // Asserts that the script did fail with a syntax error, so that the missing "ECMAScript 5.1" in
  // the next check means something.
  EXPECT_NE(quoted.err.find("SyntaxError: "), std::string::npos) << quoted.err;
  EXPECT_EQ(quoted.err.find("ECMAScript 5.1"), std::string::npos) << quoted.err;
}

}  // namespace
}  // namespace tv::e2e
