// The pieces of preview: the warnings for new cards no selector links to in
// a checked-out project, .preview.json beside the project, and the summary
// entries.
#include "commands/preview/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "runtime/project_fixture.h"

namespace tv::commands {
namespace {

using runtime::testing::TempProject;

// Checks the parts preview is built from, working on small card and page payloads made in memory
// and a temporary project on disk. The warning tests compare the cards with the manifest of a
// checkout and with the targets that selector settings name. The payload tests send text through a
// sink piece by piece and hold it against the full object written in one go, then check how the
// file is put in place by commit. The last test fixes the keys of the summary and the error made
// from a count of validation errors.
payload::CardPayload card(const std::string& id, const std::string& name, int64_t cdType,
                          const std::string& settings = "") {
  payload::CardPayload c;
  c.Card.CdID = id;
  c.Card.Name = name;
  c.Card.CdType = cdType;
  if (!settings.empty()) c.Card.setText(c.Card.Settings, settings);
  return c;
}

// The name goes in as given, so a caller whose name holds quotes must pass it already escaped.
std::string warning(const std::string& name, const std::string& id) {
  return "新增卡片 \"" + name + "\" (" + id +
         ") 未被任何已有筛选器联动；如果它应该跟随页面筛选，请在对应 attachCard(selectorId, ...).addLink(\"" + id +
         "\", \"目标字段名\") 中补充。";
}

TEST(PreviewCheckoutWarningsTest, NewCardsNoSelectorLinksTo) {
  // The empty target stands beside real ones to show that it causes no error and no warning.
  const std::string linking = R"({"asFilter":{"targetCdIds":["old1","new2",""]}})";
  // Three of the eight are warned about: new1, list1 and metric1. old1 and sel1 are in the
  // manifest, new2 is a target of sel1, text1 has type 1, which gets no warning, and the last card
  // has no ID to link to.
  const std::vector<payload::CardPayload> cards = {
      card("sel1", "Region", 6, linking),
      card("old1", "Checked out", 0),
      card("new1", "New \"chart\"", 0),
      card("new2", "Linked", 0),
      card("text1", "Note", 1),
      card("list1", "List", 7),
      card("metric1", "Metric", 13),
      card("", "No ID", 0),
  };
  TempProject p;
  std::vector<std::string> none = *previewCheckoutWarnings(p.root(), cards);
  EXPECT_TRUE(none.empty());  // no manifest: no checkout

  p.write(".tarnvue/manifest.json", R"({"pageId":"p1","cardIds":["old1","sel1"]})");
  auto warnings = previewCheckoutWarnings(p.root(), cards);
  ASSERT_TRUE(warnings.ok()) << warnings.error().message();
  // The warnings keep the order of the cards, and the quotes in a name come out with a backslash
  // before them.
  EXPECT_EQ(*warnings, (std::vector<std::string>{warning("New \\\"chart\\\"", "new1"), warning("List", "list1"),
                                                 warning("Metric", "metric1")}));

  // A script given instead of the directory reads the manifest beside it.
  const std::string script = p.write("card_a.js", "");
  EXPECT_EQ(previewCheckoutWarnings(script, cards)->size(), 3u);

  std::ostringstream err;
  // Of the selector, the text card and the metric card only the last is warned about. The false
  // result is an Error that holds nothing, so having warnings does not fail the run.
  ASSERT_FALSE(printPreviewCheckoutWarnings(p.root(), {cards[0], cards[4], cards[6]}, err));
  EXPECT_EQ(err.str(), "Preview warnings:\n  ⚠ " + warning("Metric", "metric1") + "\n");

  // No selector links to anything: nobody is warned.
  std::vector<payload::CardPayload> unlinked = {card("sel1", "Region", 8, R"({"asFilter":{"targetCdIds":[]}})"),
                                                card("new1", "New", 0), card("sel2", "Other", 12, "not json")};
  // new1 would be warned about if one selector had a target. The settings "not json" do not parse,
  // and the call still succeeds with an empty list.
  EXPECT_TRUE(previewCheckoutWarnings(p.root(), unlinked)->empty());
}

// The prefix tells two failures apart: "decode" for a manifest that was read but has the wrong
// content, "read" for one whose bytes could not be had. rfind with position 0 matches at the start
// only, so the system's or parser's own words after the prefix are left open.
TEST(PreviewCheckoutWarningsTest, UnreadableManifest) {
  TempProject p;
  p.write(".tarnvue/manifest.json", "{");
  // The card list is empty, yet the broken manifest is still reported: it is decoded before the
  // cards could make the work needless.
  auto bad = previewCheckoutWarnings(p.root(), {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("decode checkout manifest for preview warnings: ", 0), 0u);
  // This is valid JSON, but cardIds is a string where a list is needed, and that counts as a
  // decode failure too.
  p.write(".tarnvue/manifest.json", R"({"cardIds":"c1"})");
  bad = previewCheckoutWarnings(p.root(), {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("decode checkout manifest for preview warnings: ", 0), 0u);

  std::filesystem::remove(p.path(".tarnvue/manifest.json"));
  // A directory under the manifest's name exists but cannot be read as a file, so it gives an
  // error where a missing manifest gives none.
  p.mkdir(".tarnvue/manifest.json");
  bad = previewCheckoutWarnings(p.root(), {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message().rfind("read checkout manifest for preview warnings: ", 0), 0u);
}

// The file's text, made as preview makes it, with the pieces it came in.
std::string payloadText(const std::vector<payload::CardPayload>& cards, const std::vector<payload::PagePayload>& pages,
                        const json::Array& changes, size_t* largestPiece = nullptr) {
  std::string text;
  size_t largest = 0;
  const TextSink sink = [&](std::string_view piece) {
    text.append(piece);
    // The largest single piece shows whether a long text was cut up on its way, which the joined
    // text cannot tell.
    largest = std::max(largest, piece.size());
  };
  // The cards must be written before the rest: both calls append to the same sink, and together
  // they make one JSON object.
  writePreviewPayloadCards(cards, sink);
  writePreviewPayloadRest(pages, changes, sink);
  if (largestPiece != nullptr) *largestPiece = largest;
  return text;
}

// A meta of about `bytes` whose texts put escapes and characters of two to
// four bytes across every slice the writer makes of a long text.
std::string largeMeta(size_t bytes) {
  // One unit is 18 bytes: five ASCII, three for U+2028, three for the Chinese character, four for
  // the emoji, and x, a quote and a newline.
  const std::string unit = "<a&b>\u2028区\U0001F600x\"\n";
  std::string text;
  while (text.size() < bytes) text += unit;
  json::Object meta;
  meta.set("long", std::string(text.data(), text.size()));
  json::Array items;
  // These 20000 short strings come on top of the long text, so bytes is a lower bound for the
  // result and not its size.
  for (int i = 0; i < 20000; ++i) items.push_back(json::Value(std::string("第") + std::to_string(i) + "<项>"));
  meta.set("items", json::Value(std::move(items)));
  return json::writeCompact(json::Value(std::move(meta)));
}

TEST(WritePreviewPayloadTest, TheTextIsTheFullObjectIndented) {
  payload::CardPayload chart = card("c1", "<Chart> & \"quoted\"", 0);
  // The settings are JSON text themselves, with nesting, a null and an escaped U+2028, so the
  // result shows how such text is carried into the indented output.
  chart.Card.setText(chart.Card.Settings, std::string(R"({"a":[1,{"b":null}],"c":"\u2028"})"));
  payload::PagePayload page;
  page.Page.PgID = "p1";
  page.Page.Name = "Page";
  page.PageCardRels = std::vector<payload::PageCardRelationPayload>(2);
  json::Array changes;
  for (int i = 0; i < 40; ++i) {
    json::Object change;
    change.set("path", "cards[" + std::to_string(i) + "].name");
    change.set("to", json::Value(json::Array{json::Value(int64_t(i)), json::Value("x")}));
    changes.push_back(json::Value(std::move(change)));
  }
  std::vector<payload::CardPayload> many;
  for (int i = 0; i < 300; ++i) many.push_back(card("c" + std::to_string(i), "card " + std::to_string(i), i % 3));
  // Large cards among small ones, in a batch and across two.
  payload::CardPayload large = card("big", "Big", 0);
  // This meta holds a text of at least 3 MiB, more than the largest piece allowed below, so it
  // cannot pass as a single piece.
  large.Card.setText(large.Card.Meta, std::string(largeMeta(3 << 20)));
  payload::CardPayload largeSettings = card("bigSettings", "Big settings", 0);
  largeSettings.Card.setText(largeSettings.Card.Settings, std::string(largeMeta(1 << 20)));
  std::vector<payload::CardPayload> mixed = many;
  mixed.insert(mixed.begin() + 10, large);
  // The first insertion has already moved the later cards up by one, so 256 is a place in the list
  // of 301. With the card added at the end, mixed holds 303.
  mixed.insert(mixed.begin() + 256, largeSettings);
  mixed.push_back(large);
  payload::PagePayload largePage = page;
  largePage.Page.Meta = largeMeta(2 << 20);
  const struct {
    const char* what;
    std::vector<payload::CardPayload> cards;
    std::vector<payload::PagePayload> pages;
    json::Array changes;
  } cases[] = {
      {"nothing", {}, {}, {}},
      {"a card, no page, no change", {chart}, {}, {}},
      {"a page without cards", {}, {page, page}, changes},
      {"many cards, a page, many changes", many, {page}, changes},
      {"large cards among small ones, a large page", mixed, {largePage}, changes},
      {"a large card alone", {large}, {}, {}},
  };
  for (const auto& c : cases) {
    size_t largestPiece = 0;
    // The text made in pieces must equal the whole object written at once, byte for byte, with one
    // newline after it. That also covers the commas and the indentation where one piece meets the
    // next.
    EXPECT_EQ(payloadText(c.cards, c.pages, c.changes, &largestPiece),
              json::writeIndented(previewFullObject(c.cards, c.pages, c.changes)) + "\n")
        << c.what;
    // A large text goes in pieces; small cards in one piece each.
    EXPECT_LE(largestPiece, size_t(5) << 19) << c.what;
  }
}

TEST(WritePreviewPayloadTest, BesideTheProjectKeepingItsMode) {
  TempProject p;
  const std::string full = payloadText({card("c1", "<A>", 0)}, {}, {});
  auto write = [&full](const std::string& projectPath) {
    PreviewPayloadFile file(projectPath);
    // The text is cut after ten bytes to show that the file takes pieces that end anywhere, not
    // just at the end of a JSON value.
    file.sink()(full.substr(0, 10));
    file.sink()(full.substr(10));
    return file.commit();
  };
  auto written = write(p.root());
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(*written, p.path(".preview.json"));
  std::ifstream in(*written);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, json::writeIndented(previewFullObject({card("c1", "<A>", 0)}, {}, {})) + "\n");
  // The angle brackets are written as escapes, so the raw name "<A>" does not appear in this form
  // in the file.
  EXPECT_NE(text.find("\\u003cA\\u003e"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(written->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // The mode is narrowed by hand so that the next write shows whether it is kept: a file made anew
  // would have 0644 again.
  ASSERT_EQ(::chmod(written->c_str(), 0600), 0);
  const std::string script = p.write("card_a.js", "");
  // A script path leads to the same file as its directory, so this write replaces the first one
  // and written still names it.
  ASSERT_EQ(*write(script), p.path(".preview.json"));
  ASSERT_EQ(::stat(written->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The directory does not exist and is not made. The message names the final file, not a
  // temporary one.
  auto failed = write(p.path("missing"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(),
            "write .preview.json: open " + p.path("missing/.preview.json") + ": no such file or directory");

  // Dropped before its commit, the file is as it was and nothing is left beside it.
  {
    PreviewPayloadFile dropped(p.root());
    // This piece is shorter than the present content and differs from it, so a sink that wrote
    // straight into the file would show in the comparison below.
    dropped.sink()("{}");
  }
  std::ifstream again(*written);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), text);
  // The walk covers the whole project, so a temporary file would be found in a subdirectory as
  // well.
  for (const auto& e : std::filesystem::recursive_directory_iterator(p.root())) {
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
}

TEST(PreviewObjectsTest, SummaryEntriesAndKeys) {
  payload::CardPayload chart = card("c1", "Chart", 0);
  // Zero is a value here and not an absence: chartType is printed as 0 for this card and left out
  // for the other, which never sets it.
  chart.Card.ChartType = int64_t(0);
  chart.Card.DsID = "ds1";
  payload::CardPayload plain = card("c2", "Plain", 1);
  // An empty dsId is dropped from the summary, just like one that was not set.
  plain.Card.DsID = "";
  payload::PagePayload page;
  page.Page.PgID = "p1";
  page.Page.Name = "Page";
  page.PageCardRels = std::vector<payload::PageCardRelationPayload>(2);

  // Without a file path, payloadFile is null and a note explains why. The count of 3 goes through
  // to validationErrors.
  json::Value summary = previewSummaryObject({chart, plain}, {page}, {}, std::nullopt, 3);
  EXPECT_EQ(json::writeCompact(summary),
            R"({"cards":[{"cdId":"c1","cdType":0,"chartType":0,"dsId":"ds1","name":"Chart"},)"
            R"({"cdId":"c2","cdType":1,"name":"Plain"}],"changeSummary":[],)"
            R"("note":"全量 payload 落盘失败（工程目录不可写？），本次无 payloadFile；需要全量输出请用 --full",)"
            R"("pages":[{"cardCount":2,"name":"Page","pgId":"p1"}],"payloadFile":null,"validationErrors":3})");
  json::Value empty = previewSummaryObject({}, {}, {}, std::string("/p/.preview.json"), 0);
  EXPECT_EQ(json::writeCompact(*empty.get("cards")), "[]");
  EXPECT_EQ(json::writeCompact(*empty.get("pages")), "[]");
  EXPECT_EQ(empty.get("payloadFile")->asString(), "/p/.preview.json");

  // The full object leaves the key pages out when there are none, while the summary above prints
  // an empty list.
  EXPECT_FALSE(previewFullObject({chart}, {}, {}).get("pages"));
  EXPECT_TRUE(previewFullObject({chart}, {page}, {}).get("pages"));

  // An empty list of errors gives an Error that holds nothing, so the caller can return the result
  // as it is.
  EXPECT_FALSE(previewPayloadValidationErr({}));
  EXPECT_EQ(previewPayloadValidationErr({"a", "b"}).message(),
            "payload validation failed with 2 error(s) — fix before pack/publish");
}

}  // namespace
}  // namespace tv::commands
