// End-to-end tests of what a checked-out project tells about the edits it
// cannot take as written, through the real binary against the stand-in: the
// example project published (its first card linking the second) and
// checked out again; each case edits the checkout, compares the whole
// message, writes back the call the message gives and builds again. A
// selector's linkTo points to addLink, and an addLink of a card the
// selector filters already says so; a card whose settings hold links takes
// new ones after the call that clears them, its links kept as the linkTo
// calls the refusal lists; an insert of a selector the filter panel holds
// already names the move to write; and a dry run lists the name and the
// directory that the publish sets back after a page rename and a move.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/json/json.h"
#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "support/fake_server.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

constexpr const char* kPageID = "p1c0a7e5d2b9f4e6a8c3d1b0";
constexpr const char* kSelectorID = "s7d2e9c1a5b3f8046d9e2c1b";
constexpr const char* kBarID = "t9f9595090e0d57a5ee0dd9e";
constexpr const char* kTrendID = "c4e1b7a9d3f2065e8b1c9a7d";

// The text of `line` after `start` up to `end` ("" when either is missing).
std::string between(const std::string& line, const std::string& start, const std::string& end) {
  size_t at = line.find(start);
  if (at == std::string::npos) return "";
  at += start.size();
  size_t stop = end.empty() ? line.size() : line.find(end, at);
  return stop == std::string::npos ? "" : line.substr(at, stop - at);
}

// The settings of a card, decoded (null when it has none).
json::Value settingsOf(const json::Value& card) {
  const json::Value* text = card.get("settings");
  if (text == nullptr || !text->isString()) return json::Value();
  Result<json::Value> doc = json::parse(text->asString());
  return doc ? std::move(*doc) : json::Value();
}

class CheckedOutHintsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string proj = copyExampleServerAndProject(fake_);
    // The bar card links the trend by region: the server stores the link in
    // the bar's settings (asFilter).
    const std::string bar = FakeServer::readFile(proj + "/card_01_region_sales.js");
    writeUnder(proj, "card_01_region_sales.js",
               replaceOnce(bar, "  .setShowTitle(true)",
                           "  .linkTo(1, {fields: [{source: '区域', target: '区域'}]})\n  .setShowTitle(true)"));
    RunOutput r = run({"publish", proj});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    co_ = fake_.workDir() + "/co";
    r = run({"checkout", kPageID, "-d", co_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  RunOutput run(const std::vector<std::string>& args) { return runTarnvue(args, env_); }

  // The checkout's script that attaches the card `id`.
  std::string scriptOf(const std::string& id) {
    for (const auto& entry : stdfs::directory_iterator(co_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("card_") && FakeServer::readFile(entry.path().string()).find(id) != std::string::npos) {
        return name;
      }
    }
    ADD_FAILURE() << "no script attaches " << id;
    return "";
  }
  // Adds `calls` to the builder of the checkout's script `name` (a card's
  // builder chain, or the page builder `page`).
  void addCalls(const std::string& name, const std::string& calls) {
    const std::string path = co_ + "/" + name;
    std::string text = FakeServer::readFile(path);
    const std::string end = name == "page.js" ? "registerPage(page.build())" : ".build()";
    ASSERT_NE(text.find(end), std::string::npos) << text;
    writeUnder(co_, name, replaceOnce(text, end, name == "page.js" ? "page" + calls + ";\n" + end : calls + end));
  }
  void replaceCalls(const std::string& name, const std::string& from, const std::string& to) {
    const std::string text = FakeServer::readFile(co_ + "/" + name);
    ASSERT_NE(text.find(from), std::string::npos) << text;
    writeUnder(co_, name, replaceOnce(text, from, to));
  }
  // The card `id` of the checkout's preview.
  json::Value previewCard(const std::string& id) {
    Result<json::Value> doc = json::parse(FakeServer::readFile(co_ + "/.preview.json"));
    if (!doc) return json::Value();
    for (const json::Value& card : doc->get("cards")->asArray()) {
      if (card.get("card")->get("cdId")->asString() == id) return card.get("card")->clone();
    }
    return json::Value();
  }

  FakeServer fake_;
  std::string co_;
  std::vector<std::string> env_ = [this] {
    std::vector<std::string> env = publishingEnv(fake_);
    env.push_back("TARNVUE_SKIP_OVERWRITE_BACKUP=1");
    return env;
  }();
};

// A selector's linkTo is pointed to addLink; written, the addLink of a card
// the selector filters already is told as such and changes nothing; the
// removeLink it names takes the link away.
TEST_F(CheckedOutHintsE2E, AnAddLinkOfACardTheSelectorFiltersSaysItLinksItAlready) {
  const std::string script = scriptOf(kSelectorID);
  ASSERT_EQ(run({"preview", co_}).exitCode, 0);
  const json::Value before = settingsOf(previewCard(kSelectorID));
  addCalls(script, std::string(".linkTo('") + kTrendID + "')");
  RunOutput r = run({"preview", co_});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::vector<std::string> refused = linesHolding(r.err, "linkTo(");
  ASSERT_EQ(refused, std::vector<std::string>{
                         "  ✗ " + script + ": [attachCard:" + kSelectorID + "] linkTo('" + kTrendID +
                         "') needs {fields: [{source, target}]} to link this card to another; if it is a selector, "
                         "write addLink('" + kTrendID + "') to make it filter that card (removeLink() and "
                         "clearLinks() take links away)."});
  const std::string hinted = between(refused[0], "write ", " to make");
  replaceCalls(script, std::string(".linkTo('") + kTrendID + "')", "." + hinted);

  r = run({"preview", co_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> told = linesHolding(r.err, "addLink(");
  ASSERT_EQ(told, std::vector<std::string>{
                      "⚠ " + script + ": attached selector " + kSelectorID + " addLink(\"" + kTrendID +
                      "\"): the selector already links card \"" + kTrendID + "\" (it filters its field \"区域\"); "
                      "nothing changes (removeLink(\"" + kTrendID + "\") takes the link away)"});
  EXPECT_EQ(json::writeCompact(settingsOf(previewCard(kSelectorID))), json::writeCompact(before));

  // The removal it names takes the card out of the selector's targets.
  replaceCalls(script, "." + hinted, ".removeLink(" + between(told[0], "(removeLink(", ") takes") + ")");
  r = run({"preview", co_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(linesHolding(r.err, "addLink("), std::vector<std::string>{});
  const json::Value after = settingsOf(previewCard(kSelectorID));
  EXPECT_EQ(json::writeCompact(*after.get("asFilter")->get("targetCdIds")), std::string("[\"") + kBarID + "\"]");
}

// A new link on a card whose settings hold one: the refusal keeps the
// words it had and gives the calls that replace the links or keep them;
// written back as given, the build passes and the card keeps its link.
TEST_F(CheckedOutHintsE2E, ACardThatLinksAlreadyTakesNewLinksAfterTheCallThatClearsThem) {
  const std::string script = scriptOf(kBarID);
  ASSERT_EQ(run({"preview", co_}).exitCode, 0);
  const json::Value stored = settingsOf(previewCard(kBarID)).get("asFilter")->clone();
  const std::string link = std::string(".linkTo('") + kTrendID + "', {fields: [{source: '区域', target: '区域'}]})";
  addCalls(script, link);
  RunOutput r = run({"preview", co_});
  ASSERT_EQ(r.exitCode, 1) << r.err;
  const std::vector<std::string> refused = linesHolding(r.err, "existing settings.asFilter");
  ASSERT_EQ(refused, std::vector<std::string>{
                         std::string("Error: [card:区域销售额] existing settings.asFilter is currently not "
                         "supported with generated card linkage; the settings hold its links to \"") + kTrendID +
                         "\", made on the server: to replace them with the script's links, write "
                         ".setRawSettings('asFilter', null) before linkTo; to keep them as well, write them as linkTo "
                         "calls after it: .setRawSettings('asFilter', null).linkTo(\"" + kTrendID +
                         "\", {fields: [{source: \"区域\", target: \"区域\"}]})"});

  // The calls that keep the links, the script's own link after them.
  replaceCalls(script, link, between(refused[0], "linkTo calls after it: ", "") + link);
  r = run({"preview", co_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::writeCompact(*settingsOf(previewCard(kBarID)).get("asFilter")), json::writeCompact(stored));

  // The call that replaces them alone, with no link after it: the card
  // links nothing.
  writeUnder(co_, script,
             replaceOnce(FakeServer::readFile(co_ + "/" + script), between(refused[0], "linkTo calls after it: ", "") + link,
                         ".setRawSettings('asFilter', null)"));
  r = run({"preview", co_});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const json::Value settings = settingsOf(previewCard(kBarID));
  ASSERT_NE(settings.get("asFilter"), nullptr);
  EXPECT_TRUE(settings.get("asFilter")->isNull());
}

// An insert of a selector the checked-out panel holds is refused with the
// move to write instead, and the move builds.
TEST_F(CheckedOutHintsE2E, AnInsertOfASelectorThePanelHoldsNamesTheMove) {
  struct Case {
    std::string call;
    std::string message;  // after "Error: page.js: "
  };
  const std::string id = kSelectorID;
  const std::vector<Case> cases = {
      {".insertFilterLayoutItem(0, ['" + id + "'])",
       "page 销售看板 filterLayout contains duplicate item \"" + id + "\"; the filter panel holds it already, so "
       "insertFilterLayoutItem(0, ['" + id + "']) puts it there a second time: write moveFilterLayoutItem(\"" + id +
       "\", 0) instead"},
      // At the end: the last place a move has.
      {".insertFilterSelector(1, [' " + id + "'])",
       "page 销售看板 filterLayout contains duplicate item \"" + id + "\"; the filter panel holds it already, so "
       "insertFilterSelector(1, [' " + id + "']) puts it there a second time: write moveFilterSelector(\"" + id +
       "\", 0) instead"},
  };
  const std::string page = FakeServer::readFile(co_ + "/page.js");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    writeUnder(co_, "page.js", page);
    addCalls("page.js", c.call);
    RunOutput r = run({"preview", co_});
    ASSERT_EQ(r.exitCode, 1) << r.err;
    ASSERT_EQ(linesHolding(r.err, "duplicate item"), std::vector<std::string>{"Error: page.js: " + c.message});
    replaceCalls("page.js", c.call, "." + between(c.message, "write ", " instead"));
    r = run({"preview", co_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

// After a page rename and a move on the server, the dry run of the
// checkout lists the name and the directory its publish sets back, and the
// publish does set them back.
TEST_F(CheckedOutHintsE2E, TheDryRunListsTheNameAndDirectoryThePublishSetsBack) {
  RunOutput r = run({"publish", co_, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string unchanged = "\nDry run detected existing resources that would be overwritten:\n"
                                "  - page " + std::string(kPageID) + " 销售看板\n\n";
  EXPECT_NE(r.err.find(unchanged), std::string::npos) << r.err;

  ASSERT_EQ(run({"page", "rename", kPageID, "--name", "月度销售看板"}).exitCode, 0);
  ASSERT_EQ(run({"page", "move", kPageID, "--parent-dir", "dDashboards"}).exitCode, 0);
  r = run({"publish", co_, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("\nDry run detected existing resources that would be overwritten:\n"
                       "  - page " + std::string(kPageID) + " 销售看板\n"
                       "    sets its name back: \"月度销售看板\" on the server becomes \"销售看板\" (a page rename is "
                       "undone; to keep it, write the server's name in the project's createPage)\n"
                       "    sets its directory back: dDashboards on the server becomes dRoot (a page move is undone; "
                       "to keep it, write .setParentDir(\"dDashboards\") on the project's page)\n\n"),
            std::string::npos)
      << r.err;

  // As listed: the publish puts the name and the directory back.
  r = run({"publish", co_, "--allow-overwrite"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Result<json::Value> tree = json::parse(FakeServer::readFile(fake_.stateDir() + "/data/page_tree.json"));
  ASSERT_TRUE(tree.ok());
  const json::Value* page = nullptr;
  for (const json::Value& node : tree->get("nodes")->asArray()) {
    if (node.get("id")->asString() == kPageID) page = &node;
  }
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->get("name")->asString(), "销售看板");
  EXPECT_EQ(page->get("parentDirId")->asString(), "dRoot");

  // Written as the lines say, the project keeps the server's name and
  // directory: the dry run lists nothing to set back.
  ASSERT_EQ(run({"page", "rename", kPageID, "--name", "月度销售看板"}).exitCode, 0);
  ASSERT_EQ(run({"page", "move", kPageID, "--parent-dir", "dDashboards"}).exitCode, 0);
  replaceCalls("page.js", "createPage(\"销售看板\")", "createPage(\"月度销售看板\")");
  replaceCalls("page.js", ".setParentDir(\"dRoot\")", ".setParentDir(\"dDashboards\")");
  r = run({"publish", co_, "--dry-run"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("\n  - page " + std::string(kPageID) + " 月度销售看板\n\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("sets its"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tv::e2e
