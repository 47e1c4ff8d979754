// The change summary: path syntax, value summaries and text cutting, the
// comparison of values (numbers by value, lists by position), the card and
// page projections, truncation, template workbook operations, the document
// and the summary's failures.
#include "changes/change_summary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/files/fsutil.h"
#include "base/json/json.h"
#include "support/temp_dir.h"

namespace tv::changes {
namespace {

// Parses one JSON text and puts its numbers in canonical form, the form the diff and the value
// summaries are tested on. A text that does not parse is recorded as a failure and gives a null
// value, so the calling test runs on; ASSERT_TRUE can't be used here, because it needs a function
// that returns void.
json::Value parsed(std::string_view text) {
  Result<json::Value> v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v ? canonicalJSONValue(*v) : json::Value();
}

// The changes between two JSON texts, each as "op path before|after".
std::vector<std::string> diffOf(std::string_view before, std::string_view after, const std::string& path = "") {
  const json::Value b = parsed(before);
  const json::Value a = parsed(after);
  // The diff takes pointers to the two values and appends to this vector, so both values are kept
  // as named locals for the length of the call.
  std::vector<jsonPathChange> changes;
  diffJSONValues(path, &b, &a, changes);
  std::vector<std::string> out;
  // An add leaves Before empty and a remove leaves After empty, so one side of the bar stays
  // blank. The records keep the order in which the diff made them, and the tests below compare
  // that order too.
  for (const jsonPathChange& c : changes) out.push_back(c.Op + " " + c.Path + " " + c.Before + "|" + c.After);
  return out;
}

TEST(ChangeSummaryPaths, Keys) {
  struct Case {
    std::string path, key, want;
  };
  // A key that starts with a letter or underscore and goes on with letters, digits or underscores
  // is joined with a dot, and letters and digits outside ASCII count as well. Other keys go into
  // brackets as a quoted string with escapes: "9lives" starts with a digit, "line-height" has a
  // hyphen, and the empty key would otherwise leave a bare dot. The byte 0xff is not valid UTF-8
  // and is written as the escape \xff, so the path itself stays readable text.
  for (const Case& c : std::vector<Case>{
           {"", "card", "card"},
           {"", "1 odd-key", "1 odd-key"},  // directly below the root: bare
           {"card", "settings", "card.settings"},
           {"card.settings", "_x9", "card.settings._x9"},
           {"card.settings", "区域", "card.settings.区域"},
           {"card.settings", "a٣", "card.settings.a٣"},  // a Unicode decimal digit
           {"card.settings", "9lives", "card.settings[\"9lives\"]"},
           {"card.settings", "line-height", "card.settings[\"line-height\"]"},
           {"card.settings", "", "card.settings[\"\"]"},
           {"card.settings", "a\"b\\c", "card.settings[\"a\\\"b\\\\c\"]"},
           {"card.settings", "tab\there\x01\x7f", "card.settings[\"tab\\there\\x01\\x7f\"]"},
           {"card.settings", std::string("bad\xff", 4), "card.settings[\"bad\\xff\"]"},
           {"card.settings", "a b", "card.settings[\"a b\"]"},
       }) {
    EXPECT_EQ(appendJSONPathKey(c.path, c.key), c.want) << c.key;
  }
}

TEST(ChangeSummaryValues, Summaries) {
  struct Case {
    std::string json, want;
  };
  // Scalars are summarized by their text, containers by kind and size only. Numbers come out in
  // plain decimal form whatever their notation, so 1e2 gives 100 and 1e21 gives a 1 with 21 zeros.
  // Text keeps its quotes and JSON escapes, but < and > are left as they are.
  for (const Case& c : std::vector<Case>{
           {"null", "null"},
           {"true", "true"},
           {"1.50", "1.5"},
           {"100", "100"},
           {"1e2", "100"},
           {"0.000001", "0.000001"},
           {"-0.5", "-0.5"},
           {"1e21", "1000000000000000000000"},
           {"1e400", "1e400"},  // no double: as stored
           {"-1E+400", "-1E+400"},
           {R"({"a":1,"b":[2]})", "object(2)"},
           {"[]", "array(0)"},
           {R"("say \"hi\"\n<ok>")", R"("say \"hi\"\n<ok>")"},
           {R"("区域")", R"("区域")"},
       }) {
    const json::Value v = parsed(c.json);
    EXPECT_EQ(summarizeDiffValue(&v), c.want) << c.json;
  }
  // A null pointer reads the same as a JSON null here. The diff does not show a missing side this
  // way: an added or removed member leaves that side empty.
  EXPECT_EQ(summarizeDiffValue(nullptr), "null");

  // 150 bytes: the first 100 inside the quotes, then "...".
  const json::Value longText(std::string(150, 'x'));
  // The limit counts the text and not its quotes, and the dots go before the closing quote, so the
  // result has 1 + 100 + 3 + 1 = 105 bytes.
  EXPECT_EQ(summarizeDiffValue(&longText), "\"" + std::string(100, 'x') + "...\"");
  // A three-byte character over byte 100 is left out whole.
  const std::string straddling = std::string(99, 'a') + "区" + "tail";
  // The input has 99 + 3 + 4 = 106 bytes. A cut at byte 100 would keep one byte of the three-byte
  // character and leave broken UTF-8, so the cut moves back to byte 99.
  EXPECT_EQ(cutSummaryText(straddling), std::string(99, 'a') + "...");
  // Exactly 100 bytes is still within the limit, so nothing is cut and no dots are added.
  EXPECT_EQ(cutSummaryText(std::string(100, 'b')), std::string(100, 'b'));
}

TEST(ChangeSummaryDiff, Objects) {
  // Numbers compare as doubles: 1.50 equals 1.5, 16.0 equals 16.
  EXPECT_TRUE(diffOf(R"({"a":1.50,"b":{"c":16}})", R"({"b":{"c":16.0},"a":1.5})", "card").empty());
  // Members are visited in key order over both sides together, so removals, replacements and
  // additions are interleaved: gone, nested, new. The equal member keep gives no record. Objects
  // on both sides are walked down to the member that differs, while an added list is summarized
  // whole as array(2).
  EXPECT_EQ(diffOf(R"({"keep":1,"gone":"x","nested":{"v":true}})", R"({"keep":1,"new":[1,2],"nested":{"v":false}})",
                   "card.settings"),
            (std::vector<std::string>{
                "remove card.settings.gone \"x\"|",
                "replace card.settings.nested.v true|false",
                "add card.settings.new |array(2)",
            }));
  // Different kinds: one replace; at the root it is "$".
  EXPECT_EQ(diffOf(R"({"a":{"x":1}})", R"({"a":[1]})", "page"),
            (std::vector<std::string>{"replace page.a object(1)|array(1)"}));
  // The number 1 and the text "1" are different kinds and never equal. The path here is empty,
  // which is what turns it into "$".
  EXPECT_EQ(diffOf("1", R"("1")"), (std::vector<std::string>{"replace $ 1|\"1\""}));
  // A null that is present is a value like any other, so null to 0 is a replace and not an add.
  // The path passed in is used as it stands.
  EXPECT_EQ(diffOf("null", "0", "p"), (std::vector<std::string>{"replace p null|0"}));
}

TEST(ChangeSummaryDiff, ListsByPosition) {
  // Positions 0 and 1 are equal and give nothing. Position 2 exists only in the new list, so it is
  // one add for the whole object, with no separate record for its member k.
  EXPECT_EQ(diffOf(R"({"items":[1,2]})", R"({"items":[1,2,{"k":1}]})", "page.meta"),
            (std::vector<std::string>{"add page.meta.items[2] |object(1)"}));
  // Losing the first element shifts every later one.
  EXPECT_EQ(diffOf(R"({"items":["a","b","c"]})", R"({"items":["b","c"]})", "page.meta"),
            (std::vector<std::string>{
                "replace page.meta.items[0] \"a\"|\"b\"",
                "replace page.meta.items[1] \"b\"|\"c\"",
                "remove page.meta.items[2] \"c\"|",
            }));
}

// Lists are compared position by position, whatever their elements
// identify: a filter layout that is reordered, trimmed or extended, and
// grid items and tab panels alike.
TEST(ChangeSummaryDiff, IdentityListsByPosition) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    std::vector<std::string> want;
  };
  // Taking s2 out of s1, s2, s3 reads as a replace at [1] and a remove at [2], since s3 moves up
  // one place. Swapping two grid items gives four records, because the members i and x of each
  // position are compared and i is not used to pair items up. A null that becomes a list changes
  // kind, so it is one replace with no positions.
  const std::vector<Case> cases = {
      {"reordered filter layout", R"({"filterLayout":["s1","s2"]})", R"({"filterLayout":["s2","s1"]})",
       {"replace page.meta.filterLayout[0] \"s1\"|\"s2\"", "replace page.meta.filterLayout[1] \"s2\"|\"s1\""}},
      {"trimmed filter layout", R"({"filterLayout":["s1","s2","s3"]})", R"({"filterLayout":["s1","s3"]})",
       {"replace page.meta.filterLayout[1] \"s2\"|\"s3\"", "remove page.meta.filterLayout[2] \"s3\"|"}},
      {"filter layout trimmed at its end", R"({"filterLayout":["s1","s2"]})", R"({"filterLayout":["s1"]})",
       {"remove page.meta.filterLayout[1] \"s2\"|"}},
      {"filter layout with an added entry", R"({"filterLayout":["s1"]})", R"({"filterLayout":["s1","selGroup_f"]})",
       {"add page.meta.filterLayout[1] |\"selGroup_f\""}},
      {"filter layout from null", R"({"filterLayout":null})", R"({"filterLayout":["s1"]})",
       {"replace page.meta.filterLayout null|array(1)"}},
      {"grid items in another order", R"({"layout":[{"i":"c1","x":0},{"i":"c2","x":6}]})",
       R"({"layout":[{"i":"c2","x":6},{"i":"c1","x":0}]})",
       {"replace page.meta.layout[0].i \"c1\"|\"c2\"", "replace page.meta.layout[0].x 0|6",
        "replace page.meta.layout[1].i \"c2\"|\"c1\"", "replace page.meta.layout[1].x 6|0"}},
      {"a moved grid item", R"({"layout":[{"i":"c1","x":0,"y":0},{"i":"c2","x":6,"y":0}]})",
       R"({"layout":[{"i":"c1","x":0,"y":8},{"i":"c2","x":6,"y":0}]})", {"replace page.meta.layout[0].y 0|8"}},
      {"panels renamed in place", R"({"panelList":[{"i":"panel_a","name":"A"},{"i":"panel_b","name":"B"}]})",
       R"({"panelList":[{"i":"panel_a","name":"A2"},{"i":"panel_b","name":"B"}]})",
       {"replace page.meta.panelList[0].name \"A\"|\"A2\""}},
  };
  for (const Case& c : cases) EXPECT_EQ(diffOf(c.before, c.after, "page.meta"), c.want) << c.what;
}

payload::CardPayload cardWith(const std::string& name, std::optional<std::string> settings) {
  payload::CardPayload card;
  card.Card.CdID = "c1";
  card.Card.Name = name;
  card.Card.ChartType = int64_t(4);
  // Without settings the field keeps its initial state, and the projection then has no settings
  // member at all. A blank text is different: it is set, and appears as an empty string.
  if (settings) card.Card.setText(card.Card.Settings, *settings);
  card.Card.DomID = "differs";  // never compared
  card.Card.Utime = "2026-01-01";
  return card;
}

TEST(ChangeSummaryProjections, CardSettingsTexts) {
  // Settings that are not JSON are kept as a plain string value. Against an object that is a
  // change of kind, so the diff gives a single replace at card.settings and does not go into the
  // members.
  const payload::CardPayload a = cardWith("A", std::string("not json"));
  const payload::CardPayload b = cardWith("A", std::string(R"({"x":1})"));
  std::vector<jsonPathChange> changes;
  const json::Value before = comparableCardPayload(&a);
  const json::Value after = comparableCardPayload(&b);
  diffJSONValues("", &before, &after, changes);
  ASSERT_EQ(changes.size(), 1u);
  // The raw string needs the delimiter j because the expected text contains a closing bracket
  // followed by a quote, which would end a plain raw string early.
  EXPECT_EQ(json::write(changes[0].toJSON()),
            R"j({"op":"replace","path":"card.settings","before":"\"not json\"","after":"object(1)"})j");

  payload::CardPayload c = cardWith("A", std::string("  "));
  c.Card.DomID = "other";
  c.Card.Utime = "2027-01-01";
  // The two spaces of settings become an empty string, and the changed DomID and Utime leave no
  // trace. cdType is written as 0 although cardWith never sets it.
  EXPECT_EQ(json::write(comparableCardPayload(&c)),
            R"({"card":{"cdId":"c1","cdType":0,"chartType":4,"name":"A","settings":""}})");
  payload::CardPayload none = cardWith("A", std::nullopt);
  // An empty chart type is still written, as null, whereas settings that were never set drop out
  // of the projection.
  none.Card.ChartType = json::Opt<int64_t>();
  EXPECT_EQ(json::write(comparableCardPayload(&none)), R"({"card":{"cdId":"c1","cdType":0,"chartType":null,"name":"A"}})");
  // No card projects to an empty object and not to null, so both sides of a diff stay objects.
  EXPECT_EQ(json::write(comparableCardPayload(nullptr)), "{}");
}

// A run with one page on a base, and its converted payload whose meta holds
// the given members.
struct PageRun {
  // The base file lies in this directory and is read only when summary() runs, so the directory
  // has to live as long as the run. It also lets a test alter the fields after construction and
  // before the call.
  testsupport::TempDir dir;
  runtime::RunResults results;
  std::vector<payload::PagePayload> pages;

  explicit PageRun(const std::string& baseMeta, const std::string& meta) {
    // A true result from writeFile means that the write failed. baseMeta is inserted as raw JSON,
    // and the two closing braces end the response and the outer object.
    EXPECT_FALSE(files::writeFile(dir.path() + "/base.json",
                               R"({"response":{"pgId":"p1","name":"Base","pgType":0,"meta":)" + baseMeta + "}}"));
    auto page = std::make_shared<runtime::PageResult>();
    page->PgID = "p1";
    page->BasePath = "base.json";
    results.Pages.push_back(page);
    // BasePath is relative, and it is resolved against this directory.
    results.ScriptDir = dir.path();
    // The payload belongs to the page by its id, p1. Its name is the same as in the base file, so
    // what a test sees changed comes from meta alone.
    payload::PagePayload p;
    p.Page.PgID = "p1";
    p.Page.Name = "Base";
    p.Page.Meta = meta;
    pages.push_back(p);
  }
  Result<std::vector<resourceChangeSummary>> summary() const {
    return buildChangeSummary(results, {}, pages, payload::PackagerConfig{});
  }
};

// The numbers start at 1000 so that they all have four digits, which makes the order of the keys
// as text the same as their order as numbers. The truncation test relies on this to name the first
// and last record kept: 121 keys run from k1000 to k1120.
std::string metaWithKeys(int n) {
  std::string meta = "{";
  for (int i = 0; i < n; ++i) meta += (i ? "," : "") + std::string("\"k") + std::to_string(1000 + i) + "\":1";
  return meta + "}";
}

TEST(ChangeSummaryBuild, PagesAndTruncation) {
  {
    // 1.50 and 1.5 are the same number, so the page has no changes and gets no entry. The document
    // still carries its changeSummary list, empty.
    PageRun same("{\"a\":1.50}", "{\"a\":1.5}");
    auto s = same.summary();
    ASSERT_TRUE(s.ok()) << s.error().message();
    EXPECT_TRUE(s->empty());
    EXPECT_EQ(changeSummaryDocument(*s), "{\n  \"changeSummary\": []\n}\n");
  }
  {
    // Against an empty base each key is one add, so 120 keys give 120 changes. That is the largest
    // number kept in full, and toJSON() then leaves the truncated member out instead of writing
    // false.
    PageRun exact("{}", metaWithKeys(120));
    auto s = exact.summary();
    ASSERT_TRUE(s.ok());
    ASSERT_EQ(s->size(), 1u);
    EXPECT_EQ((*s)[0].ChangeCount, 120);
    EXPECT_FALSE((*s)[0].Truncated);
    EXPECT_EQ((*s)[0].toJSON().get("truncated"), nullptr);
  }
  // One change over the limit: ChangeCount keeps the true total of 121, while Changes holds the
  // first 120 and drops the last key, k1120.
  PageRun over("{}", metaWithKeys(121));
  auto s = over.summary();
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(s->size(), 1u);
  const resourceChangeSummary& r = (*s)[0];
  EXPECT_EQ(r.ResourceType, "page");
  EXPECT_EQ(r.BasePath, "base.json");
  EXPECT_EQ(r.ChangeCount, 121);
  EXPECT_TRUE(r.Truncated);
  // This has to stop the test on a wrong size, because front() and back() on an empty vector are
  // undefined.
  ASSERT_EQ(r.Changes.size(), 120u);
  EXPECT_EQ(r.Changes.front().Path, "page.meta.k1000");
  EXPECT_EQ(r.Changes.back().Path, "page.meta.k1119");
  const std::string doc = changeSummaryDocument(*s);
  EXPECT_NE(doc.find("\"changeCount\": 121,\n      \"truncated\": true,\n"), std::string::npos);
}

TEST(ChangeSummaryBuild, Failures) {
  PageRun missingPayload("{}", "{}");
  // The run still lists page p1, so the lookup of its payload by id finds nothing and the whole
  // summary fails instead of skipping the page.
  missingPayload.pages.clear();
  EXPECT_EQ(missingPayload.summary().error().message(), "change summary: page p1 has no converted payload");

  PageRun missingBase("{}", "{}");
  missingBase.results.Pages[0]->BasePath = "gone.json";
  const std::string message = missingBase.summary().error().message();
  // rfind with position 0 matches only at the start of the message. The rest is left unchecked, as
  // it comes from the failed read and may depend on the directory and the system.
  EXPECT_EQ(message.rfind("change summary: load page base[0] p1: read base page JSON ", 0), 0u) << message;

  runtime::RunResults attached;
  auto card = std::make_shared<runtime::AttachedCardResult>();
  card->CardID = "c9";
  card->BasePath = ".tarnvue/base/cards/c9.json";
  attached.AttachedCards.push_back(card);
  auto blank = std::make_shared<runtime::AttachedCardResult>();
  blank->CardID = "c8";
  blank->BasePath = "  ";  // no base: not compared
  // The card without a base is put in front of c9. If it were not skipped, the error would name c8
  // first, so the expected message also proves the skip.
  attached.AttachedCards.insert(attached.AttachedCards.begin(), blank);
  EXPECT_EQ(buildChangeSummary(attached, {}, {}, payload::PackagerConfig{}).error().message(),
            "change summary: attached card c9 has no converted payload");
}

// Builds an operation from its JSON form, so the tests go through the same decoding that gives
// absent and null options their meaning. A true result from decodeJSON is a failure.
report::Operation op(const std::string& json) {
  report::Operation out;
  Result<json::Value> v = json::parse(json);
  EXPECT_TRUE(v.ok());
  EXPECT_FALSE(report::decodeJSON(*v, out)) << json;
  return out;
}

TEST(ChangeSummaryTemplates, Operations) {
  struct Case {
    std::string json, want;
  };
  // A count that is absent or null reads as 1, but a start that is absent has no default and is
  // shown as <nil>. Rows are labelled start and columns startCol. Cell, range and column
  // references are put in upper case. A text value is quoted, a formula is not, and for setStyle
  // neither the style nor the size is shown. The formula case needs the delimiter j, as its
  // closing bracket and quote would end a plain raw string.
  for (const Case& c : std::vector<Case>{
           {R"({"op":"insertRows","options":{"start":3}})", "insertRows start=3 count=1"},
           {R"({"op":"removeRows","options":{"start":2.5,"count":null}})", "removeRows start=2.5 count=1"},
           {R"({"op":"insertCols","options":{"count":2}})", "insertCols startCol=<nil> count=2"},
           {R"({"op":"removeCols"})", "removeCols startCol=<nil> count=1"},
           {R"({"op":"setCell","cell":"b2","value":"合计"})", "setCell B2 \"合计\""},
           {R"({"op":"setCell","cell":"c3","value":1.50})", "setCell C3 1.5"},
           {R"({"op":"bindField","cell":"a5","field":{"view":"sales","name":"amount"},"row":4})",
            "bindField A5 row 4 sales.amount"},
           {R"j({"op":"setFormula","range":"a1:b2","column":"c:d","formula":"=SUM(A1:A9)"})j",
            "setFormula A1:B2 col C:D =SUM(A1:A9)"},
           {R"({"op":"setStyle","cell":"a1","style":{"bold":true},"size":12})", "setStyle A1"},
       }) {
    EXPECT_EQ(summarizeTemplatePatchOp(op(c.json)), c.want) << c.json;
  }
  report::Operation longValue = op(R"({"op":"setCell","cell":"a1"})");
  longValue.Value = json::Value(std::string(200, 'v'));
  const std::string text = summarizeTemplatePatchOp(longValue);
  // The limit of 100 bytes applies to the whole line and not just to the value. The prefix
  // "setCell A1 " takes 11 of them, and the three dots bring the total to 103.
  EXPECT_EQ(text.size(), 103u);
  EXPECT_EQ(text.substr(100), "...");

  report::Workbook wb;
  EXPECT_TRUE(templateEditChanges(&wb).empty()) << "a workbook without a template base has no patches";
  EXPECT_TRUE(templateEditChanges(nullptr).empty());
  // Setting the template path is what makes the sheets' operations count as patches.
  wb.TemplatePath = "templates/r.xlsx";
  // Operations are numbered from 0 again in each sheet. The sheet name is put in brackets and
  // quotes even where it could follow a dot, as with Sheet2, unlike the keys of ordinary paths. A
  // patch record has an after but no before.
  wb.Sheets.push_back(report::Sheet{"明细", "edit", {op(R"({"op":"setCell","cell":"a1","value":1})"),
                                                     op(R"({"op":"insertRows","options":{"start":3}})")}});
  wb.Sheets.push_back(report::Sheet{"Sheet2", "edit", {op(R"({"op":"removeRows","options":{"start":1}})")}});
  std::vector<std::string> got;
  for (const jsonPathChange& c : templateEditChanges(&wb)) got.push_back(json::write(c.toJSON()));
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"({"op":"patch","path":"card.template[\"明细\"].op[0]","after":"setCell A1 1"})",
                     R"({"op":"patch","path":"card.template[\"明细\"].op[1]","after":"insertRows start=3 count=1"})",
                     R"({"op":"patch","path":"card.template[\"Sheet2\"].op[0]","after":"removeRows start=1 count=1"})",
                 }));
}

TEST(ChangeSummaryDecoders, TextsAndBytes) {
  EXPECT_EQ(json::write(decodeJSONStringForSummary("  \n")), R"("")");
  // White space around valid JSON is dropped with the parsing. The next line shows the other
  // outcome: text that does not parse is returned as a string with its spaces kept.
  EXPECT_EQ(json::write(decodeJSONStringForSummary(R"( {"a":1} )")), R"({"a":1})");
  EXPECT_EQ(json::write(decodeJSONStringForSummary(" {bad ")), R"(" {bad ")");
  // Empty input gives no value here, while decodeJSONStringForSummary turns blank text into an
  // empty string. Input that is not JSON becomes a string in both.
  EXPECT_FALSE(decodeRawJSONForSummary("").has_value());
  EXPECT_EQ(json::write(*decodeRawJSONForSummary("[1]")), "[1]");
  EXPECT_EQ(json::write(*decodeRawJSONForSummary("x")), R"("x")");
  // A number beyond the double range leaves the value as it was given.
  json::Object given;
  // One number out of range holds back the whole value: m stays 2.0 and is not shortened to 2,
  // since n can't be held as a double. The members are written in key order, though n was set
  // first.
  given.set("n", json::Value::number("1e400"));
  given.set("m", json::Value::number("2.0"));
  EXPECT_EQ(json::write(canonicalJSONValue(json::Value(given))), R"({"m":2.0,"n":1e400})");
}

}  // namespace
}  // namespace tv::changes

namespace tv::changes {
namespace {

// A page's changes, its settings walked by their texts, are those of the
// two projections compared whole, record for record and in order, for
// settings of every kind: equal, reordered, a member added, removed or
// changed deep down, lists that grow or shrink, numbers written two ways,
// texts with bytes that are not UTF-8, repeated keys, a key that is not
// UTF-8, and settings that are no object at all.
TEST(ChangeSummaryPages, SettingsWalkedByTheirTextsChangeAsTheirTrees) {
  struct Case {
    std::string name;
    std::optional<std::string> before, after;
  };
  // The cases list no expected changes. The comparison of the whole projections supplies them, and
  // the tests further up fix what that comparison gives.
  const std::vector<Case> cases = {
      {"equal", R"({"a":1,"b":[1,2]})", R"({"a":1,"b":[1,2]})"},
      {"reordered, one member added",
       R"({"columns":[{"fdId":"f1","name":"区域"},{"fdId":"f2","name":"销售额"}],"x":1})",
       R"({"columns":[{"name":"区域","fdId":"f1"},{"name":"销售额","fdId":"f2"}],"descriptionVisible":true,"x":1})"},
      {"changed deep down", R"({"a":{"b":{"c":[1,{"d":"x"}]}}})", R"({"a":{"b":{"c":[1,{"d":"y","e":null}]}}})"},
      {"lists grow and shrink", R"({"a":[1,2,3],"b":[1]})", R"({"a":[1],"b":[1,{"k":[2]},"t"]})"},
      {"numbers written two ways", R"({"a":1,"b":[2.50,1e2]})", R"({"a":1.0,"b":[2.5,100]})"},
      {"a member removed", R"({"a":{"big":[1,2,3]},"b":2})", R"({"b":2})"},
      {"kinds that differ", R"({"a":{"x":1},"b":[1],"c":"t"})", R"({"a":[1],"b":{"x":1},"c":null})"},
      {"texts that are not UTF-8", "{\"a\":\"\xFF\",\"b\":\"\xFE x\"}", "{\"a\":\"\xFE\",\"b\":\"\xFE y\"}"},
      {"repeated keys", R"({"a":1,"a":2,"b":3})", R"({"a":2,"b":4,"b":3})"},
      {"a key that is not UTF-8", "{\"\xFF\":1,\"a\":2}", "{\"\xFE\":1,\"a\":3}"},
      {"white space around", " {\"a\" : [ 1 , 2 ] } ", "{\"a\":[1,3]}"},
      {"lists as settings", R"([1,{"a":2}])", R"([1,{"a":3},4])"},
      {"no object", "null", R"({"a":1})"},
      {"not JSON", "{\"a\":", R"({"a":1})"},
      {"blank", "  ", R"({"a":1})"},
      {"absent", std::nullopt, R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    theme::basePageSnapshot base;
    base.PgID = "p1";
    base.Name = "页面";
    base.Settings = c.before;
    // comparableBasePage and pageChanges both take an optional snapshot, so the filled one is
    // wrapped once and passed to both.
    std::optional<theme::basePageSnapshot> snapshot = base;
    payload::PagePayload built;
    built.Page.PgID = "p1";
    // The name differs from the base in each case, so even equal settings leave one change to
    // match. It also checks that the changes in settings land in the right place relative to the
    // name's.
    built.Page.Name = "页面二";
    if (c.after) built.Page.Settings = *c.after;
    std::vector<jsonPathChange> whole;
    const json::Value b = comparableBasePage(snapshot);
    const json::Value a = comparablePagePayload(&built);
    diffJSONValues("", &b, &a, whole);
    const std::vector<jsonPathChange> walked = pageChanges(snapshot, &built);
    // The sizes must agree before the loop, which indexes walked by the length of whole. A
    // mismatch ends the test, so the cases after it are not run.
    ASSERT_EQ(walked.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) {
      EXPECT_EQ(walked[i].toJSON(), whole[i].toJSON()) << i;
    }
  }
}

// The same for a card: its meta, settings and dataset info walked by their
// texts give the changes of the projections compared whole, each in its
// place among the card's other members and before its drill paths.
TEST(ChangeSummaryCards, TextsWalkedChangeAsTheirTrees) {
  // The initializers in the table fill these members in order, and the ones left out keep their
  // defaults: the last case gives only meta, so both sides are named A and have no drill path.
  struct Side {
    std::optional<std::string> meta, settings, dsInfo;
    std::string name = "A";
    std::string drill;
  };
  struct Case {
    std::string name;
    Side before, after;
  };
  // The equal and the reordered cases must give no changes at all, with 2 and 2.0 counted as the
  // same number. The texts {bad and {bad} are not JSON, so they are compared as strings. In the
  // case of members that come and go, the last text is blank and not absent, which is a value of
  // its own.
  const std::vector<Case> cases = {
      {"all equal", {R"({"a":1})", R"({"s":1})", R"({"dsId":"d"})"}, {R"({"a":1})", R"({"s":1})", R"({"dsId":"d"})"}},
      {"every member changed, the name too",
       {R"({"chartMain":{"x":[1,2]}})", R"({"s":1})", R"({"dsId":"d","columns":[]})", "A", "p1"},
       {R"({"chartMain":{"x":[1,3],"y":"<"}})", R"({"s":2,"t":[]})", R"({"dsId":"e","columns":[{"k":1}]})", "B",
        "p2"}},
      {"members that come and go", {std::nullopt, R"({"s":1})", R"({"dsId":"d"})"}, {R"({"a":1})", std::nullopt, "  "}},
      {"texts that are not objects", {"[1,2]", "\"t\"", "{bad"}, {"[1,2,3]", "7", "{bad}"}},
      {"reordered keys", {R"({"a":1,"b":{"c":2,"d":3}})"}, {R"({"b":{"d":3,"c":2.0},"a":1})"}},
  };
  auto card = [](const Side& side) {
    payload::CardPayload c;
    c.Card.CdID = "c1";
    c.Card.Name = side.name;
    if (side.meta) c.Card.setText(c.Card.Meta, *side.meta);
    if (side.settings) c.Card.setText(c.Card.Settings, *side.settings);
    if (side.dsInfo) c.Card.DsInfo = *side.dsInfo;
    // The drill paths are set only for a text that is not empty, so a card without one has no such
    // member, rather than an empty one.
    if (!side.drill.empty()) {
      payload::DrillPathPayload d;
      d.CdID = "c1";
      d.Path = side.drill;
      c.DrillPaths = d;
    }
    return c;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const payload::CardPayload before = card(c.before);
    const payload::CardPayload after = card(c.after);
    std::vector<jsonPathChange> whole;
    const json::Value b = comparableCardPayload(&before);
    const json::Value a = comparableCardPayload(&after);
    diffJSONValues("", &b, &a, whole);
    // Expected and actual come from the same two cards: whole from parsed trees, walked from the
    // texts. Comparing toJSON() by index then checks the content and the order of the records
    // together.
    const std::vector<jsonPathChange> walked = cardChanges(&before, &after);
    ASSERT_EQ(walked.size(), whole.size());
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(walked[i].toJSON(), whole[i].toJSON()) << i;
  }
}

}  // namespace
}  // namespace tv::changes
