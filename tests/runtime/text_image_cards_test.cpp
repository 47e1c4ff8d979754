// Tests of the text and image card builders as project scripts see them:
// the Markdown subset (blocks, inline styles, card embeds, malformed input)
// as one table run in one script, the text builder's own methods, the data
// report of createTextCardWithData, the image builder, and each builder's
// refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/project_fixture.h"
#include "runtime/runner.h"
#include "base/json/json.h"
#include "base/json/json_helpers.h"

namespace tv::runtime {
namespace {

using testing::TempProject;
using testing::fromScript;

// The one dataset of these tests. createTextCardWithData is called without a dataset ID, so its
// metrics fall back to ds1 as the default and look their field names up here: 'Cost' resolves to
// f3. Renaming a field or its ID breaks the expectations on the metric cards below.
const char* const kSchema =
    "defineDataset('ds1', [\n"
    "  {fdId: 'f1', name: 'Region', fdType: 'STRING'},\n"
    "  {fdId: 'f2', name: 'Sales', fdType: 'DOUBLE'},\n"
    "  {fdId: 'f3', name: 'Cost', fdType: 'DOUBLE'}\n"
    "], {displayType: 'MYSQL'});\n";

// Runs the script as card_x.js in a fresh project, so the expected messages can name that file
// through fromScript. The schema's path goes in first so that ds1 is defined before the card
// script asks for it; withSchema = false leaves the run with no dataset at all. The project object
// ends with this call, while the results live on in the returned shared pointer.
Result<std::shared_ptr<RunResults>> runScript(const std::string& script, bool withSchema = true) {
  TempProject p;
  std::vector<std::string> paths;
  if (withSchema) paths.push_back(p.write("schema.js", kSchema));
  paths.push_back(p.write("card_x.js", script));
  return RunScripts(paths);
}

// One block as `type/depth "text"`, then its ranges: style offset+length,
// and E<key> offset+length for an entity.
std::string blockText(const json::Value& block) {
  // The depth is dereferenced unchecked, so a block must carry one. The text is written quoted and
  // escaped: a line break inside a block shows as a backslash and an n, which is why the raw
  // string literals of the table spell it that way.
  std::string out = json::stringMember(block, "type") + "/" + json::write(*block.get("depth")) + " " +
                    json::quoteString(json::stringMember(block, "text"), false);
  // Ranges are printed in array order and not sorted, so an expected string also fixes the order
  // in which the parser emits them, such as BOLD before ITALIC for three asterisks.
  for (const json::Value& r : block.get("inlineStyleRanges")->asArray()) {
    out += " " + json::stringMember(r, "style") + " " + json::write(*r.get("offset")) + "+" +
           json::write(*r.get("length"));
  }
  // Entity ranges come after the styles whatever their offsets. The key printed after E is the key
  // of the entry in the body's entityMap, so the two expectations of a case can be matched by eye.
  for (const json::Value& r : block.get("entityRanges")->asArray()) {
    out += " E" + json::write(*r.get("key")) + " " + json::write(*r.get("offset")) + "+" +
           json::write(*r.get("length"));
  }
  return out;
}

// Joins the blocks with a bar between them. A body without blocks gives the empty string, which is
// what the case of nothing but blank lines expects; a separator line gives a block with empty text
// and still shows.
std::string blocksText(const json::Value& body) {
  std::string out;
  for (const json::Value& block : body.get("blocks")->asArray()) {
    if (!out.empty()) out += " | ";
    out += blockText(block);
  }
  return out;
}

// The reference points into card.Raw, so it is valid only as long as the run's results are held.
// The lookup is not checked: the card must have a body.
const json::Value& bodyOf(const TextCardResult& card) { return *card.Raw.find("body"); }

// ---- the Markdown subset ----------------------------------------------------------------------

struct MarkdownCase {
  // Printed when a row fails; it has no part in the check itself.
  const char* what;
  // The text as addMarkdown receives it, after the C++ escapes are resolved.
  const char* markdown;
  const char* blocks;    // blocksText of the parsed blocks
  const char* entities;  // the entity map, compact JSON
};

// Rows are found again by position: row i becomes the card named t<i>. The warning expected for
// the empty card names t25, the last row, so a row added before it shifts that number. List depth
// is the indent divided by the step, rounded down: with steps of two blanks, 3 gives 1 and 4 gives
// 2; with steps of three, 2 gives 0 and 6 gives 2. Offsets refer to the text after the markers are
// removed: in "x old id" the struck word starts at 2 and the code at 6. An emoji takes two units,
// so in "😀 好" the bold character is at 3.
const MarkdownCase kMarkdownCases[] = {
    {"headers of one to six", "# One\n###### Six", R"(header-1/0 "One" | header-6/0 "Six")", "{}"},
    {"seven hashes are a paragraph", "####### Seven", R"(unstyled/0 "####### Seven")", "{}"},
    {"a hash without blank is a paragraph", "#tag", R"(unstyled/0 "#tag")", "{}"},
    {"headers take no inline parsing", "## **Big** {{c00000000000000000000001:S}}",
     R"(header-2/0 "**Big** {{c00000000000000000000001:S}}")", "{}"},
    {"separators of three or more", "---\n*****  \n___", R"(unstyled/0 "" | unstyled/0 "" | unstyled/0 "")", "{}"},
    {"two dashes are text", "--", R"(unstyled/0 "--")", "{}"},
    {"white-space lines are skipped", "a\n   \n\t\nb", R"(unstyled/0 "a" | unstyled/0 "b")", "{}"},
    {"consecutive quote lines join", "> first\n>second\nafter",
     R"(blockquote/0 "first\nsecond" | unstyled/0 "after")", "{}"},
    {"quotes take no inline parsing", "> **q**", R"(blockquote/0 "**q**")", "{}"},
    {"a bullet with bold", "- **Revenue** grew", R"(unordered-list-item/0 "Revenue grew" BOLD 0+7)", "{}"},
    {"bullet depths by two blanks", "* a\n   + b\n    - c",
     R"(unordered-list-item/0 "a" | unordered-list-item/1 "b" | unordered-list-item/2 "c")", "{}"},
    {"numbered depths by three blanks", "1. a\n  2. b\n   3. c\n      10. d",
     R"(ordered-list-item/0 "a" | ordered-list-item/0 "b" | ordered-list-item/1 "c" | ordered-list-item/2 "d")", "{}"},
    {"a number without blank is a paragraph", "1.5 million", R"(unstyled/0 "1.5 million")", "{}"},
    {"triple asterisks are bold and italic", "***w***", R"(unstyled/0 "w" BOLD 0+1 ITALIC 0+1)", "{}"},
    {"bold then italic", "**a** *b*", R"(unstyled/0 "a b" BOLD 0+1 ITALIC 2+1)", "{}"},
    {"strike-through and code", "x ~~old~~ `id`", R"(unstyled/0 "x old id" STRIKETHROUGH 2+3 CODE 6+2)", "{}"},
    {"the earliest marker wins and is not parsed again", "`**x**` **`y`**",
     R"(unstyled/0 "**x** `y`" CODE 0+5 BOLD 6+3)", "{}"},
    {"unclosed markers stay as text", "**open and ~~x `", R"(unstyled/0 "**open and ~~x `")", "{}"},
    {"styled text is never empty: four asterisks are one italic asterisk", "**** and ``",
     R"(unstyled/0 "** and ``" ITALIC 0+1)", "{}"},
    {"an inner single asterisk closes the italic", "**open *and", R"(unstyled/0 "*open and" ITALIC 0+6)", "{}"},
    {"offsets count UTF-16 units", "😀 **好**", R"(unstyled/0 "😀 好" BOLD 3+1)", "{}"},
    {"an embed without text shows one blank", "{{c00000000000000000000001}} up",
     R"(unstyled/0 "  up" E0 0+1)", R"({"0":{"data":{"id":"c00000000000000000000001"},"mutability":"IMMUTABLE","type":"Macro"}})"},
    {"embeds with texts, styled text around them",
     "- **A**: {{c00000000000000000000001:Sales}} vs {{c00000000000000000000002:}}",
     R"(unordered-list-item/0 "A: Sales vs  " BOLD 0+1 E0 3+5 E1 12+1)",
     R"({"0":{"data":{"id":"c00000000000000000000001"},"mutability":"IMMUTABLE","type":"Macro"},)"
     R"("1":{"data":{"id":"c00000000000000000000002"},"mutability":"IMMUTABLE","type":"Macro"}})"},
    {"markers do not reach across an embed", "**{{c00000000000000000000001:S}}**",
     R"(unstyled/0 "**S**" E0 2+1)", R"({"0":{"data":{"id":"c00000000000000000000001"},"mutability":"IMMUTABLE","type":"Macro"}})"},
    {"braces around other keys stay as text", "{{short}} {{c0000000000000000000000001x}} {{c00000000000000000000001:a}b}}",
     R"(unstyled/0 "{{short}} {{c0000000000000000000000001x}} {{c00000000000000000000001:a}b}}")", "{}"},
    {"nothing but blank lines", "\n  \n", "", "{}"},
};

// One run serves the whole table, which spares a project and an engine for each row. The price is
// that a script error in one row fails the test before any row is compared.
TEST(MarkdownTest, SubsetTable) {
  std::string script = "var cases = [\n";
  // Quoting turns the Markdown into a string literal that the script can hold, with line breaks
  // and quotes escaped. The comma after the last element adds none in ECMAScript 5, so
  // cases.length equals the number of rows.
  for (const MarkdownCase& c : kMarkdownCases) script += "  " + json::quoteString(c.markdown, false) + ",\n";
  // Adding 1000 keeps the number at four digits, so the IDs are distinct and of equal length: row
  // 0 gets t1000 and row 25 gets t1025, each followed by the same zeros.
  script +=
      "];\n"
      "for (var i = 0; i < cases.length; i++) {\n"
      "  registerTextCard(createTextCard('t' + i).setId('t' + (1000 + i) + '0000000000000000000').addMarkdown(cases[i])\n"
      "    .build());\n"
      "}\n";
  auto r = runScript(script);
  ASSERT_TRUE(r.ok()) << r.error().message();
  const size_t n = std::size(kMarkdownCases);
  // Must stop the test on a mismatch, since the loop below indexes TextCards by row.
  ASSERT_EQ((*r)->TextCards.size(), n);
  for (size_t i = 0; i < n; ++i) {
    const json::Value& body = bodyOf(*(*r)->TextCards[i]);
    // A failed row does not end the loop, so one run reports every row that differs, each with its
    // description.
    EXPECT_EQ(blocksText(body), kMarkdownCases[i].blocks) << kMarkdownCases[i].what;
    EXPECT_EQ(json::write(*body.get("entityMap"), json::WriteOptions{0, false}), kMarkdownCases[i].entities)
        << kMarkdownCases[i].what;
  }
  // Only the empty card warns.
  EXPECT_EQ((*r)->ValidationWarnings, fromScript("card_x.js", {"[text:t25] No text blocks added."}));
  // Malformed Markdown is no error: unclosed markers and unknown braces stay in the text without a
  // message.
  EXPECT_TRUE((*r)->ValidationErrors.empty());
}

// ---- the text builder ----------------------------------------------------------------------------

TEST(TextCardBuilderTest, MethodsAndTheRegisteredRecord) {
  // The first card mixes the block methods to show how they share state. Level 7 falls back to 2,
  // which is also the level when none is given, while 3 is kept. addText takes its text literally,
  // so the asterisks stay. After the empty addText() the embed 'Sales' stands in a block apart
  // from the plain text, whereas the last embed joins the block the Markdown left, giving two
  // blanks with ranges at 0 and 1. The second card shows that embedCard also works with no block
  // before it.
  auto r = runScript(
      "registerTextCard(createTextCard('Notes').setId('t00000000000000000000001').setDescription('d')\n"
      "  .setRawSettings('showTitle', false).addHeader('H7', 7).addHeader('None').addHeader('H3', 3)\n"
      "  .addText('plain **kept**').addText().embedCard('c00000000000000000000009', 'Sales')\n"
      "  .addMarkdown('{{c00000000000000000000008}}').embedCard('c00000000000000000000007').build());\n"
      "registerTextCard(createTextCard('Solo').setId('t00000000000000000000002').embedCard('c00000000000000000000001')\n"
      "  .build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  ASSERT_EQ((*r)->TextCards.size(), 2u);
  EXPECT_TRUE((*r)->ValidationErrors.empty());
  EXPECT_TRUE((*r)->ValidationWarnings.empty());
  const TextCardResult& notes = *(*r)->TextCards[0];
  EXPECT_EQ(blocksText(bodyOf(notes)),
            R"(header-2/0 "H7" | header-2/0 "None" | header-3/0 "H3" | unstyled/0 "plain **kept**" | )"
            R"(unstyled/0 "Sales" E0 0+5 | unstyled/0 "  " E1 0+1 E2 1+1)");
  // The entity counter runs across embedCard and Markdown embeds.
  EXPECT_EQ(json::write(*bodyOf(notes).get("entityMap")),
            R"({"0":{"data":{"id":"c00000000000000000000009"},"mutability":"IMMUTABLE","type":"Macro"},)"
            R"("1":{"data":{"id":"c00000000000000000000008"},"mutability":"IMMUTABLE","type":"Macro"},)"
            R"("2":{"data":{"id":"c00000000000000000000007"},"mutability":"IMMUTABLE","type":"Macro"}})");
  // Keys in declared order, each block's keys in the order the server reads.
  EXPECT_EQ(json::write((*r)->TextCards[1]->toJSON()),
            R"({"type":"text","name":"Solo","cardId":"t00000000000000000000002","description":"",)"
            R"("body":{"blocks":[{"data":{},"depth":0,"entityRanges":[{"key":0,"length":1,"offset":0}],)"
            R"("inlineStyleRanges":[],"text":" ","type":"unstyled"}],)"
            R"("entityMap":{"0":{"data":{"id":"c00000000000000000000001"},"mutability":"IMMUTABLE","type":"Macro"}}},)"
            R"("settings":{}})");
  // The raw setting keeps its boolean type and is not turned into text.
  EXPECT_EQ(json::write(*notes.Raw.find("settings")), R"({"showTitle":false})");
  EXPECT_EQ(json::stringMember(notes.Raw, "description"), "d");
}

// A builder's complaint does not throw: build() returns a card, the run succeeds and the messages
// are collected in the results. A card with an empty name is called "unnamed" in its messages.
TEST(TextCardBuilderTest, Refusals) {
  auto r = runScript(
      "registerTextCard(createTextCard('').setId('t00000000000000000000001').addText('x').build());\n"
      "registerTextCard(createTextCard('n').build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->ValidationErrors,
            fromScript("card_x.js", {"[text:unnamed] Text card name is empty",
                                      "[text:n] Missing .setId() — all cards must have an explicit ID. Run `tarnvue "
                                      "genid` to generate one."}));
  // The first card has a text block, so its empty name is its one complaint; the second lacks both
  // an ID and blocks and appears in both lists.
  EXPECT_EQ((*r)->ValidationWarnings, fromScript("card_x.js", {"[text:n] No text blocks added."}));
  // Built with errors, the cards are registered all the same.
  EXPECT_EQ((*r)->TextCards.size(), 2u);
}

// ---- createTextCardWithData ------------------------------------------------------------------

TEST(TextCardWithDataTest, MetricCardsAndTheirEmbeds) {
  // Covers the ways a placeholder can resolve. {{Sales}} matches a field name, {{Total cost}} a
  // label, and {{Cost}} the field name of that same labelled metric, so a label does not hide the
  // field. Card IDs in braces are ordinary embeds and need no metric. {{Margin}} matches nothing:
  // it stays in the text and gives a warning, not an error.
  auto r = runScript(
      "createTextCardWithData({textCardId: 't00000000000000000000001', textCardDescription: 'weekly',\n"
      "  markdown: '# Report\\n- Sales: {{Sales}}\\n- Cost: {{Total cost}} and {{Cost}}\\n'\n"
      "    + '{{c00000000000000000000009}} {{c00000000000000000000009:kept}} {{Margin}}',\n"
      "  metrics: [{id: 'c00000000000000000000001', fieldName: 'Sales'},\n"
      "            {id: 'c00000000000000000000002', fieldName: 'Cost', label: 'Total cost', aggrType: 'AVG',\n"
      "             numberFormat: NumberFormat.number(1)}]});\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  const RunResults& res = **r;
  // The streamed element is evaluated only when the check fails, that is, when the list has a
  // first element. The same form is used in the image test below.
  EXPECT_TRUE(res.ValidationErrors.empty()) << res.ValidationErrors[0];
  EXPECT_EQ(res.ValidationWarnings,
            fromScript("card_x.js", {
                "[textCardWithData] placeholder '{{Margin}}' does not match any metric fieldName or label"}));
  // One card for each metric, in the order of the metrics array.
  ASSERT_EQ(res.Cards.size(), 2u);
  EXPECT_EQ(res.Cards[0]->ChartType, "SINGLE_VALUE");
  EXPECT_EQ(res.Cards[0]->Name, "Sales");
  EXPECT_EQ(res.Cards[0]->DsID, "ds1");
  // A label, where given, becomes the card's name in place of the field name.
  EXPECT_EQ(res.Cards[1]->Name, "Total cost");
  ASSERT_EQ(res.Cards[1]->Zones.size(), 1u);
  // The field ID comes from the schema, where 'Cost' is f3.
  const ZoneField& cost = res.Cards[1]->Zones.at("metric").at(0);
  EXPECT_EQ(cost.FdID, "f3");
  EXPECT_EQ(cost.AggrType, "AVG");
  // The script gives just the number of decimals; the other members are what NumberFormat.number
  // fills in.
  EXPECT_EQ(json::write(cost.NumberFormat),
            R"({"decimalPlaces":1,"formatType":"NUMBER","prefix":"","prefixUnit":null,"showPrefixUnit":false,)"
            R"("suffix":"","useThousandsSeparator":true})");
  // The first metric names no aggregation, so SUM is the default.
  EXPECT_EQ(res.Cards[0]->Zones.at("metric").at(0).AggrType, "SUM");
  // Metric cards take their places in the layout before the text card that embeds them.
  EXPECT_EQ(res.LayoutCardIDs, (std::vector<std::string>{"c00000000000000000000001", "c00000000000000000000002",
                                                         "t00000000000000000000001"}));

  ASSERT_EQ(res.TextCards.size(), 1u);
  const TextCardResult& text = *res.TextCards[0];
  // The config gives no name for the text card, so this is the default one.
  EXPECT_EQ(text.Name, "数据报告");
  EXPECT_EQ(json::stringMember(text.Raw, "description"), "weekly");
  // Each placeholder is replaced by its own text, and the ranges follow from that: "Cost: " is 6
  // long, "Total cost" 10 and " and " 5, so the second embed of that line starts at 21. In the
  // last block the embed without text shows a blank at 0, a real blank follows, and "kept" starts
  // at 2.
  EXPECT_EQ(blocksText(bodyOf(text)),
            R"(header-1/0 "Report" | unordered-list-item/0 "Sales: Sales" E0 7+5 | )"
            R"(unordered-list-item/0 "Cost: Total cost and Cost" E1 6+10 E2 21+4 | )"
            R"(unstyled/0 "  kept {{Margin}}" E3 0+1 E4 2+4)");
  const json::Value& entities = *bodyOf(text).get("entityMap");
  // Two mentions of one metric make two entities, keys 1 and 2, that carry the same card ID. Key 3
  // is the ID written directly in the Markdown.
  EXPECT_EQ(json::stringMember(*entities.get("1")->get("data"), "id"), "c00000000000000000000002");
  EXPECT_EQ(json::stringMember(*entities.get("2")->get("data"), "id"), "c00000000000000000000002");
  EXPECT_EQ(json::stringMember(*entities.get("3")->get("data"), "id"), "c00000000000000000000009");
}

TEST(TextCardWithDataTest, Refusals) {
  struct Case {
    const char* what;
    const char* call;
    // In the order they are reported; the comparison is exact, so an extra message fails too.
    std::vector<std::string> errors;
    size_t cards;
    size_t textCards;
  };
  // Valid text card settings for the check after the table, where the dataset is the one thing
  // absent.
  const std::string ok = "textCardId: 't00000000000000000000001', markdown: '{{Sales}}'";
  // The first four cases fail on the config as a whole, with one message and nothing registered.
  // The last differs: faulty metric entries are reported one by one, both messages for an empty
  // entry, and the text card is registered although no metric card could be made.
  const Case cases[] = {
      {"no config", "createTextCardWithData();", {"[textCardWithData] config is required"}, 0, 0},
      {"no text card ID", "createTextCardWithData({markdown: 'x', metrics: [{id: 'a', fieldName: 'Sales'}]});",
       {"[textCardWithData] textCardId is required"}, 0, 0},
      {"no markdown", "createTextCardWithData({textCardId: 't00000000000000000000001', markdown: '', metrics: []});",
       {"[textCardWithData] markdown is required"}, 0, 0},
      {"no metrics", "createTextCardWithData({textCardId: 't00000000000000000000001', markdown: 'x', metrics: []});",
       {"[textCardWithData] at least one metric is required"}, 0, 0},
      {"metric entries without id or field name",
       "createTextCardWithData({textCardId: 't00000000000000000000001', markdown: '{{Sales}}',\n"
       "  metrics: [{fieldName: 'Sales'}, {id: 'c00000000000000000000002'}, {}]});",
       {"[textCardWithData] metric[0].id is required", "[textCardWithData] metric[1].fieldName is required",
        "[textCardWithData] metric[2].id is required", "[textCardWithData] metric[2].fieldName is required"},
       0, 1},
  };
  // Each case is a run of its own, so the repeated text card ID cannot clash and messages do not
  // pile up.
  for (const Case& c : cases) {
    auto r = runScript(c.call);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
    EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", c.errors)) << c.what;
    EXPECT_EQ((*r)->Cards.size(), c.cards) << c.what;
    EXPECT_EQ((*r)->TextCards.size(), c.textCards) << c.what;
  }
  // Without a dataset argument and without any defined dataset.
  auto r = runScript("createTextCardWithData({" + ok + ", metrics: [{id: 'c00000000000000000000001', "
                     "fieldName: 'Sales'}]});",
                     false);
  // Even here the run itself succeeds; the refusal is found among the validation errors.
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->ValidationErrors, fromScript("card_x.js", {"[textCardWithData] dsId is required (no default DS found)"}));
  // A missing dataset stops the call before the text card, unlike faulty metric entries.
  EXPECT_TRUE((*r)->TextCards.empty());
}

// ---- image cards ----------------------------------------------------------------------------------

TEST(ImageCardBuilderTest, LocalAndWebImages) {
  // The source set last wins. The first card sets a URL and then a local file, the second the
  // other way round, and each record holds just the path or the address of its final source.
  auto r = runScript(
      "registerImageCard(createImageCard('Logo').setId('i00000000000000000000001').setUrl('https://x/a.png')\n"
      "  .setLocalImage('img/Logo.SVG').setRenderType(ImageRenderType.FIT_TO_CONTENT).setDescription('d')\n"
      "  .setRawSettings('k', 1).build());\n"
      "registerImageCard(createImageCard('Web').setId('i00000000000000000000002').setLocalImage('a.png')\n"
      "  .setUrl('https://x/b.png').build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_TRUE((*r)->ValidationErrors.empty()) << (*r)->ValidationErrors[0];
  ASSERT_EQ((*r)->ImageCards.size(), 2u);
  // Source type 2 goes with localPath and no url member appears. The path keeps its upper-case
  // extension, and FIT_TO_CONTENT is written as 3.
  EXPECT_EQ(json::write((*r)->ImageCards[0]->toJSON()),
            R"({"type":"image","name":"Logo","cardId":"i00000000000000000000001","description":"d",)"
            R"("sourceType":2,"renderType":3,"localPath":"img/Logo.SVG","settings":{"k":1}})");
  // Source type 1 goes with url. Without setRenderType the value is 0, and the description and
  // settings are written even when empty.
  EXPECT_EQ(json::write((*r)->ImageCards[1]->toJSON()),
            R"({"type":"image","name":"Web","cardId":"i00000000000000000000002","description":"",)"
            R"("sourceType":1,"renderType":0,"url":"https://x/b.png","settings":{}})");
}

// The first card has no name, ID or image and gets three messages in that order, so one problem
// does not hide the next. The message about the image depends on the source: with none set it
// speaks of the URL, after setLocalImage('') of the local path.
TEST(ImageCardBuilderTest, Refusals) {
  auto r = runScript(
      "registerImageCard(createImageCard('').build());\n"
      "registerImageCard(createImageCard('l').setId('i00000000000000000000001').setLocalImage('').build());\n");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->ValidationErrors,
            fromScript("card_x.js", {
                "[image:unnamed] Image card name is empty",
                "[image:unnamed] Missing .setId() — all cards must have an explicit ID. Run `tarnvue genid` to "
                "generate one.",
                "[image:unnamed] Image URL is empty", "[image:l] Local image path is empty"}));
}

}  // namespace
}  // namespace tv::runtime
