// End-to-end tests of checkout against the stand-in sibling client: the
// project a two-card page becomes (snapshots byte for byte and read-only,
// the manifest with its digests, the card scripts, page.js, schema.js,
// dynamic-parameters.js), passing its self-check, and the requests in their
// order; the page-type
// gate and the empty page; unsafe IDs refused before any card request; the
// output-directory guard and --overwrite, which keeps hand-written files;
// a repeated card entry; a dataset that cannot be read; and failures that
// leave the output directory as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/digest.h"
#include "base/json/json.h"
#include "base/json/json_decode.h"
#include "e2e/checkout_example.h"
#include "e2e/project_files.h"
#include "e2e/run_binary.h"
#include "report/compile/compile.h"
#include "support/fake_server.h"
#include "support/zip_probe.h"

namespace tv::e2e {
namespace {

namespace stdfs = std::filesystem;
using testsupport::FakeServer;

// A string pgType and two cards side by side in the layout. The second name holds the JSON escape
// \n, so it decodes to a name with a line break and no ASCII letter or digit, which puts both the
// script header and the file name to the test.
const char* const kPage =
    R"({"result":"ok","response":{"pgId":"p1","name":"Sales & Co","pgType":"PAGE","description":"",)"
    R"("meta":{"layout":[{"i":"c1","x":0,"y":0,"w":6,"h":4},{"i":"c2","x":6,"y":0,"w":6,"h":4}]},)"
    R"("cards":[{"cdId":"c1","name":"Sales Trend"},{"cdId":"c2","name":"地区\n选择"}]}})";

// A line chart whose hint keeps a global parameter inside a JSON text, and a
// selector whose linkage target (another dataset) is not one of its datasets.
const char* const kCard1 =
    R"({"result":"ok","response":{"cdId":"c1","name":"Sales Trend","cdType":0,"dsId":"ds_sales","content":{)"
    R"("chartType":"BASIC_LINE","dsId":"ds_sales","meta":{"chartMain":{"zoneData":{"row":[{"dsId":"ds_sales)"
    R"(","fdId":"fd_region","name":"区域","metaType":"DIM","fdType":"STRING"}],"metric":[{"dsId":"ds_sales",")"
    R"(fdId":"fd_amount","name":"销售额","metaType":"METRIC","fdType":"DOUBLE","aggrType":"SUM"}]}}}},"setting)"
    R"(s":{"bgSettings":{}},"hint":"{\"filter\":{\"dpId\":\"dpSalesRegion00000000001\"}}","amount":1.50}})";
// The cdType here is a string, where the first card's is the number 0. The targetCdIds entry names
// a card of the same page, while ds_other stands as a dataset with no fixture behind it, so a
// checkout that tried to fetch it would show up in the request list and in schema.js.
const char* const kCard2 =
    R"({"result":"ok","response":{"cdId":"c2","name":"地区\n选择","cdType":"SELECTOR","dsId":"ds_sales","conten)"
    R"(t":{"dsId":"ds_sales","meta":{"selectorType":"DS_ELEMENTS","fields":[{"dsId":"ds_sales","fdId":"fd_r)"
    R"(egion","name":"区域"}]},"settings":{"asFilter":{"targetCdIds":["c1"],"dsId":"ds_other"}}}}})";

// The dpId is the one that the hint of kCard1 carries. Keep the two equal: the test of
// dynamic-parameters.js finds the ID through the card, and the failure test swaps this list for an
// empty one to make the same ID unknown.
const char* const kParameters = R"([
  {"dpId":"dpSalesRegion00000000001","name":"sales_region","valueType":"STRING","defaultValue":"华东",
   "description":"销售区域","optionValue":["华东","华北"],"customize":false,"multiple":false,"freeze":false}])";

// A page of the listed cards, each placed once in a row of the layout.
std::string pageWith(const std::string& cards, const std::string& pgType = "0") {
  // Both arguments are spliced into the answer as JSON text. A caller therefore passes a string
  // type with its quotes, such as "\"REPORT\"", and may pass null or true. The cards go out as
  // given, repeats included; only the layout is derived from them.
  std::string layout;
  std::set<std::string> placed;
  // Text that does not parse, or that is no array (the "null" case), leaves the layout empty
  // rather than failing here, so a test can hand the program a page without cards.
  auto list = json::parse(cards);
  if (list.ok() && list->isArray()) {
    for (const json::Value& card : list->asArray()) {
      const json::Value* id = card.get("cdId");
      // Entries without a string cdId get no place, and the insert into the set fails for an ID
      // seen before, so a repeated card has one layout item though the cards list still names it
      // twice.
      if (id == nullptr || !id->isString() || !placed.insert(id->asString()).second) continue;
      // The set already holds this card when the row is computed, so the first card lands at y 4
      // and the second at y 8; with a height of 4 they cannot overlap. The ID is quoted again
      // because it was decoded by the parse, and a backslash in it has to be escaped.
      layout += (layout.empty() ? "" : ",") + std::string(R"({"i":)") + json::quoteString(id->asString()) +
                R"(,"x":0,"y":)" + std::to_string(placed.size() * 4) + R"(,"w":12,"h":4})";
    }
  }
  return R"({"result":"ok","response":{"pgId":"p1","name":"P","pgType":)" + pgType + R"(,"meta":{"layout":[)" + layout +
         R"(]},"cards":)" + cards + "}}";
}

// A bare line chart named "card <id>", reading `dsId` when one is given.
std::string cardNamed(const std::string& id, const std::string& dsId = "") {
  // The fragment brings its own trailing comma, so that leaving it out for an empty dsId still
  // yields valid JSON: the content then starts directly with chartType.
  std::string ds = dsId.empty() ? "" : R"("dsId":")" + dsId + "\",";
  return R"({"result":"ok","response":{"cdId":")" + id + R"(","name":"card )" + id +
         R"(","cdType":0,"content":{)" + ds + R"("chartType":"BASIC_LINE","meta":{"chartMain":{"zoneData":{}}}}}})";
}

unsigned modeOf(const std::string& path) {
  // lstat looks at the entry itself, not at the target of a symbolic link. A path that cannot be
  // read gives 0, which fails a comparison with 0444 instead of passing unnoticed. The mask drops
  // the file type and keeps the permission bits.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The entries of a directory tree, relative, in order.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> out;
  // A missing directory and an empty one both give an empty list, so this alone does not tell
  // whether the directory exists. Tests that care about that ask stdfs::exists.
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    // The trailing slash tells a folder from a file of the same name, so a comparison of two trees
    // also notices when one turned into the other. File contents and modes are not part of the
    // result.
    out.push_back(stdfs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
  }
  // A directory iterator promises no order, so the list is sorted to be comparable with a literal
  // list and with an earlier call.
  std::sort(out.begin(), out.end());
  return out;
}

// GoogleTest builds a new fixture object for each test, so the server state written in SetUp is
// the starting point, and a test then overwrites the single fixtures it needs different. Changes
// made inside a loop over cases stay for the next case.
class CheckoutE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeData("dynamic_parameters", kParameters);
    fake_.writeCheckoutFixture("pages", "p1", kPage);
    fake_.writeCheckoutFixture("cards", "c1", kCard1);
    fake_.writeCheckoutFixture("cards", "c2", kCard2);
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    // Just the parent of the project directory is made. The project directory itself stays absent,
    // which lets tests check that a refused checkout did not create it and that a successful one
    // did.
    stdfs::create_directories(fake_.workDir());
    dir_ = fake_.workDir() + "/proj";
  }
  // The environment is taken from the fake server at each call and handed to the program, which is
  // how the run reaches that server's answers.
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string file(const std::string& rel) const { return FakeServer::readFile(dir_ + "/" + rel); }

  // The project was written, moved into place and passed its self-check.
  static bool checkedOut(const RunOutput& r) {
    // The exit code alone is not enough: the closing message on standard error is wanted too. The
    // text stops before the page ID so that the same check serves any page.
    return r.exitCode == 0 && r.err.find("Checked out page ") != std::string::npos;
  }

  FakeServer fake_;
  std::string dir_;
};

TEST_F(CheckoutE2E, TwoCardPageBecomesAProject) {
  // The page ID is given with blanks around it. The request GET /api/page/p1 and the closing
  // message below show that it is trimmed before use.
  RunOutput r = run({"checkout", " p1 ", "-d", dir_});
  ASSERT_TRUE(checkedOut(r)) << r.err;

  EXPECT_EQ(tree(dir_), (std::vector<std::string>{
                            ".tarnvue/",
                            ".tarnvue/base/",
                            ".tarnvue/base/cards/",
                            ".tarnvue/base/cards/c1.json",
                            ".tarnvue/base/cards/c2.json",
                            ".tarnvue/base/page.json",
                            ".tarnvue/manifest.json",
                            ".tarnvue/raw/",
                            ".tarnvue/raw/cards/",
                            ".tarnvue/raw/cards/c1.response.json",
                            ".tarnvue/raw/cards/c2.response.json",
                            ".tarnvue/raw/page.response.json",
                            "card_01_sales_trend.js",
                            "card_02_c2.js",
                            "dynamic-parameters.js",
                            "page.js",
                            "schema.js",
                        }));
  // The work directory lists the project folder itself plus what is in it, so 17 project entries
  // make 18. A staging directory left beside the project would add at least one more.
  EXPECT_EQ(tree(fake_.workDir()).size(), tree(dir_).size() + 1) << "no staging directory is left behind";

  // Snapshots byte for byte, read-only; scripts and folders with the usual modes.
  EXPECT_EQ(file(".tarnvue/raw/page.response.json"), kPage);
  // Raw and base snapshots start out with the same bytes. The fixtures hold values that a parse
  // and rewrite could alter, such as 1.50 and the escaped quotes in the hint, so comparing with
  // the constants shows the answer was stored as received.
  EXPECT_EQ(file(".tarnvue/base/page.json"), kPage);
  EXPECT_EQ(file(".tarnvue/raw/cards/c1.response.json"), kCard1);
  EXPECT_EQ(file(".tarnvue/base/cards/c1.json"), kCard1);
  EXPECT_EQ(file(".tarnvue/base/cards/c2.json"), kCard2);
  for (const char* rel : {".tarnvue/raw/page.response.json", ".tarnvue/base/page.json",
                          ".tarnvue/raw/cards/c1.response.json", ".tarnvue/base/cards/c2.json",
                          ".tarnvue/manifest.json"}) {
    EXPECT_EQ(modeOf(dir_ + "/" + rel), 0444u) << rel;
  }
  // Only the owner's bits are checked, because what group and others may do depends on the umask
  // of whoever runs the tests. The read-only snapshots above are compared in full.
  EXPECT_EQ(modeOf(dir_ + "/card_01_sales_trend.js") & 0600, 0600u);
  EXPECT_EQ(modeOf(dir_) & 0700, 0700u);

  EXPECT_EQ(file("card_01_sales_trend.js"),
            "// Sales Trend\n"
            "var card = attachCard(\"c1\", \".tarnvue/base/cards/c1.json\");\n"
            "\n"
            "registerCard(card.build());\n");
  // The line break in the card's name has become a space. Left in, it would end the // comment and
  // leave the rest of the name as script code. As the name offers nothing for the slug, the file
  // is named by the card ID: card_02_c2.js.
  EXPECT_EQ(file("card_02_c2.js"),
            "// 地区 选择\n"
            "var card = attachCard(\"c2\", \".tarnvue/base/cards/c2.json\");\n"
            "\n"
            "registerCard(card.build());\n");

  // The page on its base, its cards placed by ID.
  EXPECT_EQ(file("page.js"),
            "var page = createPage(\"Sales & Co\")\n"
            "    .setId(\"p1\")\n"
            "    .setBasePath(\".tarnvue/base/page.json\")\n"
            "    .placeCard(\"c1\", 0, 0, 6, 4)\n"
            "    .placeCard(\"c2\", 6, 0, 6, 4);\n"
            "\n"
            "registerPage(page.build());\n");

  auto manifest = json::parse(file(".tarnvue/manifest.json"));
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(manifest->get("version")->asDouble(), 1);
  EXPECT_EQ(manifest->get("pageId")->asString(), "p1");
  EXPECT_EQ(manifest->get("name")->asString(), "Sales & Co");
  EXPECT_EQ(json::write(*manifest->get("cardIds")), R"(["c1","c2"])");
  EXPECT_EQ(manifest->get("source")->asString(), "tarnvue checkout");
  EXPECT_EQ(manifest->get("templates"), nullptr);
  // This looks at the text of the manifest because parsing would hide the difference: the
  // ampersand is written as an escape there, yet decodes to the plain name checked above. page.js
  // keeps the character as it is.
  EXPECT_NE(file(".tarnvue/manifest.json").find("\"name\": \"Sales \\u0026 Co\""), std::string::npos);
  const json::Object& files = manifest->get("files")->asObject();
  // One page and two cards, each with a raw and a base snapshot, make (1 + 2) * 2 = 6 records. The
  // generated scripts, which the user is meant to edit, have no digest here.
  ASSERT_EQ(files.size(), 6u);
  struct Want {
    const char* rel;
    const char* bytes;
    const char* role;
    const char* type;
    const char* id;
  };
  for (const Want& w : std::vector<Want>{{".tarnvue/raw/page.response.json", kPage, "raw-page", "page", "p1"},
                                         {".tarnvue/base/page.json", kPage, "base-page", "page", "p1"},
                                         {".tarnvue/raw/cards/c1.response.json", kCard1, "raw-card", "card", "c1"},
                                         {".tarnvue/base/cards/c1.json", kCard1, "base-card", "card", "c1"},
                                         {".tarnvue/raw/cards/c2.response.json", kCard2, "raw-card", "card", "c2"},
                                         {".tarnvue/base/cards/c2.json", kCard2, "base-card", "card", "c2"}}) {
    SCOPED_TRACE(w.rel);
    const json::Value* rec = files.find(w.rel);
    ASSERT_NE(rec, nullptr);
    // The digest is computed from the constant and not from the file on disk, so a snapshot and a
    // manifest that were wrong in the same way would still be noticed.
    EXPECT_EQ(rec->get("sha256")->asString(), sha256Hex(w.bytes));
    EXPECT_EQ(rec->get("role")->asString(), w.role);
    EXPECT_EQ(rec->get("resourceType")->asString(), w.type);
    EXPECT_EQ(rec->get("resourceId")->asString(), w.id);
  }

  // The datasets of the cards (not the selector's linkage target) and the
  // global parameter named inside a settings text.
  EXPECT_NE(file("schema.js").find("defineDataset(\"ds_sales\""), std::string::npos);
  // The selector only points at ds_other as the target of its linkage. Taking every dsId found in
  // a card would bring it in, and with it a request that the list below does not allow.
  EXPECT_EQ(file("schema.js").find("ds_other"), std::string::npos);
  EXPECT_NE(file("dynamic-parameters.js").find("dpSalesRegion00000000001"), std::string::npos);
  EXPECT_NE(r.out.find("## 销售明细（dsId ds_sales，2 字段）"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Fetched 销售明细: 2 fields\nGenerated " + dir_ + "/schema.js (1 dataset(s))\n"
                       "Checked out page p1 (Sales & Co) to " + dir_ + " with 2 card(s)\n"),
            std::string::npos)
      << r.err;

  std::vector<std::string> requests = fake_.requests();
  // This has to be an ASSERT: the slice below takes begin() + 5, which is undefined for a shorter
  // list. The exact count follows separately, so that extra requests are reported as such and not
  // as a wrong order.
  ASSERT_GE(requests.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(requests.begin(), requests.begin() + 5),
            (std::vector<std::string>{"GET /api/page/p1", "GET /api/card/c1?showData=false",
                                      "GET /api/card/c2?showData=false", "GET /api/data-source/ds_sales",
                                      "GET /api/dynamic-parameter/query"}));
  EXPECT_EQ(requests.size(), 5u) << "the self-check sends nothing";
  std::vector<std::string> batchFlags;
  for (const json::Value& entry : fake_.log()) {
    // The log also holds calls that are no batch, so these are passed over and the flags of the
    // two batches remain, in order. One batch stops at its first error and the other goes on, in
    // keeping with the later tests, where a missing card fails the run and a missing dataset is
    // skipped.
    if (entry.get("mode")->asString() != "batch") continue;
    batchFlags.push_back(json::write(*entry.get("argv")));
  }
  EXPECT_EQ(batchFlags, (std::vector<std::string>{R"(["fetch","--batch","--stop-on-error"])",
                                                  R"(["fetch","--batch"])"}));
}

// A standard output closed or full fails the run, naming the cause, once
// the project is written whole.
TEST_F(CheckoutE2E, AnUnwritableStandardOutputIsNamedByItsCause) {
  std::vector<std::string> env = fake_.env();
  // The reference run and the redirected ones share one environment, because their messages and
  // files are compared byte for byte. For the same reason they all write to the same directory,
  // whose path appears in the messages.
  for (const std::string& e : fixedRunEnv()) env.push_back(e);
  RunOutput written = runTarnvue({"checkout", "p1", "-d", dir_}, env);
  ASSERT_TRUE(checkedOut(written)) << written.err;
  // With nothing to print, a closed or full output could go unnoticed and the cases below would
  // test nothing.
  ASSERT_NE(written.out, "");
  const std::map<std::string, std::string> whole = treeContents(dir_);
  for (const auto& [redirection, cause] : unwritableOutputs()) {
    SCOPED_TRACE(redirection);
    // Without this the next checkout would be refused, since the directory is not empty and
    // --overwrite is not passed.
    removeTree(dir_);
    RunOutput r = runTarnvueWithOutput(redirection, {"checkout", "p1", "-d", dir_}, env);
    EXPECT_EQ(r.exitCode, 1);
    // The messages must be those of the good run with one error line appended. That places the
    // failure after the last step of the checkout, and the comparison of the tree then shows that
    // the project stays in place despite exit code 1.
    EXPECT_EQ(r.err, written.err + "Error: write standard output: " + cause + "\n");
    EXPECT_EQ(treeContents(dir_), whole);
  }
}

TEST_F(CheckoutE2E, WithoutDirTheProjectIsNamedAfterThePage) {
  // env -C changes the working directory before it starts the program, so a relative default lands
  // inside the work directory and not where the tests were started. The folder takes the page ID
  // p1, not the page name.
  RunOutput r = runProgram("/usr/bin/env", {"-C", fake_.workDir(), TARNVUE_BIN, "checkout", "p1"}, fake_.env());
  ASSERT_TRUE(checkedOut(r)) << r.err;
  EXPECT_TRUE(stdfs::exists(fake_.workDir() + "/p1/.tarnvue/manifest.json"));
}

TEST_F(CheckoutE2E, OnlyOrdinaryDashboardsWithCards) {
  const std::string tail =
      " is not supported by checkout; only ordinary dashboards (pgType=PAGE) can be safely edited and republished";
  struct Case {
    std::string pgType, cards, want;
  };
  // The first three rows have a card, so the type alone refuses them, and the message shows the
  // value in its JSON form. The last two pass the type check and fail on the missing cards: " page
  // " does so although it has blanks and is in lower case, and null counts as an ordinary page.
  const std::vector<Case> cases = {
      {"1", R"([{"cdId":"c1"}])", "Error: page p1: page type 1" + tail + "\n"},
      {"\"REPORT\"", R"([{"cdId":"c1"}])", "Error: page p1: page type \"REPORT\"" + tail + "\n"},
      {"true", R"([{"cdId":"c1"}])", "Error: page p1: page type true (bool)" + tail + "\n"},
      {"\" page \"", "[]", "Error: page p1 contains no cards\n"},
      {"null", "null", "Error: page p1 contains no cards\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pgType);
    // The log grows across runs, so it is emptied to let the check at the end of the loop see the
    // requests of this case alone.
    fake_.clearLog();
    fake_.writeCheckoutFixture("pages", "p1", pageWith(c.cards, c.pgType));
    RunOutput r = run({"checkout", "p1", "-d", dir_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, c.want);
    EXPECT_FALSE(stdfs::exists(dir_));
    EXPECT_EQ(fake_.requests(), std::vector<std::string>{"GET /api/page/p1"});
  }
}

TEST_F(CheckoutE2E, UnsafeIDsAreRefusedBeforeAnyCardRequest) {
  // These are spliced into JSON text, so the four backslashes of the literal become two there and
  // decode to the one in a\b. The others are a parent step, a path with a slash in two forms, and
  // an ID that would add a query to the request.
  for (const char* id : {"..", "../x", "a/b", "a\\\\b", "c1?x=1"}) {
    SCOPED_TRACE(id);
    fake_.clearLog();
    // The unsafe ID comes second, after a good one. Checking IDs one at a time while fetching
    // would already have requested c1, so the single page request expected below shows that the
    // whole list is checked first.
    fake_.writeCheckoutFixture("pages", "p1", pageWith(std::string(R"([{"cdId":"c1"},{"cdId":")") + id + "\"}]"));
    RunOutput r = run({"checkout", "p1", "-d", dir_});
    EXPECT_EQ(r.exitCode, 1);
    // A search with rfind from position 0 can only match at the start, so this asks that the error
    // is the first thing printed.
    EXPECT_EQ(r.err.rfind("Error: page p1: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("card ID"), std::string::npos) << r.err;
    EXPECT_EQ(fake_.requests(), std::vector<std::string>{"GET /api/page/p1"});
    EXPECT_TRUE(tree(fake_.workDir()).empty());
  }
  fake_.clearLog();
  // The ID from the command line goes through a check as well. No request at all may go out here,
  // since the page request itself would contain the ID.
  RunOutput r = run({"checkout", "../p1", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("page ID"), std::string::npos) << r.err;
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(CheckoutE2E, OverwriteReplacesOnlyCheckoutFiles) {
  ASSERT_TRUE(checkedOut(run({"checkout", "p1", "-d", dir_})));
  // Hand-written work beside the checkout, and a stale card script.
  const std::vector<std::string> kept = {"selector_region.js", "helpers.js", "metrics.js", "theme-colors.js",
                                         "notes.txt", "X.JS", "charts/c9.js", "sub/a.js"};
  // The names are picked to lie close to what a checkout writes: scripts beside the card scripts,
  // one with an upper-case extension, and some in subfolders, hence the creation of parents. The
  // content repeats the path, so a mix-up between two files would show.
  for (const std::string& rel : kept) {
    stdfs::create_directories(stdfs::path(dir_ + "/" + rel).parent_path());
    FakeServer::writeFile(dir_ + "/" + rel, "// mine " + rel + "\n");
  }
  // A card script of the user's own (it attaches no base the manifest
  // records) beside one that the checkout wrote and the user renamed.
  FakeServer::writeFile(dir_ + "/card_09_mine.js", "// mine, attachCard('c1', '.tarnvue/base/cards/c9.json')\n");
  // The script still attaches .tarnvue/base/cards/c2.json, which the manifest records, so it
  // counts as written by the checkout under any card name. card_09_mine.js mentions c9.json, which
  // the manifest does not have, and so counts as the user's. The attached base decides, not the
  // file name.
  stdfs::rename(dir_ + "/card_02_c2.js", dir_ + "/card_09_old.js");
  FakeServer::writeFile(dir_ + "/page.js", "// old page\n");
  // The template workbooks the previous manifest lists go too; a listed
  // path outside templates/ does not.
  stdfs::create_directories(dir_ + "/templates");
  FakeServer::writeFile(dir_ + "/templates/r1.xlsx", "PK");
  // This workbook is in templates/ but stays out of the list set below, so it must survive, while
  // r1.xlsx, which is listed, must go.
  FakeServer::writeFile(dir_ + "/templates/mine.xlsx", "PK");
  {
    const std::string manifestPath = dir_ + "/.tarnvue/manifest.json";
    auto m = json::parse(file(".tarnvue/manifest.json"));
    ASSERT_TRUE(m.ok());
    // The list mixes one proper template with a script of the user's and a path that climbs out of
    // the project. The manifest is a file that can be edited, so being listed there must not be
    // enough to have a file removed.
    m->asObject().set("templates", json::stringList({"templates/r1.xlsx", "selector_region.js", "../x.xlsx"}));
    // The checkout left the manifest at mode 0444, and an ordinary user cannot open such a file
    // for writing, so the owner's write bit comes first.
    stdfs::permissions(manifestPath, stdfs::perms::owner_write, stdfs::perm_options::add);
    FakeServer::writeFile(manifestPath, json::writeIndented(*m));
  }

  // Without the flag the run stops at a directory that is not empty. The renamed script is then
  // looked for, as it is one of the files that the later run with the flag removes.
  RunOutput refused = run({"checkout", "p1", "-d", dir_});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "Error: " + dir_ + " is not empty; pass --overwrite to replace checkout files\n");
  EXPECT_TRUE(stdfs::exists(dir_ + "/card_09_old.js"));

  // A file of the user's own in the way of the new checkout is not written
  // over: nothing changes.
  FakeServer::writeFile(dir_ + "/card_01_sales_trend.js", "// my own now\n");
  const std::vector<std::string> beforeRefused = tree(dir_);
  RunOutput inTheWay = run({"checkout", "p1", "-d", dir_, "--overwrite"});
  EXPECT_EQ(inTheWay.exitCode, 1);
  EXPECT_NE(inTheWay.err.find("Error: move checkout into " + dir_ + ": " + dir_ +
                              "/card_01_sales_trend.js was not written by the previous checkout (it attaches no "
                              "base that its manifest records) and the new checkout writes a file of that name; "
                              "move it away and run checkout again\n"),
            std::string::npos)
      << inTheWay.err;
  EXPECT_EQ(tree(dir_), beforeRefused);
  EXPECT_EQ(file("card_01_sales_trend.js"), "// my own now\n");
  // The user's file has to leave before the next run. That page no longer yields a file of this
  // name, but the script would otherwise remain as one more kept file.
  stdfs::remove(dir_ + "/card_01_sales_trend.js");

  // The page shrinks to one card. This makes c1 stale, so its snapshot must vanish with the old
  // project, and moves c2 from second to first place, so its script gets a new number.
  fake_.writeCheckoutFixture("pages", "p1", pageWith(R"([{"cdId":"c2","name":"Only"}])"));
  RunOutput r = run({"checkout", "p1", "-d", dir_, "--overwrite"});
  ASSERT_TRUE(checkedOut(r)) << r.err;
  for (const std::string& rel : kept) EXPECT_EQ(file(rel), "// mine " + rel + "\n") << rel;
  EXPECT_NE(file("page.js"), "// old page\n");
  EXPECT_FALSE(stdfs::exists(dir_ + "/templates/r1.xlsx"));
  EXPECT_TRUE(stdfs::exists(dir_ + "/templates/mine.xlsx"));
  EXPECT_EQ(file("card_09_mine.js"), "// mine, attachCard('c1', '.tarnvue/base/cards/c9.json')\n");
  EXPECT_NE(r.err.find("⚠ --overwrite kept " + dir_ +
                       "/card_09_mine.js: the previous checkout did not write it (it attaches no base that its "
                       "manifest records)\n"),
            std::string::npos)
      << r.err;
  for (const char* gone : {"card_09_old.js", "card_02_c2.js", ".tarnvue/base/cards/c1.json"}) {
    EXPECT_FALSE(stdfs::exists(dir_ + "/" + gone)) << gone;
  }
  // The slug comes from the name in the page's card entry, "Only". The card's own answer still
  // carries the Chinese name, which would have led to card_01_c2.js.
  EXPECT_TRUE(stdfs::exists(dir_ + "/card_01_only.js"));
  for (const char* listed : {"card_09_old.js", "page.js", "schema.js",
                             "dynamic-parameters.js", "templates/r1.xlsx", ".tarnvue"}) {
    EXPECT_NE(r.err.find("--overwrite removed " + dir_ + "/" + listed + "\n"), std::string::npos) << listed;
  }
  // A script the manifest lists outside templates/ is not removed: it stays
  // as a script no checkout writes.
  EXPECT_EQ(r.err.find("removed " + dir_ + "/selector_region.js"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("⚠ --overwrite kept " + dir_ + "/selector_region.js: a checkout writes no script"),
            std::string::npos)
      << r.err;
  auto manifest = json::parse(file(".tarnvue/manifest.json"));
  ASSERT_TRUE(manifest.ok());
  EXPECT_EQ(json::write(*manifest->get("cardIds")), R"(["c2"])");
  // The staging directory may be made inside the output directory when that already exists, so its
  // name is searched for at any depth, not just beside the project.
  for (const std::string& entry : tree(dir_)) {
    EXPECT_EQ(entry.find(".tarnvue-checkout-"), std::string::npos) << entry;
  }
}

TEST_F(CheckoutE2E, ARepeatedCardEntryIsCheckedOutOnce) {
  fake_.writeCheckoutFixture("pages", "p1",
                             pageWith(R"([{"cdId":"c1","name":"A"},{"cdId":"c1","name":"A again"},)"
                                      R"({"cdId":"c2","name":"B"}])"));
  RunOutput r = run({"checkout", "p1", "-d", dir_});
  ASSERT_TRUE(checkedOut(r)) << r.err;
  EXPECT_NE(r.err.find("⚠ card c1 already handled (duplicate page entry or complex report data view); kept the "
                       "first occurrence\n"),
            std::string::npos);
  // Script numbers follow the cards that are kept, not the page entries: c2 is the third entry yet
  // becomes card_02. The closing message counts differently and reports the three entries of the
  // page.
  EXPECT_TRUE(stdfs::exists(dir_ + "/card_01_a.js"));
  EXPECT_TRUE(stdfs::exists(dir_ + "/card_02_b.js"));
  EXPECT_FALSE(stdfs::exists(dir_ + "/card_03_b.js"));
  EXPECT_NE(r.err.find("with 3 card(s)"), std::string::npos);
  std::vector<std::string> requests = fake_.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /api/card/c1?showData=false"), 1);
}

TEST_F(CheckoutE2E, ADatasetThatCannotBeReadIsSkippedWithAWarning) {
  // A dataset the server cannot give, one whose ID cannot stand in a request
  // path (never requested), and one that is read.
  fake_.writeCheckoutFixture("pages", "p1",
                             pageWith(R"([{"cdId":"k1","name":"K1"},{"cdId":"k3","name":"K3"},{"cdId":"k2","name":"K2"}])"));
  fake_.writeCheckoutFixture("cards", "k1", cardNamed("k1", "ds_gone"));
  fake_.writeCheckoutFixture("cards", "k3", cardNamed("k3", "../ds"));
  fake_.writeCheckoutFixture("cards", "k2", cardNamed("k2", "ds_sales"));
  RunOutput r = run({"checkout", "p1", "-d", dir_});
  ASSERT_TRUE(checkedOut(r)) << r.err;
  EXPECT_NE(r.err.find("⚠ checkout schema: skip dataset ds_gone: CLI fetch 失败 (GET /api/data-source/ds_gone): API 404"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("⚠ checkout schema: skip dataset ../ds: "), std::string::npos) << r.err;
  // Three cards name three datasets. One is read and two are skipped, whatever the reason, so the
  // ID that was never requested counts like the one the server answered with 404.
  EXPECT_NE(r.err.find("Generated " + dir_ + "/schema.js (1 dataset(s), 2 skipped)\n"), std::string::npos) << r.err;
  // The warning alone would not prove that the path was kept from the server, so the requests are
  // searched too.
  for (const std::string& req : fake_.requests()) EXPECT_EQ(req.find("../ds"), std::string::npos) << req;
  const std::string schema = file("schema.js");
  EXPECT_NE(schema.find("defineDataset(\"ds_sales\""), std::string::npos);
  EXPECT_NE(schema.find("DS1"), std::string::npos);
  EXPECT_EQ(schema.find("ds_gone"), std::string::npos);
  // None of these three cards mentions a global parameter, and in that case the file is left out
  // instead of being written empty.
  EXPECT_FALSE(stdfs::exists(dir_ + "/dynamic-parameters.js"));

  // No dataset readable at all: no schema.js, still a checkout.
  fake_.writeCheckoutFixture("cards", "k2", cardNamed("k2"));
  // The first project still fills dir_, so this run goes to a sibling directory. Cards k1 and k3
  // keep their unreadable datasets and k2 now has none, which leaves nothing to describe.
  RunOutput none = run({"checkout", "p1", "-d", dir_ + "2"});
  ASSERT_TRUE(checkedOut(none)) << none.err;
  EXPECT_NE(none.err.find("⚠ checkout schema: no dataset schema could be fetched; schema.js was not generated."),
            std::string::npos);
  EXPECT_FALSE(stdfs::exists(dir_ + "2/schema.js"));
}

TEST_F(CheckoutE2E, AFailureLeavesTheOutputDirectoryAsItWas) {
  // A missing output directory is not created.
  fake_.writeCheckoutFixture("cards", "c2", "");
  // With the file gone the server answers 404 for c2, after it has already answered for the page
  // and c1. Unlike a dataset, a card cannot be skipped, so the run ends and even the work
  // directory must be empty.
  std::filesystem::remove(fake_.stateDir() + "/data/checkout/cards/c2.json");
  RunOutput r = run({"checkout", "p1", "-d", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err.rfind("Error: fetch card c2: CLI fetch 失败 (GET /api/card/c2?showData=false): API 404", 0), 0u) << r.err;
  EXPECT_TRUE(tree(fake_.workDir()).empty());

  // A failure after every snapshot was staged (the global parameter is
  // unknown) leaves an existing checkout untouched, also with --overwrite.
  fake_.writeCheckoutFixture("cards", "c2", kCard2);
  ASSERT_TRUE(checkedOut(run({"checkout", "p1", "-d", dir_})));
  const std::vector<std::string> before = tree(dir_);
  // tree() compares names alone, so the manifest's text is kept as well. A project that was
  // replaced by a new one of the same shape could otherwise pass as untouched.
  const std::string manifestBefore = file(".tarnvue/manifest.json");
  // The query itself still succeeds and returns an empty list, so the failure comes from not
  // finding the ID that kCard1 names.
  fake_.writeData("dynamic_parameters", "[]");
  RunOutput failed = run({"checkout", "p1", "-d", dir_, "--overwrite"});
  EXPECT_EQ(failed.exitCode, 1);
  // Progress lines of the earlier steps stand before the error, so the text is cut at the last
  // "Error: " and compared to its end. This also shows that nothing is printed after it.
  EXPECT_EQ(failed.err.substr(failed.err.rfind("Error: ")),
            "Error: fetch global parameter dpSalesRegion00000000001: global parameter dpSalesRegion00000000001 not "
            "found\n");
  EXPECT_EQ(tree(dir_), before);
  EXPECT_EQ(file(".tarnvue/manifest.json"), manifestBefore);
}

// Every build of a checked-out project verifies its manifest first: one
// changed byte in a snapshot that no script names stops it.
TEST_F(CheckoutE2E, TheBuildRefusesAModifiedSnapshot) {
  ASSERT_TRUE(checkedOut(run({"checkout", "p1", "-d", dir_})));
  // With the scripts gone, nothing in the project names the card snapshots any more. The preview
  // that follows must still succeed, which shows that the later refusal comes from the changed
  // byte and not from the missing scripts.
  for (const char* script : {"card_01_sales_trend.js", "card_02_c2.js", "page.js"}) stdfs::remove(dir_ + "/" + script);
  RunOutput intact = run({"preview", dir_});
  ASSERT_EQ(intact.exitCode, 0) << intact.err;

  const std::string snapshot = dir_ + "/.tarnvue/raw/cards/c2.response.json";
  stdfs::permissions(snapshot, stdfs::perms::owner_write, stdfs::perm_options::add);
  // One line break is added at the end. The JSON still parses to the same value, so only a
  // comparison of the bytes, through the digest, can notice it.
  FakeServer::writeFile(snapshot, std::string(kCard2) + "\n");
  RunOutput r = run({"preview", dir_});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Error: checkout project " + dir_ +
                       ": checkout snapshot .tarnvue/raw/cards/c2.response.json was modified; .tarnvue/raw and "
                       ".tarnvue/base JSON are read-only generated artifacts, edit JS DSL instead\n");
}

}  // namespace
}  // namespace tv::e2e

namespace tv::e2e {
namespace {

// ---- complex reports ---------------------------------------------------------------------------

// A report with one data view (a data grid on the sales dataset), its
// template served as a download.
const char* const kReportPage =
    R"({"result":"ok","response":{"pgId":"p9","name":"Reports","pgType":0,)"
    R"("meta":{"layout":[{"i":"r1","x":0,"y":0,"w":12,"h":8}]},"cards":[{"cdId":"r1","name":"销售报表"}]}})";
// This is a bare card without the result/response envelope, because a report's answer carries its
// views as elements of children. Its name must match the entry in viewNames, which reportAnswer
// fixes to "sales".
const char* const kReportChild =
    R"({"cdId":"v1","name":"sales","cdType":"CHART","content":{"chartType":"DATA_GRID","dsId":"ds_sales",)"
    R"("source":{"dsId":"ds_sales","columns":[]},"meta":{"summary":{},"chartMain":{"zoneInfo":[],)"
    R"("zoneData":{"row":[{"key":"k1","fdId":"fd_region","name":"区域","fdType":"STRING",)"
    R"("metaType":"DIM","dsId":"ds_sales"}],"metric":[{"key":"k2","fdId":"fd_amount","name":"销售额",)"
    R"("fdType":"DOUBLE","metaType":"METRIC","dsId":"ds_sales","aggrType":"SUM"}]}}}}})";

std::string reportAnswer(const std::string& version, const std::string& children) {
  // Some values are chosen to be changed on the way: the settings are out of order and hold 3.0
  // and 1e-7, gcVersion is empty, and the description has blanks around it. children is spliced in
  // as JSON text and must be an array.
  return R"({"result":"ok","response":{"cdId":"r1","name":"销售报表","description":" 月度 ","cdType":"CUSTOM",)"
         R"("subType":"COMPLEX_REPORT","settings":{"b":3.0,"A":1e-7},)"
         R"("content":{"subType":"COMPLEX_REPORT","props":{"version":")" +
         version +
         R"(","specialValue":[],"complexReportProConfig":{"templateVersion":2,"pagination":false,)"
         R"("columnWidthStretch":true,"gcVersion":"","reserveFormulaAndHiddenRCS":true,)"
         R"("dataSourceRelations":[],"viewNames":["sales"]}}},"children":)" +
         children + "}}";
}

// SetUp leaves out the card r1, since its answer is what the tests vary: a test must write that
// fixture before it runs a checkout of p9.
class ReportCheckoutE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.routeCheckoutFixtures();
    fake_.writeCheckoutFixture("pages", "p9", kReportPage);
    fake_.writeCheckoutFixture("datasets", "ds_sales", kSalesDataset);
    stdfs::create_directories(fake_.workDir());
    dir_ = fake_.workDir() + "/proj";
    // The template the server keeps for the report.
    Result<json::Value> wb = json::parse(
        R"({"sheets":[{"name":"S","operations":[{"op":"setRow","cell":"A1","value":["区域","销售额"]},)"
        R"({"op":"bindDimension","cell":"A2","field":{"view":"sales","name":"区域"}},)"
        R"({"op":"bindMetric","cell":"B2","field":{"view":"sales","name":"销售额"}}]}]})");
    // The template is compiled from a small workbook here instead of being stored as a binary
    // file. Its bindings use the view name "sales", the same as the report's data view.
    Result<report::Workbook> workbook = report::decodeWorkbook(*wb);
    Result<std::string> bytes = report::compileToBytes(*workbook);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    template_ = *bytes;
    // The route matches the path with its version query. The workbook is a zip archive, whose
    // bytes cannot stand in a JSON string, so they travel as base64 and template_ keeps the
    // decoded form for later comparison.
    fake_.writeRoute(R"({"method":"GET","path":"/api/export/template/complexReport/r1?version=COMPLEX_REPORT_PRO",)"
                     R"("reply":{"fileBase64":")" +
                     base64::encode(template_) + "\"}}");
  }
  RunOutput run(std::vector<std::string> args) { return runTarnvue(args, fake_.env()); }
  std::string file(const std::string& rel) const { return FakeServer::readFile(dir_ + "/" + rel); }

  FakeServer fake_;
  std::string dir_;
  std::string template_;
};

TEST_F(ReportCheckoutE2E, ReportWithItsTemplateAndDataViews) {
  // The blanks inside the brackets matter: the child's snapshot must be exactly the element's own
  // bytes, without the space on either side and without being written anew.
  const std::string answer = reportAnswer("COMPLEX_REPORT_PRO", std::string("[ ") + kReportChild + " ]");
  fake_.writeCheckoutFixture("cards", "r1", answer);
  RunOutput r = run({"checkout", "p9", "-d", dir_});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // The child's snapshots are its element's bytes; the template is the
  // download; the manifest lists the template and the child.
  EXPECT_EQ(file(".tarnvue/raw/cards/v1.response.json"), kReportChild);
  EXPECT_EQ(file(".tarnvue/base/cards/v1.json"), kReportChild);
  EXPECT_EQ(file(".tarnvue/base/cards/r1.json"), answer);
  EXPECT_EQ(file("templates/r1.xlsx"), template_);
  Result<json::Value> manifest = json::parse(file(".tarnvue/manifest.json"));
  ASSERT_TRUE(manifest.ok());
  // The page lists r1 alone. The view v1 is found in the report's answer and follows its report in
  // the list.
  EXPECT_EQ(json::writeCompact(*manifest->get("cardIds")), R"(["r1","v1"])");
  EXPECT_EQ(json::writeCompact(*manifest->get("templates")), R"(["templates/r1.xlsx"])");

  // The values show the rules at work: template version 2 becomes 3, the empty gcVersion becomes
  // "new", and the settings come out sorted by byte, "A" before "b", with 3.0 written as 3 and
  // 1e-7 kept. The view's variable takes the view's name, and the file takes the ID because the
  // name gives no slug.
  EXPECT_EQ(file("card_01_r1.js"),
            "// 销售报表\n"
            "// checkout uses the next template version so edited xlsx files cannot reuse a stale server cache.\n"
            "var sales = attachCard(\"v1\", \".tarnvue/base/cards/v1.json\");\n"
            "\n"
            "var report = createComplexReportPro(\"销售报表\")\n"
            "    .setId(\"r1\")\n"
            "    .setBasePath(\".tarnvue/base/cards/r1.json\")\n"
            "    .setTemplate(\"templates/r1.xlsx\")\n"
            "    .setTemplateVersion(3)\n"
            "    .setDescription(\" 月度 \")\n"
            "    .setPagination(false)\n"
            "    .setColumnWidthStretch(true)\n"
            "    .setGCVersion(\"new\")\n"
            "    .setReserveFormulaAndHiddenRCS(true)\n"
            "    .setDataSourceRelations([])\n"
            "    .setSpecialValue([])\n"
            "    .setRawSettings(\"A\", 1e-7)\n"
            "    .setRawSettings(\"b\", 3)\n"
            "    .addDataView(\"sales\", sales);\n"
            "\n"
            "registerComplexReportPro(report.build());\n");

  // The template request went to the server once, into the project.
  int downloads = 0;
  for (const json::Value& call : fake_.log()) {
    // Some log entries carry no list of requests, and get returns null for them, so they are
    // passed over before the list is read.
    if (call.get("requests") == nullptr) continue;
    for (const json::Value& req : call.get("requests")->asArray()) {
      if (req.get("path")->asString().rfind("/api/export/template/complexReport/", 0) == 0) ++downloads;
    }
  }
  EXPECT_EQ(downloads, 1);

  // The project packs as it came (the self-check passed above): the report
  // at the next template version over its view's card, the downloaded
  // template as its attachment.
  const std::string zip = fake_.workDir() + "/out.zip";
  RunOutput packed = run({"pack", dir_, "-o", zip});
  ASSERT_EQ(packed.exitCode, 0) << packed.err;
  testsupport::PyZipListing py = testsupport::readZipWithPython(FakeServer::readFile(zip));
  // The entries are read by position below, so their number is asserted first: the second holds
  // the resources and the third the template.
  ASSERT_EQ(py.entries.size(), 3u);
  EXPECT_EQ(py.entries[2].content, template_);
  json::Value desc = testsupport::parseOrderedJSON(py.entries[1].content);
  std::vector<std::string> ids;
  for (const json::Value& res : desc.asArray()) {
    ids.push_back(res.get("resourceId")->asString());
    if (ids.back() != "r1") continue;
    // The card's meta is itself JSON kept in a string, so it takes a second parse to reach the
    // report's settings.
    json::Value meta = testsupport::parseOrderedJSON(res.get("meta")->get("card")->get("meta")->asString());
    const json::Value& config = *meta.get("props")->get("complexReportProConfig");
    // templateName is new against the server's answer: it is the file name of the template without
    // its folder. The version is the 3 from the script, and the empty gcVersion does not come back
    // from the base.
    EXPECT_EQ(json::writeCompact(config),
              R"({"columnWidthStretch":true,"dataSourceRelations":[],"gcVersion":"new","pagination":false,)"
              R"("reserveFormulaAndHiddenRCS":true,"templateName":"r1.xlsx","templateVersion":3,)"
              R"("viewNames":["sales"]})");
  }
  // The order is fixed too: the report, then its view, and the page last.
  EXPECT_EQ(ids, (std::vector<std::string>{"r1", "v1", "p9"}));

  // Checked out again over itself: the template is replaced in place, a
  // file of the user's own in templates/ stays.
  FakeServer::writeFile(dir_ + "/templates/mine.txt", "notes");
  // An edit to the template is lost on purpose with --overwrite: the manifest lists the workbook,
  // so it is removed and downloaded again. mine.txt is not listed and stays.
  FakeServer::writeFile(dir_ + "/templates/r1.xlsx", "edited");
  RunOutput again = run({"checkout", "p9", "-d", dir_, "--overwrite"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("--overwrite removed " + dir_ + "/templates/r1.xlsx\n"), std::string::npos) << again.err;
  EXPECT_EQ(file("templates/r1.xlsx"), template_);
  EXPECT_EQ(file("templates/mine.txt"), "notes");
}

TEST_F(ReportCheckoutE2E, RefusedReports) {
  struct Case {
    const char* what;
    std::string answer;
    std::string message;
  };
  // The rows rely on what reportAnswer fixes: viewNames is always ["sales"], so a child named
  // "other" leaves that view without a card. A name of one blank counts as no name. The child ID
  // ".." meets the same card ID check as the IDs on a page.
  const Case cases[] = {
      {"a legacy report", reportAnswer("V1", std::string("[") + kReportChild + "]"),
       "decode complex report r1: legacy COMPLEX_REPORT card r1 is not supported; migrate it by creating a "
       "new report with createComplexReportPro()"},
      {"no children", reportAnswer("COMPLEX_REPORT_PRO", "[]"),
       "decode complex report r1: complex report r1 has no child data views"},
      {"a child without a name", reportAnswer("COMPLEX_REPORT_PRO", R"([{"cdId":"v1","name":" "}])"),
       "complex report r1 contains a child without cdId/name"},
      {"a child ID that climbs out", reportAnswer("COMPLEX_REPORT_PRO", R"([{"cdId":"..","name":"sales"}])"),
       "page p9: card ID"},
      {"a view without its child", reportAnswer("COMPLEX_REPORT_PRO", R"([{"cdId":"v2","name":"other"}])"),
       "complex report r1 viewName \"sales\" has no matching child card"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.writeCheckoutFixture("cards", "r1", c.answer);
    RunOutput r = run({"checkout", "p9", "-d", dir_});
    EXPECT_EQ(r.exitCode, 1);
    // The messages are only the start of what is printed, so they are searched for with "Error: "
    // in front. That prefix still pins where the message begins.
    EXPECT_NE(r.err.find("Error: " + c.message), std::string::npos) << r.err;
    EXPECT_FALSE(stdfs::exists(dir_));
  }
}

// diff compares the report with its own base and its data view with the
// view's base: the checkout's next template version shows, and of the view
// only the parent the report gives it (this child answer names none); the
// view keeps its own look, so the theme adds nothing to it.
TEST_F(ReportCheckoutE2E, DiffComparesTheReportWithItsBase) {
  fake_.writeCheckoutFixture("cards", "r1", reportAnswer("COMPLEX_REPORT_PRO", std::string("[ ") + kReportChild + " ]"));
  ASSERT_EQ(run({"checkout", "p9", "-d", dir_}).exitCode, 0);
  RunOutput d = run({"diff", dir_});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  Result<json::Value> doc = json::parseOrdered(d.out);
  ASSERT_TRUE(doc.ok()) << d.out;
  std::vector<std::string> resources;
  std::string version, view;
  for (const json::Value& r : doc->get("changeSummary")->asArray()) {
    resources.push_back(r.get("resourceType")->asString() + " " + r.get("resourceId")->asString());
    // The changes of the view are kept whole, so that any further difference would show, while for
    // the report just the entry for the template version is picked out.
    if (r.get("resourceId")->asString() == "v1") view = json::writeCompact(*r.get("changes"));
    for (const json::Value& c : r.get("changes")->asArray()) {
      if (c.get("path")->asString() == "card.meta.props.complexReportProConfig.templateVersion") {
        version = json::writeCompact(c);
      }
    }
  }
  // The page is republished as the server stored it: no entry.
  EXPECT_EQ(resources, (std::vector<std::string>{"card v1", "complexReportPro r1"}));
  // before and after hold the values as JSON text, so the numbers appear as "2" and "3", and the
  // parent ID below has quotes of its own inside the string.
  EXPECT_EQ(version, R"({"op":"replace","path":"card.meta.props.complexReportProConfig.templateVersion",)"
                     R"("before":"2","after":"3"})");
  EXPECT_EQ(view, R"([{"op":"add","path":"card.pId","after":"\"r1\""}])");
}

}  // namespace
}  // namespace tv::e2e
